/*
 * Measures a pinch by the touches' span: its difference from start_ decides the beginning, its
 * ratio to previous_ gives the zoom factor.
 */
#include "engine/gestures/ScaleGestureRecognizer.h"

#include <cmath>

namespace engine {

namespace {
// Spans below a pixel give ratios that are mostly noise.
constexpr float kSmallestSpan = 1.f;
}  // namespace

float ScaleGestureRecognizer::Span() const {
    const int n = trackedTouchCount();
    if (n < 2) return 0.f;
    float sum = 0.f;
    for (int i = 0; i < n; ++i) sum += glm::length(trackedTouch(i).position - focus());
    return 2.f * sum / static_cast<float>(n);
}

void ScaleGestureRecognizer::Rebase(bool restart) {
    previous_ = Span();
    if (restart) start_ = previous_;
}

bool ScaleGestureRecognizer::PastThreshold(float pixelsPerInch) const {
    // The absolute difference lets spreading and closing in both begin the gesture.
    return std::fabs(Span() - start_) > threshold * pixelsPerInch;
}

bool ScaleGestureRecognizer::Measure() {
    const float span = Span();
    // A span growing from 100 to 110 with zoomSpeed 2 gives 1.1 squared, 1.21.
    multiplier_ = previous_ >= kSmallestSpan && span >= kSmallestSpan ? std::pow(span / previous_, zoomSpeed) : 1.f;
    previous_ = span;
    return multiplier_ != 1.f;
}

}  // namespace engine
