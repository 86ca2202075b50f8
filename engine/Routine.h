// Routine: work that resumes in later frames, written as a C++20 coroutine.
//
//   engine::Routine Answer(float delay) {
//       co_await engine::WaitSeconds{delay};   // frame time; 0 still ends in a later frame
//       engine::WaitUntil loaded{[&] { return ready; }};
//       co_await loaded;                      // checked once per frame
//       ...
//   }
//   scene.StartRoutine(ownerObject, Answer(0.5f));
//
// A routine runs synchronously up to its first co_await inside StartRoutine,
// then resumes in the scene's routine phase of later frames, on the frame
// thread. It belongs to the object it was started on: destroying that object
// (or the scene) destroys the suspended routine without resuming it. An
// exception that escapes a routine is logged and ends that routine only.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

namespace engine {

// What a suspended routine waits for.
struct RoutineWait {
    float seconds = 0.f;              // frame time to let pass
    std::function<bool()> until;      // or a condition checked once per frame
};

struct WaitSeconds {
    float seconds = 0.f;
};
// Resumes in the next frame.
struct NextFrame {};
// Resumes in the first frame (after this one) in which the predicate is
// true. Await it as a named local (see await_transform below).
struct WaitUntil {
    std::function<bool()> predicate;
};

class Routine {
public:
    struct promise_type {
        RoutineWait wait;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();

        auto await_transform(WaitSeconds w) {
            wait = RoutineWait{w.seconds, {}};
            return std::suspend_always{};
        }
        auto await_transform(NextFrame) {
            wait = RoutineWait{};
            return std::suspend_always{};
        }
        // Takes a named wait only. g++ 12 destroys a temporary in a co_await
        // expression twice, which would release the predicate's captures
        // early; a named local is destroyed once, so the compiler is made to
        // insist on one:  engine::WaitUntil done{...};  co_await done;
        auto await_transform(WaitUntil& w) {
            wait = RoutineWait{0.f, std::move(w.predicate)};
            return std::suspend_always{};
        }
        auto await_transform(WaitUntil&& w) = delete;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (handle_) handle_.destroy();
    }

    Handle Release() { return std::exchange(handle_, {}); }

private:
    explicit Routine(Handle h) : handle_(h) {}
    Handle handle_;
};

}  // namespace engine
