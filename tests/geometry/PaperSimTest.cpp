// The sheet deformer: vertices laid along the curve by arc length with the
// faces half a thickness either side, the exact-normal face rules, tangents
// turning with the faces, docking onto either block, degenerate inputs, its
// own mesh instance, and no allocation per tick.
//
// Tolerances: the deformer places vertices on the lookup's 50-entry table
// (resampled from 101 samples), so a vertex sits within the polyline's
// chord error of the true curve: for the 0.2 m quarter arc below, about
// 6e-6 m, plus the 2.7e-4 relative radial error of the cubic stand-in for a
// circle (5.4e-5 m). Positions are compared within 1e-4 m, a tenth of the
// 1 mm half thickness they must resolve. A table entry carries the raw
// tangent of the sample after it, up to one sample step (pi/2 / 100 on the
// quarter arc, 0.016) ahead of the true tangent: normals within 0.02.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "AllocationCounter.h"
#include "engine/Log.h"
#include "PaperRig.h"

using papertest::AllFinite;
using papertest::Near;
using papertest::SheetRig;
using preview::CubicBezierLookup;

namespace {

constexpr float kPi = 3.14159265f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A quarter circle of radius r about the origin, counter-clockwise from
// (r, 0) to (0, r): its normal (the tangent turned left) points at the centre.
void SetQuarterArc(preview::PaperSim& paper, float r) {
    const float k = 0.5522847f * r;
    paper.start = {r, 0.f};
    paper.control1 = {r, k};
    paper.control2 = {k, r};
    paper.end = {0.f, r};
}

void SetStraight(preview::PaperSim& paper, glm::vec2 from, glm::vec2 to) {
    paper.start = from;
    paper.control1 = from + (to - from) / 3.f;
    paper.control2 = from + (to - from) * (2.f / 3.f);
    paper.end = to;
}

// A mesh of loose points, each with its own rest normal, and one triangle
// so that it is a valid mesh.
std::shared_ptr<engine::Mesh> PointMesh(const std::vector<std::pair<glm::vec3, glm::vec3>>& points) {
    auto m = std::make_shared<engine::Mesh>();
    for (const auto& [p, n] : points) {
        m->vertices.push_back(p);
        m->normals.push_back(n);
        m->uv.push_back({0.f, 0.f});
    }
    m->submeshes.resize(4);
    m->submeshes[3] = {0, 1, 2};
    return m;
}

}  // namespace

struct ArcCase {
    const char* name;
    float lengthOverArc;  // sheetLength as a multiple of the arc's length
    float sweep;          // the angle the sheet covers, radians
};

class SheetAlongTheCurve : public testing::TestWithParam<ArcCase> {};

TEST_P(SheetAlongTheCurve, LaysEachVertexAtItsArcLengthWithTheFacesHalfAThicknessApart) {
    const ArcCase& c = GetParam();
    engine::Scene scene;
    SheetRig rig(scene);
    const float r = 0.2f, h = 0.001f;  // pageThicknessMM 2
    const float arc = r * kPi / 2.f;
    SetQuarterArc(*rig.paper, r);
    rig.paper->sheetLength = arc * c.lengthOverArc;
    rig.paper->Tick();

    const engine::Mesh& rest = *rig.rest;
    const engine::Mesh& m = rig.mesh();
    ASSERT_EQ(m.vertices.size(), rest.vertices.size());
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        const glm::vec3 restP = rest.vertices[i], restN = rest.normals[i];
        const float angle = (restP.x + 0.5f) * c.sweep;
        const glm::vec2 radial(std::cos(angle), std::sin(angle));
        // The normal points at the centre: the top face lies inside, at r - h.
        const float radius = restP.y > 0.f ? r - h : r + h;
        ASSERT_TRUE(Near(glm::vec2(m.vertices[i]), radial * radius, 1e-4f)) << "vertex " << i;
        ASSERT_EQ(m.vertices[i].z, restP.z) << "vertex " << i << " keeps its place along the spine";
        glm::vec3 normal = restN;
        if (restN == glm::vec3(0.f, 1.f, 0.f)) normal = glm::vec3(-radial, 0.f);
        if (restN == glm::vec3(0.f, -1.f, 0.f)) normal = glm::vec3(radial, 0.f);
        // The free edge faces along the sheet's end tangent.
        if (restN == glm::vec3(1.f, 0.f, 0.f)) normal = glm::vec3(-std::sin(c.sweep), std::cos(c.sweep), 0.f);
        ASSERT_TRUE(Near(m.normals[i], normal, 0.02f)) << "normal " << i;
        // Tangents (for normal maps) stay perpendicular to the normals and
        // keep following +u: along the curve on the top face and the head
        // and tail, against it on the bottom face, whose image runs the
        // other way.
        const glm::vec4 t = m.tangents[i], restT = rest.tangents[i];
        ASSERT_NEAR(glm::dot(glm::vec3(t), m.normals[i]), 0.f, 1e-5f) << "tangent " << i;
        ASSERT_NEAR(glm::length(glm::vec3(t)), 1.f, 1e-5f) << "tangent " << i;
        ASSERT_EQ(t.w, restT.w);
        const glm::vec3 along(-radial.y, radial.x, 0.f);
        if (restN.x == 0.f) {
            const float sense = restN == glm::vec3(0.f, -1.f, 0.f) ? -1.f : 1.f;
            ASSERT_GT(glm::dot(glm::vec3(t), along) * sense, 0.99f) << "tangent " << i;
        } else {
            ASSERT_EQ(t, restT) << "the spine and free edges keep theirs";
        }
    }
    // Bounds recalculated: out to the bottom face's radius at the start and
    // the free edge's height at the end.
    const float top = c.sweep > kPi / 2.f - 1e-3f ? r + h : std::sin(c.sweep) * (r + h);
    EXPECT_TRUE(Near(m.bounds.max(), glm::vec3(r + h, top, 0.5f), 1e-4f));
}

