// The bound book: thickness by page count, the cover's place and the tap
// area, tap halves and the hint, the softcover and finish values, the page
// layout of an 8-page hardback and softcover, docking and binding points,
// an empty book, a shrinking book, and what a frame allocates.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "api/Preview.h"
#include "content/PreviewScene.h"
#include "engine/Animation.h"
#include "engine/Log.h"
#include "engine/SkinnedMeshRenderer.h"
#include "geometry/PageMassController.h"
#include "geometry/PageSheetController.h"
#include "geometry/PaperSim.h"
#include "paging/PagedAnimationController.h"
#include "products/BookController.h"
#include "products/BookCoverController.h"
#include "render/NullBackend.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

using preview::BookController;
using preview::ElementNeededState;
using preview::PageMassController;

// The default size matters to the tests below: many expected numbers derive from the width 0.27,
// whose half is 0.135, and from the height 0.21.
std::string BookConfig(const char* type, int pages, const char* finish = "matte", float width = 0.27f,
                       float height = 0.21f) {
    preview::ProductConfig c;
    c.productType = type;
    c.finishType = finish;
    c.productWidth = width;
    c.productHeight = height;
    c.numberOfElements = pages;
    return preview::ToJson(c);
}

// The tests compare texture pointers and not pixels, so one pixel is enough; the colour just tells
// the images apart when debugging.
std::shared_ptr<engine::Texture> Solid(uint8_t r, uint8_t g, uint8_t b) {
    return engine::Texture::Create(1, 1, {r, g, b, 255}, false);
}

// A whole preview on a backend that draws nothing. Member order matters: log comes first so that
// it captures messages from construction onwards, and bridge is declared before preview, which is
// given its address, so that it is destroyed after it.
struct Book {
    engine::LogCapture log;
    preview::RecordingHostBridge bridge;
    std::unique_ptr<preview::Preview> preview;
    std::vector<std::shared_ptr<engine::Texture>> pages;

    explicit Book(const std::string& config, std::string prefs = {}) {
        preview::PreviewOptions o;
        o.hostBridge = &bridge;
        o.preferencesPath = std::move(prefs);
        preview = std::make_unique<preview::Preview>(o, std::make_unique<render::NullBackend>());
        Load(config);
    }
    // Posts a configuration and runs one frame of no time to take it in, so the product can be
    // read as soon as this returns. Also used to load a second configuration over the first.
    void Load(const std::string& config) {
        preview->Post(preview::InboundOperation::LoadConfig, config);
        Frame(0.f);
    }
    void Frame(float dt = 1.f / 60.f) { preview->RunFrame(dt); }
    // Looked up on each call, because a Load may put another controller in its place. The cast
    // gives null for a product that is not a BookController and is dereferenced unchecked, so call
    // this, and the helpers built on it, just while a book is loaded.
    BookController& book() { return *dynamic_cast<BookController*>(preview->coordinator().productController); }
    preview::BookCoverController& cover() { return *book().bookCoverController; }
    preview::PagedAnimationController& paging() { return *book().pagedAnimationController(); }
    preview::TextureManager& textures() { return *preview->parts().textureManager; }
    PageMassController& left() { return *book().leftPageMassController; }
    PageMassController& right() { return *book().rightPageMassController; }

