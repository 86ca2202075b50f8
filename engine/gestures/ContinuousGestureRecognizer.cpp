#include "engine/gestures/ContinuousGestureRecognizer.h"

namespace engine {

void ContinuousGestureRecognizer::OnTouches(const TouchFrame& frame, const TouchChange& change) {
    const int n = trackedTouchCount();
    const bool inRange = n >= minimumNumberOfTouches && n <= maximumNumberOfTouches;

    if (state() == GestureState::Executing) {
        if (change.cancelled) {
            ClearDeltas();
            SetState(GestureState::Cancelled);
        } else if (!inRange) {
            ClearDeltas();
            SetState(GestureState::Ended);
        } else if (change.began > 0 || change.lifted > 0) {
            Rebase(false);
        } else if (change.moved && Measure()) {
            SetState(GestureState::Executing);
        }
        return;
    }

    // Possible (Began never outlasts the call that entered it).
    if (n == 0) return;
    if (change.cancelled || n > maximumNumberOfTouches || RequiredToFail() == Requirement::Lost) {
        SetState(GestureState::Failed);
        return;
    }
    if (change.began > 0 || change.lifted > 0) Rebase(true);
    if (!inRange) return;
    if (PastThreshold(frame.pixelsPerInch) && CanBegin(frame)) {
        ClearDeltas();
        SetState(GestureState::Began);
        Measure();
        SetState(GestureState::Executing);
        return;
    }
    // Keep the previous reference current, so the first update carries only
    // the movement of the frame in which the gesture begins.
    Measure();
}

}  // namespace engine
