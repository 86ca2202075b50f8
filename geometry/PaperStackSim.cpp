#include "geometry/PaperStackSim.h"

#include "engine/Math.h"

// Single precision in the order written (no fused multiply-adds): the sheets
// dock onto exactly the points this block's tables hold.

namespace preview {

void PaperStackSim::Prepare() {
    PrepareMesh();
    PrepareColumns();
    columnPoints.assign(columnFractions.size(), SurfacePoint{});
    columnOffsetPoints.assign(columnFractions.size(), SurfacePoint{});
    _bezierLookup = std::make_unique<CubicBezierLookup>(50);
}

void PaperStackSim::Tick() {
    if (!_bezierLookup) return;
    CubicBezierLookup& lookup = *_bezierLookup;
    // A negative length would log a resampling warning per entry every frame.
    lookup.Recalculate(length > 0.f ? length : 0.f, start, control1, control2, end, true, offsetDistance,
                       isLeftSide);

    // The fore edge spans from the upper to the lower corner; its normal is
    // that step turned a quarter turn, pointing away from the spine on both
    // sides (the left-hand block runs the other way, hence the negation).
    glm::vec2 e = lookup.InterpolatedPointByD(1.f).position - lookup.InterpolatedOffsetPointByD(1.f).position;
    if (isLeftSide) e = -e;
    const glm::vec2 fore = engine::SafeNormalize(glm::vec2(-e.y, e.x));
    const glm::vec3 foreEdgeNormal(fore.x, fore.y, 0.f);

    const auto surfacePoint = [](const CubicBezierLookup::BezierPoint& p) {
        return SurfacePoint{p.position, CubicBezierLookup::NormalOf(p.tangent)};
    };
    for (std::size_t c = 0; c < columnFractions.size(); ++c) {
        columnPoints[c] = surfacePoint(lookup.InterpolatedPointByD(columnFractions[c]));
        columnOffsetPoints[c] = surfacePoint(lookup.InterpolatedOffsetPointByD(columnFractions[c]));
    }

    const std::size_t count = verts.size();
    for (std::size_t i = 0; i < count; ++i) {
        const glm::vec3 v = verts[i];
        // The mesh's top face is the upper surface on the right, the lower one
        // on the left.
        const bool onOffsetCurve = (v.y > 0.f) != isLeftSide;
        const SurfacePoint& p = (onOffsetCurve ? columnOffsetPoints : columnPoints)[vertexColumns[i]];
        newVerts[i] = glm::vec3(p.position.x, p.position.y, v.z);
        BendFrame(i, p.normal, foreEdgeNormal);
    }
    CommitMesh();
}

}  // namespace preview
