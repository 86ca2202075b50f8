/*
 * Derives the two inner control points of a page block's curve from its placement, then copies all
 * inputs to the paper component before ticking it.
 */
#include "geometry/PageMassController.h"

#include <glm/geometric.hpp>

#include "geometry/PaperStackSim.h"

namespace preview {

const CubicBezierLookup* PageMassController::bezierLookup() const {
    return paperComponent ? paperComponent->bezierLookup() : nullptr;
}

void PageMassController::Prepare() {
    meshRenderer = object().GetComponent<engine::MeshRenderer>();
    if (meshRenderer) {
        topMaterial = meshRenderer->material(3);
        bottomMaterial = meshRenderer->material(2);
        spineMaterial = meshRenderer->material(0);
    }
    // Outside the renderer check, so the paper is prepared even without one.
    if (paperComponent) paperComponent->Prepare();
}

void PageMassController::Tick() {
    if (!paperComponent) return;
    const float chord = glm::length(end - start);
    // With the default inputs the chord is 0.27, giving control1 (0, 0.0567) and control2 (0.135,
    // 0).
    const glm::vec2 control1 = start + spineNormal * chord * control1Multiplier;
    const glm::vec2 control2 = start + (end - start) / 2.f;
    // Rewritten every tick, so set this controller's inputs, not these fields.
    paperComponent->start = start;
    paperComponent->control1 = control1;
    paperComponent->control2 = control2;
    paperComponent->end = end;
    paperComponent->length = pageLength;
    paperComponent->offsetDistance = massThickness;
    paperComponent->isLeftSide = isLeftSide;
    paperComponent->Tick();
}

}  // namespace preview
