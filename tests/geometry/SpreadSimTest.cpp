// The booklet spread deformer: the rest pose, the fold poses, the fold
// vertex, layering and jitter, unclamped and degenerate inputs, the wrap
// round the spine on the shipped rest mesh, and no allocation per tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "AllocationCounter.h"
#include "content/SpreadMesh.h"
#include "engine/Log.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "geometry/SpreadSim.h"

namespace {

using preview::SpreadSim;

constexpr float kR = 0.0005f;  // the spine cylinder, spread units

// A spread object over `mesh` with five materials, prepared (with `shape`
// when one is given).
struct SpreadFixture {
    engine::Scene scene;
    SpreadSim* sim = nullptr;
    engine::MeshRenderer* renderer = nullptr;

    explicit SpreadFixture(std::shared_ptr<engine::Mesh> mesh, int layerIndex = 0, float thicknessMM = 2.f,
                           std::shared_ptr<preview::SpreadShape> shape = nullptr) {
        engine::Object& o = scene.CreateObject("0");
        renderer = &o.AddComponent<engine::MeshRenderer>();
        renderer->mesh = std::move(mesh);
        for (int i = 0; i < 5; ++i) renderer->sharedMaterials.push_back(std::make_shared<engine::Material>());
        sim = &o.AddComponent<SpreadSim>();
        sim->pageThicknessMM = thicknessMM;
        sim->layerIndex = layerIndex;
        sim->shape = std::move(shape);
        sim->Prepare();
    }
    // Rest pose inputs: flat, no bow, one leaf 0.3 x 0.2.
    void Flat() {
        sim->leftAnimationProgress = sim->rightAnimationProgress = 0.f;
        sim->bowFactor = sim->bowFactorBookClosedUnderside = 0.f;
        sim->sheetDimensions = {0.3f, 0.2f};
    }
    // Vertex j in fold-plane units (undoing the output scale of 2w).
    glm::vec2 Fold(size_t j) const {
        const float w2 = sim->sheetDimensions.x * 2.f;
        return {sim->Bent().vertices[j].x / w2, sim->Bent().vertices[j].y / w2};
    }
    // The per-layer stretch of vertex j, read off its z (rest z must not be 0).
    float Jitter(size_t j) const { return sim->Bent().vertices[j].z / (sim->restVerts()[j].z * sim->sheetDimensions.y); }
    // Vertex j in fold-plane units with the stretch undone.
    glm::vec2 Unstretched(size_t j) const { return Fold(j) / glm::vec2(Jitter(j), 1.f); }
};

// Single vertices with their rest normals; the mesh has no triangles, which
// the deformer does not need.
std::shared_ptr<engine::Mesh> Points(std::initializer_list<std::pair<glm::vec3, glm::vec3>> points) {
    auto m = std::make_shared<engine::Mesh>();
    for (const auto& [p, n] : points) {
        m->vertices.push_back(p);
        m->normals.push_back(n);
    }
    m->submeshes.resize(5);
    return m;
}

const glm::vec3 kUp(0, 1, 0), kDown(0, -1, 0), kLeftEdge(-1, 0, 0), kRightEdge(1, 0, 0), kHead(0, 0, 1);

TEST(SpreadSim, RestPoseLiesFlatWithHalfAThicknessEitherSide) {
    const float z = 0.3f;
    SpreadFixture f(Points({{{0.25f, 0.5f, z}, kUp},
                            {{0.25f, -0.5f, z}, kDown},
                            {{-0.25f, 0.5f, z}, kUp},
                            {{0.5f, 0.5f, z}, kRightEdge},
                            {{-0.5f, -0.5f, z}, kLeftEdge},
                            {{0.1f, 0.5f, 0.5f}, kHead}}));
    f.Flat();
    f.sim->Tick();
    const float w = 0.3f, h = 0.2f, w2 = 2.f * w;
    const float leftJitter = f.sim->Bent().vertices[2].z / (z * h);
    // The sine of single-precision pi is not 0, so the left side of layer 0 is
    // stretched by a hair; the right side is not stretched at all.
    EXPECT_GT(leftJitter, 1.f);
    EXPECT_LT(leftJitter, 1.001f);

    const struct {
        const char* name;
        glm::vec3 position, normal;
    } rows[] = {
        {"right top", {0.25f * 0.9968584f * w2, 0.001f * w2, z * h}, kUp},
        {"right bottom", {0.25f * 0.9968584f * w2, -0.001f * w2, z * h}, kDown},
        {"left top", {-0.25f * 0.9968584f * leftJitter * w2, 0.001f * w2, z * h * leftJitter}, kUp},
        {"right outer edge", {0.5f * 0.9968584f * w2, 0.001f * w2, z * h}, kRightEdge},
        {"left outer edge", {-0.5f * 0.9968584f * leftJitter * w2, -0.001f * w2, z * h * leftJitter}, kLeftEdge},
        {"head", {0.1f * 0.9968584f * w2, 0.001f * w2, 0.5f * h}, kHead},
    };
    for (size_t j = 0; j < std::size(rows); ++j) {
        SCOPED_TRACE(rows[j].name);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(f.sim->Bent().vertices[j][c], rows[j].position[c], 1e-6f) << "component " << c;
            EXPECT_NEAR(f.sim->Bent().normals[j][c], rows[j].normal[c], 1e-6f) << "normal component " << c;
        }
    }
    // The renderer draws its rest mesh bent so, with bounds to match.
    EXPECT_EQ(f.renderer->mesh.get(), f.sim->mesh);
    EXPECT_EQ(f.renderer->bend.table->frames.size(), 6u);
    EXPECT_NEAR(f.renderer->bend.boundsMax.x, 0.5f * 0.9968584f * w2, 1e-6f);
    glm::vec3 lo, hi;
    ASSERT_TRUE(f.sim->Bent().ExactBounds(lo, hi));
    EXPECT_EQ(f.renderer->bend.boundsMin, lo);
    EXPECT_EQ(f.renderer->bend.boundsMax, hi);
}

