// The standard scene: its parts are wired to each other, the curtain starts
// opaque black, the rig's configuration switches between the product types
// this build can show, and every product stays within the draw-call budget
// in each of its states.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ProductPreview.h"
#include "TestImages.h"

#include "api/Preview.h"
#include "camera/CameraController.h"
#include "camera/GestureController.h"
#include "content/PreviewScene.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "messages/HostMessages.h"
#include "paging/PagedAnimationController.h"
#include "products/ProductController.h"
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

// A product on the no-GPU backend whose host answers every image request
// with the same small picture, so the faces on view carry images.
struct AnsweringHost : testsupport::ProductPreview {
    testimages::TempFolder folder;
    std::string image = folder / "image.jpeg";
    size_t answered = 0;
    engine::LogCapture quiet;  // a creation line per print

    AnsweringHost() {
        testimages::WriteFile(image, testimages::EncodeJpeg(16, 16, [](int x, int) {
                                  return testimages::Rgba{static_cast<uint8_t>(x * 16), 90, 40, 255};
                              }));
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            for (; answered < bridge.calls.size(); ++answered)
                if (bridge.calls[answered].first == "requestTextureForPageAtIndex")
                    preview->Post(preview::InboundOperation::NotifyTextureForPage,
                                  R"({"index":)" + bridge.calls[answered].second + R"(,"imagePath":")" + image + R"("})");
            Frame();
        }
    }
    preview::PagedAnimationController& paging() {
        return *preview->coordinator().productController->pagedAnimationController();
    }
    int drawCalls() { return preview->backend().drawCalls(); }
};

std::string Product(const char* type, int elements) {
    preview::ProductConfig c;
    c.productType = type;
    c.finishType = "gloss";
    c.productWidth = 0.2f;
    c.productHeight = 0.15f;
    c.numberOfElements = elements;
    return preview::ToJson(c);
}

TEST(PreviewScene, EveryProductStateTakesAtMostFortyDrawCalls) {
    const auto deal = [](int taps) {
        return [taps](AnsweringHost& h) {
            for (int i = 0; i < taps; ++i) h.paging().StepForwards();
            h.Run(20);  // prints in the air
        };
    };
    const auto settle = [](AnsweringHost& h) { h.Run(400); };
    const auto appear = [](float seconds) {
        return [seconds](AnsweringHost& h) {
            h.preview->coordinator().productController->ProductDidAppear();
            h.Run(static_cast<int>(seconds * 60.f));
        };
    };
    const struct {
        const char* state;
        std::string config;
        std::function<void(AnsweringHost&)> then;
    } cases[] = {
        {"20 loose prints with their images", Product("loosePrints", 20), settle},
        {"20 loose prints, three in the air", Product("loosePrints", 20), deal(3)},
        {"20 loose prints, half dealt", Product("loosePrints", 20), [&](AnsweringHost& h) { deal(10)(h); settle(h); }},
        {"10,000 loose prints", Product("loosePrints", 10000), [](AnsweringHost& h) { h.Run(10); }},
        {"10,000 loose prints, three in the air", Product("loosePrints", 10000), deal(3)},
        {"a box of 20 prints, closed", Product("boxedPrints", 20), settle},
        {"a box of 20 prints, opening", Product("boxedPrints", 20), appear(1.f)},
        {"a box of 20 prints, handed over", Product("boxedPrints", 20), appear(8.f)},
        {"a hardback of 500 pages, closed", Product("hardbackBook", 500), settle},
        {"a hardback of 500 pages, three leaves in the air", Product("hardbackBook", 500), deal(3)},
        {"a softcover of 100 pages, open half way", Product("softcoverBook", 100),
         [&](AnsweringHost& h) { deal(25)(h); settle(h); }},
        {"a softcover of 100 pages, open half way, three leaves in the air", Product("softcoverBook", 100),
         [&](AnsweringHost& h) { deal(25)(h); settle(h); deal(3)(h); }},
        {"a booklet of 60 elements, closed", Product("booklet", 60), settle},
        {"a booklet of 60 elements, three leaves in the air", Product("booklet", 60), deal(3)},
        {"a booklet of 60 elements, open half way", Product("booklet", 60),
         [&](AnsweringHost& h) { deal(16)(h); settle(h); }},
        {"a booklet of 60 elements, open half way, three leaves in the air", Product("booklet", 60),
         [&](AnsweringHost& h) { deal(16)(h); settle(h); deal(3)(h); }},
        {"a booklet of 10,000 elements, closed", Product("booklet", 10000), [](AnsweringHost& h) { h.Run(10); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        AnsweringHost h;
        h.Load(c.config);
        h.Run(30);
        c.then(h);
        EXPECT_GT(h.drawCalls(), 3);  // backdrop, product, shadows: something was drawn
        EXPECT_LE(h.drawCalls(), 40);
    }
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
