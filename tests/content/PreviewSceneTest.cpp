// The standard scene: its parts are wired to each other, the curtain starts
// opaque black, the rig's configuration switches between the product types
// this build can show (and takes portrait pages for a portrait product),
// every product stays within the draw-call budget in each of its states, and
// every product's tap area fits the view at the starting framing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ProductPreview.h"
#include "TestImages.h"

#include "api/Preview.h"
#include "camera/CameraController.h"
#include "camera/CameraControllerTarget.h"
#include "camera/GestureController.h"
#include "content/PreviewScene.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/MeshRenderer.h"
#include "messages/HostMessages.h"
#include "paging/PagedAnimationController.h"
#include "products/ProductController.h"
#include "render/NullBackend.h"
#include "scene/APITestRig.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

// Each check compares addresses, so a part wired to another instance of the right type would still
// fail. The rig and the coordinator are checked in both directions because each holds a pointer to
// the other.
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
    // The two components have to sit on the same scene object, not merely in the same scene.
    EXPECT_EQ(&parts.textureManager->object(), &parts.coordinator->object());
    // The parentheses around the colour keep the commas inside its braces from being read as
    // separate macro arguments.
    EXPECT_EQ(parts.curtain->sharedMaterials[0]->color(), (engine::Color{0, 0, 0, 1}));
    // Other tests here dereference the parsed default configuration without checking it, so they
    // depend on this holding.
    EXPECT_TRUE(preview::ParseProductConfig(content::kDefaultTestRigConfiguration));
}

TEST(PreviewScene, RigConfigurationSwitchesOnlyToTypesWithATemplate) {
    engine::Scene scene;
    const content::PreviewSceneParts parts = content::BuildPreviewScene(scene, {});
    const std::string prints = content::TestRigConfigurationFor(*parts.coordinator, "", "loosePrints");
    const auto parsed = preview::ParseProductConfig(prints);
    // Stops the test here if parsing failed, since the next lines dereference the result.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->productType, "loosePrints");
    // Switching the type must leave the element count at the default configuration's value.
    EXPECT_EQ(parsed->numberOfElements, preview::ParseProductConfig(content::kDefaultTestRigConfiguration)->numberOfElements);

    engine::LogCapture log;
    // Removing the templates puts the scene in the position of a build without this product. The
    // call that succeeded above must now be refused, with a log line that names the type.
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
    // 120 frames of 1/60 s make two seconds of simulated time, run as fast as the machine allows.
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
    // The probe scene exists only to work out the configuration string: that needs a coordinator,
    // but the preview needs the string before it is constructed and has a coordinator of its own.
    engine::Scene probe;
    const content::PreviewSceneParts probeParts = content::BuildPreviewScene(probe, {});
    preview::PreviewOptions o;
    o.testRig = true;
    o.assetFolder = "/nonexistent";
    o.testRigConfiguration = content::TestRigConfigurationFor(*probeParts.coordinator, "", "boxedPrints");
    ASSERT_FALSE(o.testRigConfiguration.empty()) << "this build has the box";
    preview::Preview preview(o, std::make_unique<render::NullBackend>());
    // 360 frames, six simulated seconds, within which the fade-in and the whole first animation
    // have to finish for the log check below to pass.
    for (int i = 0; i < 60 * 6; ++i) preview.RunFrame(1.f / 60.f);
    EXPECT_EQ(preview.coordinator().currentProductType(), "boxedPrints");
    EXPECT_TRUE(log.Contains("Finished animation")) << "the rig's answers faded the scene in and the box played";
}

// A product on the no-GPU backend whose host answers every image request
// with the same small picture, so the faces on view carry images.
struct AnsweringHost : testsupport::ProductPreview {
    // Declared before the image path because members are initialised in declaration order and the
    // path is built from the folder.
    testimages::TempFolder folder;
    std::string image = folder / "image.jpeg";
    // Index of the first recorded host call not yet looked at. It carries over between runs, so a
    // request is answered once however often Run is called.
    size_t answered = 0;
    engine::LogCapture quiet;  // a creation line per print

    // The red channel rises by 16 per column, from 0 to 15 * 16 = 240, so it stays within a byte.
    AnsweringHost() {
        testimages::WriteFile(image, testimages::EncodeJpeg(16, 16, [](int x, int) {
                                  return testimages::Rgba{static_cast<uint8_t>(x * 16), 90, 40, 255};
                              }));
    }
    // Answers come before each frame: a request made during one frame is answered just before the
    // next. Requests from the last frame of a run wait for the following run.
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            // The size is read again on each pass, so a call recorded while an answer is being
            // posted is handled in the same sweep. Calls other than page requests are stepped
            // over.
            for (; answered < bridge.calls.size(); ++answered)
                if (bridge.calls[answered].first == "requestTextureForPageAtIndex")
                    preview->Post(preview::InboundOperation::NotifyTextureForPage,
                                  R"({"index":)" + bridge.calls[answered].second + R"(,"imagePath":")" + image + R"("})");
            // The recorded argument is the page index as text and goes into the JSON unquoted: "7"
            // becomes {"index":7,...}.
            Frame();
        }
    }
    // Needs a loaded product with a paging controller, as both pointers are followed unchecked;
    // call it after Load.
    preview::PagedAnimationController& paging() {
        return *preview->coordinator().productController->pagedAnimationController();
    }
    int drawCalls() { return preview->backend().drawCalls(); }
};