INSTANTIATE_TEST_SUITE_P(
    Length, SheetAlongTheCurve,
    testing::Values(ArcCase{"WholeArc", 1.f, kPi / 2.f}, ArcCase{"HalfTheArc", 0.5f, kPi / 4.f},
                    // More paper than curve: the curve's end is the sheet's end.
                    ArcCase{"LongerThanTheArc", 2.f, kPi / 2.f}),
    [](const testing::TestParamInfo<ArcCase>& info) { return std::string(info.param.name); });

TEST(PaperSim, FacesAreChosenBySignAndNormalsByExactComparison) {
    engine::Scene scene;
    const glm::vec3 nearlyUp(0.f, std::nextafter(1.f, 0.f), 0.f), tiltedUp(1e-7f, 1.f, 0.f);
    SheetRig rig(scene, PointMesh({
                            {{0.f, 0.f, 0.1f}, {0.f, 1.f, 0.f}},       // 0: y exactly 0 is the bottom face
                            {{0.f, 1e-6f, 0.2f}, nearlyUp},            // 1: top face, normal kept
                            {{0.f, -0.3f, 0.f}, tiltedUp},             // 2: bottom face, normal kept
                            {{0.5f, 0.3f, 0.f}, {1.f, 0.f, 0.f}},      // 3: free edge
                            {{-0.5f, 0.3f, 0.f}, {-1.f, 0.f, 0.f}},    // 4: spine side, kept
                            {{0.f, -0.3f, 0.f}, {0.f, -1.f, 0.f}},     // 5: bottom face
                        }));
    // A straight sheet rising at 30 degrees: normal (-sin 30, cos 30).
    const glm::vec2 dir(std::cos(kPi / 6.f), std::sin(kPi / 6.f)), n(-dir.y, dir.x);
    SetStraight(*rig.paper, {0.f, 0.f}, dir * 0.3f);
    rig.paper->sheetLength = 0.3f;
    rig.paper->Tick();
    const float h = 0.001f;
    const engine::Mesh& m = rig.mesh();
    const glm::vec2 mid = dir * 0.15f;
    EXPECT_TRUE(Near(glm::vec2(m.vertices[0]), mid - n * h, 1e-6f)) << "rest y 0 goes down";
    EXPECT_TRUE(Near(m.normals[0], glm::vec3(n, 0.f), 1e-6f)) << "but its rest normal (0, 1, 0) still turns";
    EXPECT_TRUE(Near(glm::vec2(m.vertices[1]), mid + n * h, 1e-6f));
    EXPECT_EQ(m.normals[1], nearlyUp);
    EXPECT_TRUE(Near(glm::vec2(m.vertices[2]), mid - n * h, 1e-6f));
    EXPECT_EQ(m.normals[2], tiltedUp);
    EXPECT_TRUE(Near(glm::vec2(m.vertices[3]), dir * 0.3f + n * h, 1e-6f));
    EXPECT_TRUE(Near(m.normals[3], glm::vec3(dir, 0.f), 1e-6f)) << "free edge along the end tangent";
    EXPECT_EQ(m.normals[4], glm::vec3(-1.f, 0.f, 0.f));
    EXPECT_TRUE(Near(m.normals[5], glm::vec3(-n, 0.f), 1e-6f));
}

