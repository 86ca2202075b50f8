// The booklet: counts and spreads, the faces, the page demand windows, the
// placement and tap area, size easing without rebuilds, the bends it skips,
// the tap rule, the hint and its preference, and no allocation per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>
#include <thread>

#include "AllocationCounter.h"
#include "ProductPreview.h"
#include "api/Preview.h"
#include "content/PreviewScene.h"
#include "engine/Log.h"
#include "geometry/SpreadSim.h"
#include "paging/PagedAnimationController.h"
#include "products/BookletController.h"
#include "render/NullBackend.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

using preview::BookletController;
using preview::ElementNeededState;

std::string BookletConfig(int elements, float width = 0.15f, float height = 0.21f) {
    preview::ProductConfig c;
    c.productType = "booklet";
    c.finishType = "matte";
    c.productWidth = width;
    c.productHeight = height;
    c.numberOfElements = elements;
    c.baseColor = {0.9f, 0.2f, 0.1f};
    return preview::ToJson(c);
}

struct Fixture : testsupport::ProductPreview {
    using ProductPreview::ProductPreview;
    BookletController& booklet() {
        return *dynamic_cast<BookletController*>(preview->coordinator().productController);
    }
    preview::PagedAnimationController& paging() { return *booklet().pagedAnimationController(); }
    preview::TextureManager& textures() { return *preview->parts().textureManager; }
    // Straight to rest at step G, as a carried-over paging state arrives.
    void RestAt(int G) {
        paging().currentState.trailingStepIndex = G;
        paging().targetTrailingStepIndex = G;
        paging().ClampToBounds();
        booklet().geometryNeedsUpdate = true;
        Frame();
    }
    void Hit(float worldX) {
        engine::RaycastHit hit;
        hit.point = {worldX, 0.f, 0.f};
        hit.collider = booklet().colliderTransform->object().GetComponent<engine::BoxCollider>();
        booklet().ReceiveRaycastHit(hit);
    }
    float containerX() { return booklet().spreadsContainer->localPosition.x; }
};

TEST(Booklet, CountsSpreadsAndWhichSheetsCarryTheCover) {
    const struct {
        int elements, pages, sheets, spreads;
    } rows[] = {
        {8, 12, 6, 3}, {2, 6, 3, 1}, {0, 4, 2, 1}, {1, 5, 3, 1}, {60, 64, 32, 16},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.elements);
        Fixture f;
        engine::LogCapture log;
        f.Load(BookletConfig(r.elements));
        BookletController& b = f.booklet();
        EXPECT_EQ(b.numberOfPages, r.pages);
        EXPECT_EQ(b.numberOfSheets, r.sheets);
        EXPECT_EQ(b.numberOfSteps, r.sheets);
        EXPECT_EQ(f.paging().numberOfSteps, r.sheets);
        EXPECT_EQ(b.numberOfSpreads, r.spreads);
        EXPECT_EQ(f.textures().elements().size(), static_cast<size_t>(r.pages));
        ASSERT_EQ(b.spreads.size(), static_cast<size_t>(r.spreads));
        for (int k = 0; k < r.spreads; ++k) {
            EXPECT_EQ(b.spreads[k]->layerIndex, k);
            EXPECT_EQ(b.spreads[k]->object().name(), std::to_string(k));
            EXPECT_EQ(b.spreads[k]->pageThicknessMM, b.pageThicknessMM);
            EXPECT_TRUE(log.Contains("Spawn spread: " + std::to_string(k)));
        }
        // Closed on the front cover: every leaf of the cover spread's left
        // side folded over (sheet 0 unturned), its right leaf flat (the last
        // sheet unturned).
        const preview::SpreadSim& cover = *b.spreads.back();
        EXPECT_EQ(cover.leftAnimationProgress, 1.f);
        EXPECT_EQ(cover.rightAnimationProgress, 0.f);
    }
}

