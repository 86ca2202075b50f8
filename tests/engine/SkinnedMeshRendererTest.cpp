// Skinning on the CPU: weighted bones, normals, the renderer's own transform,
// no allocation when re-skinning, and baking the pose into a mesh.
#include <gtest/gtest.h>

#include <memory>

#include "AllocationCounter.h"
#include "content/Primitives.h"
#include "engine/Scene.h"
#include "engine/SkinnedMeshRenderer.h"

namespace {

using engine::Mesh;

// Checks CPU skinning on small rigs whose renderer sits on the root object and whose bones are
// child objects. Each test fills a mesh with bone weights and bind poses, hands it to the renderer
// with the bone transforms, poses a bone and compares the baked vertices with values worked out by
// hand. The first test bakes repeatedly through one renderer, so its later checks build on the
// pose and the output mesh left by the earlier ones.
TEST(SkinnedMeshRendererTest, VerticesFollowTheWeightedBones) {
    engine::Scene scene;
    engine::Object& root = scene.CreateObject("Rig");
    engine::Object& a = scene.CreateObject("A", &root);
    engine::Object& b = scene.CreateObject("B", &root);
    auto& smr = root.AddComponent<engine::SkinnedMeshRenderer>();
    auto mesh = std::make_shared<Mesh>();
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    mesh->normals = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    mesh->submeshes = {{0, 1, 2}};
    mesh->boneWeights.resize(3);
    mesh->boneWeights[0].weight[0] = 1.f;                                      // all A
    mesh->boneWeights[1].weight[0] = 0.5f;                                     // half and half
    mesh->boneWeights[1].boneIndex[1] = 1;
    mesh->boneWeights[1].weight[1] = 0.5f;
    mesh->boneWeights[2].boneIndex[0] = 1;                                     // all B
    mesh->boneWeights[2].weight[0] = 1.f;
    // Identity bind poses place both bones at the mesh origin at rest, so a bone's offset from the
    // root moves its vertices directly.
    mesh->bindposes = {glm::mat4(1.f), glm::mat4(1.f)};
    smr.mesh = mesh;
    // The order matters: boneIndex 0 means A and 1 means B, matching the bindposes entries.
    smr.bones = {&a.transform(), &b.transform()};
    b.transform().localPosition = {0.f, 2.f, 0.f};
    const Mesh* out = smr.BakeSkin();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, mesh.get());
    EXPECT_EQ(out->vertices[0], glm::vec3(0, 0, 0));
    // Half of A's y = 0 plus half of B's y = 2 gives 1.
    EXPECT_EQ(out->vertices[1], glm::vec3(1, 1, 0));
    EXPECT_EQ(out->vertices[2], glm::vec3(2, 2, 0));
    // A turned bone turns normals; the renderer's own transform is taken out.
    b.transform().SetLocalEulerAngles({0.f, 0.f, 90.f});
    root.transform().localPosition = {5.f, 0.f, 0.f};
    out = smr.BakeSkin();
    // A quarter turn about z takes the normal +y to -x.
    EXPECT_NEAR(glm::length(out->normals[2] - glm::vec3(-1, 0, 0)), 0.f, 1e-5f);
    EXPECT_NEAR(out->vertices[0].x, 0.f, 1e-5f);
    // Kept by value because the next bake is expected to raise the version of this same output
    // mesh, even though no bone moves in between.
    const uint64_t v1 = out->version();
    // Steady re-skinning allocates nothing.
    {
        testsupport::AllocationCounter count;
        smr.BakeSkin();
        EXPECT_EQ(count.count(), 0u);
    }
    EXPECT_GT(out->version(), v1);
    // Without weights the shared mesh is drawn as it is.
    mesh->boneWeights.clear();
    EXPECT_EQ(smr.BakeSkin(), mesh.get());
}

// Bakes into a mesh the caller owns. With every vertex fully on one bone scaled by 2 along x, each
// x must double, while texture coordinates and submeshes come through unchanged.
TEST(SkinnedMeshRendererTest, BakeMeshCopiesThePose) {
    engine::Scene scene;
    engine::Object& root = scene.CreateObject("Rig");
    engine::Object& bone = scene.CreateObject("Bone", &root);
    auto& smr = root.AddComponent<engine::SkinnedMeshRenderer>();
    auto mesh = content::MakeQuad();
    mesh->boneWeights.resize(mesh->vertices.size());
    for (auto& w : mesh->boneWeights) w.weight[0] = 1.f;
    mesh->bindposes = {glm::mat4(1.f)};
    smr.mesh = mesh;
    smr.bones = {&bone.transform()};
    bone.transform().localScale = {2.f, 1.f, 1.f};
    Mesh baked;
    smr.BakeMesh(baked);
    // Stops here on a size mismatch, since the loop indexes both vertex arrays together.
    ASSERT_EQ(baked.vertices.size(), mesh->vertices.size());
    for (size_t v = 0; v < baked.vertices.size(); ++v) EXPECT_FLOAT_EQ(baked.vertices[v].x, mesh->vertices[v].x * 2.f);
    EXPECT_EQ(baked.uv, mesh->uv);
    EXPECT_EQ(baked.submeshes, mesh->submeshes);
}

}  // namespace
