/*
 * Decides whether a short touch counts as a tap. Each call records new landings, then checks the
 * limits on count, time and movement, and gives a verdict of Ended only once all touches have
 * lifted. The records last until OnReset() clears them for the next tap.
 */
#include "engine/gestures/TapGestureRecognizer.h"

namespace engine {

void TapGestureRecognizer::OnReset() {
    startCount_ = 0;
    peakCount_ = 0;
}

void TapGestureRecognizer::OnTouches(const TouchFrame& frame, const TouchChange& change) {
    // Only the first landing starts the clock; later fingers do not extend the time.
    if (change.began > 0 && peakCount_ == 0) startTime_ = frame.time;
    // Remember where each touch landed; a tracked touch not yet listed is new.
    for (int i = 0; i < trackedTouchCount(); ++i) {
        const Touch& t = trackedTouch(i);
        bool known = false;
        for (int k = 0; k < startCount_; ++k) known = known || starts_[static_cast<size_t>(k)].id == t.id;
        if (!known && startCount_ < Input::kMaxTouches) starts_[static_cast<size_t>(startCount_++)] = t;
    }
    // The peak outlives the lifts, so the count can still be judged when no touch is left.
    if (trackedTouchCount() > peakCount_) peakCount_ = trackedTouchCount();
    // No landing yet, so startTime_ means nothing and must not reach the time check.
    if (peakCount_ == 0) return;

    if (change.cancelled || peakCount_ > maximumNumberOfTouches || frame.time - startTime_ > maximumDuration) {
        SetState(GestureState::Failed);
        return;
    }
    // 0.15 inches at 160 pixels per inch allows 24 pixels.
    const float limit = threshold * frame.pixelsPerInch;
    for (int i = 0; i < trackedTouchCount(); ++i) {
        const Touch& t = trackedTouch(i);
        for (int k = 0; k < startCount_; ++k) {
            const Touch& s = starts_[static_cast<size_t>(k)];
            if (s.id != t.id) continue;
            const glm::vec2 d = t.position - s.position;
            if (d.x * d.x + d.y * d.y > limit * limit) {
                SetState(GestureState::Failed);
                return;
            }
        }
    }
    if (trackedTouchCount() > 0) return;
    // Every touch has lifted: focus still holds where the last one was.
    if (peakCount_ < minimumNumberOfTouches || !CanBegin(frame)) {
        SetState(GestureState::Failed);
        return;
    }
    SetState(GestureState::Ended);
}

}  // namespace engine