    // Every page and cover image present, as if all had arrived; the
    // layout's demand then destroys those not needed now, as it would.
    void GiveAllImages() {
        preview::TextureManager& t = textures();
        // The test keeps its own reference to each page texture, so Page(i) still names a valid
        // object after the manager has let go of its copy. Call this again after the element list
        // has grown.
        pages.clear();
        for (size_t i = 0; i < t.elements().size(); ++i) {
            pages.push_back(Solid(static_cast<uint8_t>(i), 0, 0));
            t.EditElement(static_cast<int>(i)).texture = pages.back();
        }
        t.frontTex = Solid(0, 255, 0);
        t.spineTex = Solid(0, 0, 255);
        t.backTex = Solid(255, 255, 0);
    }
    // Puts the paging at a state and runs one frame of no time, so that
    // nothing advances but the book ticks and lays out.
    void At(int leading, int trailing, std::vector<float> inFlight = {}) {
        // The indices and the list have to agree: trailing - leading - 1 entries, so At(0, 2,
        // {0.5f}) puts sheet 1 half way. The list is changed in place and must exist already.
        auto& s = paging().currentState;
        s.leadingStepIndex = leading;
        s.trailingStepIndex = trailing;
        *s.animProgressForInflightSheets = std::move(inFlight);
        // With the target equal to trailing, nothing is waiting to launch and the sheets in flight
        // keep heading forwards. An old target would make the very next frame launch a sheet or
        // send some back.
        paging().targetTrailingStepIndex = trailing;
        Frame(0.f);
    }
    // The span of the blocks' shared room, read back from the cover.
    float span() {
        // The blocks use the part of the spine between 15% and 85% of the way from the left edge
        // to the right, hence 0.7 of the distance. The edges move with the cover, so read this
        // after the frame under test.
        const glm::vec2 a = cover().spineEdgeLPos(), b = cover().spineEdgeRPos();
        return glm::length(b - a) * 0.7f;
    }
    int liveSheets() {
        int n = 0;
        // A slot may be null, and a destroyed sheet can still be listed while its destruction is
        // pending. Neither counts as live.
        for (auto* s : book().sheets()) n += s && !s->object().destroyPending();
        return n;
    }
    // Null for a key past the end, an empty slot or a sheet about to be destroyed, so callers can
    // test the result alone. Negative keys are not handled.
    preview::PageSheetController* sheet(int key) {
        const auto& s = book().sheets();
        return key < static_cast<int>(s.size()) && s[key] && !s[key]->object().destroyPending() ? s[key] : nullptr;
    }
    // Valid after GiveAllImages, which fills pages.
    const engine::Texture* Page(int i) { return pages[i].get(); }
};

TEST(BookThickness, FollowsTheLeafCountAndLiftsTheBookOntoTheTable) {
    const struct {
        int pages;
        float thickness;
    } cases[] = {{9, 0.007f}, {52, 0.007f}, {53, 0.01f}, {84, 0.01f}, {85, 0.013f}, {120, 0.013f}, {121, 0.017f}};
    // Page counts on both sides of each limit. Two pages make a leaf, rounded up, so 52 pages are
    // 26 leaves and 53 are 27, where the thickness changes.
    for (const auto& c : cases) {
        Book f(BookConfig("hardbackBook", c.pages));
        SCOPED_TRACE(c.pages);
        EXPECT_EQ(f.book().thickness, c.thickness);
        // The book is lifted by half its thickness plus 0.0025, so that it lies on the table
        // instead of sinking into it. For 9 pages that is 0.0025 + 0.0035 = 0.006.
        EXPECT_NEAR(f.book().transform().localPosition.y, 0.0025f + c.thickness * 0.5f, 1e-7f);
        // One step for each leaf and one for the cover: 9 pages give 5 leaves and so 6 steps.
        EXPECT_EQ(f.paging().numberOfSteps, (c.pages + 1) / 2 + 1);
    }
    Book nine(BookConfig("hardbackBook", 9));
    EXPECT_EQ(nine.book().numberOfInnerPageSheets(), 5);
    EXPECT_NEAR(nine.book().transform().localPosition.y, 0.006f, 1e-7f);
}