TEST(PaperSim, ZeroThicknessPutsBothFacesOnTheCurve) {
    engine::Scene scene;
    SheetRig rig(scene);
    SetQuarterArc(*rig.paper, 0.2f);
    rig.paper->sheetLength = 1.f;
    rig.paper->pageThicknessMM = 0.f;
    rig.paper->Tick();
    const engine::Mesh& rest = *rig.rest;
    const engine::Mesh& m = rig.mesh();
    // Top and bottom vertex of every column at the same place.
    int pairs = 0;
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        if (rest.normals[i] != glm::vec3(0.f, 1.f, 0.f)) continue;
        for (size_t j = 0; j < m.vertices.size(); ++j) {
            if (rest.normals[j] == glm::vec3(0.f, -1.f, 0.f) && rest.vertices[j].x == rest.vertices[i].x &&
                rest.vertices[j].z == rest.vertices[i].z) {
                EXPECT_EQ(m.vertices[i], m.vertices[j]);
                ++pairs;
            }
        }
    }
    EXPECT_GE(pairs, 2 * 49);
}

struct DockCase {
    const char* name;
    float factor;
    float blockY;  // height of the block's upper surface the sheet lands on; NaN: the sheet's own curve
    float direction;  // the block's direction along x
};

class SheetDocking : public testing::TestWithParam<DockCase> {};

TEST_P(SheetDocking, PullsEveryVertexOntoTheBlocksUpperSurfaceAtItsOwnFraction) {
    const DockCase& c = GetParam();
    engine::Scene scene;
    // Two flat blocks 0.27 long: the right one along +x with its upper
    // surface 0.01 above, the left one along -x, flipped, 0.02 above.
    CubicBezierLookup right(50), left(50);
    right.Recalculate(0.27f, {0.f, 0.f}, {0.09f, 0.f}, {0.18f, 0.f}, {0.27f, 0.f}, true, 0.01f, false);
    left.Recalculate(0.27f, {0.f, 0.f}, {-0.09f, 0.f}, {-0.18f, 0.f}, {-0.27f, 0.f}, true, 0.02f, true);
    // Blocks whose tables are poison: a sheet that reads them when it should
    // not turns NaN.
    CubicBezierLookup poisoned(50);
    for (auto& e : poisoned.offsetPointsByD) e.position = glm::vec2(kNaN);

    SheetRig rig(scene);
    SheetRig reference(scene);
    for (SheetRig* r : {&rig, &reference}) {
        SetQuarterArc(*r->paper, 0.2f);
        r->paper->sheetLength = 0.27f;
    }
    rig.controller->SetDockToMassFactor(c.factor);
    const bool docks = !std::isnan(c.blockY);
    rig.controller->SetLeftMassBezierLookup(docks ? &left : &poisoned);
    rig.controller->SetRightMassBezierLookup(docks ? &right : &poisoned);
    rig.paper->Tick();
    reference.paper->Tick();

    const engine::Mesh& rest = *rig.rest;
    const engine::Mesh& m = rig.mesh();
    ASSERT_TRUE(AllFinite(m));
    const float h = 0.001f;
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        if (!docks) {
            ASSERT_EQ(m.vertices[i], reference.mesh().vertices[i]) << "vertex " << i;
            continue;
        }
        const glm::vec3 p = rest.vertices[i];
        // The block's normal is (0, 1) on the right and (0, -1) on the left
        // (its curve runs towards -x): a turned sheet lies bottom face up.
        const float side = (p.y > 0.f ? 1.f : -1.f) * c.direction;
        const glm::vec2 want(c.direction * (p.x + 0.5f) * 0.27f, c.blockY + side * h);
        ASSERT_TRUE(Near(glm::vec2(m.vertices[i]), want, 1e-6f)) << "vertex " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Factor, SheetDocking,
                         testing::Values(DockCase{"OntoTheRightBlock", 1.f, 0.01f, 1.f},
                                         DockCase{"OntoTheLeftBlock", -1.f, 0.02f, -1.f},
                                         DockCase{"NotDockingReadsNoBlock", 0.f, kNaN, 0.f}),
                         [](const testing::TestParamInfo<DockCase>& info) { return std::string(info.param.name); });

TEST(PaperSim, HalfDockedLiesHalfWayBetweenItsCurveAndTheBlock) {
    engine::Scene scene;
    CubicBezierLookup right(50);
    right.Recalculate(0.27f, {0.f, 0.f}, {0.09f, 0.f}, {0.18f, 0.f}, {0.27f, 0.f}, true, 0.01f, false);
    SheetRig rig(scene);
    // The sheet's own curve: a straight line 0.1 above the block.
    SetStraight(*rig.paper, {0.f, 0.11f}, {0.27f, 0.11f});
    rig.paper->sheetLength = 0.27f;
    rig.paper->pageThicknessMM = 0.f;
    rig.controller->SetRightMassBezierLookup(&right);
    rig.controller->SetDockToMassFactor(0.5f);
    rig.paper->Tick();
    for (const glm::vec3& v : rig.mesh().vertices) EXPECT_NEAR(v.y, 0.06f, 1e-6f);
}