TEST(SpreadSim, LeavesFoldStandAndDroopAsTheyTurn) {
    // Top and bottom face vertices at the outer edges and half way out.
    SpreadFixture f(Points({{{-0.5f, 0.5f, 0.5f}, kUp},
                            {{-0.5f, -0.5f, 0.5f}, kDown},
                            {{-0.25f, -0.5f, 0.5f}, kDown},
                            {{0.5f, 0.5f, 0.5f}, kUp},
                            {{0.5f, -0.5f, 0.5f}, kDown}}),
                    0, 0.f);
    const float e = 0.0015707965f;  // the arc a whole turn wraps round the cylinder
    const struct {
        const char* name;
        float left, right;
        size_t vertex;
        glm::vec2 position;  // fold-plane units
        glm::vec2 normal;    // the face's normal in the fold plane
        float tolerance;
    } rows[] = {
        // Folded over: the left leaf lies on the right half at height 2r with
        // its bottom face looking up; the wrapped arc is missing from its width.
        {"left folded, outer edge", 1.f, 0.f, 1, {0.5f - e, 2.f * kR}, {0.f, 1.f}, 1e-6f},
        {"left folded, half way", 1.f, 0.f, 2, {0.25f - e, 2.f * kR}, {0.f, 1.f}, 1e-6f},
        // Upright: the outer edge stands a leaf's width above the cylinder
        // and droops towards -x by 0.05 x (-s)^5 (s = -1 at the edge); a
        // leaf leaning over its own side is drawn in by 0.9968584.
        {"left upright", 0.5f, 0.f, 0, {(-kR - 0.05f) * 0.9968584f, kR + 0.5f - e * 0.5f}, {1.f, 0.f}, 1e-6f},
        {"right upright", 0.f, 0.5f, 3, {kR - 0.05f, kR + 0.5f - e * 0.5f}, {-1.f, 0.f}, 1e-6f},
        {"right folded", 0.f, 1.f, 4, {-(0.5f - e), 2.f * kR}, {0.f, 1.f}, 1e-6f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        f.Flat();
        f.sim->leftAnimationProgress = r.left;
        f.sim->rightAnimationProgress = r.right;
        f.sim->Tick();
        const glm::vec2 p = f.Unstretched(r.vertex);
        EXPECT_NEAR(p.x, r.position.x, r.tolerance);
        EXPECT_NEAR(p.y, r.position.y, r.tolerance);
        EXPECT_NEAR(f.sim->Bent().normals[r.vertex].x, r.normal.x, 1e-3f);
        EXPECT_NEAR(f.sim->Bent().normals[r.vertex].y, r.normal.y, 1e-3f);
    }
}

TEST(SpreadSim, FoldVertexFollowsTheRightLeaf) {
    // Only a leaf wound backwards (progress below 0) moves the fold line off
    // the cylinder's foot, and only the right leaf gets the closed underside
    // bow; the fold vertex must take neither from the left leaf.
    SpreadFixture f(Points({{{0.f, 0.5f, 0}, kUp}, {{0.0001f, 0.5f, 0}, kUp}}), 0, 0.f);
    f.Flat();
    f.sim->leftAnimationProgress = -0.5f;
    f.sim->Tick();
    EXPECT_NEAR(f.Fold(0).x, 0.f, 1e-7f);
    EXPECT_NEAR(f.Fold(0).y, 0.f, 1e-7f);

    f.Flat();
    f.sim->bowFactorBookClosedUnderside = 1.f;
    f.sim->Tick();
    EXPECT_NEAR(f.Fold(0).y, 0.f, 1e-7f) << "the fold got the right leaf's underside bow";
    EXPECT_GT(f.Fold(1).y, 0.01f) << "just right of the fold the underside bow applies";
}

TEST(SpreadSim, NestedSpreadsLieLayersApartAndStretchDifferently) {
    auto mesh = Points({{{0.2f, 0.5f, 0.4f}, kUp}, {{0.2f, -0.5f, 0.4f}, kDown}, {{-0.2f, 0.5f, 0.4f}, kUp}});
    const float thicknessMM = 0.5f, t = thicknessMM / 1000.f;
    SpreadFixture inner(mesh, 3, thicknessMM), outer(mesh, 4, thicknessMM);
    for (SpreadFixture* f : {&inner, &outer}) {
        f->Flat();
        f->sim->bowFactor = 0.02f;
        f->sim->Tick();
    }
    for (size_t j : {0u, 1u, 2u}) {
        SCOPED_TRACE(j);
        // Along the top face's normal the outer spread lies 1.71 t deeper.
        const glm::vec2 d = inner.Unstretched(j) - outer.Unstretched(j);
        const glm::vec2 n(inner.sim->Bent().normals[j].x, inner.sim->Bent().normals[j].y);
        const float along = j == 1 ? -glm::dot(d, n) : glm::dot(d, n);
        EXPECT_NEAR(along, 1.71f * t, 2e-6f);
    }
    const float innerJitter = inner.Jitter(0), outerJitter = outer.Jitter(0);
    EXPECT_NE(innerJitter, outerJitter);
    EXPECT_GE(innerJitter, 1.f);
    EXPECT_LT(outerJitter, 1.001f);
    // A spread moved to another layer lies and stretches as that layer's.
    inner.sim->layerIndex = 4;
    inner.sim->Tick();
    for (size_t j : {0u, 1u, 2u}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(inner.sim->Bent().vertices[j], outer.sim->Bent().vertices[j]);
    }
}

TEST(SpreadSim, ProgressBeyondAWholeTurnWrapsFurther) {
    SpreadFixture f(Points({{{-0.5f, 0.5f, 0}, kUp}}), 0, 0.f);
    f.Flat();
    f.sim->leftAnimationProgress = 1.f;
    f.sim->Tick();
    const glm::vec2 whole = f.Fold(0);
    f.sim->leftAnimationProgress = 1.5f;
    f.sim->Tick();
    const glm::vec2 further = f.Fold(0);
    // A turn and a half points the leaf straight down from the cylinder's
    // far side: not clamped to the folded pose.
    EXPECT_GT(whole.x, 0.4f);
    EXPECT_NEAR(further.x, kR, 0.06f);
    EXPECT_LT(further.y, -0.4f);
}

TEST(SpreadSim, DegenerateInputsGiveFiniteVertices) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = std::numeric_limits<float>::max();
    const struct {
        const char* name;
        float left, right, bow, closedBow, thickness;
        glm::vec2 size;
        int layer;
    } rows[] = {
        {"zero size", 0.5f, 0.5f, 0.02f, 0.f, 0.5f, {0.f, 0.f}, 0},
        {"zero thickness", 0.3f, 0.7f, 0.02f, 0.f, 0.f, {0.2f, 0.3f}, 2},
        {"negative thickness", 0.3f, 0.7f, 0.02f, 0.f, -3.f, {0.2f, 0.3f}, 2},
        {"progress far outside", -1e6f, 1e6f, 0.02f, 0.004f, 0.5f, {0.2f, 0.3f}, 1},
        {"largest progress", huge, -huge, 0.02f, 0.f, 0.5f, {0.2f, 0.3f}, 0},
        {"infinite progress", inf, -inf, 0.02f, 0.f, 0.5f, {0.2f, 0.3f}, 0},
        {"NaN everywhere", nan, nan, nan, nan, nan, {nan, nan}, 0},
        {"largest everything", huge, huge, huge, huge, huge, {huge, huge}, std::numeric_limits<int>::max()},
        {"negative layer", 0.5f, 0.f, 0.02f, 0.f, 0.5f, {0.2f, 0.3f}, -5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        SpreadFixture f(content::MakeSpreadMesh(content::kSpreadMeshCoarse), r.layer, r.thickness);
        f.sim->leftAnimationProgress = r.left;
        f.sim->rightAnimationProgress = r.right;
        f.sim->bowFactor = r.bow;
        f.sim->bowFactorBookClosedUnderside = r.closedBow;
        f.sim->sheetDimensions = r.size;
        f.sim->Tick();
        size_t bad = 0;
        for (size_t j = 0; j < f.sim->Bent().vertices.size(); ++j)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(f.sim->Bent().vertices[j][c]) || !std::isfinite(f.sim->Bent().normals[j][c])) ++bad;
        EXPECT_EQ(bad, 0u);
        EXPECT_TRUE(std::isfinite(f.renderer->bend.boundsMax.x - f.renderer->bend.boundsMin.x));
    }
}

