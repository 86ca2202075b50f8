// The booklet as a reader sees it, at a phone's 1080 x 1920 on the software
// renderer, with the test rig's sample pages and covers: closed, it shows the
// front cover; open, both pages read upright and unmirrored, and the page on
// top covers the one beneath right up to the fore edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ImagePatch.h"
#include "api/Preview.h"
#include "api/RendererFactory.h"
#include "content/PreviewScene.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/RenderBackend.h"
#include "paging/PagedAnimationController.h"
#include "geometry/SpreadSim.h"
#include "products/BookletController.h"
#include "render/Screenshot.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

using testsupport::Rgb;

float Luma(const Rgb& c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }
// Sum of the channels' differences, 0 to 3.
float Distance(const Rgb& a, const Rgb& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

class BookletImage : public ::testing::Test {
protected:
    static constexpr float kW = 0.15f, kH = 0.2f;

    void SetUp() override {
        auto backend = preview::CreateRenderer(preview::RendererKind::GlesHeadless);
        ASSERT_TRUE(backend) << "no headless GL context; the log says why";
        preview::PreviewOptions o;
        o.hostBridge = &bridge;
        o.testRig = true;
        o.assetFolder = PREVIEW_SAMPLE_ASSETS_DIR;
        o.testRigConfiguration =
            R"({"productType":"booklet","finishType":"matte","productWidth":0.15,"productHeight":0.2,)"
            R"("numberOfElements":8,"baseColor":{"r":1,"g":1,"b":1},"backdropColor":{"r":0.86,"g":0.84,"b":0.8}})";
        // Small while waiting for the images; the pictures are taken at full size.
        o.width = 108;
        o.height = 192;
        preview = std::make_unique<preview::Preview>(o, std::move(backend));
    }

    void Run(int frames) {
        for (int i = 0; i < frames; ++i) preview->RunFrame(1.f / 30.f);
    }
    preview::BookletController& booklet() {
        return *dynamic_cast<preview::BookletController*>(preview->coordinator().productController);
    }
    // Waits (in frames) until `ready` holds, then for the camera and curtain.
    template <class Ready>
    void RunUntil(Ready ready) {
        for (int i = 0; i < 900 && !ready(); ++i) Run(1);
        ASSERT_TRUE(ready());
        Run(60);
    }
    const engine::Image& Picture() {
        preview->Resize(1080, 1920);
        Run(2);
        EXPECT_TRUE(preview->backend().ReadPixels(image));
        if (const char* dir = std::getenv("RENDER_TEST_OUT"); dir && *dir)
            render::WritePng(image, std::string(dir) + "/" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        preview->Resize(108, 192);
        return image;
    }
    // Mean colour round the pixel where a point of a page face is drawn: (u, v)
    // across the page from its left edge and up from its foot, on a page
    // lying on its side with its left edge at world x = left (-w or 0 when
    // open, -w/2 when closed on the front), raised by the spread's bow.
    Rgb Seen(float left, float u, float v, int radius = 2) {
        const engine::Camera& camera = *preview->scene().mainCamera();
        const preview::BookletController& b = booklet();
        const float across = left < -kW * 0.75f ? -(1.f - u) : u;  // across the spread, -1 to 1
        const float bend = std::abs(across) * 2.5f - 0.85f;
        const float bow = b.spreads.back()->bowFactor * ((0.927f - bend * bend + bend * bend * bend * 0.4f) * 1.07f);
        const float y = b.spreadsContainer->localPosition.y + bow * 2.f * kW;
        const glm::vec3 s = camera.WorldToScreenPoint({left + u * kW, y, (v - 0.5f) * kH});
        return testsupport::MeanAround(image, {s.x, s.y}, radius);
    }

    // A sample page reads the right way round: its heading band (dark) at
    // the top, its margin (light) at the foot, its picture on the right and
    // plain page to the left of the page number.
    void ExpectUpright(float left, const char* which) {
        SCOPED_TRACE(which);
        const Rgb band = Seen(left, 0.5f, 0.93f), foot = Seen(left, 0.5f, 0.015f);
        const Rgb picture = Seen(left, 0.75f, 0.65f), plain = Seen(left, 0.1f, 0.65f);
        EXPECT_LT(Luma(band) + 0.15f, Luma(foot)) << "the heading band is not at the top";
        // Lighting shades the page a little from foot to top; the picture is
        // in the complementary hue, far from both.
        EXPECT_LT(Distance(plain, foot), 0.2f) << "left of the number is not plain page";
        EXPECT_GT(Distance(picture, plain), 0.3f) << "the picture is not on the right";
    }

    preview::RecordingHostBridge bridge;
    engine::LogCapture quiet;
    std::unique_ptr<preview::Preview> preview;
    engine::Image image;
};

TEST_F(BookletImage, ClosedShowsTheFrontCover) {
    auto& textures = *preview->parts().textureManager;
    RunUntil([&] { return textures.frontTex && textures.backTex && preview->coordinator().productController; });
    Picture();
    // Closed on the front, the cover lies centred: x -w/2 to +w/2. The sample
    // cover is a deep blue with light frames and a light disc at its centre.
    const Rgb margin = Seen(-kW * 0.5f, 0.03f, 0.5f), disc = Seen(-kW * 0.5f, 0.5f, 0.5f, 3);
    EXPECT_GT(margin.b - margin.r, 0.15f) << "margin " << margin.r << " " << margin.g << " " << margin.b;
    EXPECT_GT(Luma(disc), Luma(margin) + 0.3f) << "the disc at the cover's centre";
}

TEST_F(BookletImage, OpenShowsBothPagesUprightAndTheTopPageCoversTheForeEdge) {
    auto& textures = *preview->parts().textureManager;
    RunUntil([&] { return preview->coordinator().productController && textures.frontTex; });
    // Three leaves turned: pages 3 (left) and 4 (right) lie open on the
    // centre spread.
    auto& paging = *booklet().pagedAnimationController();
    paging.targetTrailingStepIndex = 3;
    RunUntil([&] {
        return paging.currentState.trailingStepIndex == 3 && paging.currentState.animProgressForInflightSheets->empty() &&
               textures.GetElementTexture(3) && textures.GetElementTexture(4);
    });
    Picture();
    ExpectUpright(-kW, "left page (3)");
    ExpectUpright(0.f, "right page (4)");
    // The fore edge: page 4 lies over page 6 (another hue) 0.03 mm apart;
    // a strip just inside the edge shows page 4's margin alone, no speckle of
    // the page beneath.
    const Rgb margin = Seen(0.f, 0.985f, 0.3f, 0);
    for (float v = 0.1f; v <= 0.9f; v += 0.02f) {
        const Rgb edge = Seen(0.f, 0.985f, v, 0);
        EXPECT_LT(Distance(edge, margin), 0.12f) << "at v = " << v;
    }
}

}  // namespace
