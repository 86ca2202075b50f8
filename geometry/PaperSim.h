// PaperSim: bends one turning sheet of a bound book along a cubic Bezier
// curve in the book's cross-section plane (x across the book, positive on
// the unturned side; y up; origin at the spine; z along the spine, kept).
//
// Every vertex of the rest mesh is laid at its fraction along the curve,
// d = x + 0.5, and moved half the sheet's thickness along the curve's normal,
// up for the top face (rest y > 0) and down for the bottom face (y <= 0).
// With dockToMassFactor other than 0 each vertex is first pulled, at the same
// fraction, towards the upper surface (offset curve) of the left-hand (< 0)
// or right-hand (> 0) page block, by the factor's magnitude. Normals: rest
// (0, 1, 0) and (0, -1, 0) turn with the curve, rest (1, 0, 0) (the free
// edge) takes the free-edge normal, any other rest normal is kept; all
// comparisons are exact, so the rest mesh marks its faces with exact normals.
//
// Driven by PageSheetController on the same object: Prepare() once, then the
// inputs and Tick() every frame. Tick() before Prepare() does nothing.
// Prepare() takes the object's own instance of its MeshRenderer's mesh and
// allocates everything; a tick allocates nothing. The block lookups are
// borrowed (owned by the blocks, recalculated earlier in the same frame);
// docking with a missing lookup is skipped rather than read. Frame thread only.
#pragma once

#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "geometry/CubicBezierLookup.h"
#include "geometry/PaperDeformer.h"

namespace preview {

class PaperSim : public PaperDeformer {
public:
    // Thickness of the sheet in millimetres; 0 puts both faces on the curve.
    float pageThicknessMM = 2.f;

    glm::vec2 start{0.f, 0.f};      // spine end of the sheet
    glm::vec2 control1{0.3f, 0.5f};
    glm::vec2 control2{0.5f, 0.7f};
    glm::vec2 end{0.f, 1.f};        // free edge of the sheet
    // Length of paper laid along the curve, metres (below 0 counts as 0).
    float sheetLength = 0.27f;
    // -1 ... 0 ... 1: pull towards the left-hand block, none, the right-hand block.
    float dockToMassFactor = 0.f;
    const CubicBezierLookup* leftMassBezierLookup = nullptr;
    const CubicBezierLookup* rightMassBezierLookup = nullptr;

    // Takes the mesh, copies its rest arrays, allocates the work arrays and the lookup.
    void Prepare();
    // Bends the mesh for the current inputs.
    void Tick();

private:
    std::unique_ptr<CubicBezierLookup> bezierLookup;
    std::vector<SurfacePoint> columnPoints;  // this tick's curve at each column
};

}  // namespace preview
