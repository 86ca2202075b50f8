// PanGestureRecognizer: touches dragged across the screen.
//
// Begins once the focus (the touches' centroid) has moved `threshold` inches
// from where it was when the current set of touches landed; each Executing
// update then reports the focus movement since the previous update in
// deltaX / deltaY. See ContinuousGestureRecognizer for the states and touch
// counts (1 to 1 by default).
#pragma once

#include "engine/gestures/ContinuousGestureRecognizer.h"

namespace engine {

class PanGestureRecognizer : public ContinuousGestureRecognizer {
public:
    float threshold = 0.05f;  // inches the focus moves before the pan begins

    // Focus movement of the latest update, pixels, y up.
    float deltaX() const { return delta_.x; }
    float deltaY() const { return delta_.y; }

protected:
    void Rebase(bool restart) override;
    bool PastThreshold(float pixelsPerInch) const override;
    bool Measure() override;
    void ClearDeltas() override { delta_ = glm::vec2(0.f); }

private:
    glm::vec2 start_{0.f}, previous_{0.f}, delta_{0.f};
};

}  // namespace engine