TEST(BookCover, PlaceLiftAndTapAreaFollowTheOpening) {
    const struct {
        const char* name;
        int leading, trailing;
        std::vector<float> inFlight;
        float p, x, y;
    } cases[] = {
        {"closed", -1, 0, {}, 0.f, -0.135f, 0.f},
        {"half way", -1, 1, {0.5f}, 0.5f, -0.0675f, 0.0045f},
        {"open", 0, 1, {}, 1.f, 0.f, -0.005f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Book f(BookConfig("hardbackBook", 8));
        f.At(c.leading, c.trailing, c.inFlight);
        EXPECT_FLOAT_EQ(f.book().frontCoverAnimProgress(), c.p);
        const glm::vec3 at = f.cover().transform().localPosition;
        EXPECT_NEAR(at.x, c.x, 1e-6f);
        EXPECT_NEAR(at.y, c.y, 1e-6f);
        EXPECT_FLOAT_EQ(f.cover().progress(), c.p);
        EXPECT_FLOAT_EQ(f.cover().clipState()->time(), c.p);
        const glm::vec3 collider = f.book().colliderTransform->localScale;
        // A margin of 0.08 is added to one page width when closed and two when open: 0.35, then
        // 0.485 half way and 0.62 open. The tap area therefore grows with the book as it opens.
        EXPECT_NEAR(collider.x, 0.08f + 0.27f * (c.p + 1.f), 1e-6f);
        EXPECT_EQ(collider.y, 0.01f);
        EXPECT_NEAR(collider.z, 0.21f + 0.08f, 1e-6f);
        // The visible bounds are half extents about the centre, so they are half the collider's
        // width: 0.175 for the closed book.
        EXPECT_NEAR(f.book().visibleSymmetricalBounds().x, collider.x * 0.5f, 1e-7f);
    }
    // The hidden softcover rig never closes beyond its 0.17 s pose.
    Book soft(BookConfig("softcoverBook", 8));
    soft.At(-1, 0);
    EXPECT_EQ(soft.book().frontCoverAnimProgress(), 0.f);
    EXPECT_FLOAT_EQ(soft.cover().clipState()->time(), 0.17f);
}

TEST(BookTaps, RightHalfStepsForwardsLeftHalfBackAndTheFirstTurnRetiresTheHint) {
    const std::string prefs = ::testing::TempDir() + "book-taps-prefs.json";
    // A file left by an earlier run could already hold the flag that hides the hint, so it is
    // removed before the first book starts.
    std::remove(prefs.c_str());
    // Builds a hit with just x varied, since that is what selects the half, and with the book's
    // own collider.
    auto hit = [](Book& f, float x) {
        engine::RaycastHit h;
        h.point = {x, 0.f, 0.f};
        h.collider = f.book().colliderTransform->object().GetComponent<engine::BoxCollider>();
        f.book().ReceiveRaycastHit(h);
    };
    {
        // Lives in its own block so that this preview is gone before the second one opens the same
        // preferences file.
        Book f(BookConfig("hardbackBook", 8), prefs);
        ASSERT_NE(f.book().hintTransform(), nullptr);
        EXPECT_NEAR(f.book().hintTransform()->localPosition.x, 0.27f * 0.5f - 0.04f, 1e-7f);
        hit(f, -0.1f);  // closed: the whole book is the right half (-0.1 + 0.135 > 0)
        EXPECT_EQ(f.paging().targetTrailingStepIndex, 1);
        // The hint goes while the tap is being handled: no frame has run since the hit.
        EXPECT_EQ(f.book().hintTransform(), nullptr);
        EXPECT_EQ(f.preview->scene().preferences().GetInt("discoveredTouchBook", 0), 1);
        f.At(0, 1);  // fully open: -0.1 lies left of the spine
        hit(f, -0.1f);
        EXPECT_EQ(f.paging().targetTrailingStepIndex, 0);
    }
    // A separate preview, so the preferences file is the one thing that can tell it that the hint
    // was discovered.
    Book later(BookConfig("hardbackBook", 8), prefs);
    EXPECT_EQ(later.book().hintTransform(), nullptr) << "a later book starts without the hint";
    std::remove(prefs.c_str());
}

TEST(BookFinish, SoftcoverAndPaperValues) {
    const struct {
        const char* type;
        const char* finish;
        bool coverShown;
        // The control value depends on the type alone, 0.15 for softcover and 0.21 for hardback;
        // grey, metallic and gloss depend on the finish. Satin takes the same values as matte.
        float control1, grey, metallic, gloss;
    } cases[] = {
        {"softcoverBook", "gloss", false, 0.15f, 0.95f, 0.85f, 0.93f},
        {"softcoverBook", "matte", false, 0.15f, 0.85f, 0.633f, 0.776f},
        {"hardbackBook", "gloss", true, 0.21f, 0.95f, 0.85f, 0.93f},
        {"hardbackBook", "satin", true, 0.21f, 0.85f, 0.633f, 0.776f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.finish);
        Book f(BookConfig(c.type, 8, c.finish));
        // The softcover's cover mesh is switched off but its rig is still there, and the layout
        // goes on reading the spine edges from it.
        EXPECT_EQ(f.cover().object().GetComponent<engine::SkinnedMeshRenderer>()->enabled, c.coverShown);
        for (PageMassController* block : {&f.left(), &f.right()}) {
            EXPECT_EQ(block->control1Multiplier, c.control1);
            for (engine::Material* m : {block->topMaterial, block->bottomMaterial}) {
                EXPECT_FLOAT_EQ(m->color().r, c.grey);
                EXPECT_FLOAT_EQ(m->color().a, 1.f);
                EXPECT_EQ(m->GetFloat("_Metallic"), c.metallic);
                EXPECT_EQ(m->GetFloat("_GlossMapScale"), c.gloss);
            }
        }
    }
}

TEST(BookSize, LaterSizeEasesSixtyPercentPerTick) {
    Book f(BookConfig("hardbackBook", 8));
    // Same product type, so the book is kept and resized. The target size changes at once while
    // the shown size follows it.
    f.Load(BookConfig("hardbackBook", 8, "matte", 0.37f, 0.31f));
    EXPECT_EQ(f.book().width, 0.37f);
    EXPECT_EQ(f.book().height, 0.31f);
    // The loading frame ticked once already.
    EXPECT_NEAR(f.book().currentWidth(), 0.27f + 0.1f * 0.6f, 1e-6f);
    f.Frame();
    EXPECT_NEAR(f.book().currentWidth(), 0.27f + 0.1f * 0.84f, 1e-6f);
    EXPECT_NEAR(f.book().currentHeight(), 0.21f + 0.1f * 0.84f, 1e-6f);
}

// The 8-page book in the states of a turn: sheets, block shares in units of
// span, what each block shows. Faces: -1 none, -2 front, -3 back, else a page.
struct LayoutCase {
    const char* name;
    int leading, trailing;
    std::vector<float> inFlight;
    std::vector<int> sheetKeys;
    // Eight pages are four leaves, so one leaf is a quarter of span and 1.25 stands for five
    // shares. Visibility is listed separately because it does not follow from the share: in the
    // cases below a block is shown at 0 and another is hidden at 0.25.
    float rightShare, leftShare;  // x span
    bool rightShown, leftShown;
    // Upper is the side facing the reader and under the side facing the table, whichever material
    // that is on the block.
    int rightUpper, leftUpper, leftUnder, rightUnder;
};

void ExpectFace(const engine::Material* m, int face, Book& f, const char* what) {
    // Compares identity, so a page whose texture was let go and replaced by a blank fails. Face -1
    // asks for no texture at all.
    const engine::Texture* want = face >= 0   ? f.Page(face)
                                  : face == -2 ? f.textures().frontTex.get()
                                  : face == -3 ? f.textures().backTex.get()
                                               : nullptr;
    EXPECT_EQ(m->mainTexture(), want) << what << " face " << face;
}

void CheckLayout(const char* type, const std::vector<LayoutCase>& cases) {
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string(type) + ": " + c.name);
        // A new book for each case, so sheets and textures of one state can't carry over into the
        // next.
        Book f(BookConfig(type, 8));
        // Has to come before At, whose frame assigns the textures to the materials and lets go of
        // those the layout does not need.
        f.GiveAllImages();
        f.At(c.leading, c.trailing, c.inFlight);
        // Collected in ascending order, so the comparison catches missing sheets as well as ones
        // that should have gone.
        std::vector<int> keys;
        for (int k = 0; k < static_cast<int>(f.book().sheets().size()); ++k)
            if (f.sheet(k)) keys.push_back(k);
        EXPECT_EQ(keys, c.sheetKeys);
        const float span = f.span();
        EXPECT_NEAR(f.right().massThickness, c.rightShare * span, 1e-6f);
        EXPECT_NEAR(f.left().massThickness, c.leftShare * span, 1e-6f);
        EXPECT_EQ(f.right().meshRenderer->enabled, c.rightShown);
        EXPECT_EQ(f.left().meshRenderer->enabled, c.leftShown);
        ExpectFace(f.right().topMaterial, c.rightUpper, f, "right upper");
        // The left block lies turned over, so its bottom material is the one facing the reader and
        // its top material faces down.
        ExpectFace(f.left().bottomMaterial, c.leftUpper, f, "left upper");
        ExpectFace(f.left().topMaterial, c.leftUnder, f, "left under");
        ExpectFace(f.right().bottomMaterial, c.rightUnder, f, "right under");
        EXPECT_EQ(f.right().spineMaterial->mainTexture(), f.textures().spineTex.get());
        // The blocks carry the page height, less their margin under the cover.
        EXPECT_NEAR(f.right().transform().localScale.z, 0.2f, 1e-6f);
    }
}

