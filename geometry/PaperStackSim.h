// PaperStackSim: bends one page block of an open bound book along a cubic
// Bezier curve in the book's cross-section plane: the block's lower surface
// follows the curve, its upper surface the offset curve at offsetDistance.
//
// Rest mesh conventions: x from -0.5 (spine side) to +0.5 (fore edge), a
// vertex's fraction along the block being x + 0.5; the sign of y picks the
// mesh face (y > 0 top, y <= 0 bottom); exact rest normals (0, 1, 0),
// (0, -1, 0) and (1, 0, 0) mark the top face, the bottom face and the fore
// edge, every other rest normal is kept. One mesh serves both sides: on the
// right-hand block the mesh's top face is the upper surface; on the
// left-hand block (isLeftSide, running towards -x) the mesh lies upside down
// and its bottom face is the upper surface. The offset is flipped for the
// left-hand block, so the upper surface lies above the curve on both sides.
//
// Driven by PageMassController on the same object: Prepare() once, inputs
// and Tick() every frame; Tick() before Prepare() does nothing. The block
// owns its lookup; turning sheets borrow it (bezierLookup()) and read its
// offset table after the block's tick in the same frame. Prepare() allocates
// everything, a tick nothing. Frame thread only.
#pragma once

#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "geometry/CubicBezierLookup.h"
#include "geometry/PaperDeformer.h"

namespace preview {

class PaperStackSim : public PaperDeformer {
public:
    glm::vec2 start{0.f, 0.f};
    glm::vec2 control1{0.3f, 0.5f};
    glm::vec2 control2{0.5f, 0.7f};
    glm::vec2 end{0.f, 1.f};
    // Distance of the upper surface from the curve, metres; 0 collapses the
    // block onto the curve, below 0 puts the upper surface beneath it.
    float offsetDistance = 0.f;
    // Length of paper laid along the curve, metres (below 0 counts as 0).
    float length = 0.27f;
    bool isLeftSide = false;

    // The block's lookup; nullptr before Prepare().
    const CubicBezierLookup* bezierLookup() const { return _bezierLookup.get(); }

    void Prepare();
    void Tick();

private:
    std::unique_ptr<CubicBezierLookup> _bezierLookup;
    // This tick's lower (main) and upper (offset) curves at each column.
    std::vector<SurfacePoint> columnPoints;
    std::vector<SurfacePoint> columnOffsetPoints;
};

}  // namespace preview
