// The rest meshes of the page sheet and the page block: the layout the
// deformers rely on (x from -0.5 to +0.5, faces marked by exact normals,
// the sign of y picking the face), the material slots, fine enough columns,
// and triangles that face the way their normals say (the renderer culls
// back faces, so a wrongly wound face would vanish).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <glm/geometric.hpp>

#include "content/PaperMeshes.h"

namespace {

struct SlabCase {
    const char* name;
    std::function<std::shared_ptr<engine::Mesh>()> make;
};

class PaperSlab : public testing::TestWithParam<SlabCase> {};

const glm::vec3 kTop(0, 1, 0), kBottom(0, -1, 0), kFree(1, 0, 0), kSpine(-1, 0, 0), kHead(0, 0, 1), kTail(0, 0, -1);

TEST_P(PaperSlab, MarksItsFacesWithExactNormalsInTheirSlots) {
    const auto mesh = GetParam().make();
    const engine::Mesh& m = *mesh;
    ASSERT_EQ(m.submeshes.size(), 4u);
    ASSERT_EQ(m.normals.size(), m.vertices.size());
    ASSERT_EQ(m.uv.size(), m.vertices.size());
    ASSERT_EQ(m.tangents.size(), m.vertices.size());
    // Which normals each slot may hold: 0 the spine side, 1 the paper edges,
    // 2 the bottom face, 3 the top face.
    const std::set<std::vector<float>> slotNormals[4] = {
        {{-1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 0, -1}}, {{0, -1, 0}}, {{0, 1, 0}}};
    std::set<float> topColumns, headColumns;
    for (size_t slot = 0; slot < 4; ++slot) {
        const auto& tris = m.submeshes[slot];
        ASSERT_FALSE(tris.empty()) << "slot " << slot;
        for (size_t t = 0; t < tris.size(); t += 3) {
            const glm::vec3 n = m.normals[tris[t]];
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t v = tris[t + k];
                ASSERT_EQ(m.normals[v], n) << "a triangle lies on one face";
                const glm::vec3 p = m.vertices[v];
                ASSERT_TRUE(p.x >= -0.5f && p.x <= 0.5f && std::fabs(p.y) == 0.5f && std::fabs(p.z) <= 0.5f);
                if (n == kTop) {
                    ASSERT_GT(p.y, 0.f);
                    topColumns.insert(p.x);
                }
                if (n == kBottom) {
                    ASSERT_LT(p.y, 0.f);
                } else if (n == kHead) {
                    ASSERT_EQ(p.z, 0.5f);
                    headColumns.insert(p.x);
                } else if (n == kTail) {
                    ASSERT_EQ(p.z, -0.5f);
                } else if (n == kFree) {
                    ASSERT_EQ(p.x, 0.5f);
                } else if (n == kSpine) {
                    ASSERT_EQ(p.x, -0.5f);
                }
            }
            ASSERT_EQ(slotNormals[slot].count({n.x, n.y, n.z}), 1u) << "slot " << slot;
            const glm::vec3 a = m.vertices[tris[t]], b = m.vertices[tris[t + 1]], c = m.vertices[tris[t + 2]];
            ASSERT_GT(glm::dot(glm::cross(b - a, c - a), n), 0.f) << "triangle " << t / 3 << " of slot " << slot
                                                                   << " faces away from its normal";
        }
    }
    // Columns from the spine side to the free edge, evenly spaced, at least
    // 48 segments; the head and tail run along the same columns, so they
    // bend with the faces.
    ASSERT_GE(topColumns.size(), 49u);
    EXPECT_EQ(*topColumns.begin(), -0.5f);
    EXPECT_EQ(*topColumns.rbegin(), 0.5f);
    const float step = 1.f / static_cast<float>(topColumns.size() - 1);
    float previous = -0.5f - step;
    for (float x : topColumns) {
        EXPECT_NEAR(x - previous, step, 1e-6f);
        previous = x;
    }
    EXPECT_EQ(headColumns, topColumns);
}

INSTANTIATE_TEST_SUITE_P(Mesh, PaperSlab,
                         testing::Values(SlabCase{"Sheet", [] { return content::MakePageSheetMesh(); }},
                                         SlabCase{"Block", [] { return content::MakePageBlockMesh(); }}),
                         [](const testing::TestParamInfo<SlabCase>& info) { return std::string(info.param.name); });

}  // namespace
