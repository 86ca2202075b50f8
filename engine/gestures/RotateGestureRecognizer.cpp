#include "engine/gestures/RotateGestureRecognizer.h"

#include <cmath>

namespace engine {

namespace {
constexpr float kTwoPi = 6.2831855f;
// a - b wrapped into [-pi, pi], so crossing the +-pi seam is a small turn.
float AngleBetween(float a, float b) { return std::remainder(a - b, kTwoPi); }
}  // namespace

float RotateGestureRecognizer::Angle() const {
    if (trackedTouchCount() < 2) return previous_;
    const glm::vec2 d = trackedTouch(1).position - trackedTouch(0).position;
    return d == glm::vec2(0.f) ? previous_ : std::atan2(d.y, d.x);
}

void RotateGestureRecognizer::Rebase(bool restart) {
    previous_ = Angle();
    if (restart) start_ = previous_;
}

bool RotateGestureRecognizer::PastThreshold(float) const {
    return std::fabs(AngleBetween(Angle(), start_)) > threshold;
}

bool RotateGestureRecognizer::Measure() {
    const float angle = Angle();
    delta_ = AngleBetween(angle, previous_);
    previous_ = angle;
    return delta_ != 0.f;
}

}  // namespace engine
