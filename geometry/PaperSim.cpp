#include "geometry/PaperSim.h"

#include <cmath>

#include "engine/Math.h"

// Single precision in the order written (the target compiles without fused
// multiply-adds), so a sheet lands exactly where the block's table says.

namespace preview {

void PaperSim::Prepare() {
    PrepareMesh();
    PrepareColumns();
    columnPoints.assign(columnFractions.size(), SurfacePoint{});
    bezierLookup = std::make_unique<CubicBezierLookup>(50);
}

void PaperSim::Tick() {
    if (!bezierLookup) return;
    CubicBezierLookup& lookup = *bezierLookup;
    // A negative length would put every resampling target behind the curve's
    // start and log a warning per entry on every frame; no paper is no paper.
    lookup.Recalculate(sheetLength > 0.f ? sheetLength : 0.f, start, control1, control2, end, false, 0.f, false);

    // The free edge is the face across the paper's end, so it faces the way
    // the paper runs there: the sheet's own curve's unit tangent at fraction
    // 1, flat in the cross-section plane. (A collapsed curve gives (0, 0, 0),
    // like the faces' normals, and nothing is drawn there anyway.)
    const glm::vec2 endTangent = engine::SafeNormalize(lookup.InterpolatedPointByD(1.f).tangent);
    const glm::vec3 freeEdgeNormal(endTangent.x, endTangent.y, 0.f);

    const float h = pageThicknessMM / 1000.f * 0.5f;

    const CubicBezierLookup* dock = nullptr;
    float dockWeight = 0.f;
    if (dockToMassFactor != 0.f) {
        dock = dockToMassFactor < 0.f ? leftMassBezierLookup : rightMassBezierLookup;
        dockWeight = std::fabs(dockToMassFactor);
    }

    for (std::size_t c = 0; c < columnFractions.size(); ++c) {
        const float d = columnFractions[c];
        CubicBezierLookup::BezierPoint p = lookup.InterpolatedPointByD(d);
        if (dock) p = CubicBezierLookup::Interpolate(p, dock->InterpolatedOffsetPointByD(d), dockWeight);
        columnPoints[c] = {p.position, CubicBezierLookup::NormalOf(p.tangent)};
    }

    const std::size_t count = verts.size();
    for (std::size_t j = 0; j < count; ++j) {
        const glm::vec3 v = verts[j];
        const SurfacePoint& p = columnPoints[vertexColumns[j]];
        const glm::vec2 n = p.normal;
        if (v.y > 0.f) {
            newVerts[j] = glm::vec3(p.position.x + h * n.x, p.position.y + h * n.y, v.z);
        } else {
            newVerts[j] = glm::vec3(p.position.x - h * n.x, p.position.y - h * n.y, v.z);
        }
        BendFrame(j, n, freeEdgeNormal);
    }
    CommitMesh();
}

}  // namespace preview
