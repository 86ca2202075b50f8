// The box of prints as a person sees it, on the software renderer: after
// the first animation the box stands closed behind the prints, which lie on
// the table with print 0's image upright; a tap on the box opens it and the
// inner box shows above the sleeve.
#include <gtest/gtest.h>

#include <string>

#include "ImagePatch.h"
#include "TestImages.h"
#include "api/Preview.h"
#include "api/RendererFactory.h"
#include "content/PreviewScene.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/RenderBackend.h"
#include "products/BoxedPrintsController.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

using BoxState = preview::BoxedPrintsController::BoxState;

using testsupport::Rgb;

// A 3 x 3 patch around the pixel where a world point is drawn.
Rgb MeanAround(const engine::Image& image, glm::vec3 screenPoint) {
    return testsupport::MeanAround(image, glm::vec2(screenPoint), 1);
}

std::string Text(Rgb c) { return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b); }

TEST(BoxedPrintsImage, ClosedBoxPrintsUprightOnTheTableThenTheOpenBox) {
    engine::LogCapture quiet;
    auto backend = preview::CreateRenderer(preview::RendererKind::GlesHeadless);
    ASSERT_TRUE(backend) << "no headless GL context; the log says why";
    // Print 0: a blue upper half over a yellow lower half, so its orientation shows.
    testimages::TempFolder folder;
    const std::string upright = (folder.path() / "print0.png").string();
    const std::string plain = (folder.path() / "print1.png").string();
    testimages::WriteFile(upright, testimages::EncodePng(64, 64, [](int, int y) {
                              return y < 32 ? testimages::Rgba{40, 70, 210, 255} : testimages::Rgba{235, 200, 40, 255};
                          }));
    testimages::WriteFile(plain, testimages::EncodePng(8, 8, [](int, int) { return testimages::Rgba{128, 128, 128, 255}; }));

    preview::RecordingHostBridge bridge;
    preview::PreviewOptions o;
    o.hostBridge = &bridge;
    o.width = 240;  // portrait like a phone, small so the software renderer stays quick
    o.height = 360;
    preview::Preview preview(o, std::move(backend));
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) preview.RunFrame(1.f / 30.f);
    };
    // A blue backdrop, so the warm white inner box cannot pass for it.
    preview.Post(preview::InboundOperation::LoadConfig,
                 R"({"productType":"boxedPrints","finishType":"matte","productWidth":0.09,"productHeight":0.105,)"
                 R"("numberOfElements":3,"backdropColor":{"r":0.25,"g":0.35,"b":0.6}})");
    run(2);
    for (int i = 0; i < 3; ++i)
        preview.Post(preview::InboundOperation::NotifyTextureForPage,
                     R"({"index":)" + std::to_string(i) + R"(,"imagePath":")" + (i == 0 ? upright : plain) + R"("})");
    auto& box = *dynamic_cast<preview::BoxedPrintsController*>(preview.coordinator().productController);
    auto& textures = *preview.parts().textureManager;
    for (int i = 0; i < 600 && !(textures.GetElementTexture(0) && box.boxState() == BoxState::Closed); ++i) run(1);
    ASSERT_EQ(box.boxState(), BoxState::Closed);
    run(30);  // the hint has faded in and the camera settled

    engine::Camera& camera = *preview.scene().mainCamera();
    // World points: the box stands 0.076 behind the origin, its front 0.016
    // before its centre; the sleeve is 0.118 tall, the prints lie at the origin.
    const glm::vec3 sleeveFront = camera.WorldToScreenPoint({0.035f, 0.05f, 0.0595f});
    const glm::vec3 label = camera.WorldToScreenPoint({0.f, 0.0865f, 0.0595f});
    const glm::vec3 aboveSleeve = camera.WorldToScreenPoint({0.f, 0.14f, 0.076f});
    const glm::vec3 printTop = camera.WorldToScreenPoint({0.f, 0.0003f, 0.03f});
    const glm::vec3 printBottom = camera.WorldToScreenPoint({0.f, 0.0003f, -0.03f});
    preview.RunFrame(1.f / 30.f);
    engine::Image closed;
    ASSERT_TRUE(preview.backend().ReadPixels(closed));

    // Lighting and tone mapping move brightness, not which channel leads or
    // dark against light, so these margins hold with room to spare.
    const Rgb sleeve = MeanAround(closed, sleeveFront), labelColour = MeanAround(closed, label);
    EXPECT_LT(sleeve.r + sleeve.g + sleeve.b, 1.f) << "the dark sleeve: " << Text(sleeve);
    EXPECT_GT(labelColour.r + labelColour.g + labelColour.b, 1.8f) << "the light label: " << Text(labelColour);
    const Rgb aboveClosed = MeanAround(closed, aboveSleeve);
    EXPECT_GT(aboveClosed.b - aboveClosed.r, 0.1f) << "closed: backdrop above the sleeve: " << Text(aboveClosed);
    const Rgb top = MeanAround(closed, printTop), bottom = MeanAround(closed, printBottom);
    EXPECT_GT(top.b - top.r, 0.1f) << "the image's upper half lies away from the viewer: " << Text(top);
    EXPECT_GT(bottom.r - bottom.b, 0.1f) << "and its lower half towards the viewer: " << Text(bottom);

    const glm::vec3 tap = camera.WorldToScreenPoint({0.f, 0.06f, 0.06f});
    preview.Touch(3, engine::TouchPhase::Began, tap.x, tap.y);
    run(1);
    preview.Touch(3, engine::TouchPhase::Ended, tap.x, tap.y);
    for (int i = 0; i < 120 && box.boxState() != BoxState::Open; ++i) run(1);
    ASSERT_EQ(box.boxState(), BoxState::Open);
    preview.RunFrame(1.f / 30.f);
    engine::Image open;
    ASSERT_TRUE(preview.backend().ReadPixels(open));
    const Rgb aboveOpen = MeanAround(open, aboveSleeve);
    EXPECT_GT(aboveOpen.r - aboveOpen.b, 0.02f) << "open: the inner box above the sleeve: " << Text(aboveOpen);
    EXPECT_GT(aboveOpen.r + aboveOpen.g + aboveOpen.b, 1.8f) << Text(aboveOpen);
    const Rgb topAfter = MeanAround(open, printTop);
    EXPECT_GT(topAfter.b - topAfter.r, 0.1f) << "the prints stay where they lay: " << Text(topAfter);
}

}  // namespace
