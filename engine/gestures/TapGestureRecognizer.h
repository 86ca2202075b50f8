// TapGestureRecognizer: a quick touch and lift in about one place.
//
// Between minimumNumberOfTouches and maximumNumberOfTouches touches (1 and 1
// by default) land and all lift within maximumDuration seconds of the first
// landing, none moving more than `threshold` inches from where it landed:
// the state goes to Ended, with `focus` where the last touch lifted, and
// back to Possible at the next frame. Moving too far, holding too long,
// more touches than the maximum, a cancelled touch, or a required
// recogniser that has not failed by the lift make it Failed until all
// touches lift; a tap that lifts before a required recogniser has decided
// is not deferred but fails.
#pragma once

#include "engine/gestures/GestureRecognizer.h"

namespace engine {

class TapGestureRecognizer : public GestureRecognizer {
public:
    float threshold = 0.15f;       // inches of allowed wander
    float maximumDuration = 0.5f;  // seconds from the first landing to the last lift

protected:
    void OnTouches(const TouchFrame& frame, const TouchChange& change) override;
    void OnReset() override;

private:
    std::array<Touch, Input::kMaxTouches> starts_{};
    int startCount_ = 0;
    int peakCount_ = 0;
    float startTime_ = 0.f;
};

}  // namespace engine
