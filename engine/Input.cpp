#include "engine/Input.h"

namespace engine {

Key KeyFromName(std::string_view n) {
    if (n.size() == 1) {
        char c = n[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
        if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
        if (c == '=') return Key::Equals;
        if (c == '-') return Key::Minus;
    }
    struct Named { std::string_view name; Key key; };
    static constexpr Named kNames[] = {
        {"Equals", Key::Equals}, {"Minus", Key::Minus}, {"Space", Key::Space},
        {"Escape", Key::Escape}, {"Return", Key::Return}, {"Tab", Key::Tab},
        {"LeftShift", Key::LeftShift}, {"LeftControl", Key::LeftControl}, {"LeftAlt", Key::LeftAlt},
    };
    for (const Named& k : kNames)
        if (k.name == n) return k.key;
    return Key::Unknown;
}

void Input::SetKey(Key key, bool down) {
    const size_t i = Index(key);
    if (key == Key::Unknown || i >= kKeys || raw_[i] == down) return;
    raw_[i] = down;
    (down ? pressedSinceFrame_ : releasedSinceFrame_)[i] = true;
}

void Input::SetMouseButton(int button, bool down) {
    if (button >= 0 && button < 3) mouseRaw_[button] = down;
}

void Input::SetTouch(int id, TouchPhase phase, glm::vec2 pixels) {
    if (phase == TouchPhase::Moved) {
        // Moves since the last landing or lift fold into one per touch: only
        // the order of landings and lifts matters to a gesture.
        for (int i = queuedCount_ - 1; i >= 0; --i) {
            Touch& e = queued_[static_cast<size_t>(i)];
            if (e.phase != TouchPhase::Moved) break;
            if (e.id != id) continue;
            e.position = pixels;
            return;
        }
    }
    if (queuedCount_ < kMaxQueuedTouchEvents) {
        queued_[static_cast<size_t>(queuedCount_++)] = Touch{id, pixels, phase};
        return;
    }
    // Full: a move can still ride on the touch's newest event; a landing or
    // lift that does not fit is lost, as a touch beyond kMaxTouches is.
    if (phase != TouchPhase::Moved) return;
    for (int i = queuedCount_ - 1; i >= 0; --i) {
        Touch& e = queued_[static_cast<size_t>(i)];
        if (e.id != id) continue;
        if (e.phase == TouchPhase::Began || e.phase == TouchPhase::Moved) e.position = pixels;
        return;
    }
}

void Input::BeginFrame(bool replayTouches) {
    for (size_t i = 0; i < kKeys; ++i) {
        const bool tapped = pressedSinceFrame_[i] && releasedSinceFrame_[i] && !raw_[i];
        down_[i] = pressedSinceFrame_[i];
        up_[i] = releasedSinceFrame_[i] && !tapped;
        held_[i] = raw_[i] || pressedSinceFrame_[i];
        pressedSinceFrame_[i] = false;
        // A press and release inside one frame gap: down now, up next frame.
        releasedSinceFrame_[i] = tapped;
    }
    mouseHeld_ = mouseRaw_;

    replayingTouches_ = replayTouches;
    if (replayTouches) {
        TouchStep();
    } else {
        // Nothing new this frame: the touches of the last step settle.
        const int waiting = queuedCount_;
        queuedCount_ = 0;
        TouchStep();
        queuedCount_ = waiting;
    }
}

bool Input::NextTouchStep() {
    if (!replayingTouches_ || queuedCount_ == 0) return false;
    TouchStep();
    return true;
}

void Input::TouchStep() {
    // Touches that lifted in the last step are gone; the others hold still
    // until an event moves them.
    int kept = 0;
    for (int i = 0; i < touchCount_; ++i) {
        Touch t = touches_[static_cast<size_t>(i)];
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled) continue;
        t.phase = TouchPhase::Stationary;
        touches_[static_cast<size_t>(kept++)] = t;
    }
    touchCount_ = kept;

    int used = 0;
    bool lifted = false;
    for (; used < queuedCount_; ++used) {
        const Touch& e = queued_[static_cast<size_t>(used)];
        int slot = -1;
        for (int k = 0; k < touchCount_; ++k)
            if (touches_[static_cast<size_t>(k)].id == e.id) slot = k;
        // A touch changes once per step, and a landing after a lift starts a
        // new step: one finger lifting as another lands is two taps, not one
        // two-finger touch.
        if (slot >= 0 && touches_[static_cast<size_t>(slot)].phase != TouchPhase::Stationary) break;
        if (e.phase == TouchPhase::Began && lifted) break;
        if (e.phase == TouchPhase::Began) {
            // A second landing of a touch that is down is no event.
            if (slot < 0 && touchCount_ < kMaxTouches) touches_[static_cast<size_t>(touchCount_++)] = e;
            continue;
        }
        if (slot < 0) continue;  // a move or lift of a touch that is not down
        Touch& t = touches_[static_cast<size_t>(slot)];
        t.position = e.position;
        t.phase = e.phase == TouchPhase::Stationary ? TouchPhase::Moved : e.phase;
        lifted = lifted || t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled;
    }
    // Drop what this step used; the rest waits, in order.
    for (int i = used; i < queuedCount_; ++i) queued_[static_cast<size_t>(i - used)] = queued_[static_cast<size_t>(i)];
    queuedCount_ -= used;
}

}  // namespace engine