TEST(BookLayout, EightPageHardback) {
    // Paging step 0 is the rigid cover, which makes no sheet, so step n moves sheet n - 1. With
    // leaf 0 in flight the right block has already given up its share, 1.25 to 1, while the left
    // one stays at 0 until the leaf lands and makes it 0.25.
    CheckLayout("hardbackBook",
                {
                    {"closed", -1, 0, {}, {}, 1.25f, -0.25f, true, false, -2, -1, 0, 7},
                    {"cover turning", -1, 1, {0.5f}, {}, 1.25f, -0.25f, true, false, 0, -1, 0, 7},
                    {"open at the cover", 0, 1, {}, {}, 1.25f, 0.f, true, false, 0, -1, 0, 7},
                    {"leaf 0 in flight", 0, 2, {0.5f}, {0}, 1.f, 0.f, true, false, 2, -1, 0, 7},
                    {"settled at 2", 1, 2, {}, {}, 1.f, 0.25f, true, true, 2, 1, 0, 7},
                    {"settled at 5", 4, 5, {}, {}, 0.25f, 1.f, false, true, -1, 7, 0, 7},
                });
}

TEST(BookLayout, EightPageSoftcover) {
    // Here the front cover is a sheet itself, so step n moves sheet n and the five shares are four
    // leaves and the cover. Settled at 1, the left block is the turned cover with its blank inside
    // up, and the shares are 1 and 0.25.
    CheckLayout("softcoverBook",
                {
                    {"closed", -1, 0, {}, {}, 1.25f, 0.f, true, false, -2, -1, -2, -3},
                    {"front cover in flight", -1, 1, {0.4f}, {0}, 1.f, 0.f, true, false, 0, -1, -2, -3},
                    {"settled at 1", 0, 1, {}, {}, 1.f, 0.25f, true, true, 0, -1, -2, -3},
                    {"settled at 5", 4, 5, {}, {}, 0.f, 1.25f, true, true, -1, 7, -2, -3},
                });
}

