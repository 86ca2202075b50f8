// Image tests of the paper rest meshes bent by their deformers, on the
// software renderer: every page image reads the right way round on the face
// a reader sees, a landed sheet covers its block, and a sheet half way
// through its turn bends smoothly.
//
// Readers sit on the -z side of the book, so a page's head is at +z; the
// cameras here look straight down with +z up the screen and +x to the
// right, or along +z at the cross-section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/Texture.h"
#include "GlTestSupport.h"
#include "PaperRig.h"

namespace {

using engine::Color;
using rendertest::At;
using rendertest::GlTest;

const Color kPaper{0.95f, 0.95f, 0.95f, 1.f};
const Color kTopMark{0.9f, 0.1f, 0.1f, 1.f};     // the image on a sheet's top / block's mesh top face
const Color kBottomMark{0.1f, 0.1f, 0.9f, 1.f};  // the image on the mesh's bottom face

// A page image that shows which way round it is: white, with a solid mark
// in its top-left corner (the image's head and its left side).
std::shared_ptr<engine::Texture> MarkedPage(Color mark) {
    const int w = 64, h = 64;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {  // bottom row first
        for (int x = 0; x < w; ++x) {
            const bool inMark = x >= 4 && x < 24 && y >= h - 24 && y < h - 4;
            const Color c = inMark ? mark : kPaper;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(rendertest::ToByte(c.r));
            p[1] = static_cast<uint8_t>(rendertest::ToByte(c.g));
            p[2] = static_cast<uint8_t>(rendertest::ToByte(c.b));
            p[3] = 255;
        }
    }
    return engine::Texture::Create(w, h, std::move(px), false);
}

std::shared_ptr<engine::Material> Flat(Color c, std::shared_ptr<engine::Texture> texture = nullptr) {
    auto m = std::make_shared<engine::Material>(engine::ShaderKind::Unlit);
    m->SetColor(Color{1.f, 1.f, 1.f, 1.f});
    if (texture) {
        m->SetMainTexture(std::move(texture));
    } else {
        m->SetColor(c);
    }
    return m;
}

// Slots as the rest meshes have them: 0 spine side, 1 edges, 2 bottom face, 3 top face.
void UseMarkedPages(engine::Object& o) {
    auto& r = *o.GetComponent<engine::MeshRenderer>();
    const Color edge{0.5f, 0.5f, 0.5f, 1.f};
    r.sharedMaterials = {Flat(edge), Flat(edge), Flat(kBottomMark, MarkedPage(kBottomMark)),
                         Flat(kTopMark, MarkedPage(kTopMark))};
}

bool Is(rendertest::Rgba p, Color c) { return rendertest::Near(p, c, 40); }

struct Region {
    int count = 0;
    double x = 0, y = 0;  // centroid, pixels from the top-left
    int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
    void Add(int px, int py) {
        ++count;
        x += px;
        y += py;
        minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    void Finish() {
        if (count) x /= count, y /= count;
    }
};

class PaperFacesGLTest : public GlTest {
protected:
    static constexpr int kView = 160;
    void SetUp() override {
        CreateBackend(kView, kView, render::RendererOptions{});
        scene.renderSettings().backgroundColor = Color{0.f, 0.f, 0.f, 1.f};
    }

    // Looks straight down at `centre` and finds the page (paper-white or
    // either mark) and each mark in the picture.
    void Look(glm::vec3 centre) {
        AddCamera(centre + glm::vec3(0.f, 0.55f, 0.f), centre, 40.f);
        const engine::Image img = Frame();
        page = top = bottom = Region{};
        for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x) {
                const rendertest::Rgba p = At(img, x, y);
                const bool isTop = Is(p, kTopMark), isBottom = Is(p, kBottomMark);
                if (isTop) top.Add(x, y);
                if (isBottom) bottom.Add(x, y);
                if (isTop || isBottom || Is(p, kPaper)) page.Add(x, y);
            }
        }
        page.Finish(), top.Finish(), bottom.Finish();
    }

    // The mark sits in the page's top-left quarter, as in the image.
    ::testing::AssertionResult ReadsRightWayRound(const Region& mark) const {
        if (page.count < 2000) return ::testing::AssertionFailure() << "page not seen (" << page.count << " px)";
        if (mark.count < 100) return ::testing::AssertionFailure() << "mark not seen (" << mark.count << " px)";
        const double midX = (page.minX + page.maxX) * 0.5, midY = (page.minY + page.maxY) * 0.5;
        const bool left = mark.x < midX, head = mark.y < midY;
        if (left && head) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "mark at (" << mark.x << ", " << mark.y << ") on a page spanning x "
                                             << page.minX << ".." << page.maxX << ", y " << page.minY << ".."
                                             << page.maxY << (left ? "" : ": mirrored") << (head ? "" : ": upside down");
    }