struct DegenerateCase {
    const char* name;
    void (*set)(SheetRig&);
    bool throughController;
};

class SheetDegenerateInputs : public testing::TestWithParam<DegenerateCase> {};

TEST_P(SheetDegenerateInputs, GiveFiniteGeometryAndNoLogLines) {
    engine::Scene scene;
    SheetRig rig(scene);
    rig.controller->sheetLength = 0.27f;
    GetParam().set(rig);
    engine::LogCapture log;
    if (GetParam().throughController) {
        rig.controller->Tick();
    } else {
        rig.paper->Tick();
    }
    EXPECT_TRUE(AllFinite(rig.mesh()));
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SheetDegenerateInputs,
    testing::Values(
        DegenerateCase{"ZeroLengthCurve", [](SheetRig& r) { SetStraight(*r.paper, {0.1f, 0.1f}, {0.1f, 0.1f}); }, false},
        DegenerateCase{"StartEqualsEnd",
                       [](SheetRig& r) {
                           r.paper->start = r.paper->end = {0.f, 0.f};
                           r.paper->control1 = {0.1f, 0.2f};
                           r.paper->control2 = {-0.1f, 0.2f};
                       },
                       false},
        DegenerateCase{"SheetLengthZero", [](SheetRig& r) { r.controller->sheetLength = 0.f; }, true},
        DegenerateCase{"SheetLengthNegative", [](SheetRig& r) { r.controller->sheetLength = -0.3f; }, true},
        DegenerateCase{"ThicknessZero", [](SheetRig& r) { r.paper->pageThicknessMM = 0.f; }, true},
        DegenerateCase{"ThicknessNegative", [](SheetRig& r) { r.paper->pageThicknessMM = -4.f; }, true},
        DegenerateCase{"ProgressBelowZero", [](SheetRig& r) { r.controller->pageTurnProgress = -0.7f; }, true},
        DegenerateCase{"ProgressAboveOne", [](SheetRig& r) { r.controller->pageTurnProgress = 1.8f; }, true},
        DegenerateCase{"ProgressFarOut", [](SheetRig& r) { r.controller->pageTurnProgress = 4.0e6f; }, true},
        DegenerateCase{"ProgressNaN", [](SheetRig& r) { r.controller->pageTurnProgress = kNaN; }, true},
        DegenerateCase{"DockingWithoutBlocks", [](SheetRig& r) { r.controller->SetDockToMassFactor(-0.4f); }, true}),
    [](const testing::TestParamInfo<DegenerateCase>& info) { return std::string(info.param.name); });

TEST(PaperSim, BendsItsOwnMeshAndLeavesTheTemplatesAlone) {
    engine::Scene scene;
    auto shared = content::MakePageSheetMesh();
    const std::vector<glm::vec3> restVertices = shared->vertices;
    SheetRig rig(scene, shared, false);
    // Before Prepare a tick changes nothing.
    rig.controller->Tick();
    EXPECT_EQ(shared->vertices, restVertices);

    rig.controller->Prepare();
    rig.controller->sheetLength = 0.27f;
    rig.controller->pageTurnProgress = 1.f;
    const uint64_t version = rig.mesh().version();
    rig.controller->Tick();
    EXPECT_EQ(shared->vertices, restVertices) << "the template's mesh stays at rest";
    EXPECT_NE(&rig.mesh(), shared.get());
    EXPECT_GT(rig.mesh().version(), version) << "the renderer is told to refresh";
    EXPECT_LT(rig.mesh().bounds.center.x, -0.1f) << "bounds follow the turned sheet";
}

TEST(PaperSim, ATickAllocatesNothingDockedOrNot) {
    engine::Scene scene;
    CubicBezierLookup block(50);
    block.Recalculate(0.27f, {0.f, 0.f}, {0.09f, 0.f}, {0.18f, 0.f}, {0.27f, 0.f}, true, 0.01f, false);
    SheetRig rig(scene);
    rig.controller->sheetLength = 0.27f;
    rig.controller->SetRightMassBezierLookup(&block);
    rig.controller->Tick();  // warm
    size_t allocations = 0;
    {
        testsupport::AllocationCounter counter;
        for (float q : {0.1f, 0.5f, 0.9f}) {
            rig.controller->pageTurnProgress = q;
            rig.controller->SetDockToMassFactor(q < 0.3f ? 1.f - q / 0.3f : 0.f);
            rig.controller->Tick();
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}