TEST(BookLayout, TextureDemandOfTheClosedHardback) {
    Book f(BookConfig("hardbackBook", 8));
    f.At(-1, 0);
    // Pages 0 and 7 are needed now because the closed hardback already carries them under its
    // covers. Pages 1 and 2 come into view with the next leaf, and the others are not wanted yet.
    const ElementNeededState want[8] = {ElementNeededState::Immediate, ElementNeededState::Soon,
                                        ElementNeededState::Soon,      ElementNeededState::Never,
                                        ElementNeededState::Never,     ElementNeededState::Never,
                                        ElementNeededState::Never,     ElementNeededState::Immediate};
    for (int e = 0; e < 8; ++e) EXPECT_EQ(f.textures().elements()[e].neededState, want[e]) << "page " << e;
}

TEST(BookLayout, SheetFacesAndTheSoftcoversCoverSheet) {
    Book hard(BookConfig("hardbackBook", 8));
    hard.GiveAllImages();
    // Step 0 is done and step 1 is in flight, which is leaf 0 with page 0 on its top and page 1 on
    // its underside.
    hard.At(0, 2, {0.5f});
    ASSERT_TRUE(hard.sheet(0));
    EXPECT_EQ(hard.sheet(0)->topMaterial->mainTexture(), hard.Page(0));
    EXPECT_EQ(hard.sheet(0)->bottomMaterial->mainTexture(), hard.Page(1));
    EXPECT_FLOAT_EQ(hard.sheet(0)->pageTurnProgress, 0.5f);
    EXPECT_TRUE(hard.log.Contains("Spawn sheet: 0"));

    Book soft(BookConfig("softcoverBook", 8));
    soft.GiveAllImages();
    // The first softcover step, so sheet 0 is the cover: front image and normal map on top, and a
    // blank underside.
    soft.At(-1, 1, {0.4f});
    ASSERT_TRUE(soft.sheet(0));
    EXPECT_EQ(soft.sheet(0)->topMaterial->mainTexture(), soft.textures().frontTex.get());
    EXPECT_TRUE(soft.sheet(0)->topMaterial->IsKeywordEnabled("_NORMALMAP"));
    EXPECT_EQ(soft.sheet(0)->topMaterial->GetTexture("_BumpMap"), soft.book().softcoverNormalMap.get());
    EXPECT_EQ(soft.sheet(0)->bottomMaterial->mainTexture(), nullptr);
    // The cover sheet turns with the cover: (1 - x) x (1 - x).
    EXPECT_NEAR(soft.sheet(0)->pageTurnProgress, 0.6f * 0.6f, 1e-6f);
}

