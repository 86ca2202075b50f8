// Tweens: float values animated over frame time, attached to a scene object.
//
//   scene.tweens().Float(object, 1.f, 0.f, 1.2f)
//       .SetEase(Ease::InOutQuad)
//       .OnStep([](float v) { ... })
//       .OnComplete([] { ... });
//
// Tweens step in the scene's routine-and-tween phase of each frame, in the
// order they were started. The step callback receives the eased value; a
// finite tween's last step is exactly its end value, then OnComplete runs and
// the tween is gone. Ping-pong turns each leg around; SetRepeatForever makes
// it endless (it then never completes). A tween dies with its object, or when
// cancelled through its handle; cancelling a finished tween does nothing.
// Frame thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class Object;

enum class Ease { Linear, InOutQuad };

float ApplyEase(Ease ease, float t);

class Tweener;

// A cheap, copyable reference to a running tween; empty by default.
class TweenHandle {
public:
    TweenHandle() = default;
    void Cancel();
    bool active() const;

private:
    friend class Tweener;
    TweenHandle(Tweener* owner, uint64_t id) : owner_(owner), id_(id) {}
    Tweener* owner_ = nullptr;
    uint64_t id_ = 0;
};

class FloatTween {
public:
    FloatTween& SetEase(Ease ease) { ease_ = ease; return *this; }
    FloatTween& SetPingPong(bool on = true) { pingPong_ = on; return *this; }
    FloatTween& SetRepeatForever(bool on = true) { repeatForever_ = on; return *this; }
    FloatTween& OnStep(std::function<void(float)> f) { onStep_ = std::move(f); return *this; }
    FloatTween& OnComplete(std::function<void()> f) { onComplete_ = std::move(f); return *this; }
    TweenHandle handle() const { return handle_; }
    operator TweenHandle() const { return handle_; }

private:
    friend class Tweener;
    Object* owner_ = nullptr;
    uint64_t id_ = 0;
    TweenHandle handle_;
    float from_ = 0.f, to_ = 1.f, duration_ = 1.f, elapsed_ = 0.f;
    bool reversed_ = false;
    Ease ease_ = Ease::Linear;
    bool pingPong_ = false, repeatForever_ = false, cancelled_ = false;
    std::function<void(float)> onStep_;
    std::function<void()> onComplete_;
};

// The scene's set of running tweens.
class Tweener {
public:
    // Starts a tween from `from` to `to` over `duration` seconds (a duration of
    // 0 or less completes at the next step). Set it up through the returned
    // reference right away; the reference is not valid after the next Step.
    FloatTween& Float(Object& owner, float from, float to, float duration);
    void Step(float deltaTime);
    // Cancels every tween whose owner is marked for destruction (one pass).
    void CancelOwnedByDestroyed();
    void Cancel(uint64_t id);
    bool IsActive(uint64_t id) const;
    size_t count() const { return tweens_.size(); }

private:
    std::vector<std::unique_ptr<FloatTween>> tweens_;
    uint64_t nextId_ = 1;
};

}  // namespace engine
