// CPU tests of the renderer's side that needs no GL: mesh builders,
// skinning, the backdrop and curtain, the frame-rate display, PNG files
// and the no-GPU backend's screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "content/Backdrop.h"
#include "content/Primitives.h"
#include "content/SampleContent.h"
#include "engine/Camera.h"
#include "engine/Scene.h"
#include "engine/SkinnedMeshRenderer.h"
#include "render/FrameRateDisplay.h"
#include "render/NullBackend.h"
#include "render/Screenshot.h"
#include "AllocationCounter.h"

namespace {

using engine::Mesh;

// Every triangle's clockwise-front normal agrees with its vertices' normals.
void ExpectWindingMatchesNormals(const Mesh& m) {
    for (const auto& tris : m.submeshes)
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            // The index list is flat: three consecutive entries name one triangle's corners, and
            // the loop bound skips an incomplete triple at the end.
            const glm::vec3 a = m.vertices[tris[i]], b = m.vertices[tris[i + 1]], c = m.vertices[tris[i + 2]];
            // For corners (0,0,0), (0,1,0), (1,1,0), clockwise when seen from minus Z, this cross
            // product is (0,0,-1), so it points at the viewer of the front side.
            const glm::vec3 n = glm::cross(b - a, c - a);
            // A zero-length normal means a degenerate triangle, whose direction can't be compared.
            // The assertion leaves this helper at once, but the calling test carries on.
            ASSERT_GT(glm::length(n), 0.f);
            // Compares with the first corner's normal. A positive dot product suffices, since
            // smooth normals on curved meshes needn't match the flat face exactly.
            EXPECT_GT(glm::dot(n, m.normals[tris[i]]), 0.f) << m.name << " triangle " << i / 3;
        }
}

TEST(PrimitivesTest, BoxHasTopAndRestSlotsWithOutwardFronts) {
    auto box = content::MakeBox({2.f, 0.1f, 1.f});
    ASSERT_EQ(box->submeshes.size(), 2u);
    // The top is one face of two triangles, 6 indices. The other five faces share the second slot,
    // 5 * 6 = 30. Four separate vertices per face make 24, so each face can keep its own flat
    // normals and UVs.
    EXPECT_EQ(box->submeshes[0].size(), 6u);
    EXPECT_EQ(box->submeshes[1].size(), 30u);
    EXPECT_EQ(box->vertices.size(), 24u);
    EXPECT_EQ(box->uv.size(), 24u);
    EXPECT_EQ(box->tangents.size(), 24u);
    ExpectWindingMatchesNormals(*box);
    for (uint32_t i : box->submeshes[0]) EXPECT_EQ(box->normals[i], glm::vec3(0, 1, 0));
    // Extents are half sizes, so the 2 x 0.1 x 1 box gives 1, 0.05 and 0.5.
    EXPECT_EQ(box->bounds.extents, glm::vec3(1.f, 0.05f, 0.5f));
    // RecalculateNormals (the engine's winding rule) gives the same normals.
    auto copy = box->Clone();
    // Works on the clone so that the builder's own normals stay available for the comparison. A
    // dot product of 1 between unit vectors means the same direction.
    copy->RecalculateNormals();
    for (size_t v = 0; v < box->vertices.size(); ++v) EXPECT_NEAR(glm::dot(copy->normals[v], box->normals[v]), 1.f, 1e-5f);
}

TEST(PrimitivesTest, BoxTopUvsHaveTheImageBottomLeftAtTheNearLeftCorner) {
    auto box = content::MakeBox();
    for (uint32_t i : box->submeshes[0]) {
        const glm::vec3 p = box->vertices[i];
        // The corner at x = -0.5, z = -0.5 must map to UV (0, 0), and the one at x = 0.5, z = 0.5
        // to (1, 1).
        EXPECT_FLOAT_EQ(box->uv[i].x, p.x + 0.5f);
        EXPECT_FLOAT_EQ(box->uv[i].y, p.z + 0.5f);
    }
}

