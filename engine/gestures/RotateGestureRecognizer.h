// RotateGestureRecognizer: two touches twisted about each other.
//
// The angle is that of the line from the first tracked touch to the second.
// Begins once it has turned `threshold` radians from where it was when the
// touches landed; each Executing update reports the change since the
// previous update in rotationDelta, counter-clockwise positive on a y-up
// screen, wrapped into [-pi, pi]. Needs exactly two touches by default.
#pragma once

#include "engine/gestures/ContinuousGestureRecognizer.h"

namespace engine {

class RotateGestureRecognizer : public ContinuousGestureRecognizer {
public:
    RotateGestureRecognizer() { minimumNumberOfTouches = maximumNumberOfTouches = 2; }

    // Radians of twist before the gesture begins; enough that a pinch does
    // not also turn the view.
    float threshold = 0.1f;

    // Radians turned in the latest update.
    float rotationDelta() const { return delta_; }

protected:
    void Rebase(bool restart) override;
    bool PastThreshold(float pixelsPerInch) const override;
    bool Measure() override;
    void ClearDeltas() override { delta_ = 0.f; }

private:
    float Angle() const;
    float start_ = 0.f, previous_ = 0.f, delta_ = 0.f;
};

}  // namespace engine