    Region page, top, bottom;
};

// A sheet lying unturned shows its top face (the page 2s image), and once
// turned its bottom face (page 2s + 1).
TEST_F(PaperFacesGLTest, EachSheetFaceReadsRightWayRoundWhereItLies) {
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned to the left" : "unturned on the right");
        papertest::SheetRig rig(scene, content::MakePageSheetMesh(), false);
        UseMarkedPages(rig.object);
        rig.object.transform().localScale = {1.f, 1.f, 0.2f};
        rig.controller->Prepare();
        rig.controller->sheetLength = 0.27f;
        rig.controller->pageTurnProgress = turned ? 1.f : 0.f;
        rig.controller->Tick();
        Look({turned ? -0.12f : 0.12f, 0.f, 0.f});
        EXPECT_TRUE(ReadsRightWayRound(turned ? bottom : top));
        EXPECT_EQ((turned ? top : bottom).count, 0) << "the other face is underneath";
        rig.object.Destroy();
        scene.EndFrame();
    }
}

// The right-hand block shows its mesh's top face; the left-hand block lies
// upside down and shows its mesh's bottom face.
TEST_F(PaperFacesGLTest, EachBlocksVisibleFaceReadsRightWayRound) {
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "left-hand block" : "right-hand block");
        engine::Object& o = scene.CreateObject(left ? "left" : "right");
        auto& renderer = o.AddComponent<engine::MeshRenderer>();
        renderer.mesh = content::MakePageBlockMesh();
        UseMarkedPages(o);
        auto& paper = o.AddComponent<preview::PaperStackSim>();
        auto& block = o.AddComponent<preview::PageMassController>();
        block.paperComponent = &paper;
        block.isLeftSide = left;
        const float side = left ? -1.f : 1.f;
        block.start = {side * 0.01f, 0.f};
        block.end = {side * 0.28f, 0.f};
        block.massThickness = 0.01f;
        block.Prepare();
        block.Tick();
        o.transform().localScale = {1.f, 1.f, 0.2f};
        Look({side * 0.13f, 0.f, 0.f});
        EXPECT_TRUE(ReadsRightWayRound(left ? bottom : top));
        EXPECT_EQ((left ? top : bottom).count, 0) << "the other face rests on the cover";
        o.Destroy();
        scene.EndFrame();
    }
}

// A sheet that has landed (docked all the way) lies on the block's upper
// surface, above the block's own image everywhere: seen from above only
// the sheet's page shows, on the right its top face, on the left its bottom.
TEST_F(PaperFacesGLTest, ALandedSheetCoversTheBlockItLiesOn) {
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "landed on the left" : "landed on the right");
        const float side = left ? -1.f : 1.f;
        engine::Object& b = scene.CreateObject("block");
        b.AddComponent<engine::MeshRenderer>().mesh = content::MakePageBlockMesh();
        const Color blockImage{0.1f, 0.8f, 0.1f, 1.f};
        // The block's image on its upper face (the mesh's top face on the
        // right, its bottom face on the left); its edges may show beside the sheet.
        const auto image = Flat(blockImage, MarkedPage(blockImage)), edge = Flat(Color{0.5f, 0.5f, 0.5f, 1.f});
        b.GetComponent<engine::MeshRenderer>()->sharedMaterials = {edge, edge, left ? image : edge,
                                                                   left ? edge : image};
        auto& blockPaper = b.AddComponent<preview::PaperStackSim>();
        auto& block = b.AddComponent<preview::PageMassController>();
        block.paperComponent = &blockPaper;
        block.isLeftSide = left;
        block.start = {side * 0.01f, 0.f};
        block.end = {side * 0.28f, 0.f};
        block.pageLength = 0.26f;
        block.massThickness = 0.008f;
        block.Prepare();
        block.Tick();
        b.transform().localScale = {1.f, 1.f, 0.2f};

        papertest::SheetRig rig(scene, content::MakePageSheetMesh(), false);
        UseMarkedPages(rig.object);
        rig.object.transform().localScale = {1.f, 1.f, 0.2f};
        rig.controller->Prepare();
        rig.paper->pageThicknessMM = 0.1f;
        rig.controller->sheetLength = 0.26f;
        rig.controller->startControlPoint = {side * 0.01f, 0.f};
        rig.controller->pageTurnProgress = left ? 1.f : 0.f;
        rig.controller->SetDockToMassFactor(side);
        (left ? rig.paper->leftMassBezierLookup : rig.paper->rightMassBezierLookup) = block.bezierLookup();
        rig.controller->Tick();

        Look({side * 0.135f, 0.f, 0.f});
        EXPECT_TRUE(ReadsRightWayRound(left ? bottom : top));
        int blockPixels = 0;
        const engine::Image img = Frame();
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) blockPixels += Is(At(img, x, y), blockImage) ? 1 : 0;
        EXPECT_EQ(blockPixels, 0) << "the block shows through the sheet";
        b.Destroy();
        rig.object.Destroy();
        scene.EndFrame();
    }
}

