// The test rig standing in for the host: answers built from the asset folder
// after their delay and never inside the request, start-up loading and
// disabling, the backdrop tap count, and the render thinning while at rest.
// The last test runs the whole road of one page image on the generated
// sample assets.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "TestProduct.h"
#include "camera/CameraController.h"
#include "engine/Camera.h"
#include "engine/images/ImageDecoder.h"
#include "scene/APITestRig.h"
#include "scene/SceneCoordinator.h"

namespace {

using preview::APITestRig;
using preview::ElementNeededState;
using Mode = preview::CameraController::CameraControlMode;

std::string Config(const std::string& type) {
    preview::ProductConfig c;
    c.productType = type;
    c.productWidth = 0.2f;
    c.productHeight = 0.15f;
    c.numberOfElements = 8;
    return preview::ToJson(c);
}

struct Fixture {
    engine::Scene scene;
    std::vector<std::string> calls;
    preview::RecordingHostBridge host;
    preview::SceneCoordinator* coordinator = nullptr;
    preview::TextureManager* textures = nullptr;
    preview::CameraController* camera = nullptr;
    APITestRig* rig = nullptr;

    explicit Fixture(std::string assetFolder = "/assets", bool autoLoad = false, bool autoDisable = false) {
        engine::Object& cam = scene.CreateObject("camera");
        scene.SetMainCamera(&cam.AddComponent<engine::Camera>());
        camera = &cam.AddComponent<preview::CameraController>();

        engine::Object& o = scene.CreateObject("SceneCoordinator");
        textures = &o.AddComponent<preview::TextureManager>();
        coordinator = &o.AddComponent<preview::SceneCoordinator>();
        coordinator->productTemplates = testsupport::TestProductTemplates(&calls);
        coordinator->hostBridge = &host;
        coordinator->cameraController = camera;

        rig = &scene.CreateObject("rig").AddComponent<APITestRig>(std::move(assetFolder));
        rig->sceneCoordinator = coordinator;
        rig->productConfigurationJSON = Config("hardbackBook");
        rig->autoLoadOnStart = autoLoad;
        rig->autoDisableAfterStart = autoDisable;
        coordinator->internalTestRig = rig;
    }
    void Frame(int n = 1, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) {
            scene.RunFrame(dt);
            scene.EndFrame();
        }
    }
    // Loads a product so that notifications reach the texture manager.
    void WithProduct(const std::string& type = "loosePrints") {
        coordinator->LoadConfig(Config(type));
        Frame();
        textures->SetNumberOfElements(200);
        textures->SetTextureRequester(coordinator);
    }
    const std::optional<std::string>& PathOf(int i) const {
        return textures->elements()[static_cast<size_t>(i)].imageFilePath;
    }
};

TEST(APITestRig, PagePathsHaveAtLeastFiveDigits) {
    APITestRig rig("/data/app/assets");
    EXPECT_EQ(rig.PageImagePath(0), "/data/app/assets/page00000.jpeg");
    EXPECT_EQ(rig.PageImagePath(7), "/data/app/assets/page00007.jpeg");
    EXPECT_EQ(rig.PageImagePath(12345), "/data/app/assets/page12345.jpeg");
    EXPECT_EQ(rig.PageImagePath(123456), "/data/app/assets/page123456.jpeg");
    APITestRig urlRig("file:///android_asset");
    EXPECT_EQ(urlRig.PageImagePath(3), "file:///android_asset/page00003.jpeg");
}

TEST(APITestRig, AnswersAfterItsDelayAndNeverInsideTheRequest) {
    struct Row {
        float delay;
        int framesBeforeAnswer;  // of 0.1 s each
    } rows[] = {{0.f, 1}, {0.25f, 3}, {0.95f, 10}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.delay);
        Fixture f;
        f.WithProduct();
        f.rig->textureGenerationArtificalDelay = r.delay;
        f.textures->SetElementNeededState(7, ElementNeededState::Soon);
        EXPECT_FALSE(f.PathOf(7).has_value()) << "answered inside the request";
        f.Frame(r.framesBeforeAnswer - 1);
        EXPECT_FALSE(f.PathOf(7).has_value()) << "answered early";
        f.Frame();
        EXPECT_EQ(f.PathOf(7), std::optional<std::string>("/assets/page00007.jpeg"));
    }
}