// Tangents turn with the paper on the faces (staying across the bent
// normal) and stay put on the outer edges, whose faces do not turn.
TEST(SpreadSim, TangentsTurnWithThePaperExceptOnTheEdges) {
    auto mesh = Points({{{-0.25f, 0.5f, 0.5f}, kUp}, {{-0.25f, -0.5f, 0.5f}, kDown}, {{-0.5f, 0.f, 0.5f}, kLeftEdge}});
    mesh->tangents.assign(3, glm::vec4(1.f, 0.f, 0.f, 1.f));
    SpreadFixture f(mesh);
    f.Flat();
    f.sim->leftAnimationProgress = 0.5f;  // the left leaf stands up
    f.sim->Tick();
    const engine::Mesh& bent = f.sim->Bent();
    ASSERT_EQ(bent.tangents.size(), 3u);
    for (size_t j : {0u, 1u}) {
        const glm::vec4 t = bent.tangents[j];
        const glm::vec3 n = bent.normals[j];
        EXPECT_NEAR(t.x * n.x + t.y * n.y, 0.f, 1e-5f) << "vertex " << j << ": tangent not across the bent normal";
        EXPECT_NEAR(glm::length(glm::vec2(t.x, t.y)), 1.f, 1e-5f) << "vertex " << j;
        EXPECT_LT(std::fabs(t.x), 0.5f) << "vertex " << j << ": the tangent stayed lying flat";
        EXPECT_EQ(t.w, 1.f);
    }
    EXPECT_EQ(bent.tangents[2], glm::vec4(1.f, 0.f, 0.f, 1.f)) << "the edge's tangent turned";
}

