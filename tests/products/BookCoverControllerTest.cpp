// The book cover: its size writes and the spine image's crop, the two
// scalers, and the rig the template builds (constant spine width, a front
// board that swings on an arc, markers the blocks can lie on).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/BookTemplate.h"
#include "engine/Animation.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SkinnedMeshRenderer.h"
#include "products/BookCoverController.h"

namespace {

using preview::BookCoverController;

// One cover rig under a root, as the template builds it.
struct Rig {
    engine::LogCapture log;
    engine::Scene scene;
    engine::Object* root = nullptr;
    BookCoverController* cover = nullptr;

    Rig() {
        root = &scene.CreateObject("book");
        engine::Object& coverObject = scene.CreateObject("Cover", root);
        coverObject.transform().localRotation = glm::angleAxis(-1.5707964f, glm::vec3(1.f, 0.f, 0.f));
        cover = &content::BuildCoverRig(coverObject, content::MakeCoverMesh(), content::MakeCoverClip());
        auto& renderer = *coverObject.GetComponent<engine::SkinnedMeshRenderer>();
        for (int i = 0; i < 5; ++i) renderer.sharedMaterials.push_back(std::make_shared<engine::Material>());
        cover->Prepare();
    }
    // One frame: the clip at `progress`, then the bones scaled.
    void Pose(float progress) {
        cover->SetProgress(progress);
        scene.RunFrame(1.f / 60.f);
    }
    engine::Material* slot(size_t i) { return cover->object().GetComponent<engine::SkinnedMeshRenderer>()->material(i); }
};

TEST(BookCover, ModelledSizeLeavesEveryScalerAtOne) {
    Rig r;
    r.cover->SetWidth(0.3f);
    r.cover->SetHeight(0.3f);
    r.cover->SetThickness(0.01f);
    r.cover->SetWidth(0.27f);
    r.cover->SetHeight(0.21f);
    r.cover->SetThickness(0.0095f);
    for (const preview::PostAnimScale* s : {r.cover->coverLWidthScaler, r.cover->coverRWidthScaler,
                                            r.cover->spineLThicknessScaler, r.cover->spineRThicknessScaler})
        EXPECT_FLOAT_EQ(s->scale, 1.f);
    EXPECT_FLOAT_EQ(r.cover->heightScaler->scale, 1.f);
}

TEST(BookCover, SpineStretchAndImageCropPerThickness) {
    const struct {
        float thickness, spineScale, imageScale, offset;
    } cases[] = {
        {0.007f, 0.8684f, 1.33f, -0.165f},
        {0.01f, 1.0263f, 1.4482f, -0.2241f},
        {0.013f, 1.1842f, 1.5665f, -0.2832f},
        {0.017f, 1.3947f, 1.7241f, -0.3621f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thickness);
        Rig r;
        r.cover->SetThickness(c.thickness);
        EXPECT_NEAR(r.cover->spineLThicknessScaler->scale, c.spineScale, 1e-4f);
        EXPECT_NEAR(r.cover->spineRThicknessScaler->scale, c.spineScale, 1e-4f);
        EXPECT_NEAR(r.slot(4)->GetTextureScale("_MainTex").y, c.imageScale, 1e-4f);
        EXPECT_EQ(r.slot(4)->GetTextureScale("_MainTex").x, 1.f);
        EXPECT_NEAR(r.slot(4)->GetTextureOffset("_MainTex").y, c.offset, 1e-4f);
        // The stretched spine keeps its edge markers that far apart.
        r.Pose(0.f);
        EXPECT_NEAR(glm::length(r.cover->spineEdgeRPos() - r.cover->spineEdgeLPos()),
                    content::kCoverSpineWidth * c.spineScale, 1e-5f);
    }
}

TEST(BookCover, ProgressSetsTheClipTimeOnlyWhenItChanges) {
    Rig r;
    engine::AnimationState& state = *r.cover->clipState();
    EXPECT_EQ(state.speed(), 0.f);
    EXPECT_TRUE(r.cover->object().GetComponent<engine::Animation>()->IsPlaying(BookCoverController::kClipName));
    r.scene.RunFrame(0.1f);
    state.SetTime(0.3f);  // a stand-in for someone else moving the clip
    r.cover->SetProgress(0.f);  // unchanged: not written
    EXPECT_EQ(state.time(), 0.3f);
    r.cover->SetProgress(0.6f);
    EXPECT_EQ(state.time(), 0.6f);
}

TEST(BookCover, TexturesGoToTheirSlots) {
    Rig r;
    auto front = engine::Texture::Create(1, 1, {255, 0, 0, 255}, false);
    auto spine = engine::Texture::Create(1, 1, {0, 255, 0, 255}, false);
    auto back = engine::Texture::Create(1, 1, {0, 0, 255, 255}, false);
    spine->wrapMode = engine::WrapMode::Repeat;
    r.cover->SetTextures(front, spine, back);
    EXPECT_EQ(r.slot(3)->mainTexture(), front.get());
    EXPECT_EQ(r.slot(4)->mainTexture(), spine.get());
    EXPECT_EQ(r.slot(0)->mainTexture(), back.get());
    EXPECT_EQ(spine->wrapMode, engine::WrapMode::Clamp);
    r.cover->SetTextures(nullptr, nullptr, nullptr);
    EXPECT_EQ(r.slot(3)->mainTexture(), nullptr);
    EXPECT_EQ(r.slot(0)->mainTexture(), nullptr);
    EXPECT_EQ(r.slot(4)->mainTexture(), spine.get()) << "an absent spine image leaves the slot alone";
    r.cover->SetBaseColor(engine::Color{0.1f, 0.2f, 0.3f, 1.f});
    EXPECT_EQ(r.slot(1)->color(), (engine::Color{0.1f, 0.2f, 0.3f, 1.f}));
}

TEST(BookCover, PostAnimScaleStretchesTheBoneAloneAndMeshScalerWritesOnlyChanges) {
    engine::Scene scene;
    engine::Object& bone = scene.CreateObject("bone");
    engine::Object& a = scene.CreateObject("a", &bone);
    engine::Object& b = scene.CreateObject("b", &bone);
    engine::Object& grandchild = scene.CreateObject("c", &a);
    bone.AddComponent<preview::PostAnimScale>().scale = 2.f;
    scene.RunFrame(0.f);
    EXPECT_EQ(bone.transform().localScale, glm::vec3(1.f, 2.f, 1.f));
    EXPECT_EQ(a.transform().localScale, glm::vec3(1.f, 0.5f, 1.f));
    EXPECT_EQ(b.transform().localScale, glm::vec3(1.f, 0.5f, 1.f));
    EXPECT_EQ(grandchild.transform().localScale, glm::vec3(1.f)) << "only direct children";

    Rig r;
    auto* renderer = r.cover->object().GetComponent<engine::SkinnedMeshRenderer>();
    r.scene.RunFrame(0.f);
    const uint64_t rest = renderer->mesh->version();
    r.scene.RunFrame(0.f);
    EXPECT_EQ(renderer->mesh->version(), rest) << "an unchanged height writes nothing";
    const float y = renderer->mesh->vertices[0].y;
    r.cover->SetHeight(0.42f);
    r.scene.RunFrame(0.f);
    EXPECT_GT(renderer->mesh->version(), rest);
    EXPECT_FLOAT_EQ(renderer->mesh->vertices[0].y, y * 2.f);
    const uint64_t scaled = renderer->mesh->version();
    r.scene.RunFrame(0.f);
    EXPECT_EQ(renderer->mesh->version(), scaled);
    r.cover->heightScaler->ResetMesh();
    EXPECT_FLOAT_EQ(renderer->mesh->vertices[0].y, y);
}

// A host may send any finite size: the cover neither overflows nor turns
// inside out, so the mesh and the markers the pages lie on stay finite and
// the spine runs the way it was modelled.
TEST(BookCover, HostileSizesKeepTheCoverFiniteAndTheRightWayRound) {
    const struct {
        float width, height;
    } cases[] = {
        {3e38f, 3e38f}, {-3e38f, 3e38f}, {3e38f, -3e38f}, {-1.f, -0.5f}, {0.f, 0.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Rig r;
        auto* renderer = r.cover->object().GetComponent<engine::SkinnedMeshRenderer>();
        const std::vector<glm::vec3> rest = renderer->mesh->vertices;
        r.cover->SetWidth(c.width);
        r.cover->SetHeight(c.height);
        r.Pose(1.f);
        const std::vector<glm::vec3>& bent = renderer->mesh->vertices;
        ASSERT_EQ(bent.size(), rest.size());
        for (size_t i = 0; i < bent.size(); ++i) {
            ASSERT_TRUE(std::isfinite(bent[i].x) && std::isfinite(bent[i].y) && std::isfinite(bent[i].z)) << i;
            ASSERT_GE(bent[i].y * rest[i].y, 0.f) << "vertex " << i << " crossed the middle of the spine";
        }
        for (const glm::vec2 p : {r.cover->spineEdgeLPos(), r.cover->spineEdgeRPos(), r.cover->coverEndLPos(),
                                  r.cover->coverEndRPos()})
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.x << ", " << p.y;
    }
}

TEST(BookCover, RigKeepsTheSpineWideAndSwingsTheFrontBoardOnAnArc) {
    Rig r;
    r.cover->SetThickness(0.013f);
    auto spineWidth = [&] { return glm::length(r.cover->spineEdgeRPos() - r.cover->spineEdgeLPos()); };
    r.Pose(0.f);
    const float closed = spineWidth();
    const glm::vec2 frontClosed = r.cover->coverEndLPos();
    // Closed: the spine stands up, the spine normal points across the book,
    // the front board lies over the back one.
    EXPECT_NEAR(r.cover->spineNormal().x, 1.f, 1e-5f);
    EXPECT_GT(r.cover->spineEdgeLPos().y, r.cover->spineEdgeRPos().y);
    EXPECT_GT(frontClosed.x, 0.25f);
    EXPECT_GT(frontClosed.y, r.cover->coverEndRPos().y);
    r.Pose(0.17f);
    EXPECT_NEAR(spineWidth(), closed, 1e-6f);
    r.Pose(0.5f);
    EXPECT_NEAR(spineWidth(), closed, 1e-6f);
    const glm::vec2 frontHalf = r.cover->coverEndLPos();
    r.Pose(1.f);
    EXPECT_NEAR(spineWidth(), closed, 1e-6f);
    const glm::vec2 frontOpen = r.cover->coverEndLPos();
    EXPECT_NEAR(r.cover->spineNormal().y, 1.f, 1e-5f);
    EXPECT_LT(frontOpen.x, -0.25f);
    // Half way the board stands up: its end is a board's length above the
    // straight line between its closed and open places.
    EXPECT_GT(frontHalf.y - 0.5f * (frontClosed.y + frontOpen.y), 0.2f);
    // Open flat, both boards' ends lie level with the spine edges, and each
    // marker's forward points out along its board.
    EXPECT_NEAR(r.cover->coverEndRPos().y, r.cover->spineEdgeRPos().y, 1e-5f);
    EXPECT_NEAR(frontOpen.y, r.cover->spineEdgeLPos().y, 1e-5f);
    EXPECT_NEAR(r.cover->RootDirection(r.cover->coverEndR).x, 1.f, 1e-5f);
    EXPECT_NEAR(r.cover->RootDirection(r.cover->coverEndL).x, -1.f, 1e-5f);
    EXPECT_NEAR(glm::length(r.cover->coverEndRPos() - r.cover->spineEdgeRPos()), content::kCoverBoardLength, 1e-5f);
}

}  // namespace