TEST(PrimitivesTest, QuadFacesMinusZWithUvsFromTheBottomLeft) {
    auto q = content::MakeQuad(2.f, 1.f);
    ExpectWindingMatchesNormals(*q);
    for (size_t v = 0; v < q->vertices.size(); ++v) {
        EXPECT_EQ(q->normals[v], glm::vec3(0, 0, -1));
        // The quad is 2 wide, so x runs from -1 to 1 and must be divided by the width before the
        // shift: -1 gives 0 and 1 gives 1. The height is 1, so y needs just the shift.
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
    // The floor ends at floorBack and the curve takes one more radius in z, which puts the wall at
    // their sum.
    EXPECT_NEAR(m->bounds.max().z, s.floorBack + s.radius, 1e-5f);
    // Floor normals up, wall normals towards the viewer, smooth in between.
    for (size_t v = 0; v < m->vertices.size(); ++v) {
        const glm::vec3 p = m->vertices[v], n = m->normals[v];
        EXPECT_NEAR(glm::length(n), 1.f, 1e-5f);
        // The tolerance leaves out vertices on the seam between floor and curve, where rounding
        // could tip the normal slightly off an exact match.
        if (p.z < s.floorBack - 1e-4f) {
            EXPECT_EQ(n, glm::vec3(0, 1, 0));
        }
        if (p.y > s.radius + 1e-4f) {
            EXPECT_EQ(n, glm::vec3(0, 0, -1));
        }
        // No normal may lean away from the viewer, which also covers the curved part that the two
        // exact checks skip.
        EXPECT_LE(n.z, 1e-6f);
    }
}

TEST(PrimitivesTest, DiscAndRingFaceUp) {
    for (float inner : {0.f, 0.3f}) {
        auto m = content::MakeDisc(0.5f, inner, 32);
        ExpectWindingMatchesNormals(*m);
        // A full disc needs one triangle per segment, 32 in all. A ring needs two per segment to
        // span its inner and outer edges, so 64.
        EXPECT_EQ(m->triangleCount(), inner > 0.f ? 64u : 32u);
        EXPECT_NEAR(m->bounds.extents.x, 0.5f, 1e-5f);
        EXPECT_NEAR(m->bounds.extents.y, 0.f, 1e-6f);
    }
}

TEST(PrimitivesTest, TangentsRunAlongU) {
    auto q = content::MakeQuad();
    for (const glm::vec4& t : q->tangents) {
        EXPECT_NEAR(t.x, 1.f, 1e-5f);
        // The w component holds a handedness sign, so its magnitude must be 1; either sign passes
        // here.
        EXPECT_NEAR(std::fabs(t.w), 1.f, 1e-6f);
    }
}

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
    // The bone index is left at its default here, and the expected result relies on that being
    // bone 0, which is A.
    mesh->boneWeights[0].weight[0] = 1.f;                                      // all A
    mesh->boneWeights[1].weight[0] = 0.5f;                                     // half and half
    mesh->boneWeights[1].boneIndex[1] = 1;
    mesh->boneWeights[1].weight[1] = 0.5f;
    mesh->boneWeights[2].boneIndex[0] = 1;                                     // all B
    mesh->boneWeights[2].weight[0] = 1.f;
    // Identity bind poses make mesh space and bone space coincide at rest, so a bone's movement
    // shows up directly in the vertices.
    mesh->bindposes = {glm::mat4(1.f), glm::mat4(1.f)};
    smr.mesh = mesh;
    smr.bones = {&a.transform(), &b.transform()};
    b.transform().localPosition = {0.f, 2.f, 0.f};
    const Mesh* out = smr.BakeSkin();
    ASSERT_NE(out, nullptr);
    // Skinning must write to a mesh of its own, because the source mesh is the rest pose that
    // later bakes start from.
    ASSERT_NE(out, mesh.get());
    EXPECT_EQ(out->vertices[0], glm::vec3(0, 0, 0));
    // Half of A's offset of 0 plus half of B's offset of 2 lifts this vertex by 1.
    EXPECT_EQ(out->vertices[1], glm::vec3(1, 1, 0));
    EXPECT_EQ(out->vertices[2], glm::vec3(2, 2, 0));
    // A turned bone turns normals; the renderer's own transform is taken out.
    b.transform().SetLocalEulerAngles({0.f, 0.f, 90.f});
    // Both bones are children of the root and move along with it. The result is relative to the
    // renderer, so vertex 0 must stay at x = 0 and not go to 5.
    root.transform().localPosition = {5.f, 0.f, 0.f};
    out = smr.BakeSkin();
    // A quarter turn about Z takes the up normal (0,1,0) to (-1,0,0).
    EXPECT_NEAR(glm::length(out->normals[2] - glm::vec3(-1, 0, 0)), 0.f, 1e-5f);
    EXPECT_NEAR(out->vertices[0].x, 0.f, 1e-5f);
    const uint64_t v1 = out->version();
    // Steady re-skinning allocates nothing.
    {
        // The two bakes above have already set up the output buffers, so this one can reuse them.
        // The inner scope keeps the counter to this single call.
        testsupport::AllocationCounter count;
        smr.BakeSkin();
        EXPECT_EQ(count.count(), 0u);
    }
    // The version must rise even though the pose didn't change, and it is read through the earlier
    // pointer, so the same output mesh has to be reused.
    EXPECT_GT(out->version(), v1);
    // Without weights the shared mesh is drawn as it is.
    mesh->boneWeights.clear();
    EXPECT_EQ(smr.BakeSkin(), mesh.get());
}

