// The block deformer: the two surfaces on the curve and its offset, the
// mirrored left-hand block, thickness 0 and below, no paper, paper shorter
// than the curve, no allocation per tick.
//
// Tolerances as for the sheet: table entries lie within the polyline's chord
// error of the curve (1e-5 m for these 0.27 m blocks); 1e-4 m resolves the
// 1 cm thickness a hundred times over. Distances to the lower surface are
// taken to the polyline of its 49 segments, whose chords cut inside the
// default block's curve by up to 2e-4 m near the spine, where it bends most.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "AllocationCounter.h"
#include "engine/Log.h"
#include "PaperRig.h"

using papertest::AllFinite;
using papertest::BlockRig;
using papertest::Near;

namespace {

constexpr float kChordTolerance = 3e-4f;

bool IsTop(glm::vec3 restNormal) { return restNormal == glm::vec3(0.f, 1.f, 0.f); }
bool IsBottom(glm::vec3 restNormal) { return restNormal == glm::vec3(0.f, -1.f, 0.f); }
bool IsForeEdge(glm::vec3 restNormal) { return restNormal == glm::vec3(1.f, 0.f, 0.f); }

}  // namespace

struct SideCase {
    const char* name;
    bool left;
    float direction;  // which way the block runs along x
};

class PageBlockSides : public testing::TestWithParam<SideCase> {};

TEST_P(PageBlockSides, UpperSurfaceLiesAboveTheCurveWithItsFaceAndFaceNormalsUp) {
    const SideCase& c = GetParam();
    engine::Scene scene;
    BlockRig rig(scene, c.left);
    // A flat block: control1 stood off along the block instead of up, so
    // the curve is straight and the heights are exact.
    rig.controller->spineNormal = {c.direction, 0.f};
    rig.controller->start = {c.direction * 0.01f, 0.f};
    rig.controller->end = {c.direction * 0.28f, 0.f};
    rig.controller->pageLength = 0.27f;
    rig.controller->massThickness = 0.01f;
    rig.controller->Tick();

    const engine::Mesh& rest = *rig.rest;
    const engine::Mesh& m = rig.mesh();
    ASSERT_TRUE(AllFinite(m));
    // The face that is up: the mesh's top face on the right, its bottom face
    // on the left (the mesh lies upside down there).
    int upper = 0, lower = 0;
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        const glm::vec3 p = rest.vertices[i], n = rest.normals[i];
        const bool upperSurface = (p.y > 0.f) != c.left;
        const glm::vec2 want(c.direction * (0.01f + (p.x + 0.5f) * 0.27f), upperSurface ? 0.01f : 0.f);
        ASSERT_TRUE(Near(glm::vec2(m.vertices[i]), want, 1e-4f)) << "vertex " << i;
        ASSERT_EQ(m.vertices[i].z, p.z);
        if ((IsTop(n) && !c.left) || (IsBottom(n) && c.left)) {
            ASSERT_TRUE(Near(m.normals[i], glm::vec3(0.f, 1.f, 0.f), 1e-6f)) << "visible face normal " << i;
            // Its image runs left to right on either side, and so does its tangent.
            ASSERT_TRUE(Near(glm::vec3(m.tangents[i]), glm::vec3(1.f, 0.f, 0.f), 1e-6f)) << "tangent " << i;
            ++upper;
        }
        if ((IsBottom(n) && !c.left) || (IsTop(n) && c.left)) {
            ASSERT_TRUE(Near(m.normals[i], glm::vec3(0.f, -1.f, 0.f), 1e-6f)) << "resting face normal " << i;
            ++lower;
        }
        if (IsForeEdge(n)) {
            ASSERT_TRUE(Near(m.normals[i], glm::vec3(c.direction, 0.f, 0.f), 1e-6f)) << "fore edge faces away";
        }
    }
    EXPECT_GE(upper, 2 * 49);
    EXPECT_EQ(upper, lower);
    // The spine side keeps its rest normal.
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        if (rest.normals[i] == glm::vec3(-1.f, 0.f, 0.f)) {
            EXPECT_EQ(m.normals[i], glm::vec3(-1.f, 0.f, 0.f));
        }
    }
    // The offset table the sheets dock onto is the upper surface.
    const auto top = rig.controller->bezierLookup()->InterpolatedOffsetPointByD(0.5f);
    EXPECT_TRUE(Near(top.position, glm::vec2(c.direction * 0.145f, 0.01f), 1e-4f));
}

INSTANTIATE_TEST_SUITE_P(Side, PageBlockSides,
                         testing::Values(SideCase{"Right", false, 1.f}, SideCase{"LeftMirrored", true, -1.f}),
                         [](const testing::TestParamInfo<SideCase>& info) { return std::string(info.param.name); });

struct ThicknessCase {
    const char* name;
    float massThickness;
};

class PageBlockThickness : public testing::TestWithParam<ThicknessCase> {};

