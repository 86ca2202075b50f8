// The bound book as a person sees it, on the software renderer: the closed
// hardback's front cover upright on its board, the open book's left and
// right pages the right way round, and a leaf in mid-turn standing between
// the blocks with its page on it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ImagePatch.h"
#include "api/Preview.h"
#include "api/RendererFactory.h"
#include "content/PaperMeshes.h"
#include "content/PreviewScene.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/MeshRenderer.h"
#include "engine/RenderBackend.h"
#include "geometry/CubicBezierLookup.h"
#include "geometry/PageMassController.h"
#include "geometry/PageSheetController.h"
#include "paging/PagedAnimationController.h"
#include "products/BookController.h"
#include "products/BookCoverController.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

using testsupport::MeanAround;
using testsupport::Rgb;

// Four coloured quarters, bottom row first: top left red, top right green,
// bottom left blue, bottom right yellow. Seen upright and unmirrored only
// when each quarter is where it belongs.
std::shared_ptr<engine::Texture> Quarters() {
    constexpr int n = 64;
    std::vector<uint8_t> px(n * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const bool top = y >= n / 2, left = x < n / 2;
            const uint8_t c[3][3] = {{230, 40, 40}, {40, 200, 40}, {40, 40, 230}};
            const uint8_t yellow[3] = {230, 220, 40};
            const uint8_t* rgb = top ? (left ? c[0] : c[1]) : (left ? c[2] : yellow);
            uint8_t* p = &px[(y * n + x) * 4];
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
        }
    return engine::Texture::Create(n, n, std::move(px), true);
}