TEST(SpreadSim, WithoutAMeshItLogsAndTicksHarmlessly) {
    engine::Scene scene;
    engine::Object& o = scene.CreateObject("7");
    o.AddComponent<engine::MeshRenderer>();
    auto& sim = o.AddComponent<SpreadSim>();
    engine::LogCapture log;
    sim.Prepare();
    sim.Tick();
    EXPECT_EQ(sim.mesh, nullptr);
    EXPECT_TRUE(log.Contains("Spread 7 has no mesh to bend"));
}

// The shipped rest mesh folds round the spine: the left leaf's bottom face,
// turned over, follows the cylinder through many small steps, never a crease.
TEST(SpreadSim, FoldedLeafWrapsRoundTheSpineInSmallSteps) {
    SpreadFixture f(content::MakeSpreadMesh(), 0, 0.5f);
    f.Flat();
    f.sim->leftAnimationProgress = 1.f;
    f.sim->Tick();
    const std::vector<glm::vec3>& restVerts = f.sim->restVerts();
    const std::vector<glm::vec3>& restNormals = f.sim->restNormals();
    // Bottom-face vertices of the left leaf on the cylinder: their distance
    // from its axis is r plus half the paper, and successive ones turn by a
    // small angle.
    const float t = 0.0005f;
    std::vector<float> angles;
    for (size_t j = 0; j < restVerts.size(); ++j) {
        const glm::vec3 v = restVerts[j];
        if (restNormals[j] != kDown || v.x >= 0.f || -v.x > 0.0015707965f || v.z != -0.5f) continue;
        const glm::vec2 p = f.Fold(j) - glm::vec2(0.f, kR);
        // Within 2 % of the radius: the paper's offset follows the bowed
        // normal, which leans a little off the cylinder's radius.
        EXPECT_NEAR(glm::length(p), kR + t * 0.5f, 1.5e-5f) << "x = " << v.x;
        angles.push_back(std::atan2(-p.x, -p.y));
    }
    std::sort(angles.begin(), angles.end());
    ASSERT_GE(angles.size(), 10u) << "too few columns across the wrapped band";
    EXPECT_LT(angles.front(), 0.3f);
    EXPECT_GT(angles.back(), 3.1415927f - 0.3f);
    // 20 degrees at most between neighbours (a half turn over 12 columns is 15).
    for (size_t i = 1; i < angles.size(); ++i) EXPECT_LT(angles[i] - angles[i - 1], 0.35f) << "a crease at " << i;
}