TEST(BookLayout, DockFactorsAndBindingPoints) {
    const struct {
        float q, dock;
    } docks[] = {{0.1f, 1.f - 0.1f / 0.3f}, {0.5f, 0.f}, {0.85f, -(0.85f - 0.7f) / 0.3f}};
    for (const auto& d : docks) {
        Book f(BookConfig("hardbackBook", 8));
        // The paging list counts down from 1, so a leaf turned by q has the value 1 - q.
        f.At(0, 2, {1.f - d.q});
        ASSERT_TRUE(f.sheet(0));
        EXPECT_NEAR(f.sheet(0)->paperComponent->dockToMassFactor, d.dock, 1e-5f) << "q " << d.q;
        f.left().enabled = false;  // with a block away nothing docks
        f.Frame(0.f);
        EXPECT_EQ(f.sheet(0)->paperComponent->dockToMassFactor, 0.f);
    }

    const struct {
        const char* type;
        int leading, trailing;
        // The divisor that spreads the binding points between 15% and 85% of the spine. For the
        // hardback, key 3 lies at 3/4 of that stretch, so at 0.15 + 0.7 * 0.75 = 67.5% of the way
        // between the edges.
        float kMax;
    } books[] = {{"hardbackBook", 0, 5, 4.f}, {"softcoverBook", -1, 5, 6.f}};
    for (const auto& b : books) {
        SCOPED_TRACE(b.type);
        Book f(BookConfig(b.type, 8));
        // Puts all leaves between the two indices in flight together, so that one frame shows the
        // binding points of the whole row.
        f.At(b.leading, b.trailing, std::vector<float>(b.trailing - b.leading - 1, 0.5f));
        const glm::vec2 a = f.cover().spineEdgeLPos(), e = f.cover().spineEdgeRPos();
        const glm::vec2 p15 = a + (e - a) * 0.15f, p85 = a + (e - a) * 0.85f;
        int checked = 0;
        for (int k = 0; k <= 5; ++k) {
            if (!f.sheet(k)) continue;
            const glm::vec2 want = p15 + (p85 - p15) * (static_cast<float>(k) / b.kMax);
            EXPECT_NEAR(f.sheet(k)->startControlPoint.x, want.x, 1e-6f) << "key " << k;
            EXPECT_NEAR(f.sheet(k)->startControlPoint.y, want.y, 1e-6f) << "key " << k;
            ++checked;
        }
        // Missing sheets are skipped in the loop above, so without this count a book with no
        // sheets at all would pass.
        EXPECT_EQ(checked, b.trailing - b.leading - 1);
    }
}