TEST(SkinnedMeshRendererTest, BakeMeshCopiesThePose) {
    engine::Scene scene;
    engine::Object& root = scene.CreateObject("Rig");
    engine::Object& bone = scene.CreateObject("Bone", &root);
    auto& smr = root.AddComponent<engine::SkinnedMeshRenderer>();
    auto mesh = content::MakeQuad();
    mesh->boneWeights.resize(mesh->vertices.size());
    // Gives each vertex wholly to the one bone, so the bone's scale alone decides the baked
    // positions.
    for (auto& w : mesh->boneWeights) w.weight[0] = 1.f;
    mesh->bindposes = {glm::mat4(1.f)};
    smr.mesh = mesh;
    smr.bones = {&bone.transform()};
    bone.transform().localScale = {2.f, 1.f, 1.f};
    Mesh baked;
    smr.BakeMesh(baked);
    ASSERT_EQ(baked.vertices.size(), mesh->vertices.size());
    // The bone doubles x, so a vertex at 0.5 must be baked at 1, while UVs and triangles come
    // through unchanged.
    for (size_t v = 0; v < baked.vertices.size(); ++v) EXPECT_FLOAT_EQ(baked.vertices[v].x, mesh->vertices[v].x * 2.f);
    EXPECT_EQ(baked.uv, mesh->uv);
    EXPECT_EQ(baked.submeshes, mesh->submeshes);
}

TEST(BackdropTest, CurtainStartsOpaqueBlackBeyondTheNearPlaneAndTheClearColourFollows) {
    engine::Scene scene;
    engine::Object& camObj = scene.CreateObject("Camera");
    auto& cam = camObj.AddComponent<engine::Camera>();
    scene.SetMainCamera(&cam);
    auto parts = content::BuildBackdrop(scene, &cam, engine::Color{0.3f, 0.4f, 0.5f, 1.f});
    ASSERT_NE(parts.curtainRenderer, nullptr);
    const engine::Material& curtain = *parts.curtainRenderer->sharedMaterials[0];
    EXPECT_EQ(curtain.shader, engine::ShaderKind::UnlitTransparent);
    EXPECT_EQ(curtain.color(), (engine::Color{0, 0, 0, 1}));
    EXPECT_EQ(parts.curtain->parent(), &camObj);
    // Geometry nearer than the near plane is clipped, so a curtain placed there would hide
    // nothing.
    EXPECT_GT(parts.curtain->transform().localPosition.z, cam.nearClipPlane);
    EXPECT_FALSE(parts.curtainRenderer->castShadows);
    EXPECT_EQ(parts.backdropRenderer->sharedMaterials[0]->shader, engine::ShaderKind::Unlit);
    EXPECT_FALSE(parts.backdropRenderer->castShadows);
    EXPECT_TRUE(parts.backdropRenderer->receiveShadows);
    // The coordinator recolours the backdrop; the clear colour follows.
    parts.backdropRenderer->material(0)->SetColor(engine::Color{0.9f, 0.1f, 0.2f, 1.f});
    // Moving the near plane after the build checks that the curtain is still beyond it once a
    // frame has run.
    cam.nearClipPlane = 0.1f;
    scene.RunFrame(0.016f);
    EXPECT_EQ(scene.renderSettings().backgroundColor, (engine::Color{0.9f, 0.1f, 0.2f, 1.f}));
    EXPECT_GT(parts.curtain->transform().localPosition.z, 0.1f);
}

