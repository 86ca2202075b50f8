// ScaleGestureRecognizer: a pinch, touches spreading apart or closing in.
//
// The span is twice the touches' mean distance from their focus (for two
// touches, the distance between them). Begins once the span has changed by
// `threshold` inches from what it was when the touches landed; each
// Executing update reports scaleMultiplier = (span / previous span) raised
// to zoomSpeed: above 1 while spreading, 1 for a span too small to measure.
// Needs exactly two touches by default.
#pragma once

#include "engine/gestures/ContinuousGestureRecognizer.h"

namespace engine {

class ScaleGestureRecognizer : public ContinuousGestureRecognizer {
public:
    ScaleGestureRecognizer() { minimumNumberOfTouches = maximumNumberOfTouches = 2; }

    float threshold = 0.05f;  // inches the span changes before the pinch begins
    // Exponent on the span ratio: 1 follows the fingers, 2 zooms twice as fast
    // (in log terms), 0 never zooms.
    float zoomSpeed = 1.f;

    // Factor of the latest update.
    float scaleMultiplier() const { return multiplier_; }

protected:
    void Rebase(bool restart) override;
    bool PastThreshold(float pixelsPerInch) const override;
    bool Measure() override;
    void ClearDeltas() override { multiplier_ = 1.f; }

private:
    float Span() const;
    float start_ = 0.f, previous_ = 0.f, multiplier_ = 1.f;
};

}  // namespace engine