TEST(BookLayout, EmptyBookOpensOntoOneBlankShareWithoutNaN) {
    for (const char* type : {"hardbackBook", "softcoverBook"}) {
        SCOPED_TRACE(type);
        Book f(BookConfig(type, 0));
        // No leaves, so the cover's step is the single one: (0 + 1) / 2 + 1 = 1 in integer
        // division.
        EXPECT_EQ(f.paging().numberOfSteps, 1);
        engine::RaycastHit h;
        // On a closed book this lies in the right half and so asks for the one step there is.
        h.point = {0.05f, 0.f, 0.f};
        f.book().ReceiveRaycastHit(h);
        bool leftSeen = false;
        for (int i = 0; i < 120; ++i) {
            f.Frame();
            for (PageMassController* block : {&f.left(), &f.right()}) {
                // Checked on each frame of the opening, since a division by the leaf count of zero
                // would show up as NaN or infinity in the thickness or the vertices.
                ASSERT_TRUE(std::isfinite(block->massThickness));
                for (const glm::vec3& v : block->meshRenderer->meshInstance()->vertices)
                    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            }
            // Gathered over the whole opening: a hardback without pages must not show its left
            // block even for one frame, while the softcover must show its turned cover there.
            leftSeen = leftSeen || f.left().meshRenderer->enabled;
        }
        EXPECT_EQ(f.paging().currentState.leadingStepIndex, 0) << "the cover opened";
        EXPECT_EQ(f.book().frontCoverAnimProgress(), 1.f);
        const bool soft = std::string(type) == "softcoverBook";
        // Open: the hardback shows one blank share on the right, the
        // softcover its turned cover (one share) left and its back cover right.
        EXPECT_TRUE(f.right().meshRenderer->enabled);
        // With no leaves to divide it, the hardback's one blank share fills the whole span.
        EXPECT_NEAR(f.right().massThickness, soft ? 0.f : f.span(), 1e-6f);
        EXPECT_EQ(leftSeen, soft);
    }
}

TEST(BookLayout, AFewerPagesConfigurationClearsTheSheetLeftAbove) {
    Book f(BookConfig("hardbackBook", 20));
    // Steps 5, 6 and 7 are in flight, which for a hardback are sheets 4, 5 and 6. Sheet 6 has no
    // place in the smaller book that follows.
    f.At(4, 8, {0.2f, 0.5f, 0.8f});
    ASSERT_TRUE(f.sheet(6));
    ASSERT_NE(f.book().object().FindChild("6"), nullptr);
    f.Load(BookConfig("hardbackBook", 8));  // K = 4 now; the clamp lands the sheets
    // Looks for the child object by its key and not through sheet(), which would also give null
    // while destruction is still pending.
    EXPECT_EQ(f.book().object().FindChild("6"), nullptr) << "gone by the end of that frame";
    EXPECT_EQ(f.liveSheets(), 0);
}

TEST(BookLayout, ABookBeingReplacedLeavesTheTextureDemandToItsSuccessor) {
    Book f(BookConfig("hardbackBook", 20));
    f.At(-1, 0);
    // Makes sure that the old book really had asked for the last page; otherwise the Never below
    // would prove nothing.
    ASSERT_EQ(f.textures().elements()[19].neededState, ElementNeededState::Immediate) << "the back page";
    preview::ProductConfig prints;
    prints.productType = "loosePrints";
    prints.productWidth = 0.2f;
    prints.productHeight = 0.15f;
    prints.numberOfElements = 20;
    f.Load(preview::ToJson(prints));
    // One more frame after the change, so that a late layout by the old book would show as a
    // demand for its back page. f.book() can't be used from here on.
    f.Frame();
    EXPECT_EQ(f.textures().elements()[19].neededState, ElementNeededState::Never) << "as the prints want it";
    EXPECT_EQ(f.textures().elements()[0].neededState, ElementNeededState::Immediate);
}

