// Input: this frame's keyboard, mouse and touch state.
//
// Whoever drives the frame (the window, the C API, the host harness) writes
// raw state between frames with SetKey / SetMouseButton / SetTouch; the scene
// calls BeginFrame() first in every frame, which turns the raw state into
// this frame's held / went-down / went-up answers. A key pressed and released
// between two frames still shows as down in one frame and up in the next.
//
// Touches are events, not a state: SetTouch queues each landing, move and
// lift in the order made, and the frame replays them in steps. A step
// changes each touch at most once, so two quick taps between two frames, or
// a finger landing as another lifts, stay separate for the gesture
// recognisers, which the scene runs once per step (BeginFrame makes the
// first step, NextTouchStep each further one). A step's touches are read
// with touchCount() / touch(i): the ones that landed, moved or lifted in it,
// and the others as Stationary.
//
// Screen positions are in pixels with the origin at the bottom-left.
// No allocation after construction; frame thread only.
#pragma once

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <string_view>

namespace engine {

enum class Key : uint8_t {
    Unknown = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Equals, Minus, Space, Escape, Return, Tab, LeftShift, LeftControl, LeftAlt,
    Count
};

// "X", "Equals", "Minus", "Space", "1", ... ; Unknown for anything else.
Key KeyFromName(std::string_view name);

enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    int id = 0;
    glm::vec2 position{0.f};  // pixels, origin bottom-left
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    static constexpr int kMaxTouches = 10;
    // Touch events that can wait for one frame.
    static constexpr int kMaxQueuedTouchEvents = 256;

    // --- written by the frame's driver, between frames ---
    void SetKey(Key key, bool down);
    void SetMouseButton(int button, bool down);
    void SetMousePosition(glm::vec2 pixels) { mousePosition_ = pixels; }
    // A touch goes down (Began), moves, or lifts (Ended / Cancelled). Touches
    // beyond kMaxTouches, and events for a touch that is not down, are
    // ignored. Moves between two landings or lifts fold into one per touch;
    // when kMaxQueuedTouchEvents still wait, a move only updates the touch's
    // newest waiting event and a landing or lift is dropped.
    void SetTouch(int id, TouchPhase phase, glm::vec2 pixels);

    // --- called by the scene at the start of each frame ---
    // Keys and mouse for this frame, and the first step of the touch events
    // (none when `replayTouches` is false: they wait for a later frame).
    void BeginFrame(bool replayTouches = true);
    // The next step of this frame's touch events; false when none is left.
    bool NextTouchStep();

    // --- read during the frame ---
    bool GetKey(Key key) const { return held_[Index(key)]; }
    bool GetKeyDown(Key key) const { return down_[Index(key)]; }
    bool GetKeyUp(Key key) const { return up_[Index(key)]; }
    bool GetMouseButton(int button) const { return button >= 0 && button < 3 && mouseHeld_[button]; }
    glm::vec2 mousePosition() const { return mousePosition_; }
    int touchCount() const { return touchCount_; }
    const Touch& touch(int i) const { return touches_[i]; }

private:
    static size_t Index(Key k) { return static_cast<size_t>(k); }
    static constexpr size_t kKeys = static_cast<size_t>(Key::Count);

    std::array<bool, kKeys> raw_{}, pressedSinceFrame_{}, releasedSinceFrame_{};
    std::array<bool, kKeys> held_{}, down_{}, up_{};
    std::array<bool, 3> mouseRaw_{}, mouseHeld_{};
    glm::vec2 mousePosition_{0.f};

    // Applies queued events until one would change a touch a second time.
    void TouchStep();

    // Events not yet replayed, oldest first.
    std::array<Touch, kMaxQueuedTouchEvents> queued_{};
    int queuedCount_ = 0;
    bool replayingTouches_ = true;  // false in a frame whose touches wait
    // The current step's touches.
    std::array<Touch, kMaxTouches> touches_{};
    int touchCount_ = 0;
};

}  // namespace engine
