// The mesh builders: slots, windings, normals, uvs and tangents.
#include <gtest/gtest.h>

#include <cmath>

#include "content/Primitives.h"
#include "engine/Mesh.h"

namespace {

using engine::Mesh;

// Every triangle's clockwise-front normal agrees with its vertices' normals.
void ExpectWindingMatchesNormals(const Mesh& m) {
    // The bound i + 2 < size also covers an empty slot, and being written as an addition it cannot
    // wrap below zero.
    for (const auto& tris : m.submeshes)
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            const glm::vec3 a = m.vertices[tris[i]], b = m.vertices[tris[i + 1]], c = m.vertices[tris[i + 2]];
            // For a = (0,0,0), b = (0,0,1), c = (1,0,0) the cross product is (0,1,0): clockwise
            // seen from above faces up.
            const glm::vec3 n = glm::cross(b - a, c - a);
            // A triangle without area has no facing, so the comparison below would mean nothing.
            ASSERT_GT(glm::length(n), 0.f);
            // Only the sign is checked, because on a smoothly shaded curve the vertex normals lean
            // away from the flat triangle's own.
            EXPECT_GT(glm::dot(n, m.normals[tris[i]]), 0.f) << m.name << " triangle " << i / 3;
        }
}

TEST(PrimitivesTest, BoxHasTopAndRestSlotsWithOutwardFronts) {
    auto box = content::MakeBox({2.f, 0.1f, 1.f});
    ASSERT_EQ(box->submeshes.size(), 2u);
    // Two triangles for the top make 6 indices; the other five faces make 5 * 6 = 30. The 24
    // vertices are four per face, unshared, so each face keeps its own normals.
    EXPECT_EQ(box->submeshes[0].size(), 6u);
    EXPECT_EQ(box->submeshes[1].size(), 30u);
    EXPECT_EQ(box->vertices.size(), 24u);
    EXPECT_EQ(box->uv.size(), 24u);
    EXPECT_EQ(box->tangents.size(), 24u);
    ExpectWindingMatchesNormals(*box);
    for (uint32_t i : box->submeshes[0]) EXPECT_EQ(box->normals[i], glm::vec3(0, 1, 0));
    // Extents are half the size asked for: 2, 0.1 and 1 become 1, 0.05 and 0.5.
    EXPECT_EQ(box->bounds.extents, glm::vec3(1.f, 0.05f, 0.5f));
    // RecalculateNormals (the engine's winding rule) gives the same normals.
    auto copy = box->Clone();
    // Works on the clone so the builder's normals remain for comparison. A dot product near 1
    // means the same direction up to rounding.
    copy->RecalculateNormals();
    for (size_t v = 0; v < box->vertices.size(); ++v) EXPECT_NEAR(glm::dot(copy->normals[v], box->normals[v]), 1.f, 1e-5f);
}

TEST(PrimitivesTest, BoxTopUvsHaveTheImageBottomLeftAtTheNearLeftCorner) {
    auto box = content::MakeBox();
    for (uint32_t i : box->submeshes[0]) {
        const glm::vec3 p = box->vertices[i];
        // The near left corner at x = z = -0.5 gets uv (0, 0), and the far right one gets (1, 1).
        EXPECT_FLOAT_EQ(box->uv[i].x, p.x + 0.5f);
        EXPECT_FLOAT_EQ(box->uv[i].y, p.z + 0.5f);
    }
}

TEST(PrimitivesTest, QuadFacesMinusZWithUvsFromTheBottomLeft) {
    auto q = content::MakeQuad(2.f, 1.f);
    ExpectWindingMatchesNormals(*q);
    for (size_t v = 0; v < q->vertices.size(); ++v) {
        EXPECT_EQ(q->normals[v], glm::vec3(0, 0, -1));
        // The quad is 2 wide, so x from -1 to 1 is halved before the shift to 0..1; its height of
        // 1 needs no scaling.
        EXPECT_FLOAT_EQ(q->uv[v].x, q->vertices[v].x / 2.f + 0.5f);
        EXPECT_FLOAT_EQ(q->uv[v].y, q->vertices[v].y + 0.5f);
    }
}

TEST(PrimitivesTest, BackdropIsAFloorCurvingIntoAWall) {
    content::BackdropShape s;
    auto m = content::MakeBackdrop(s);
    ExpectWindingMatchesNormals(*m);
    EXPECT_NEAR(m->bounds.min().y, 0.f, 1e-5f);
    EXPECT_NEAR(m->bounds.max().y, s.wallHeight, 1e-5f);
    EXPECT_NEAR(m->bounds.min().z, -s.floorFront, 1e-5f);
    // The curve takes up one radius of depth behind the floor, so the wall stands at floorBack +
    // radius.
    EXPECT_NEAR(m->bounds.max().z, s.floorBack + s.radius, 1e-5f);
    // Floor normals up, wall normals towards the viewer, smooth in between.
    for (size_t v = 0; v < m->vertices.size(); ++v) {
        const glm::vec3 p = m->vertices[v], n = m->normals[v];
        EXPECT_NEAR(glm::length(n), 1.f, 1e-5f);
        // The small tolerance keeps vertices on the seam with the curve out of the exact
        // comparison.
        if (p.z < s.floorBack - 1e-4f) {
            EXPECT_EQ(n, glm::vec3(0, 1, 0));
        }
        if (p.y > s.radius + 1e-4f) {
            EXPECT_EQ(n, glm::vec3(0, 0, -1));
        }
        // No normal may point away from the viewer, anywhere along the curve.
        EXPECT_LE(n.z, 1e-6f);
    }
}

TEST(PrimitivesTest, DiscAndRingFaceUp) {
    for (float inner : {0.f, 0.3f}) {
        auto m = content::MakeDisc(0.5f, inner, 32);
        ExpectWindingMatchesNormals(*m);
        // A full disc needs one triangle per segment, 32; a ring needs two, 64.
        EXPECT_EQ(m->triangleCount(), inner > 0.f ? 64u : 32u);
        EXPECT_NEAR(m->bounds.extents.x, 0.5f, 1e-5f);
        EXPECT_NEAR(m->bounds.extents.y, 0.f, 1e-6f);
    }
}

TEST(PrimitivesTest, TangentsRunAlongU) {
    auto q = content::MakeQuad();
    for (const glm::vec4& t : q->tangents) {
        EXPECT_NEAR(t.x, 1.f, 1e-5f);
        // w carries only a handedness sign, and either sign is accepted here.
        EXPECT_NEAR(std::fabs(t.w), 1.f, 1e-6f);
    }
}

}  // namespace
