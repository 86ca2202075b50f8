// The loose prints as a person sees them, on the software renderer: after
// the first deal, the dealt print's image lies on the left pile and the next
// print's image is on top of the right one; the sides of a tall pile read as
// a ream of paper edges that stays still while the camera orbits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ImagePatch.h"
#include "api/Preview.h"
#include "api/RendererFactory.h"
#include "camera/CameraController.h"
#include "content/PreviewScene.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/RenderBackend.h"
#include "paging/PagedAnimationController.h"
#include "products/PrintsController.h"
#include "render/Screenshot.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

using testsupport::MeanAround;
using testsupport::Rgb;

// The test rig on the headless GL backend, showing loose prints of the given
// finish and count on a light backdrop, in a portrait view.
struct RigOfPrints {
    engine::LogCapture quiet;
    preview::RecordingHostBridge bridge;
    std::unique_ptr<preview::Preview> preview;

    RigOfPrints(const char* finish, int prints, int width, int height) {
        auto backend = preview::CreateRenderer(preview::RendererKind::GlesHeadless);
        if (!backend) return;
        preview::PreviewOptions o;
        o.hostBridge = &bridge;
        o.testRig = true;
        o.testRigConfiguration = std::string(R"({"productType":"loosePrints","finishType":")") + finish +
                                 R"(","productWidth":0.2,"productHeight":0.15,"numberOfElements":)" +
                                 std::to_string(prints) + R"(,"backdropColor":{"r":0.86,"g":0.84,"b":0.8}})";
        o.assetFolder = PREVIEW_SAMPLE_ASSETS_DIR;
        o.width = width;
        o.height = height;
        preview = std::make_unique<preview::Preview>(o, std::move(backend));
    }
};

TEST(LoosePrintsImage, DealtPrintShowsItsImageOnTheLeftPile) {
    // Portrait like a phone, small so the software renderer stays quick.
    RigOfPrints rig("gloss", 20, 240, 360);
    ASSERT_TRUE(rig.preview) << "no headless GL context; the log says why";
    preview::Preview& preview = *rig.preview;
    auto& textures = *preview.parts().textureManager;
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) preview.RunFrame(1.f / 30.f);
    };
    // The rig loads its configuration, answers the requests and the images load.
    for (int i = 0; i < 600 && !(textures.GetElementTexture(0) && textures.GetElementTexture(1)); ++i) run(1);
    ASSERT_TRUE(textures.GetElementTexture(0) && textures.GetElementTexture(1));
    run(45);  // the curtain has faded and the camera settled

    engine::Camera& camera = *preview.scene().mainCamera();
    const glm::vec3 centre = camera.WorldToScreenPoint({0, 0, 0});
    preview.Touch(7, engine::TouchPhase::Began, centre.x, centre.y);
    run(1);
    preview.Touch(7, engine::TouchPhase::Ended, centre.x, centre.y);
    run(90);  // the deal takes 0.9 s

    auto* prints = dynamic_cast<preview::PrintsController*>(preview.coordinator().productController);
    ASSERT_TRUE(prints);
    ASSERT_EQ(prints->pagedAnimationController()->currentState.leadingStepIndex, 0) << "print 0 was dealt";
    run(30);  // let the camera finish re-framing the wider tap area
    preview.RunFrame(1.f / 30.f);
    engine::Image image;
    ASSERT_TRUE(preview.backend().ReadPixels(image));

    const float a = prints->pileOffset();
    const glm::vec3 left = camera.WorldToScreenPoint({-a, 0, 0});
    const glm::vec3 right = camera.WorldToScreenPoint({a, 0, 0});
    // Sample a little towards the viewer of each centre, off the page number.
    const glm::vec3 leftPatch = camera.WorldToScreenPoint({-a - 0.05f, 0, -0.04f});
    const glm::vec3 rightPatch = camera.WorldToScreenPoint({a - 0.05f, 0, -0.04f});
    ASSERT_LT(left.x, right.x) << "the dealt pile is drawn left of the first one";
    const Rgb dealt = MeanAround(image, {leftPatch.x, leftPatch.y}, 2);
    const Rgb next = MeanAround(image, {rightPatch.x, rightPatch.y}, 2);
    // Page 0's background is a light red (hue 0), page 1's a light green
    // (hue 137.5). Lighting and tone mapping change brightness, not which
    // channel leads, so a margin of 0.05 separates them with room to spare.
    EXPECT_GT(dealt.r - dealt.g, 0.05f) << "dealt " << dealt.r << " " << dealt.g << " " << dealt.b;
    EXPECT_GT(next.g - next.r, 0.05f) << "next " << next.r << " " << next.g << " " << next.b;
}