// Half way through its turn a sheet stands over the spine in one smooth
// arc: seen edge-on, its silhouette follows the true curve (evaluated here
// in double precision, independently of the lookup) within 1.5 pixels all
// along, and every part of the curve is covered. A mesh too coarse for the
// view, a vertex at the wrong fraction or a face on the wrong side of the
// curve shows as a silhouette off the curve.
class SheetBendGLTest : public GlTest {};

TEST_F(SheetBendGLTest, HalfWayThroughItsTurnFollowsItsCurveSmoothly) {
    const int w = 360, h = 640;  // a phone's portrait shape, the sheet filling it
    CreateBackend(w, h, render::RendererOptions{});
    scene.renderSettings().backgroundColor = Color{0.f, 0.f, 0.f, 1.f};
    papertest::SheetRig rig(scene, content::MakePageSheetMesh(), false);
    auto& renderer = *rig.object.GetComponent<engine::MeshRenderer>();
    const auto white = Flat(Color{1.f, 1.f, 1.f, 1.f});
    renderer.sharedMaterials = {white, white, white, white};
    // A sliver along the spine, so that perspective adds nothing and the
    // tail face is the cross-section itself.
    rig.object.transform().localScale = {1.f, 1.f, 0.002f};
    rig.controller->Prepare();
    rig.controller->sheetLength = 0.27f;
    rig.controller->pageTurnProgress = 0.5f;
    rig.paper->pageThicknessMM = 0.5f;
    rig.controller->Tick();

    // From the tail end, along the spine: the cross-section plane face on.
    engine::Camera& cam = AddCamera({0.07f, 0.15f, -0.9f}, {0.07f, 0.15f, 0.f}, 22.f);
    const engine::Image img = Frame();

    // The curve the controller asked for, by its own control points, in the
    // plane of the sheet's tail edge (z = -0.001).
    const preview::PaperSim& paper = *rig.paper;
    std::vector<glm::vec2> curve;
    double length = 0.0;
    glm::dvec2 previous(paper.start);
    for (int i = 0; i <= 20000 && length < paper.sheetLength; ++i) {
        const double t = i / 20000.0, s = 1.0 - t;
        const glm::dvec2 p = s * s * s * glm::dvec2(paper.start) + 3.0 * s * s * t * glm::dvec2(paper.control1) +
                             3.0 * s * t * t * glm::dvec2(paper.control2) + t * t * t * glm::dvec2(paper.end);
        length += glm::length(p - previous);
        previous = p;
        const glm::vec3 screen = cam.WorldToScreenPoint({static_cast<float>(p.x), static_cast<float>(p.y), -0.001f});
        curve.push_back({screen.x, static_cast<float>(h) - screen.y});  // pixels from the top
    }
    ASSERT_GT(curve.size(), 1000u);

    const auto distanceToCurve = [&](glm::vec2 q) {
        float best = 1e9f;
        for (const glm::vec2& c : curve) best = std::min(best, glm::length(c - q));
        return best;
    };
    int sheetPixels = 0, worst = 0;
    float worstDistance = 0.f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (At(img, x, y).luma() < 128) continue;
            ++sheetPixels;
            const float d = distanceToCurve({x + 0.5f, y + 0.5f});
            if (d > worstDistance) worstDistance = d, worst = y * w + x;
        }
    }
    EXPECT_GT(sheetPixels, 300);
    EXPECT_LT(worstDistance, 1.5f) << "pixel " << worst % w << ", " << worst / w << " lies off the curve";
    // And the whole curve is drawn: no gap along it.
    float worstGap = 0.f;
    for (size_t i = 0; i < curve.size(); i += 10) {
        const int cx = static_cast<int>(curve[i].x), cy = static_cast<int>(curve[i].y);
        float nearest = 1e9f;
        for (int y = std::max(0, cy - 4); y <= std::min(h - 1, cy + 4); ++y)
            for (int x = std::max(0, cx - 4); x <= std::min(w - 1, cx + 4); ++x)
                if (At(img, x, y).luma() >= 128)
                    nearest = std::min(nearest, glm::length(glm::vec2(x + 0.5f, y + 0.5f) - curve[i]));
        worstGap = std::max(worstGap, nearest);
    }
    EXPECT_LT(worstGap, 1.5f);
}

}  // namespace