TEST_P(PageBlockThickness, SetsTheUpperSurfaceThatFarFromTheCurve) {
    const float thickness = GetParam().massThickness;
    engine::Scene scene;
    BlockRig rig(scene);
    rig.controller->massThickness = thickness;
    // Paper enough for either curve, so both surfaces end across the fore
    // edge from each other (with less, each lays its length along its own
    // curve and the inner one reaches further).
    rig.controller->pageLength = 1.f;
    rig.controller->Tick();
    const engine::Mesh& rest = *rig.rest;
    const engine::Mesh& m = rig.mesh();
    ASSERT_TRUE(AllFinite(m));
    // The lower surface along the tail, spine to fore edge, as a polyline.
    std::vector<glm::vec2> lower;
    for (size_t i = 0; i < m.vertices.size(); ++i)
        if (IsBottom(rest.normals[i]) && rest.vertices[i].z == -0.5f) lower.push_back(glm::vec2(m.vertices[i]));
    ASSERT_GE(lower.size(), 49u);
    const auto distanceToLower = [&](glm::vec2 p) {
        float best = 1e9f;
        for (size_t k = 0; k + 1 < lower.size(); ++k) {
            const glm::vec2 a = lower[k], ab = lower[k + 1] - a;
            const float f = glm::clamp(glm::dot(p - a, ab) / glm::max(glm::dot(ab, ab), 1e-20f), 0.f, 1.f);
            best = std::min(best, glm::length(p - (a + ab * f)));
        }
        return best;
    };
    // Every vertex of the upper surface lies the thickness away from the
    // lower one, above it (along the normal) for a positive thickness.
    int upper = 0;
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        if (!IsTop(rest.normals[i])) continue;
        const glm::vec2 p(m.vertices[i]);
        EXPECT_NEAR(distanceToLower(p), std::fabs(thickness), kChordTolerance) << "vertex " << i;
        const size_t column = static_cast<size_t>(std::lround((rest.vertices[i].x + 0.5f) * 49.f));
        const float side = glm::dot(p - lower[column], glm::vec2(m.normals[i]));
        if (thickness > 0.f) {
            EXPECT_GT(side, 0.f) << "vertex " << i;
        } else if (thickness < 0.f) {
            EXPECT_LT(side, 0.f) << "vertex " << i;
        } else {
            EXPECT_EQ(p, lower[column]) << "vertex " << i;
        }
        ++upper;
    }
    EXPECT_GE(upper, 2 * 49);
}

INSTANTIATE_TEST_SUITE_P(Thickness, PageBlockThickness,
                         testing::Values(ThicknessCase{"Collapsed", 0.f}, ThicknessCase{"Thick", 0.012f},
                                         // Below the curve; the book hides such a block.
                                         ThicknessCase{"Negative", -0.006f}),
                         [](const testing::TestParamInfo<ThicknessCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PaperStackSim, NoPaperLaysEveryVertexAtTheStartWithoutALogLine) {
    for (const float pageLength : {0.f, -0.2f}) {
        SCOPED_TRACE(pageLength);
        engine::Scene scene;
        BlockRig rig(scene);
        rig.controller->pageLength = pageLength;
        rig.controller->massThickness = 0.01f;
        engine::LogCapture log;
        rig.controller->Tick();
        // Both surfaces shrink to their starts: the lower at start, the
        // upper the thickness along the normal there; the default block
        // leaves the spine straight up, so its normal points to -x.
        for (size_t i = 0; i < rig.mesh().vertices.size(); ++i) {
            const glm::vec2 p(rig.mesh().vertices[i]);
            ASSERT_TRUE(Near(p, glm::vec2(rig.rest->vertices[i].y > 0.f ? -0.01f : 0.f, 0.f), 1e-6f)) << i;
        }
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
}

TEST(PaperStackSim, PaperShorterThanABowedCurveEndsShortOfTheEnd) {
    engine::Scene scene;
    BlockRig rig(scene);
    // The default bow with pageLength equal to the straight distance.
    rig.controller->end = {0.27f, 0.f};
    rig.controller->pageLength = 0.27f;
    rig.controller->Tick();
    const engine::Mesh& rest = *rig.rest;
    const engine::Mesh& m = rig.mesh();
    // Walk the lower surface's tail row from the spine to the fore edge.
    float walked = 0.f, foreX = 0.f;
    glm::vec2 previous(0.f);
    bool first = true;
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        if (!IsBottom(rest.normals[i]) || rest.vertices[i].z != -0.5f) continue;
        const glm::vec2 p(m.vertices[i]);
        if (!first) walked += glm::length(p - previous);
        previous = p;
        first = false;
        foreX = p.x;
    }
    EXPECT_NEAR(walked, 0.27f, 1e-4f) << "the paper's length along the curve";
    EXPECT_LT(foreX, 0.27f - 0.002f) << "short of end";
}

TEST(PaperStackSim, ATickAllocatesNothing) {
    engine::Scene scene;
    BlockRig right(scene), left(scene, true);
    left.controller->end = {-0.27f, 0.f};
    right.controller->Tick();
    left.controller->Tick();
    size_t allocations = 0;
    {
        testsupport::AllocationCounter counter;
        for (float t : {0.002f, 0.004f, 0.008f}) {
            right.controller->massThickness = t;
            left.controller->massThickness = 0.01f - t;
            right.controller->Tick();
            left.controller->Tick();
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}
