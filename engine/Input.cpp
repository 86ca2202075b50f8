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
    for (int i = 0; i < rawTouchCount_; ++i) {
        Touch& t = rawTouches_[i];
        if (t.id != id) continue;
        t.position = pixels;
        if (t.phase == TouchPhase::Began) {
            // Not seen by a frame yet: it still begins, and lifts a frame later.
            if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
                liftPending_[i] = true;
                liftAfterLanding_[i] = phase;
            }
            return;
        }
        t.phase = phase;
        return;
    }
    if (phase != TouchPhase::Began || rawTouchCount_ >= kMaxTouches) return;
    liftPending_[rawTouchCount_] = false;
    rawTouches_[rawTouchCount_++] = Touch{id, pixels, TouchPhase::Began};
}

void Input::BeginFrame() {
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

    touchCount_ = rawTouchCount_;
    for (int i = 0; i < rawTouchCount_; ++i) touches_[i] = rawTouches_[i];
    // Lifted touches are reported for one frame, then forgotten; the others
    // become stationary until they move again.
    int kept = 0;
    for (int i = 0; i < rawTouchCount_; ++i) {
        Touch t = rawTouches_[i];
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled) continue;
        const bool lift = liftPending_[i];
        t.phase = lift ? liftAfterLanding_[i] : TouchPhase::Stationary;
        liftAfterLanding_[kept] = liftAfterLanding_[i];
        liftPending_[kept] = false;
        rawTouches_[kept++] = t;
    }
    rawTouchCount_ = kept;
}

}  // namespace engine