TEST(LoosePrintsImage, APilesSidesStayStillWhileTheCameraOrbits) {
    // 200 prints of 0.1 mm with 0.05 mm between them: a 3 cm pile whose
    // layers are far thinner than a pixel at the starting framing.
    RigOfPrints rig("matte", 200, 360, 640);
    ASSERT_TRUE(rig.preview) << "no headless GL context; the log says why";
    preview::Preview& preview = *rig.preview;
    for (int i = 0; i < 150; ++i) preview.RunFrame(1.f / 30.f);  // images in, curtain up, camera settled
    auto* prints = dynamic_cast<preview::PrintsController*>(preview.coordinator().productController);
    ASSERT_TRUE(prints);
    const float top = 200 * 0.00015f;
    // Points on the two sides the camera sees at its starting azimuth (the
    // -x and -z faces), 1 mm inside the outermost edges, away from the top
    // and the table.
    std::vector<glm::vec3> side;
    for (int i = 0; i < 24; ++i)
        for (int j = 0; j < 5; ++j) {
            const float u = -0.8f + 1.6f * static_cast<float>(i) / 23.f, y = top * (0.25f + 0.125f * j);
            side.push_back({u * 0.1f, y, -0.075f - 0.0005f});
            side.push_back({-0.1f - 0.0005f, y, u * 0.075f});
        }
    preview::CameraController& camera = *preview.parts().cameraController;
    const engine::Camera& view = *preview.scene().mainCamera();
    auto luma = [](const testsupport::Rgb& c) { return (0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b) * 255.f; };
    std::vector<float> last;
    float sum = 0.f, worst = 0.f;
    int pairs = 0;
    const char* out = std::getenv("RENDER_TEST_OUT");
    for (int step = 0; step < 40; ++step) {
        camera.pivot.y += 0.003f;  // a sixth of a degree a frame
        preview.RunFrame(1.f / 30.f);
        engine::Image image;
        ASSERT_TRUE(preview.backend().ReadPixels(image));
        if (out && *out && step % 10 == 0)
            render::WritePng(image, std::string(out) + "/pile-orbit-" + std::to_string(step) + ".png");
        std::vector<float> now;
        for (const glm::vec3& p : side) {
            const glm::vec3 s = view.WorldToScreenPoint(p);
            now.push_back(luma(testsupport::MeanAround(image, {s.x, s.y}, 0)));
        }
        if (!last.empty()) {
            float frame = 0.f;
            for (size_t k = 0; k < now.size(); ++k) frame += std::fabs(now[k] - last[k]);
            frame /= static_cast<float>(now.size());
            sum += frame;
            worst = std::max(worst, frame);
            ++pairs;
        }
        last = std::move(now);
    }
    // Mean luma change per sample point between neighbouring frames, in
    // levels. Aliased layers change from pixel to pixel at random as the view
    // turns (8 to 10 levels a frame); a surface whose shading varies smoothly
    // changes by a fraction of a level for these steps. 3 lies well between.
    EXPECT_LT(worst, 3.f) << "mean " << sum / static_cast<float>(pairs);
}

}  // namespace