TEST(APITestRig, SeveralRequestsAnswerEachAfterItsOwnDelay) {
    Fixture f;
    f.WithProduct();
    f.rig->textureGenerationArtificalDelay = 0.3f;
    f.textures->SetElementNeededState(1, ElementNeededState::Soon);
    f.Frame();
    f.textures->SetElementNeededState(2, ElementNeededState::Soon);
    f.textures->SetElementNeededState(3, ElementNeededState::Soon);
    f.Frame(2);
    EXPECT_TRUE(f.PathOf(1).has_value());
    EXPECT_FALSE(f.PathOf(2).has_value());
    f.Frame();
    EXPECT_EQ(f.PathOf(2), std::optional<std::string>("/assets/page00002.jpeg"));
    EXPECT_EQ(f.PathOf(3), std::optional<std::string>("/assets/page00003.jpeg"));
    // Nothing of it went to the host.
    for (const auto& call : f.host.calls) EXPECT_EQ(call.first, "sceneCoordinatorIsReady");
}

TEST(APITestRig, StartLoadsItsConfigurationAndCanHandTheHostBackItsRequests) {
    struct Row {
        const char* name;
        bool autoLoad, autoDisable;
        bool expectProduct, expectHostAsked;
    } rows[] = {
        {"neither", false, false, false, false},
        {"load only", true, false, true, false},
        {"load then disable", true, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f("/assets", r.autoLoad, r.autoDisable);
        f.Frame(2);
        EXPECT_EQ(f.coordinator->productController != nullptr, r.expectProduct);
        EXPECT_EQ(f.rig->enabled, !r.autoDisable);
        f.textures->SetNumberOfElements(4);
        f.textures->SetElementNeededState(2, ElementNeededState::Soon);
        f.Frame();
        const bool hostAsked =
            std::count(f.host.calls.begin(), f.host.calls.end(),
                       std::pair<std::string, std::string>{"requestTextureForPageAtIndex", "2"}) == 1;
        EXPECT_EQ(hostAsked, r.expectHostAsked);
    }
}

TEST(APITestRig, BackdropTapsCountForOneSecond) {
    Fixture f;
    f.Frame();
    for (int i = 0; i < 3; ++i) {
        f.coordinator->BackdropTapped();
        f.Frame(2);  // 0.2 s apart
    }
    EXPECT_EQ(f.rig->backdropTapCount, 3);
    f.Frame(5);  // 1.1 s after the first tap, 0.7 s after the last
    EXPECT_EQ(f.rig->backdropTapCount, 2);
    f.Frame(4);  // 1.1 s after the last
    EXPECT_EQ(f.rig->backdropTapCount, 0);
    EXPECT_EQ(f.host.calls.size(), 1u);  // only the ready call
}

TEST(APITestRig, ThinsDrawingOnlyWhileTheSceneIsAtRest) {
    Fixture f;
    f.rig->experimentalFrameRateReduction = true;
    f.rig->initialFramesCountDown = 5;
    f.Frame();  // the rig starts; no product yet
    EXPECT_EQ(f.scene.renderSettings().renderInterval, 0);
    f.WithProduct("hardbackBook");
    f.Frame(2);  // the countdown reaches 0 in the rig's 5th step
    EXPECT_EQ(f.rig->initialFramesCountDown, 1);
    EXPECT_EQ(f.scene.renderSettings().renderInterval, 0);
    f.Frame();
    EXPECT_EQ(f.rig->initialFramesCountDown, 0);
    EXPECT_EQ(f.scene.renderSettings().renderInterval, 240);

    struct Row {
        const char* name;
        std::function<void(Fixture&)> disturb, restore;
    } rows[] = {
        {"finger on the screen",
         [](Fixture& f) { f.scene.input().SetTouch(1, engine::TouchPhase::Began, {10, 10}); },
         [](Fixture& f) { f.scene.input().SetTouch(1, engine::TouchPhase::Ended, {10, 10}); }},
        {"mouse button held", [](Fixture& f) { f.scene.input().SetMouseButton(0, true); },
         [](Fixture& f) { f.scene.input().SetMouseButton(0, false); }},
        {"pivot camera", [](Fixture& f) { f.camera->cameraControlMode = Mode::PivotOnlyUserControl; },
         [](Fixture& f) { f.camera->cameraControlMode = Mode::FullUserControl; }},
        {"turntable camera", [](Fixture& f) { f.camera->cameraControlMode = Mode::AnimatedTurntable; },
         [](Fixture& f) { f.camera->cameraControlMode = Mode::FullUserControl; }},
        {"sheet in flight",
         [](Fixture& f) { f.coordinator->productController->pagedAnimationController()->StepForwards(); },
         [](Fixture&) {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.disturb(f);
        f.Frame();
        EXPECT_EQ(f.scene.renderSettings().renderInterval, 0);
        r.restore(f);
        // Back to rest (a turning sheet takes a few seconds to land).
        for (int i = 0; i < 200 && f.scene.renderSettings().renderInterval == 0; ++i) f.Frame();
        EXPECT_EQ(f.scene.renderSettings().renderInterval, 240);
    }
    f.rig->experimentalFrameRateReduction = false;
    f.Frame();
    EXPECT_EQ(f.scene.renderSettings().renderInterval, 0);
}

TEST(APITestRig, LeavesTheAppsOwnRenderIntervalAloneWhileItDoesNotThin) {
    // An app that draws only when it wants (the look book draws for its
    // pictures) sets the interval itself; the rig must not undo it every
    // frame, nor when it goes away.
    Fixture f;
    f.WithProduct("hardbackBook");
    f.scene.renderSettings().renderInterval = 7;
    f.Frame(3);
    EXPECT_EQ(f.scene.renderSettings().renderInterval, 7);
    f.rig->enabled = false;
    f.Frame();
    EXPECT_EQ(f.scene.renderSettings().renderInterval, 7);
    f.rig->enabled = true;
    f.rig->object().Destroy();
    f.Frame();
    EXPECT_EQ(f.scene.renderSettings().renderInterval, 7);
}

TEST(APITestRig, SwitchingTheRigOffWhileItThinsDrawsEveryFrameAgain) {
    const struct {
        const char* name;
        std::function<void(Fixture&)> switchOff;
    } ways[] = {
        {"rig disabled", [](Fixture& f) { f.rig->enabled = false; }},
        {"rig's object inactive", [](Fixture& f) { f.rig->object().SetActive(false); }},
        {"rig's object destroyed", [](Fixture& f) { f.rig->object().Destroy(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        Fixture f;
        f.rig->experimentalFrameRateReduction = true;
        f.rig->initialFramesCountDown = 1;
        f.WithProduct("hardbackBook");
        f.Frame(3);
        ASSERT_EQ(f.scene.renderSettings().renderInterval, 240);
        way.switchOff(f);
        int drawn = 0;
        for (int i = 0; i < 10; ++i) {
            f.Frame();
            drawn += f.scene.ShouldRender() ? 1 : 0;
        }
        EXPECT_EQ(drawn, 10);
    }
}

TEST(APITestRig, SampleAssetsReachTheFacesThroughTheWholeRoad) {
    // A book: the coordinator asks for the covers at once and, once the
    // book needs page 199, for that page; the rig answers both from the
    // generated folder and the images load.
    Fixture f(PREVIEW_SAMPLE_ASSETS_DIR);
    f.WithProduct("hardbackBook");
    f.textures->SetElementNeededState(199, ElementNeededState::Immediate);
    const auto appeared = [&] { return std::count(f.calls.begin(), f.calls.end(), "ProductDidAppear") > 0; };
    for (int i = 0; i < 5000 && (!f.textures->GetElementTexture(199) || !appeared()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // decoding takes a while
        f.Frame(1, 0.01f);
    }
    auto page = f.textures->GetElementTexture(199);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width(), 2048);
    EXPECT_EQ(page->height(), 1536);
    EXPECT_TRUE(appeared()) << "the cover chain completed";
    ASSERT_NE(f.textures->spineTex, nullptr);
    // The spine image runs along the spine: long in x, narrow across it in y.
    EXPECT_GT(f.textures->spineTex->width(), f.textures->spineTex->height());
    EXPECT_EQ(f.host.calls.size(), 1u);  // only the ready call
}

TEST(SampleAssets, EveryPageIsThereInFourByThreeAndLooksUnlikeItsNeighbours) {
    // The margin colour of each page, read from a small decode: the hue
    // steps by the golden angle per page, so neighbours differ plainly
    // (at least 40 of 255 in some channel, far above JPEG noise).
    std::array<std::uint8_t, 3> previous{};
    for (int i = 0; i < 200; ++i) {
        APITestRig rig(PREVIEW_SAMPLE_ASSETS_DIR);
        const engine::DecodedImage small = engine::DecodeImageFile(rig.PageImagePath(i), 256);
        ASSERT_TRUE(small.ok()) << i << ": " << small.error;
        ASSERT_EQ(small.width, 256) << i;
        ASSERT_EQ(small.height, 192) << i;
        // Row 3 from the top, column 3: inside the margin, outside the frame.
        const size_t at = (static_cast<size_t>(small.height - 1 - 3) * small.width + 3) * 4;
        const std::array<std::uint8_t, 3> margin{small.rgba[at], small.rgba[at + 1], small.rgba[at + 2]};
        if (i > 0) {
            int largest = 0;
            for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(margin[c] - previous[c]));
            EXPECT_GE(largest, 40) << "pages " << i - 1 << " and " << i;
        }
        previous = margin;
    }
    for (const char* cover : {"cover_front.jpeg", "cover_spine.jpeg", "cover_back.jpeg"})
        EXPECT_TRUE(engine::DecodeImageFile(std::string(PREVIEW_SAMPLE_ASSETS_DIR) + "/" + cover, 64).ok()) << cover;
}

}  // namespace