// Builds a landscape product of 0.2 by 0.15, a 4:3 shape. Fields not set here keep the defaults of
// ProductConfig.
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
    // The steps are requested back to back with no frame between them, so their animations
    // overlap; 20 frames later, a third of a second, they are still under way. The tap count is
    // captured by value because the returned function outlives the call that made it.
    const auto deal = [](int taps) {
        return [taps](AnsweringHost& h) {
            for (int i = 0; i < taps; ++i) h.paging().StepForwards();
            h.Run(20);  // prints in the air
        };
    };
    // 400 frames are about 6.7 simulated seconds, meant to let running animations end before the
    // count is taken.
    const auto settle = [](AnsweringHost& h) { h.Run(400); };
    // Calls ProductDidAppear directly instead of waiting for a fade-in, then runs for the given
    // time: 1 s is 60 frames, with the box still opening, and 8 s is 480.
    const auto appear = [](float seconds) {
        return [seconds](AnsweringHost& h) {
            h.preview->coordinator().productController->ProductDidAppear();
            h.Run(static_cast<int>(seconds * 60.f));
        };
    };
    // Several entries capture the helpers above by reference, so the table must not outlive them.
    // Where an entry chains steps, the order matters: settling between two deals leaves only the
    // second one's leaves in the air.
    const struct {
        const char* state;
        std::string config;
        // Takes a freshly loaded product to the named state; the draw calls are read as soon as it
        // returns.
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
        // A new host for each case, so no images, answers or dealt pages carry over from the one
        // before.
        AnsweringHost h;
        h.Load(c.config);
        // Half a second for the product to request its first images and receive them before the
        // case acts on it.
        h.Run(30);
        c.then(h);
        EXPECT_GT(h.drawCalls(), 3);  // backdrop, product, shadows: something was drawn
        EXPECT_LE(h.drawCalls(), 40);
    }
}

TEST(PreviewScene, RelativeAssetFoldersBecomeAbsoluteAndUrlsPassUnchanged) {
    const struct {
        const char* given;
        // Whether the rig should hold an absolute path in place of the given text; false means the
        // text must come through unchanged.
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
            // Compares the last six characters, the length of "assets". Checking only the ending
            // keeps the test independent of the working directory.
            EXPECT_EQ(folder.substr(folder.size() - 6), "assets");
        } else {
            EXPECT_EQ(folder, c.given);
        }
    }
}

TEST(PreviewScene, TheRigTakesPortraitPagesForAPortraitProduct) {
    const std::string folder = ::testing::TempDir() + "/rig-assets";
    // The portrait folder has to exist on disk, because its presence decides the answer: the same
    // question gets a different one once it is removed below.
    std::filesystem::create_directories(folder + "/portrait");
    // Changes only the two dimensions of the default configuration, so a different folder can only
    // come from the aspect.
    const auto config = [](float w, float h) {
        auto c = preview::ParseProductConfig(content::kDefaultTestRigConfiguration);
        c->productWidth = w;
        c->productHeight = h;
        return preview::ToJson(*c);
    };
    EXPECT_EQ(content::AssetFolderForAspect(folder, config(0.15f, 0.2f)), folder + "/portrait");
    EXPECT_EQ(content::AssetFolderForAspect(folder, config(0.2f, 0.15f)), folder);
    EXPECT_EQ(content::AssetFolderForAspect(folder, ""), folder) << "the built-in 4:3 prints";
    // A URL is returned as it is even for a portrait product; no subfolder is appended.
    EXPECT_EQ(content::AssetFolderForAspect("file:///data/a", config(0.15f, 0.2f)), "file:///data/a");
    // This call deletes a directory only when it is empty, which holds because nothing was written
    // into it. It has to follow the checks that expect the portrait folder to be found.
    std::filesystem::remove(folder + "/portrait");
    EXPECT_EQ(content::AssetFolderForAspect(folder, config(0.15f, 0.2f)), folder) << "no portrait pages shipped";

    preview::PreviewOptions o;
    o.testRig = true;
    o.assetFolder = PREVIEW_SAMPLE_ASSETS_DIR;
    o.testRigConfiguration = config(0.15f, 0.2f);
    preview::Preview preview(o, std::make_unique<render::NullBackend>());
    EXPECT_EQ(preview.parts().testRig->assetFolder(), std::string(PREVIEW_SAMPLE_ASSETS_DIR) + "/portrait");
    // The path alone could be right while the folder lacks pages, so the first page is looked up
    // on disk as well.
    EXPECT_TRUE(std::filesystem::exists(preview.parts().testRig->assetFolder() + "/page00000.jpeg"));
}