TEST(Booklet, TheCoversLeavesAreTheFirstAndLastSheets) {
    Fixture f;
    f.Load(BookletConfig(8));
    const preview::SpreadSim& cover = *f.booklet().spreads[2];
    // Turning sheet 0 unfolds the cover's left leaf; turning sheet 5 folds its
    // right leaf over; sheets in between leave the cover alone.
    const struct {
        int step;
        float left, right;
    } rows[] = {{1, 0.f, 0.f}, {5, 0.f, 0.f}, {6, 0.f, 1.f}, {0, 1.f, 0.f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        f.paging().targetTrailingStepIndex = r.step;
        f.Settle();
        EXPECT_EQ(cover.leftAnimationProgress, r.left);
        EXPECT_EQ(cover.rightAnimationProgress, r.right);
    }
}

TEST(Booklet, TheMiddleSheetOfAnOddCountTurnsNothing) {
    Fixture f;
    f.Load(BookletConfig(2));  // 6 pages, 3 sheets, 1 spread: sheet 1 is no leaf
    f.paging().targetTrailingStepIndex = 1;
    f.Settle();
    const int bends = f.booklet().SpreadTicks(0);
    const float x = f.containerX();
    f.paging().targetTrailingStepIndex = 2;
    for (int i = 0; i < 30; ++i) f.Frame();
    ASSERT_GT(f.paging().currentState.animProgressForInflightSheets->size(), 0u) << "sheet 1 is turning";
    f.Settle();
    EXPECT_EQ(f.booklet().SpreadTicks(0), bends) << "the spread was re-bent for a sheet that is none of its leaves";
    EXPECT_EQ(f.containerX(), x);
}

TEST(Booklet, FacesShowTheirPagesAndTheCoverItsImagesAndPlainInsides) {
    Fixture f;
    f.Load(BookletConfig(8));
    BookletController& b = f.booklet();
    preview::TextureManager& tm = f.textures();
    auto texture = [] { return engine::Texture::Create(1, 1, {255, 255, 255, 255}, false); };
    tm.frontTex = texture();
    tm.backTex = texture();
    // -1 front, -2 back, -3 plain, -4 none, else the element.
    const struct {
        int step;
        int faces[3][4];  // per spread: left bottom, left top, right top, right bottom
    } rows[] = {
        // At rest on the front cover only element 0 and the two centre pages
        // (4 and 5) are loaded.
        {0, {{-4, -4, 4, 5}, {0, -4, -4, -4}, {-1, -3, -3, -2}}},
        {3, {{2, 3, 4, 5}, {-4, 1, 6, -4}, {-1, -3, -3, -2}}},
        {6, {{-4, -4, 4, 5}, {-4, -4, -4, 7}, {-1, -3, -3, -2}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        f.RestAt(r.step);
        // Every page needed at once has its image.
        for (int i = 0; i < static_cast<int>(tm.elements().size()); ++i)
            if (tm.elements()[i].neededState == ElementNeededState::Immediate && !tm.elements()[i].texture)
                tm.EditElement(i).texture = texture();
        f.Frame();
        for (int k = 0; k < 3; ++k) {
            const preview::SpreadSim& s = *b.spreads[k];
            const engine::Material* m[4] = {s.leftBottomMaterial, s.leftTopMaterial, s.rightTopMaterial,
                                            s.rightBottomMaterial};
            for (int face = 0; face < 4; ++face) {
                SCOPED_TRACE("spread " + std::to_string(k) + " face " + std::to_string(face));
                const int want = r.faces[k][face];
                const engine::Texture* expected = want >= 0    ? tm.elements()[want].texture.get()
                                                  : want == -1 ? tm.frontTex.get()
                                                  : want == -2 ? tm.backTex.get()
                                                               : nullptr;
                EXPECT_EQ(m[face]->mainTexture(), expected);
                if (want == -3) {
                    EXPECT_EQ(m[face]->color(), (engine::Color{0.9f, 0.2f, 0.1f, 1.f}));
                }
            }
        }
    }
    // Each spread has its own materials.
    EXPECT_NE(b.spreads[0]->leftTopMaterial, b.spreads[1]->leftTopMaterial);
}

// An eight-page booklet at rest at step 3: spread 0's four faces and spread
// 1's two inner ones show the manager's textures of their pages.
void ExpectInnerFacesShowTheManager(const BookletController& b, const preview::TextureManager& tm) {
    const int pages[2][4] = {{2, 3, 4, 5}, {-1, 1, 6, -1}};
    for (int k = 0; k < 2; ++k) {
        const preview::SpreadSim& s = *b.spreads[k];
        const engine::Material* m[4] = {s.leftBottomMaterial, s.leftTopMaterial, s.rightTopMaterial,
                                        s.rightBottomMaterial};
        for (int face = 0; face < 4; ++face) {
            if (pages[k][face] < 0) continue;
            EXPECT_EQ(m[face]->mainTexture(), tm.GetElementTexture(pages[k][face]).get())
                << "spread " << k << " face " << face;
        }
    }
}

TEST(Booklet, FacesFollowEveryTextureTheHostGivesTheirPagesWhileNothingElseMoves) {
    Fixture f;
    f.Load(BookletConfig(8));
    BookletController& b = f.booklet();
    preview::TextureManager& tm = f.textures();
    auto texture = [] { return engine::Texture::Create(1, 1, {255, 255, 255, 255}, false); };
    f.RestAt(3);  // spread 0 shows pages 2, 3, 4 and 5; spread 1 pages 1 and 6
    for (int i = 0; i < static_cast<int>(tm.elements().size()); ++i)
        if (tm.elements()[i].neededState == ElementNeededState::Immediate) tm.EditElement(i).texture = texture();
    f.Frame();
    // Each row changes one page's texture at rest, then runs a frame.
    const preview::TextureManager::TexturePtr first = tm.elements()[2].texture;
    const struct {
        const char* what;
        int page;
        preview::TextureManager::TexturePtr texture;
    } rows[] = {
        {"a newer image", 3, texture()},
        {"a second newer image", 3, texture()},
        {"the image let go", 5, nullptr},
        {"an image again", 5, texture()},
        {"a newer image for the inner spread", 6, texture()},
        {"another image", 2, texture()},
        {"the earlier image back", 2, first},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        tm.EditElement(r.page).texture = r.texture;
        f.Frame();
        ExpectInnerFacesShowTheManager(b, tm);
    }
}

// At rest the booklet passes over its page demand and inner faces while
// neither its steps nor the texture manager change: each way the manager
// changes must still reach both.
TEST(Booklet, EveryChangeOfTheTextureManagerReachesTheDemandAndTheFaces) {
    engine::LogCapture quiet;
    Fixture f;
    f.Load(BookletConfig(8));
    BookletController& b = f.booklet();
    preview::TextureManager& tm = f.textures();
    f.RestAt(3);  // spread 0 shows pages 2, 3, 4 and 5; spread 1 pages 1 and 6
    f.Frame(3);
    std::size_t seen = f.bridge.calls.size();
    const auto asked = [&] {
        std::set<int> pages;
        for (; seen < f.bridge.calls.size(); ++seen)
            if (f.bridge.calls[seen].first == "requestTextureForPageAtIndex")
                pages.insert(std::stoi(f.bridge.calls[seen].second));
        return pages;
    };
    const auto showsTheManager = [&] {
        ExpectInnerFacesShowTheManager(b, tm);
        for (int i = 0; i < 12; ++i) {
            const ElementNeededState want = i >= 1 && i <= 6                ? ElementNeededState::Immediate
                                            : i == 0 || i == 7 || i == 8 ? ElementNeededState::Soon
                                                                         : ElementNeededState::Never;
            EXPECT_EQ(tm.elements()[i].neededState, want) << "page " << i;
        }
    };
    const auto loaded = [&](int page) {
        // Decoding runs on workers in wall-clock time.
        for (int i = 0; i < 5000 && !tm.GetElementTexture(page); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            f.Frame();
        }
        ASSERT_TRUE(tm.GetElementTexture(page)) << "page " << page << " loaded";
        f.Frame();
    };
    const auto named = [&](int page) {
        f.preview->Post(preview::InboundOperation::NotifyTextureForPage,
                        R"({"index":)" + std::to_string(page) +
                            R"(,"imagePath":")" PREVIEW_SAMPLE_ASSETS_DIR "/page00002.jpeg\"}");
    };
    const struct {
        const char* what;
        std::function<void()> change;
        std::set<int> asks;
    } rows[] = {
        {"a requester set only after the pages were let go unasked",
         [&] {
             tm.SetTextureRequester(nullptr);
             tm.RefetchTextures();
             f.Frame(2);
             EXPECT_TRUE(asked().empty()) << "nobody to ask";
             tm.SetTextureRequester(&f.preview->coordinator());
             f.Frame();
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"an image the host names for a page, loading", [&] { named(3); loaded(3); }, {}},
        {"another for a page of the inner spread", [&] { named(6); loaded(6); }, {}},
        {"every page let go by another product, then its image loading again",
         [&] {
             tm.LetGoElementsFrom(0);
             f.Frame();
             loaded(3);
         },
         {}},
        {"a texture set directly", [&] {
             tm.EditElement(1).texture = engine::Texture::Create(1, 1, {255, 255, 255, 255}, false);
             f.Frame();
         }, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        asked();
        r.change();
        EXPECT_EQ(asked(), r.asks);
        showsTheManager();
    }
    EXPECT_TRUE(b.spreads[0]->leftTopMaterial->mainTexture()) << "page 3 shows its image";
}

TEST(Booklet, PageDemandWindowsAtRest) {
    Fixture f;
    f.Load(BookletConfig(8));  // 12 pages; the centre pair is 5 and 4
    const struct {
        int step;
        std::set<int> immediate, soon;
    } rows[] = {
        // Bounds below 0 select nothing there.
        {0, {0, 4, 5}, {1, 2}},
        {1, {0, 1, 2, 4, 5}, {3}},
        {3, {1, 2, 3, 4, 5, 6}, {0, 7, 8}},
        // ...and above the last page too.
        {6, {4, 5, 7, 8, 9, 10, 11}, {6}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        f.RestAt(r.step);
        for (int i = 0; i < 12; ++i) {
            const ElementNeededState want = r.immediate.count(i) ? ElementNeededState::Immediate
                                            : r.soon.count(i)    ? ElementNeededState::Soon
                                                                 : ElementNeededState::Never;
            EXPECT_EQ(f.textures().elements()[i].neededState, want) << "page " << i;
        }
    }
}

TEST(Booklet, ContainerKeepsTheVisibleBookletCentredAndTheTapAreaFollows) {
    Fixture f;
    f.Load(BookletConfig(8, 0.15f, 0.21f));
    const float w = 0.15f, h = 0.21f;
    const struct {
        int step;
        float x, colliderWidth;
    } rows[] = {
        {0, -w * 0.5f, 0.08f + w}, {3, 0.f, 0.08f + 2.f * w}, {6, w * 0.5f, 0.08f + w},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        f.RestAt(r.step);
        BookletController& b = f.booklet();
        EXPECT_NEAR(f.containerX(), r.x, 1e-6f);
        EXPECT_NEAR(b.spreadsContainer->localPosition.y, b.pageThicknessMM * 3 * 0.001f, 1e-7f);
        EXPECT_NEAR(b.colliderTransform->localScale.x, r.colliderWidth, 1e-6f);
        EXPECT_NEAR(b.colliderTransform->localScale.z, h + 0.08f, 1e-6f);
        EXPECT_NEAR(b.visibleSymmetricalBounds().x, r.colliderWidth * 0.5f, 1e-6f);
    }
}

TEST(Booklet, ANewSizeEasesInWithoutRebuildingAndReBendsUntilItSettles) {
    Fixture f;
    f.Load(BookletConfig(8, 0.15f, 0.21f));
    f.Frame(3);
    BookletController& b = f.booklet();
    const std::vector<preview::SpreadSim*> before = b.spreads;
    const int bends = b.SpreadTicks(0);
    engine::LogCapture log;
    f.preview->Post(preview::InboundOperation::LoadConfig, BookletConfig(8, 0.25f, 0.3f));
    f.Frame();  // the new configuration arrives and the first eased step is bent
    EXPECT_FALSE(log.Contains("Spawn spread: 0"));
    EXPECT_EQ(b.spreads, before);
    float gap = 0.25f - b._width;
    EXPECT_NEAR(gap, 0.1f * 0.4f, 1e-6f) << "60 % of the gap closes per frame";
    int frames = 1;
    while ((b._width != b.width || b._height != b.height) && frames < 200) {
        f.Frame();
        ++frames;
        EXPECT_LT(0.25f - b._width, gap + 1e-9f);
        gap = 0.25f - b._width;
    }
    EXPECT_EQ(b.SpreadTicks(0), bends + frames) << "one bend per eased frame";
    f.Frame(5);
    EXPECT_EQ(b.SpreadTicks(0), bends + frames) << "no bends once the size has settled";
    EXPECT_EQ(b.spreads[0]->sheetDimensions, glm::vec2(0.25f, 0.3f));
}

TEST(Booklet, TapsRightOfTheVisibleCentreTurnForwardsAndAtOrLeftOfItBack) {
    Fixture f;
    f.Load(BookletConfig(8, 0.2f, 0.2f));
    f.RestAt(2);  // open: the visible centre is the fold, x = 0
    const struct {
        float x;
        int target;
    } rows[] = {{0.f, 1}, {0.0001f, 3}, {-0.05f, 1}, {0.05f, 3}};
    for (const auto& r : rows) {
        f.paging().targetTrailingStepIndex = 2;
        f.Hit(r.x);
        EXPECT_EQ(f.paging().targetTrailingStepIndex, r.target) << "tap at " << r.x;
    }
    // Closed on the front the visible centre is half a target width left of
    // the origin, even while the displayed width still eases towards it.
    f.RestAt(0);
    f.preview->Post(preview::InboundOperation::LoadConfig, BookletConfig(8, 0.4f, 0.2f));
    f.Frame();
    ASSERT_LT(f.booklet()._width, 0.4f);
    f.Hit(-0.2f);
    EXPECT_EQ(f.paging().targetTrailingStepIndex, 0) << "at the centre of the target width: back";
    f.Hit(-0.19f);
    EXPECT_EQ(f.paging().targetTrailingStepIndex, 1);
}

TEST(Booklet, TheHintGoesAtTheFirstForwardTapForGood) {
    const std::string prefs = ::testing::TempDir() + "booklet-prefs.json";
    std::remove(prefs.c_str());
    {
        Fixture f(prefs);
        f.Load(BookletConfig(8, 0.2f, 0.2f));
        ASSERT_TRUE(f.booklet().hintTransform());
        EXPECT_NEAR(f.booklet().hintTransform()->localPosition.x, 0.2f * 0.5f - 0.04f, 1e-6f);
        f.Hit(-0.2f);  // back: the hint stays
        EXPECT_TRUE(f.booklet().hintTransform());
        EXPECT_FALSE(f.preview->scene().preferences().HasKey("discoveredTouchBook"));
        f.Hit(0.05f);
        EXPECT_EQ(f.booklet().hintTransform(), nullptr);
        EXPECT_EQ(f.preview->scene().preferences().GetInt("discoveredTouchBook"), 1);
    }
    Fixture again(prefs);
    again.Load(BookletConfig(8));
    EXPECT_EQ(again.booklet().hintTransform(), nullptr) << "gone from the start";
    again.Hit(0.05f);
    EXPECT_EQ(again.paging().targetTrailingStepIndex, 1);
    std::remove(prefs.c_str());
}

TEST(Booklet, StaplesShowAtTheCentreSpreadsFoldOnlyWhileItLiesOpen) {
    Fixture f;
    f.Load(BookletConfig(8, 0.15f, 0.2f));  // 3 spreads: the centre lies open at step 3
    const struct {
        int step;
        bool shown;
    } rows[] = {{0, false}, {2, false}, {3, true}, {4, false}, {6, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.step);
        f.RestAt(r.step);
        preview::SpreadSim& centre = *f.booklet().spreads[0];
        std::vector<engine::Object*> staples;
        for (engine::Object* child : centre.object().children())
            if (child->name() == "Staple") staples.push_back(child);
        ASSERT_EQ(staples.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(staples[i]->activeSelf(), r.shown);
            const glm::vec3 p = staples[i]->transform().localPosition;
            EXPECT_EQ(p.x, 0.f);
            EXPECT_NEAR(p.z, (i == 0 ? -0.25f : 0.25f) * 0.2f, 1e-6f);
        }
        if (r.shown) {
            // Open, the fold's top face lies where the staple's underside is.
            const glm::vec3 p = staples[0]->transform().localPosition;
            float foldTop = 1.f;
            for (size_t j = 0; j < centre.restVerts().size(); ++j)
                if (centre.restVerts()[j].x == 0.f && centre.restVerts()[j].y == 0.5f && centre.restNormals()[j].y == 1.f)
                    foldTop = centre.Bent().vertices[j].y;
            EXPECT_NEAR(p.y - 0.00015f, foldTop, 1e-6f);
        }
    }
}

// At rest nothing of the booklet changes: the renderer keeps its draw list
// (the spreads' bent instances with it) from frame to frame instead of
// gathering every spread and slot again, and no spread is bent.
TEST(Booklet, AtRestTheRendererKeepsItsDrawListAndNoSpreadIsBent) {
    Fixture f;
    f.Load(BookletConfig(60));
    for (int i = 0; i < 2; ++i) f.Hit(0.05f);
    f.Settle();
    f.Frame(3);
    const auto& cpu = dynamic_cast<const render::NullBackend&>(f.preview->backend());
    std::vector<int> ticks;
    for (int k = 0; k < f.booklet().numberOfSpreads; ++k) ticks.push_back(f.booklet().SpreadTicks(k));
    for (int i = 0; i < 20; ++i) {
        f.Frame();
        EXPECT_FALSE(cpu.drawList().regathered()) << "frame " << i;
    }
    const auto& draws = cpu.lastFrame().draws;
    EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [](const render::DrawCall& c) { return c.bend != nullptr; }))
        << "the spreads are drawn bent";
    for (int k = 0; k < f.booklet().numberOfSpreads; ++k) EXPECT_EQ(f.booklet().SpreadTicks(k), ticks[static_cast<size_t>(k)]);
}

TEST(Booklet, TurningLeavesAllocatesNothing) {
    Fixture f;
    f.Load(BookletConfig(60));
    // Once there and back, so that the pages round the way have been asked
    // of the host (a request is a call-out, made once per page).
    for (int i = 0; i < 7; ++i) f.Hit(0.05f);
    f.Settle();
    for (int i = 0; i < 3; ++i) f.Hit(-0.05f);
    f.Settle();
    f.Frame(5);
    for (int i = 0; i < 3; ++i) f.Hit(0.05f);  // each tap logs a line; the frames are what must not allocate
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 150; ++i) f.Frame();  // turning, then settled
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace

namespace {

// What the viewer's booklet key does: the rig's configuration as a booklet,
// answered from the rig's own sample pages and covers.
TEST(Booklet, TheTestRigShowsABookletWithItsSamplePagesAndCovers) {
    engine::LogCapture quiet;
    preview::PreviewOptions o;
    o.testRig = true;
    o.assetFolder = PREVIEW_SAMPLE_ASSETS_DIR;
    preview::Preview preview(o, std::make_unique<render::NullBackend>());
    preview.RunFrame(1.f / 60.f);
    const std::string json = content::TestRigConfigurationFor(preview.coordinator(), "", "booklet");
    ASSERT_FALSE(json.empty());
    preview.Post(preview::InboundOperation::LoadConfig, json);
    auto* booklet = static_cast<BookletController*>(nullptr);
    preview::TextureManager& tm = *preview.parts().textureManager;
    // Image loads decode on workers in wall-clock time.
    for (int i = 0; i < 5000; ++i) {
        preview.RunFrame(1.f / 60.f);
        booklet = dynamic_cast<BookletController*>(preview.coordinator().productController);
        if (booklet && tm.frontTex && tm.backTex && tm.GetElementTexture(0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(booklet);
    ASSERT_TRUE(tm.frontTex && tm.GetElementTexture(0)) << "the rig answered the booklet's requests";
    preview.RunFrame(1.f / 60.f);
    const preview::SpreadSim& cover = *booklet->spreads.back();
    EXPECT_EQ(cover.leftBottomMaterial->mainTexture(), tm.frontTex.get());
    EXPECT_EQ(cover.rightBottomMaterial->mainTexture(), tm.backTex.get());
    EXPECT_EQ(booklet->spreads[booklet->spreads.size() - 2]->leftBottomMaterial->mainTexture(),
              tm.GetElementTexture(0).get());
}

}  // namespace
