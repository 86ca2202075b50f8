#include "engine/gestures/TapGestureRecognizer.h"

namespace engine {

void TapGestureRecognizer::Reset() {
    GestureRecognizer::Reset();
    tracking_ = false;
    touchId_ = -1;
}

void TapGestureRecognizer::ProcessTouches(const TouchFrame& frame) {
    int live = 0;
    for (int i = 0; i < frame.count; ++i) {
        const TouchPhase p = frame.touches[i].phase;
        if (p != TouchPhase::Ended && p != TouchPhase::Cancelled) ++live;
    }

    if (state() == GestureState::Ended || state() == GestureState::Failed || state() == GestureState::Cancelled) {
        if (live == 0) Reset();
        else return;
    }

    for (int i = 0; i < frame.count; ++i) {
        const Touch& t = frame.touches[i];
        if (!tracking_) {
            if (t.phase != TouchPhase::Began) continue;
            tracking_ = true;
            touchId_ = t.id;
            start_ = t.position;
            startTime_ = frame.time;
            SetFocus(t.position);
            continue;
        }
        if (t.id != touchId_) {
            if (t.phase == TouchPhase::Began) {
                tracking_ = false;
                SetState(GestureState::Failed);
                return;
            }
            continue;
        }
        const float limit = threshold * frame.pixelsPerInch;
        const glm::vec2 d = t.position - start_;
        if (d.x * d.x + d.y * d.y > limit * limit || frame.time - startTime_ > maximumDuration) {
            tracking_ = false;
            SetState(GestureState::Failed);
            return;
        }
        if (t.phase == TouchPhase::Ended) {
            tracking_ = false;
            SetFocus(t.position);
            SetState(GestureState::Ended);
            return;
        }
        if (t.phase == TouchPhase::Cancelled) {
            tracking_ = false;
            SetState(GestureState::Cancelled);
            return;
        }
    }
    // A held touch can time out without moving.
    if (tracking_ && frame.time - startTime_ > maximumDuration) {
        tracking_ = false;
        SetState(GestureState::Failed);
    }
}

}  // namespace engine
