// The standard scene: its parts are wired to each other, the curtain starts
// opaque black, and the rig's configuration switches between the product
// types this build can show.
#include <gtest/gtest.h>

#include "api/Preview.h"
#include "camera/CameraController.h"
#include "camera/GestureController.h"
#include "content/PreviewScene.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "render/NullBackend.h"
#include "scene/APITestRig.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

TEST(PreviewScene, PartsAreWiredAndTheCurtainStartsOpaqueBlack) {
    engine::Scene scene;
    preview::RecordingHostBridge bridge;
    content::PreviewSceneOptions options;
    options.testRig = true;
    options.assetFolder = "/assets";
    options.hostBridge = &bridge;
    const content::PreviewSceneParts parts = content::BuildPreviewScene(scene, options);
    EXPECT_EQ(scene.mainCamera(), parts.camera);
    EXPECT_EQ(parts.coordinator->cameraController, parts.cameraController);
    EXPECT_EQ(parts.gestureController->cameraController, parts.cameraController);
    EXPECT_EQ(parts.coordinator->internalTestRig, parts.testRig);
    EXPECT_EQ(parts.testRig->sceneCoordinator, parts.coordinator);
    EXPECT_EQ(parts.coordinator->hostBridge, &bridge);
    EXPECT_EQ(&parts.textureManager->object(), &parts.coordinator->object());
    EXPECT_EQ(parts.curtain->sharedMaterials[0]->color(), (engine::Color{0, 0, 0, 1}));
    EXPECT_TRUE(preview::ParseProductConfig(content::kDefaultTestRigConfiguration));
}

TEST(PreviewScene, RigConfigurationSwitchesOnlyToTypesWithATemplate) {
    engine::Scene scene;
    const content::PreviewSceneParts parts = content::BuildPreviewScene(scene, {});
    const std::string prints = content::TestRigConfigurationFor(*parts.coordinator, "", "loosePrints");
    const auto parsed = preview::ParseProductConfig(prints);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->productType, "loosePrints");
    EXPECT_EQ(parsed->numberOfElements, preview::ParseProductConfig(content::kDefaultTestRigConfiguration)->numberOfElements);

    engine::LogCapture log;
    parts.coordinator->productTemplates.clear();
    EXPECT_EQ(content::TestRigConfigurationFor(*parts.coordinator, "", "loosePrints"), "");
    EXPECT_TRUE(log.Contains("This build cannot show loosePrints yet"));
}

TEST(PreviewScene, TheRigOpensOnAHardbackAndAsksForItsImages) {
    engine::LogCapture quiet;
    preview::PreviewOptions o;
    o.testRig = true;
    o.assetFolder = "/nonexistent";  // requests are answered; the images fail to load
    preview::Preview preview(o, std::make_unique<render::NullBackend>());
    for (int i = 0; i < 120; ++i) preview.RunFrame(1.f / 60.f);
    EXPECT_EQ(preview.coordinator().currentProductType(), "hardbackBook");
    EXPECT_TRUE(quiet.Contains("Requesting textures for book cover"));
    EXPECT_TRUE(quiet.Contains("Requesting texture for page at index 0"));
    EXPECT_TRUE(quiet.Contains("Requesting texture for page at index 19")) << "the back page, under the cover";
    // A book fades in once its cover images have loaded; these never do.
    EXPECT_EQ(preview.parts().curtain->sharedMaterials[0]->color().a, 1.f);
}

TEST(PreviewScene, TheRigShowsTheBoxOfPrintsThroughItsFirstAnimation) {
    engine::LogCapture log;
    engine::Scene probe;
    const content::PreviewSceneParts probeParts = content::BuildPreviewScene(probe, {});
    preview::PreviewOptions o;
    o.testRig = true;
    o.assetFolder = "/nonexistent";
    o.testRigConfiguration = content::TestRigConfigurationFor(*probeParts.coordinator, "", "boxedPrints");
    ASSERT_FALSE(o.testRigConfiguration.empty()) << "this build has the box";
    preview::Preview preview(o, std::make_unique<render::NullBackend>());
    for (int i = 0; i < 60 * 6; ++i) preview.RunFrame(1.f / 60.f);
    EXPECT_EQ(preview.coordinator().currentProductType(), "boxedPrints");
    EXPECT_TRUE(log.Contains("Finished animation")) << "the rig's answers faded the scene in and the box played";
}

TEST(PreviewScene, RelativeAssetFoldersBecomeAbsoluteAndUrlsPassUnchanged) {
    const struct {
        const char* given;
        bool absolute;
    } cases[] = {{"assets", true}, {"./a/../assets", true}, {"/data/assets", true}, {"file:///data/assets", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        preview::PreviewOptions o;
        o.testRig = true;
        o.assetFolder = c.given;
        preview::Preview preview(o, std::make_unique<render::NullBackend>());
        const std::string& folder = preview.parts().testRig->assetFolder();
        if (c.absolute) {
            EXPECT_EQ(folder.front(), '/');
            EXPECT_EQ(folder.substr(folder.size() - 6), "assets");
        } else {
            EXPECT_EQ(folder, c.given);
        }
    }
}

}  // namespace