TEST(FrameRateDisplayTest, ShowsCurrentAverageMinimumAndMaximum) {
    engine::Scene scene;
    // Starts from a value other than 60, so that the check after the first frame shows the display
    // has changed it.
    scene.renderSettings().targetFrameRate = 30;
    auto& fps = render::AddFrameRateDisplay(scene);
    fps.warmupFrames = 0;
    scene.RunFrame(0.02f);  // starts: target 60
    EXPECT_EQ(scene.renderSettings().targetFrameRate, 60);
    // Drops the 0.02 s start-up frame, leaving just the samples fed in below.
    fps.Reset();
    for (int i = 0; i < 30; ++i) fps.AddFrame(1.f / 60.f);   // 0.5 s at 60
    for (int i = 0; i < 15; ++i) fps.AddFrame(1.f / 30.f);   // 0.5 s at 30
    // The slow half second came last, so the current rate must no longer contain the 60 FPS
    // frames.
    EXPECT_NEAR(fps.current(), 30.f, 0.5f);
    EXPECT_NEAR(fps.minimum(), 30.f, 0.5f);
    EXPECT_NEAR(fps.maximum(), 60.f, 0.5f);
    // The average is frames over time: 45 frames in 1 s is 45. Averaging the individual rates
    // would give (30 * 60 + 15 * 30) / 45 = 50 instead.
    EXPECT_NEAR(fps.average(), 45.f, 0.5f);
    const engine::TextLabel* label = fps.label;
    ASSERT_NE(label, nullptr);
    // Searching backwards from position 0 can match at the very start alone, so this is a
    // starts-with test.
    EXPECT_EQ(label->text.rfind("30.0 FPS\n", 0), 0u) << label->text;
    EXPECT_NE(label->text.find("avg 45.0"), std::string::npos) << label->text;
    EXPECT_NE(label->text.find("min 30.0"), std::string::npos) << label->text;
    EXPECT_NE(label->text.find("max 60.0"), std::string::npos) << label->text;
    EXPECT_EQ(label->corner, engine::ScreenCorner::TopRight);
    EXPECT_FLOAT_EQ(label->pixelSize, 1080.f / 30.f) << "follows the view's size";
    fps.Toggle();
    EXPECT_FALSE(label->enabled);
    fps.Toggle();
    EXPECT_TRUE(label->enabled);
    // Steady frames allocate nothing, text refreshes included.
    testsupport::AllocationCounter count;
    // These 120 frames add up to 2 s of display time, enough to take in text refreshes and not
    // just the adding of samples.
    for (int i = 0; i < 120; ++i) fps.AddFrame(1.f / 60.f);
    EXPECT_EQ(count.count(), 0u);
}

TEST(FrameRateDisplayTest, NoGpuBackendRecordsItsLabel) {
    engine::Scene scene;
    auto& fps = render::AddFrameRateDisplay(scene, true);
    render::NullBackend backend;
    scene.RunFrame(0.016f);
    backend.Render(scene);
    ASSERT_EQ(backend.lastFrame().labels.size(), 1u);
    // Compares pointers: the backend records the display's own label object.
    EXPECT_EQ(backend.lastFrame().labels[0], fps.label);
    fps.SetVisible(false);
    scene.RunFrame(0.016f);
    backend.Render(scene);
    // A hidden label is left out of the record altogether, and the list from the earlier render
    // must not linger.
    EXPECT_TRUE(backend.lastFrame().labels.empty());
}

TEST(ScreenshotTest, PngRoundTrip) {
    engine::Image img;
    // Unequal odd sides would expose swapped dimensions or padded rows: a row is 5 * 4 = 20 bytes.
    img.width = 5;
    img.height = 3;
    img.rgba.resize(5 * 3 * 4);
    // The cast wraps at 256, so byte 37 holds 259 - 256 = 3. All 60 bytes differ, and alpha varies
    // too, so swapped channels or colours altered by alpha would show.
    for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<uint8_t>(i * 7);
    const std::string path = (std::filesystem::temp_directory_path() / "render-test-roundtrip.png").string();
    std::string error;
    ASSERT_TRUE(render::WritePng(img, path, &error)) << error;
    engine::Image back;
    ASSERT_TRUE(render::ReadPng(path, back, &error)) << error;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.rgba, img.rgba);
    std::filesystem::remove(path);
}

TEST(ScreenshotTest, NoGpuBackendHasNoPixelsAndSaysSo) {
    render::NullBackend backend;
    std::string error;
    EXPECT_FALSE(render::SaveScreenshot(backend, "/tmp/never-written.png", &error));
    // The message has to mention the null backend, so that the caller learns why there is no
    // picture.
    EXPECT_NE(error.find("null"), std::string::npos) << error;
    engine::Image empty;
    // An image without pixels must be refused with false as well.
    EXPECT_FALSE(render::WritePng(empty, "/tmp/never-written.png", &error));
}

}  // namespace
