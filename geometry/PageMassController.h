// PageMassController: places one page block of an open bound book. It turns
// the block's placement (start at the spine, end at the cover's outer edge,
// the spine's normal, the thickness) into the four control points of the
// block's curve, hands them to its PaperStackSim and ticks it, and holds the
// block's three materials and its renderer.
//
// The curve leaves the spine along spineNormal, control1Multiplier of the
// chord out (a softcover's flatter fan uses 0.15), and runs through the
// block's midpoint to its fore edge; pageLength of paper is laid along it,
// so a bowed block ends short of `end`. A block with start equal to end
// collapses onto the start point.
//
// On the block's object, beside its PaperStackSim (paperComponent, set by the
// object template) and a MeshRenderer with material slots 0 (the spine side),
// 2 (the mesh's bottom face) and 3 (its top face). The bound book prepares
// both blocks once (the left one with isLeftSide set first) and sets the
// inputs and ticks them every frame after animation, before any sheet.
// Without a paperComponent bezierLookup() is nullptr and Tick() does nothing.
// Frame thread only.
#pragma once

#include <glm/vec2.hpp>

#include "engine/Material.h"
#include "engine/MeshRenderer.h"
#include "engine/Object.h"

namespace preview {

class CubicBezierLookup;
class PaperStackSim;

class PageMassController : public engine::Component {
public:
    PaperStackSim* paperComponent = nullptr;
    float pageLength = 0.27f;               // metres of paper along the curve
    glm::vec2 spineNormal{0.f, 1.f};        // unit, perpendicular to the spine, up out of the book
    float control1Multiplier = 0.21f;       // stand-off of control1, as a fraction of the chord
    float massThickness = 0.f;              // lower to upper surface, metres
    glm::vec2 start{0.f, 0.f};              // where the block meets the spine
    glm::vec2 end{0.27f, 0.f};              // the fore edge, at the cover's outer edge
    bool isLeftSide = false;                // the block on the turned (-x) side
    // The renderer's own material instances, set by Prepare().
    engine::Material* topMaterial = nullptr;     // slot 3
    engine::Material* bottomMaterial = nullptr;  // slot 2
    engine::Material* spineMaterial = nullptr;   // slot 0
    engine::MeshRenderer* meshRenderer = nullptr;

    // The paper component's lookup, or nullptr without one (or before Prepare()).
    const CubicBezierLookup* bezierLookup() const;

    // Takes the materials and the renderer, then prepares the paper component.
    void Prepare();
    // Works out the control points, hands them and the inputs over, ticks.
    void Tick();
};

}  // namespace preview
