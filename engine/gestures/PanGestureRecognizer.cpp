/*
 * Measures a drag as the movement of the focus, from start_ for the threshold and from previous_
 * for the deltas.
 */
#include "engine/gestures/PanGestureRecognizer.h"

namespace engine {

void PanGestureRecognizer::Rebase(bool restart) {
    previous_ = focus();
    if (restart) start_ = focus();
}

bool PanGestureRecognizer::PastThreshold(float pixelsPerInch) const {
    const glm::vec2 d = focus() - start_;
    const float limit = threshold * pixelsPerInch;
    // Compares squares to avoid a root: 0.05 inches at 160 pixels per inch is 8 pixels, so 64.
    return d.x * d.x + d.y * d.y > limit * limit;
}

bool PanGestureRecognizer::Measure() {
    delta_ = focus() - previous_;
    previous_ = focus();
    return delta_ != glm::vec2(0.f);
}

}  // namespace engine