std::shared_ptr<engine::Texture> Solid(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(16 * 16 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return engine::Texture::Create(16, 16, std::move(px), true);
}

// Which quarter colour a patch shows. Lighting and tone mapping change the
// brightness, not which channels lead, so a lead of 0.08 tells them apart
// with room to spare (the quarters differ by 0.7 in their leading channels).
char Quarter(Rgb c) {
    const float lead = 0.08f;
    if (c.r > c.b + lead && c.g > c.b + lead && std::fabs(c.r - c.g) < 0.25f) return 'Y';
    if (c.r > c.g + lead && c.r > c.b + lead) return 'R';
    if (c.g > c.r + lead && c.g > c.b + lead) return 'G';
    if (c.b > c.r + lead && c.b > c.g + lead) return 'B';
    return '?';
}

struct BookView {
    engine::LogCapture quiet;
    preview::RecordingHostBridge bridge;
    std::unique_ptr<preview::Preview> preview;
    std::shared_ptr<engine::Texture> quarters = Quarters();
    engine::Image image;

    bool Start() {
        auto backend = preview::CreateRenderer(preview::RendererKind::GlesHeadless);
        if (!backend) return false;
        preview::PreviewOptions o;
        o.hostBridge = &bridge;
        // Portrait like a phone, small so the software renderer stays quick.
        o.width = 360;
        o.height = 640;
        preview = std::make_unique<preview::Preview>(o, std::move(backend));
        preview::ProductConfig c;
        c.productType = "hardbackBook";
        // Matte: a gloss page mirrors the softbox, which washes out the
        // quarter under it, as it should.
        c.finishType = "matte";
        c.productWidth = 0.28f;
        c.productHeight = 0.21f;
        c.numberOfElements = 20;
        c.backdropColor = {0.86f, 0.84f, 0.8f};
        preview->Post(preview::InboundOperation::LoadConfig, preview::ToJson(c));
        Run(1);
        preview::TextureManager& t = textures();
        t.frontTex = quarters;
        t.spineTex = Solid(40, 40, 120);
        t.backTex = Solid(120, 120, 120);
        book().ReceiveCoverTextures(t.frontTex, t.spineTex, t.backTex);
        preview->coordinator().FadeInScene();
        Run(90);  // the curtain has lifted, the camera settled
        return true;
    }
    void Run(int frames, float dt = 1.f / 60.f) {
        for (int i = 0; i < frames; ++i) preview->RunFrame(dt);
    }
    preview::BookController& book() {
        return *dynamic_cast<preview::BookController*>(preview->coordinator().productController);
    }
    preview::TextureManager& textures() { return *preview->parts().textureManager; }
    preview::PagedAnimationController& paging() { return *book().pagedAnimationController(); }
    // The paging held at a state: frames of no time move nothing.
    void At(int leading, int trailing, std::vector<float> inFlight = {}) {
        auto& s = paging().currentState;
        s.leadingStepIndex = leading;
        s.trailingStepIndex = trailing;
        *s.animProgressForInflightSheets = std::move(inFlight);
        paging().targetTrailingStepIndex = trailing;
        Run(1, 0.f);
    }
    void Read() { ASSERT_TRUE(preview->backend().ReadPixels(image)); }
    glm::vec2 Pixel(glm::vec3 world) {
        const glm::vec3 s = preview->scene().mainCamera()->WorldToScreenPoint(world);
        return {s.x, s.y};
    }
    char QuarterAt(glm::vec3 world) { return Quarter(MeanAround(image, Pixel(world), 2)); }
    // The upper surface of a block at image position (u, v) of the page it shows.
    glm::vec3 OnBlock(const preview::PageMassController& block, float u, float v) {
        const float d = block.isLeftSide ? 1.f - u : u;  // the left block shows its mesh's bottom face
        const glm::vec2 p = block.bezierLookup()->InterpolatedOffsetPointByD(d).position;
        return book().transform().TransformPoint({p.x, p.y, (v - 0.5f) * (book().currentHeight() - 0.01f)});
    }
};

TEST(BookImage, ClosedHardbackShowsItsFrontCoverUpright) {
    BookView view;
    ASSERT_TRUE(view.Start()) << "no headless GL context; the log says why";
    view.Read();
    const preview::BookCoverController& cover = *view.book().bookCoverController;
    // The front board's outer face: its inner face at the spine's upper edge, a board's thickness above.
    const float top = cover.spineEdgeL->position().y + 0.0025f;
    const float w = view.book().currentWidth(), h = view.book().currentHeight();
    EXPECT_EQ(view.QuarterAt({-w / 4, top, h / 4}), 'R') << "top left: at the spine, towards the head";
    EXPECT_EQ(view.QuarterAt({w / 4, top, h / 4}), 'G');
    EXPECT_EQ(view.QuarterAt({-w / 4, top, -h / 4}), 'B');
    EXPECT_EQ(view.QuarterAt({w / 4, top, -h / 4}), 'Y');
}

TEST(BookImage, OpenBookShowsBothPagesTheRightWayRound) {
    BookView view;
    ASSERT_TRUE(view.Start()) << "no headless GL context; the log says why";
    view.At(2, 3);  // pages 3 (left) and 4 (right)
    view.textures().EditElement(3).texture = view.quarters;
    view.textures().EditElement(4).texture = view.quarters;
    view.Run(30, 0.f);  // the camera takes in the wider book
    view.Read();
    for (const preview::PageMassController* block :
         {view.book().leftPageMassController, view.book().rightPageMassController}) {
        SCOPED_TRACE(block->isLeftSide ? "left page" : "right page");
        EXPECT_EQ(view.QuarterAt(view.OnBlock(*block, 0.25f, 0.75f)), 'R');
        EXPECT_EQ(view.QuarterAt(view.OnBlock(*block, 0.75f, 0.75f)), 'G');
        EXPECT_EQ(view.QuarterAt(view.OnBlock(*block, 0.25f, 0.25f)), 'B');
        EXPECT_EQ(view.QuarterAt(view.OnBlock(*block, 0.75f, 0.25f)), 'Y');
    }
}

TEST(BookImage, LeafInMidTurnStandsBetweenTheBlocksWithItsPage) {
    BookView view;
    ASSERT_TRUE(view.Start()) << "no headless GL context; the log says why";
    auto magenta = Solid(220, 40, 220);
    view.At(1, 2);  // page 2 on the right
    view.textures().EditElement(2).texture = magenta;
    view.Run(30, 0.f);
    view.Read();
    const engine::Image before = view.image;

    view.At(1, 3, {0.5f});  // leaf 1 (pages 2 and 3) half way over
    view.Run(2, 0.f);
    preview::PageSheetController* sheet = view.book().sheets()[1];
    ASSERT_TRUE(sheet);
    // A point of the leaf's top face near its free edge, half way between
    // head and tail: where the bent mesh has put the rest mesh's top
    // vertices nearest x = 0.3 at the head and at the tail.
    auto rest = content::MakePageSheetMesh();
    const engine::Mesh& bent = *sheet->object().GetComponent<engine::MeshRenderer>()->meshInstance();
    glm::vec3 sum(0.f);
    float bestX = 1e9f;
    for (size_t i = 0; i < rest->vertices.size(); ++i)
        if (rest->normals[i] == glm::vec3(0.f, 1.f, 0.f)) bestX = std::min(bestX, std::fabs(rest->vertices[i].x - 0.3f));
    int count = 0;
    for (size_t i = 0; i < rest->vertices.size(); ++i)
        if (rest->normals[i] == glm::vec3(0.f, 1.f, 0.f) && std::fabs(rest->vertices[i].x - 0.3f) == bestX)
            sum += bent.vertices[i], ++count;
    ASSERT_GE(count, 2);
    const glm::vec3 world = sheet->transform().TransformPoint(sum / static_cast<float>(count));
    EXPECT_GT(world.y, view.book().transform().position().y + 0.05f) << "the leaf stands up";
    view.Read();
    const Rgb now = MeanAround(view.image, view.Pixel(world), 2);
    const Rgb then = MeanAround(before, view.Pixel(world), 2);
    auto isMagenta = [](Rgb c) { return c.r > c.g + 0.2f && c.b > c.g + 0.2f; };
    EXPECT_TRUE(isMagenta(now)) << now.r << " " << now.g << " " << now.b;
    EXPECT_FALSE(isMagenta(then)) << "before the turn that pixel showed something else";
}

}  // namespace
