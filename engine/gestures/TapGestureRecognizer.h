// TapGestureRecognizer: a quick touch and lift in about one place.
//
// One touch goes down and lifts within maximumDuration seconds without
// moving more than threshold inches from where it landed: the state goes to
// Ended (focus = where it lifted), then back to Possible. Moving too far,
// holding too long or a second touch landing makes it Failed until all
// touches lift.
#pragma once

#include "engine/gestures/GestureRecognizer.h"

namespace engine {

class TapGestureRecognizer : public GestureRecognizer {
public:
    float threshold = 0.15f;        // inches of allowed wander
    float maximumDuration = 0.5f;   // seconds from landing to lifting

    void ProcessTouches(const TouchFrame& frame) override;
    void Reset() override;

private:
    bool tracking_ = false;
    int touchId_ = -1;
    glm::vec2 start_{0.f};
    float startTime_ = 0.f;
};

}  // namespace engine