// Spreads of one rest mesh share its arrays and fold: whichever of them
// works the fold out, and whatever the others ticked with in between, each
// bends bit for bit as a spread with a shape of its own does. A spread
// handed the shape but built from another mesh takes a shape of its own and
// bends its own mesh, and leaves the sharers theirs.
TEST(SpreadSim, SpreadsSharingAShapeBendAsIfEachHadItsOwn) {
    struct Pose {
        float left, right, bow, closedBow;
        glm::vec2 size;
    };
    const Pose coverTurning{0.3f, 0.f, 0.012f, 0.002f, {0.15f, 0.21f}};
    const Pose open{0.f, 1.f, 0.027f, 0.f, {0.15f, 0.21f}};
    const Pose resized{0.3f, 0.f, 0.012f, 0.002f, {0.2f, 0.25f}};
    // Spread (by index) and its pose, tick after tick: a sharer moving to
    // other inputs leaves the others the fold they show; one with another
    // size reads the fold as it is; spread 3 is the stranger.
    const std::pair<int, Pose> ticks[] = {{0, coverTurning}, {1, coverTurning}, {1, open},         {3, open},
                                          {2, open},         {1, coverTurning}, {3, coverTurning}, {0, resized},
                                          {2, coverTurning}};
    const auto mesh = content::MakeSpreadMesh(content::kSpreadMeshCoarse);
    const auto otherMesh = content::MakeSpreadMesh();
    std::vector<std::unique_ptr<SpreadFixture>> shared, own;
    const auto shape = std::make_shared<preview::SpreadShape>();
    for (int layer : {3, 4, 5, 6}) {
        const auto& m = layer == 6 ? otherMesh : mesh;
        shared.push_back(std::make_unique<SpreadFixture>(m, layer, 0.2f, shape));
        own.push_back(std::make_unique<SpreadFixture>(m, layer, 0.2f));
    }
    int step = 0;
    for (const auto& [k, pose] : ticks) {
        SCOPED_TRACE(step++);
        for (SpreadSim* sim : {shared[static_cast<size_t>(k)]->sim, own[static_cast<size_t>(k)]->sim}) {
            sim->leftAnimationProgress = pose.left;
            sim->rightAnimationProgress = pose.right;
            sim->bowFactor = pose.bow;
            sim->bowFactorBookClosedUnderside = pose.closedBow;
            sim->sheetDimensions = pose.size;
            sim->Tick();
        }
        // Every spread, as it is drawn now (a sharer's fold must not have
        // moved with another's tick), against its twin.
        for (size_t i = 0; i < shared.size(); ++i) {
            SCOPED_TRACE(i);
            const engine::Mesh &a = shared[i]->sim->Bent(), &b = own[i]->sim->Bent();
            ASSERT_EQ(a.vertices.size(), b.vertices.size());
            size_t differ = 0;
            for (size_t j = 0; j < a.vertices.size(); ++j)
                differ += std::memcmp(&a.vertices[j], &b.vertices[j], sizeof(glm::vec3)) != 0 ||
                          std::memcmp(&a.normals[j], &b.normals[j], sizeof(glm::vec3)) != 0;
            EXPECT_EQ(differ, 0u) << "vertices bent otherwise than with a shape of its own";
            // The bounds the renderer is given are the bent vertices' own.
            if (!shared[i]->renderer->bend.table) continue;  // not ticked yet
            glm::vec3 lo, hi;
            ASSERT_TRUE(a.ExactBounds(lo, hi));
            EXPECT_EQ(shared[i]->renderer->bend.boundsMin, lo);
            EXPECT_EQ(shared[i]->renderer->bend.boundsMax, hi);
        }
    }
    // Sharers in one pose show one fold, whatever their size, from one table.
    for (int i : {0, 1}) {
        EXPECT_EQ(shared[i]->renderer->bend.table, shared[2]->renderer->bend.table);
        EXPECT_EQ(shared[i]->renderer->bend.first, shared[2]->renderer->bend.first);
    }
    EXPECT_EQ(shape.use_count(), 4) << "the three sharers and this test";
    EXPECT_EQ(&shared[0]->sim->restVerts(), &shared[2]->sim->restVerts()) << "one rest copy for the sharers";
    EXPECT_EQ(shared[3]->sim->restVerts().size(), otherMesh->vertices.size());
}

