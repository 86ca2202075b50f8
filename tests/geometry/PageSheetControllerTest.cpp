// The sheet's controller: the control points that a turn progress gives
// (the Part's three cases with a start off the spine and a tilted spine
// normal), the side the bent sheet lies on, and the renderer's own materials.
#include <gtest/gtest.h>

#include <string>

#include <glm/geometric.hpp>

#include "PaperRig.h"

using papertest::AllFinite;
using papertest::Near;
using papertest::SheetRig;

struct ControlPointCase {
    const char* name;
    float progress;
    // Expected, in units of L = sheetLength, with T = 0.01, S and N below.
    glm::vec2 control1Offset;  // (control1 - B) / L, where B = S + N (T + 0.3 L)
    glm::vec2 control2;        // control2 = (x L, (E.y + y) L)
    glm::vec2 circle;          // (a, c): E = (a, c + T) L
    float freeEdgeSide;        // sign of the free edge's x, 0 for upright
};

class SheetControlPoints : public testing::TestWithParam<ControlPointCase> {};

TEST_P(SheetControlPoints, FollowTheTurnProgress) {
    const ControlPointCase& c = GetParam();
    engine::Scene scene;
    SheetRig rig(scene);
    const float L = 0.27f, T = 0.01f;
    const glm::vec2 S(0.004f, 0.002f), N = glm::normalize(glm::vec2(0.1f, 1.f));
    rig.controller->sheetLength = L;
    rig.controller->totalPageMassThickness = T;
    rig.controller->startControlPoint = S;
    rig.controller->spineNormal = N;
    rig.controller->pageTurnProgress = c.progress;
    rig.controller->Tick();

    const glm::vec2 B = S + N * (T + 0.3f * L);
    const preview::PaperSim& paper = *rig.paper;
    EXPECT_EQ(paper.sheetLength, L);
    EXPECT_EQ(paper.start, S);
    EXPECT_TRUE(Near(paper.control1, B + c.control1Offset * L, 1e-6f)) << "control1";
    const glm::vec2 E = (c.circle + glm::vec2(0.f, T)) * L;
    EXPECT_TRUE(Near(paper.end, E, 1e-6f)) << "end";
    EXPECT_TRUE(Near(paper.control2, glm::vec2(c.control2.x * L, (E.y + c.control2.y) * L), 1e-6f)) << "control2";

    // The bent sheet lies on the side the progress says.
    const engine::Mesh& m = rig.mesh();
    if (c.freeEdgeSide != 0.f) {
        // The curve rises out of the gutter, so the edge lies short of L.
        const float farEdge = m.bounds.center.x + c.freeEdgeSide * m.bounds.extents.x;
        EXPECT_GT(farEdge * c.freeEdgeSide, 0.8f * L) << "the free edge lies out on its side";
    }
    EXPECT_TRUE(AllFinite(m));
}

INSTANTIATE_TEST_SUITE_P(
    Progress, SheetControlPoints,
    testing::Values(
        // a = 1: E = (L, T L); control2 = (L, T L L) as m2 = 0.1 cancels the middle term.
        ControlPointCase{"Unturned", 0.f, {-0.05f, 0.05f}, {1.f, 0.f}, {1.f, 0.f}, 1.f},
        // a = 0: E = (0, (1 + T) L); control2 = (0.25 L, ((1 + T) L - 0.25) L); control1 = B.
        ControlPointCase{"Upright", 0.5f, {0.f, 0.f}, {0.25f, -0.25f}, {0.f, 1.f}, 0.f},
        // a = -1, m1 = 1: E = (-L, T L); control2 = (-0.5 L, (T L + 0.1) L).
        ControlPointCase{"Turned", 1.f, {0.05f, 0.05f}, {-0.5f, 0.1f}, {-1.f, 0.f}, -1.f}),
    [](const testing::TestParamInfo<ControlPointCase>& info) { return std::string(info.param.name); });

TEST(PageSheetController, UprightSheetStandsOverTheSpine) {
    // The middle row of the table above has no side to lie on: check the
    // free edge stands straight above the start instead.
    engine::Scene scene;
    SheetRig rig(scene);
    rig.controller->sheetLength = 0.27f;
    rig.controller->pageTurnProgress = 0.5f;
    rig.controller->Tick();
    const engine::Mesh& m = rig.mesh();
    EXPECT_GT(m.bounds.max().y, 0.2f);
    EXPECT_LT(m.bounds.min().y, 0.01f);
}

TEST(PageSheetController, PrepareTakesTheRenderersOwnTopAndBottomMaterials) {
    // Two sheets from one template share its materials until they are
    // prepared; then each has its own, so each can show its own pages.
    engine::Scene scene;
    SheetRig first(scene, content::MakePageSheetMesh(), false), second(scene, content::MakePageSheetMesh(), false);
    auto& a = *first.object.GetComponent<engine::MeshRenderer>();
    auto& b = *second.object.GetComponent<engine::MeshRenderer>();
    b.sharedMaterials = a.sharedMaterials;
    const engine::Material* templateTop = a.sharedMaterials[3].get();
    first.controller->Prepare();
    second.controller->Prepare();
    EXPECT_EQ(first.controller->topMaterial, a.material(3));
    EXPECT_EQ(first.controller->bottomMaterial, a.material(2));
    EXPECT_EQ(first.controller->topMaterial->name, "Top");
    EXPECT_EQ(first.controller->bottomMaterial->name, "Bottom");
    EXPECT_NE(first.controller->topMaterial, templateTop);
    EXPECT_NE(first.controller->topMaterial, second.controller->topMaterial);
    EXPECT_NE(first.controller->bottomMaterial, second.controller->bottomMaterial);
}