// The element list outlives products and never shrinks: a smaller book or
// booklet that follows lets go of the pages past its own, so their
// textures are freed instead of held with nothing showing them.
TEST(BookTextures, ASmallerProductThatFollowsLetsGoOfThePagesPastItsOwn) {
    const struct {
        const char* type;
        // pages is the first index that has to be let go, and it can differ from the element
        // count: the booklet with 4 elements keeps up to 8 pages and the empty one up to 4.
        int elements, pages;
    } cases[] = {
        {"hardbackBook", 8, 8}, {"softcoverBook", 1, 1}, {"hardbackBook", 0, 0}, {"booklet", 4, 8}, {"booklet", 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " of " + std::to_string(c.elements));
        Book f(BookConfig("hardbackBook", 20));
        f.At(-1, 0);
        f.GiveAllImages();
        // Lays out again now that the images exist, which frees those not in use. The back page
        // survives, and the check below confirms that there is a texture left to be released.
        f.At(-1, 0);
        ASSERT_NE(f.textures().GetElementTexture(19), nullptr) << "the back page is on view";
        f.Load(BookConfig(c.type, c.elements));
        f.Frame();
        const auto& elements = f.textures().elements();
        // The list must keep its 20 entries, or the loop below would read past the end of a
        // shorter one.
        ASSERT_EQ(elements.size(), 20u);
        for (int i = c.pages; i < 20; ++i) {
            EXPECT_EQ(elements[i].neededState, ElementNeededState::Never) << "page " << i;
            EXPECT_EQ(elements[i].texture, nullptr) << "page " << i;
        }
    }
}

TEST(BookFrame, SteadyFramesAllocateNothingAndTurnsOnlyWhenASheetIsMade) {
    Book f(BookConfig("hardbackBook", 40));
    f.At(3, 4);
    // A few frames outside the count, so that whatever is allocated once after the change of state
    // is already done.
    for (int i = 0; i < 3; ++i) f.Frame();
    {
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 30; ++i) f.Frame();
        EXPECT_EQ(counter.count(), 0u) << "a settled book";
    }
    f.paging().StepForwards();
    f.Frame();  // launches the leaf and makes its sheet
    ASSERT_EQ(f.liveSheets(), 1);
    {
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 20; ++i) f.Frame();
        EXPECT_EQ(counter.count(), 0u) << "a leaf in flight";
    }
}

// The host answers every page request with one sample image; the images
// load on the decoding threads. At the same opening a long book holds as
// many page textures as a short one: only those on view and the two the
// closed hardback shows.
TEST(BookTextures, A500PageBookHoldsNoMoreThanA20PageOne) {
    auto held = [](int pages) {
        Book f(BookConfig("hardbackBook", pages));
        f.At(4, 5);
        size_t answered = 0;
        // Starting loaded at -1 makes sure that the first count differs from it, so the run of
        // equal counts begins at a real value.
        int loaded = -1, steady = 0;
        // Until the count has held for a third of a second.
        for (int i = 0; i < 8000 && steady < 300; ++i) {
            // answered is kept across frames, so each request gets one reply and the requests
            // added by later frames are picked up on the next pass.
            for (; answered < f.bridge.calls.size(); ++answered) {
                const auto& call = f.bridge.calls[answered];
                if (call.first != "requestTextureForPageAtIndex") continue;
                f.preview->Post(preview::InboundOperation::NotifyTextureForPage,
                                R"({"index":)" + call.second + R"(,"imagePath":")" PREVIEW_SAMPLE_ASSETS_DIR
                                                               "/page00000.jpeg\"}");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // decoding takes a while
            f.Frame(0.f);
            int now = 0;
            for (const auto& e : f.textures().elements()) now += e.texture != nullptr;
            // A count of zero does not add to the run, or the wait before the first image is
            // decoded could pass for a steady state. The 8000 rounds put an end to the loop if the
            // count keeps changing.
            steady = now == loaded && now > 0 ? steady + 1 : 0;
            loaded = now;
        }
        return loaded;
    };
    const int shortBook = held(20);
    // Settled at step 5, the hardback shows page 7 on the left and page 8 on the right; with the
    // neighbouring leaves that makes six pages, and the two under the covers make eight. Both
    // lengths use the same opening, so the count must not depend on the number of pages.
    EXPECT_EQ(shortBook, 8) << "pages 5 to 10 on view, and the first and last under the covers";
    EXPECT_EQ(held(500), shortBook);
}

}  // namespace