// A thick booklet's nested spreads share one fold, whose envelopes give each
// layer its bounds: they must hold the bent vertices, and be within a few
// millionths of their own, layer after layer (both ways and out of order)
// and pose after pose; and the same when the spreads are ticked as one list
// (as the booklet does), in blocks that mix them with a shape of too few
// spreads for envelopes (each group's points passed over instead, which
// give the vertices' own bounds to the bit), gaps and layers out of order.
TEST(SpreadSim, AStackSharingAFoldIsBoundedByEachSpreadsOwnVertices) {
    struct Pose {
        float left, right, bow, closedBow;
    };
    const Pose poses[] = {
        {0.f, 0.f, 0.005f, 0.004f},     // closed
        {0.3f, 0.f, 0.012f, 0.002f},    // the cover turning
        {0.5f, 0.5f, 0.02f, 0.f},       // both leaves standing
        {0.f, 1.f, 0.027f, 0.f},        // open
        {0.97f, 0.04f, 0.4f, 0.1f},     // bowed far beyond a booklet's
    };
    const auto mesh = content::MakeSpreadMesh(content::kSpreadMeshCoarse);
    const auto shape = std::make_shared<preview::SpreadShape>();
    constexpr int kLayers = 300, kOuter = 70;
    std::vector<std::unique_ptr<SpreadFixture>> stack;
    for (int layer = 0; layer < kLayers; ++layer)
        stack.push_back(std::make_unique<SpreadFixture>(mesh, layer, 20.f, shape));
    // Fewer than a fold needs for envelopes, on a mesh of their own, lying outside the stack.
    const auto outerMesh = content::MakeSpreadMesh();
    const auto outerShape = std::make_shared<preview::SpreadShape>();
    for (int layer = kLayers; layer < kLayers + kOuter; ++layer)
        stack.push_back(std::make_unique<SpreadFixture>(outerMesh, layer, 1.5f, outerShape));
    std::vector<size_t> order(kLayers);
    std::vector<SpreadSim*> list;
    int step = 0;
    for (const Pose& pose : poses) {
        // One at a time inwards, outwards, then every seventh layer round;
        // then as lists in those orders.
        for (int pass = 0; pass < 6; ++pass) {
            SCOPED_TRACE(step++);
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = pass % 3 == 0 ? i : pass % 3 == 1 ? kLayers - 1 - i : i * 7 % kLayers;
            // The outer spreads between the layers in one pass, after them in the others.
            list.clear();
            for (size_t i = 0; i < order.size(); ++i) {
                list.push_back(stack[order[i]]->sim);
                if (pass % 3 == 0 && i % 4 == 3 && i / 4 < kOuter) list.push_back(stack[kLayers + i / 4]->sim);
                if (i == 100) list.push_back(nullptr);
            }
            for (size_t k = kLayers; pass % 3 != 0 && k < stack.size(); ++k) list.push_back(stack[k]->sim);
            for (SpreadSim* sim : list) {
                if (!sim) continue;
                sim->leftAnimationProgress = pose.left;
                sim->rightAnimationProgress = pose.right;
                sim->bowFactor = pose.bow;
                sim->bowFactorBookClosedUnderside = pose.closedBow;
                // A size per pass, so that every pass bends every layer again.
                sim->sheetDimensions = {0.15f + 0.01f * static_cast<float>(pass), 0.21f};
                if (pass < 3) sim->Tick();
            }
            if (pass >= 3) SpreadSim::TickAll(list);
            int wrong = 0;
            for (size_t k = 0; k < stack.size(); ++k) {
                glm::vec3 lo, hi;
                ASSERT_TRUE(stack[k]->sim->Bent().ExactBounds(lo, hi));
                const engine::MeshBend& b = stack[k]->renderer->bend;
                bool right = true;
                if (k >= kLayers) {
                    // Bit for bit: a zero's sign included.
                    right = std::memcmp(&b.boundsMin, &lo, sizeof lo) == 0 && std::memcmp(&b.boundsMax, &hi, sizeof hi) == 0;
                } else {
                    for (int c = 0; c < 3; ++c) {
                        const float near = 2e-5f * (1.f + std::max(std::fabs(lo[c]), std::fabs(hi[c])));
                        right = right && b.boundsMin[c] <= lo[c] && b.boundsMax[c] >= hi[c] &&
                                lo[c] - b.boundsMin[c] <= near && b.boundsMax[c] - hi[c] <= near;
                    }
                }
                if (!right && ++wrong <= 3)
                    ADD_FAILURE() << "spread " << k << " bounded by (" << b.boundsMin.x << ", " << b.boundsMin.y << ", "
                                  << b.boundsMin.z << ") .. (" << b.boundsMax.x << ", " << b.boundsMax.y << ", "
                                  << b.boundsMax.z << "), its vertices by (" << lo.x << ", " << lo.y << ", " << lo.z
                                  << ") .. (" << hi.x << ", " << hi.y << ", " << hi.z << ")";
            }
            EXPECT_EQ(wrong, 0);
        }
        EXPECT_EQ(stack[0]->renderer->bend.first, stack[kLayers - 1]->renderer->bend.first) << "one fold for all";
    }
}

TEST(SpreadSim, TickAllocatesNothing) {
    SpreadFixture f(content::MakeSpreadMesh(), 5, 0.5f);
    f.Flat();
    f.sim->Tick();
    testsupport::AllocationCounter allocations;
    for (int i = 0; i < 10; ++i) {
        f.sim->leftAnimationProgress = 0.1f * i;
        f.sim->rightAnimationProgress = 1.f - 0.1f * i;
        f.sim->bowFactor = 0.005f + 0.002f * i;
        f.sim->Tick();
    }
    EXPECT_EQ(allocations.count(), 0u);
}

}  // namespace