// How far inside the view the product lies at the starting framing: the
// smallest gap between the view's edge and a corner of the product's tap
// area, on the table and raised to the top of its highest drawn part, as a
// fraction of the view's extent on that axis. Negative: a corner is outside.
float ProductMargin(const preview::Preview& preview) {
    const engine::Camera& camera = *preview.parts().camera;
    const preview::ICameraControllerTarget* target = preview.parts().cameraController->target;
    // The target is known only through the controller's interface; the cast reaches the component
    // behind it, and so its scene object. A null target also gives null here and ends in the -1
    // below.
    const auto* product = dynamic_cast<const engine::Component*>(target);
    if (!product) return -1.f;
    std::vector<engine::MeshRenderer*> renderers;
    product->object().GetComponentsInChildren(renderers);
    std::vector<glm::vec3> corners;
    float top = 0.f;
    for (const engine::MeshRenderer* r : renderers) {
        // Inactive objects and the one named Hint are left out, so they cannot raise the height
        // used for the upper corners.
        if (!r->mesh || !r->object().activeInHierarchy() || r->object().name() == "Hint") continue;
        // As drawn: a bent mesh by its bend's bounds.
        const glm::vec3 lo = r->bend.table ? r->bend.boundsMin : r->mesh->bounds.min();
        const glm::vec3 hi = r->bend.table ? r->bend.boundsMax : r->mesh->bounds.max();
        const glm::mat4 m = r->transform().localToWorldMatrix();
        // The bits of i pick the corner: 5 is binary 101, giving hi.x, lo.y, hi.z. All eight are
        // transformed because a rotated object may have any of them highest.
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 c((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
            top = std::max(top, glm::vec3(m * glm::vec4(c, 1.f)).y);
        }
    }
    // Used as half extents around the world origin, with the second component running along z.
    const glm::vec2 b = target->visibleSymmetricalBounds();
    // Four corners on the table, then four at the top height: i = 6 gives (-b.x, top, +b.y).
    for (int i = 0; i < 8; ++i)
        corners.push_back({(i & 1) ? b.x : -b.x, (i & 4) ? top : 0.f, (i & 2) ? b.y : -b.y});
    const float w = static_cast<float>(camera.pixelWidth()), h = static_cast<float>(camera.pixelHeight());
    // A larger start than any corner can give: even a point in the centre of the view has a gap of
    // only 0.5.
    float margin = 1.f;
    for (const glm::vec3& corner : corners) {
        const glm::vec3 s = camera.WorldToScreenPoint(corner);
        // A corner that is not in front of the camera has no usable screen position, so it counts
        // as outside.
        if (s.z <= 0.f) return -1.f;
        // In a view 1080 wide, s.x = 108 gives gaps of 0.1 and 0.9, and the smaller counts; s.x =
        // -54 gives -0.05, outside.
        margin = std::min({margin, s.x / w, 1.f - s.x / w, s.y / h, 1.f - s.y / h});
    }
    return margin;
}

TEST(PreviewScene, EveryProductsTapAreaFitsTheViewBeforeAndAfterDeals) {
    engine::LogCapture quiet;
    engine::Scene probe;
    const content::PreviewSceneParts probeParts = content::BuildPreviewScene(probe, {});
    for (const char* type : content::kProductTypes) {
        const std::string config = content::TestRigConfigurationFor(*probeParts.coordinator, "", type);
        // No configuration means this build cannot show the type, so it is passed over without
        // failing.
        if (config.empty()) continue;
        for (const glm::ivec2 size : {glm::ivec2(1080, 1920), glm::ivec2(1920, 1080), glm::ivec2(1536, 2048)}) {
            SCOPED_TRACE(std::string(type) + " at " + std::to_string(size.x) + "x" + std::to_string(size.y));
            preview::PreviewOptions o;
            o.width = size.x;
            o.height = size.y;
            o.testRig = true;  // its answers fade the scene in, which starts the box's first animation
            o.assetFolder = "/nonexistent";
            o.testRigConfiguration = config;
            preview::Preview preview(o, std::make_unique<render::NullBackend>());
            // Long enough for the camera to settle and the box's first animation to end.
            for (int i = 0; i < 60 * 9; ++i) preview.RunFrame(1.f / 60.f);
            // 0.05 is a twentieth of the view on either axis: at 1080 pixels wide, more than 54
            // pixels must stay free on each side.
            EXPECT_GT(ProductMargin(preview), 0.05f) << "before a deal";
            for (int deal = 0; deal < 3; ++deal) {
                // The tap point is projected again for each deal, so it stays on the same spot of
                // the table if the camera has moved.
                const glm::vec3 tap = preview.parts().camera->WorldToScreenPoint({0.04f, 0.f, 0.f});
                preview.Touch(1, engine::TouchPhase::Began, tap.x, tap.y);
                // A frame runs between press and release so the two phases arrive in separate
                // frames; the unchanged position makes it a tap and not a drag.
                preview.RunFrame(1.f / 60.f);
                preview.Touch(1, engine::TouchPhase::Ended, tap.x, tap.y);
                for (int i = 0; i < 60 * 2; ++i) preview.RunFrame(1.f / 60.f);
            }
            // Measured afresh, since dealing can change both the tap area and the height of the
            // drawn parts.
            EXPECT_GT(ProductMargin(preview), 0.05f) << "after three deals";
        }
    }
}

}  // namespace
