// The loose prints: steps and piles, the tap area and threshold, the finish,
// size easing, the texture demand window, rebuilds, the hint marker, wide
// prints, that the passes restricted to what can change leave every print
// and element where a full pass would, no allocation while dealing, the
// reams that stand in for the prints under each pile's top ones, and a
// frame of 10,000 prints that draws again only what moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

#include "AllocationCounter.h"
#include "ProductPreview.h"
#include "TestImages.h"
#include "api/Preview.h"
#include "content/PreviewScene.h"
#include "engine/MeshRenderer.h"
#include "engine/images/ImageLoader.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "paging/PagedAnimationController.h"
#include "products/PrintsController.h"
#include "render/NullBackend.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

using preview::ElementNeededState;
using preview::PrintsController;

std::string PrintsConfig(int prints, float width = 0.2f, float height = 0.15f, const char* finish = "gloss") {
    preview::ProductConfig c;
    c.productType = "loosePrints";
    c.finishType = finish;
    c.productWidth = width;
    c.productHeight = height;
    c.numberOfElements = prints;
    return preview::ToJson(c);
}

struct Fixture : testsupport::ProductPreview {
    using ProductPreview::ProductPreview;
    PrintsController& prints() {
        return *dynamic_cast<PrintsController*>(preview->coordinator().productController);
    }
    preview::PagedAnimationController& paging() { return *prints().pagedAnimationController(); }
    void Hit(float worldX) {
        engine::RaycastHit hit;
        hit.point = {worldX, 0.f, 0.f};
        hit.collider = prints().colliderTransform->object().GetComponent<engine::BoxCollider>();
        prints().ReceiveRaycastHit(hit);
    }
    float colliderWidth() { return prints().colliderTransform->localScale.x; }
    float containerX() { return prints().printsContainer()->localPosition.x; }
};

TEST(LoosePrints, StepsPilesAndTheTapAreaBeforeAndAfterTheFirstDeal) {
    Fixture f;
    f.Load(PrintsConfig(5));
    PrintsController& p = f.prints();
    EXPECT_EQ(f.paging().numberOfSteps, 4);
    ASSERT_EQ(p.prints().size(), 5u);
    const float w = 0.2f, a = 0.025f + w * 0.5f;

    // Undealt: the first pile is centred on the product, the tap area covers it.
    EXPECT_NEAR(f.containerX(), -a, 1e-6f);
    EXPECT_NEAR(f.colliderWidth(), w + 0.08f, 1e-6f);
    EXPECT_NEAR(p.prints()[0]->transform().localPosition.x, a, 0.001f);
    EXPECT_GT(p.prints()[0]->transform().localPosition.y, p.prints()[4]->transform().localPosition.y);
    EXPECT_NEAR(p.visibleSymmetricalBounds().x, (w + 0.08f) * 0.5f, 1e-6f);

    // A tap near the left edge of the undealt pile still deals.
    f.Hit(-(w + 0.08f) * 0.5f + 0.01f);
    f.Settle();
    EXPECT_EQ(f.paging().currentState.leadingStepIndex, 0);
    EXPECT_NEAR(f.containerX(), 0.f, 1e-6f);
    EXPECT_NEAR(f.colliderWidth(), 2.f * a + w + 0.08f, 1e-6f);
    EXPECT_NEAR(p.prints()[0]->transform().localPosition.x, -a, 0.001f);

    // Dealt: right of the centre deals, at or left of it takes back.
    const struct {
        float x;
        int expectTarget;
    } taps[] = {{0.05f, 2}, {0.f, 1}, {-0.1f, 0}, {-0.1f, 0}};
    for (const auto& t : taps) {
        f.Hit(t.x);
        EXPECT_EQ(f.paging().targetTrailingStepIndex, t.expectTarget) << "tap at x = " << t.x;
    }
    // At the far end further deals do nothing, and the last print never leaves.
    for (int i = 0; i < 8; ++i) f.Hit(0.05f);
    EXPECT_EQ(f.paging().targetTrailingStepIndex, 4);
    f.Settle();
    EXPECT_EQ(f.paging().ProgressForSheet(4), 1.f);
    EXPECT_NEAR(p.prints()[4]->transform().localPosition.x, a, 0.001f);
}

TEST(LoosePrints, FinishFollowsTheExactGlossWord) {
    const struct {
        const char* finish;
        float grey, metallic, gloss;
    } cases[] = {
        {"gloss", 0.95f, 0.85f, 0.93f}, {"Gloss", 0.85f, 0.633f, 0.776f},
        {"", 0.85f, 0.633f, 0.776f},    {"matte", 0.85f, 0.633f, 0.776f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finish);
        Fixture f;
        f.Load(PrintsConfig(3, 0.2f, 0.15f, c.finish));
        for (auto* print : f.prints().prints()) {
            const engine::Color col = print->topMaterial->GetColor("_Color");
            EXPECT_FLOAT_EQ(col.r, c.grey);
            EXPECT_FLOAT_EQ(col.g, c.grey);
            EXPECT_EQ(col.a, 1.f);
            EXPECT_FLOAT_EQ(print->topMaterial->GetFloat("_Metallic"), c.metallic);
            EXPECT_FLOAT_EQ(print->topMaterial->GetFloat("_GlossMapScale"), c.gloss);
        }
        // Each print has its own material, so each can show its own image.
        EXPECT_NE(f.prints().prints()[0]->topMaterial, f.prints().prints()[1]->topMaterial);
    }
}

TEST(LoosePrints, SizeEasesSixtyPercentPerTickAndThePilesFollow) {
    Fixture f;
    f.Load(PrintsConfig(4, 0.27f, 0.21f));
    f.Load(PrintsConfig(4, 0.15f, 0.21f));  // processed and ticked in this frame
    EXPECT_NEAR(f.prints().currentWidth(), 0.198f, 1e-5f);
    f.Frame();
    EXPECT_NEAR(f.prints().currentWidth(), 0.1692f, 1e-5f);
    EXPECT_NEAR(f.colliderWidth(), 0.1692f + 0.08f, 1e-5f);
    EXPECT_NEAR(f.prints().prints()[0]->width, 0.1692f, 1e-5f);
    EXPECT_NEAR(f.containerX(), -(0.025f + 0.1692f * 0.5f), 1e-5f);
    f.Frame(30);
    EXPECT_NEAR(f.prints().currentWidth(), 0.15f, 1e-5f);
}

TEST(LoosePrints, TextureDemandWindowAroundThePosition) {
    Fixture f;
    f.Load(PrintsConfig(12));
    auto& tm = *f.preview->parts().textureManager;
    ASSERT_EQ(tm.elements().size(), 12u);  // the prints size the list themselves
    // Before anything is dealt (L = -1, T = 0): 0..2 now, 3 and 4 soon.
    EXPECT_EQ(tm.elements()[2].neededState, ElementNeededState::Immediate);
    EXPECT_EQ(tm.elements()[3].neededState, ElementNeededState::Soon);
    EXPECT_EQ(tm.elements()[5].neededState, ElementNeededState::Never);

    // Put the paging at L = 2, T = 4 with sheet 3 in the air.
    auto& paging = f.paging();
    paging.currentState.leadingStepIndex = 2;
    paging.currentState.trailingStepIndex = 4;
    paging.currentState.animProgressForInflightSheets->assign({0.5f});
    paging.targetTrailingStepIndex = 4;
    f.Frame();
    for (int i = 0; i < 12; ++i) {
        const ElementNeededState expected =
            i <= 6 ? ElementNeededState::Immediate : (i <= 8 ? ElementNeededState::Soon : ElementNeededState::Never);
        EXPECT_EQ(tm.elements()[i].neededState, expected) << "element " << i;
    }
    // Every element asked for once; the Never ones not at all.
    EXPECT_EQ(std::count_if(f.bridge.calls.begin(), f.bridge.calls.end(),
                            [](const auto& c) { return c.first == "requestTextureForPageAtIndex"; }),
              9);
}

TEST(LoosePrints, FewerPrintsLetGoOfTheElementsTheyNoLongerHave) {
    Fixture f;
    f.Load(PrintsConfig(6));
    f.Frame();
    auto& tm = *f.preview->parts().textureManager;
    ASSERT_EQ(tm.elements()[4].neededState, ElementNeededState::Soon);
    f.bridge.calls.clear();
    // One print at a new size: the size change refetches in the same frame.
    f.Load(PrintsConfig(1, 0.25f, 0.15f));
    EXPECT_EQ(tm.elements().size(), 6u);
    EXPECT_EQ(tm.elements()[0].neededState, ElementNeededState::Immediate);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(tm.elements()[i].neededState, ElementNeededState::Never) << "element " << i;
    std::vector<std::string> requested;
    for (const auto& [method, argument] : f.bridge.calls)
        if (method == "requestTextureForPageAtIndex") requested.push_back(argument);
    EXPECT_EQ(requested, std::vector<std::string>{"0"});
}

TEST(LoosePrints, FewerPrintsAfterDealingBringThePositionWithinTheNewPile) {
    Fixture f;
    f.Load(PrintsConfig(20));
    for (int i = 0; i < 8; ++i) f.Hit(0.3f);
    f.Settle();
    ASSERT_EQ(f.paging().currentState.leadingStepIndex, 7);
    f.Load(PrintsConfig(3));
    f.Frame();
    const auto& state = f.paging().currentState;
    EXPECT_EQ(state.trailingStepIndex, 2);
    EXPECT_EQ(state.leadingStepIndex, 1);
    EXPECT_EQ(f.paging().targetTrailingStepIndex, 2);
    // The last print lies on the first pile, every print on view has its image wanted.
    const float a = f.prints().pileOffset();
    EXPECT_NEAR(f.prints().prints()[2]->transform().localPosition.x, a, 0.001f);
    EXPECT_NEAR(f.prints().prints()[1]->transform().localPosition.x, -a, 0.001f);
    auto& tm = *f.preview->parts().textureManager;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tm.elements()[i].neededState, ElementNeededState::Immediate) << i;
    // The first tap back is seen at once.
    f.Hit(-0.3f);
    EXPECT_EQ(f.paging().targetTrailingStepIndex, 1);
    f.Settle();
    EXPECT_NEAR(f.prints().prints()[1]->transform().localPosition.x, a, 0.001f);
}

TEST(LoosePrints, ReamsStandInForThePrintsUnderEachPilesTopThree) {
    Fixture f;
    f.Load(PrintsConfig(10));
    PrintsController& p = f.prints();
    ASSERT_TRUE(p.firstReam() && p.dealtReam());
    const auto drawn = [&] {
        std::string s;
        for (const auto* print : p.prints()) s += print->object().GetComponent<engine::MeshRenderer>()->enabled ? 'o' : '.';
        return s;
    };
    // The ream covers the layers under the drawn prints: from the table to
    // the upper face of the highest print it hides.
    const auto covers = [&](const engine::Transform& ream, int layers, float x) {
        EXPECT_TRUE(ream.object().activeInHierarchy());
        EXPECT_NEAR(ream.localScale.y, (layers - 1) * 0.00015f + 0.0001f, 1e-7f);
        EXPECT_NEAR(ream.localPosition.y + ream.localScale.y * 0.5f, (layers - 1) * 0.00015f + 0.00005f, 1e-7f);
        EXPECT_NEAR(ream.localPosition.x, x, 0.001f);
        EXPECT_GE(ream.localScale.x, 0.2f);
        EXPECT_GE(ream.localScale.z, 0.15f);
        // Its sides' lines keep a sheet's height: the template's texture
        // holds sixteen sheets, repeated once per sixteen layers covered.
        auto* renderer = ream.object().GetComponent<engine::MeshRenderer>();
        ASSERT_TRUE(renderer && renderer->material(1));
        EXPECT_NEAR(renderer->material(1)->GetTextureScale("_MainTex").y, static_cast<float>(layers) / 16.f, 1e-6f);
    };
    const float a = 0.025f + 0.1f;
    f.Frame();
    EXPECT_EQ(drawn(), "ooo.......") << "print 0 is on top of the first pile";
    covers(*p.firstReam(), 7, a);
    EXPECT_FALSE(p.dealtReam()->object().activeInHierarchy()) << "nothing dealt";

    for (int i = 0; i < 5; ++i) {
        f.Hit(0.3f);
        f.Settle();
    }
    EXPECT_EQ(drawn(), "..oooooo..") << "print 4 on top of the dealt pile, print 5 of the first";
    covers(*p.firstReam(), 2, a);
    covers(*p.dealtReam(), 2, -a);
    // Taking prints back shows the ones that come to the top again.
    for (int i = 0; i < 4; ++i) {
        f.Hit(-0.3f);
        f.Settle();
    }
    EXPECT_EQ(drawn(), "oooo......");
    EXPECT_FALSE(p.dealtReam()->object().activeInHierarchy()) << "print 0 alone on the dealt pile";
    covers(*p.firstReam(), 6, a);
}

TEST(LoosePrints, RebuildsOnlyOnANewCountAndLaysNewPrintsOutAtOnce) {
    Fixture f;
    f.Load(PrintsConfig(4));
    const PrintsController& p = f.prints();
    auto* first = p.prints()[0];
    f.Load(PrintsConfig(4, 0.2f, 0.15f, "matte"));
    EXPECT_EQ(p.prints()[0], first);
    engine::LogCapture log;
    f.Load(PrintsConfig(6));
    ASSERT_NE(p.hintTransform(), nullptr);
    const std::string marker = p.hintTransform()->object().name() + " (Transform)";
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), marker), 6) << "one line per print built";
    f.Frame();  // the old prints leave at the end of the frame that replaced them
    ASSERT_EQ(p.prints().size(), 6u);
    EXPECT_EQ(p.printsContainer()->object().children().size(), 6u + 2u) << "six prints and the two reams";
    EXPECT_EQ(p.prints()[5]->object().name(), "5");
    const float a = 0.025f + 0.1f;
    EXPECT_NEAR(p.prints()[5]->transform().localPosition.x, a, 0.001f);  // on the pile, not at the origin
    EXPECT_NEAR(p.prints()[0]->transform().localPosition.y, 5 * 0.00015f, 1e-5f);
}

TEST(LoosePrints, HintRidesOnTheTopPrintUntilTheFirstTapForGood) {
    const std::string prefs = ::testing::TempDir() + "prints-prefs.json";
    std::remove(prefs.c_str());
    {
        Fixture f(prefs);
        f.Load(PrintsConfig(3));
        engine::Transform* hint = f.prints().hintTransform();
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->parent(), &f.prints().prints()[0]->transform());
        EXPECT_EQ(hint->localPosition, glm::vec3(0.f, 0.6f, 0.f));
        f.Hit(0.f);
        EXPECT_EQ(f.prints().hintTransform(), nullptr);
        EXPECT_EQ(f.preview->scene().preferences().GetInt("discoveredTouchPrints"), 1);
    }
    Fixture again(prefs);
    again.Load(PrintsConfig(3));
    EXPECT_EQ(again.prints().hintTransform(), nullptr);
    std::remove(prefs.c_str());
}

TEST(LoosePrints, OnlyATapThatDealsRetiresTheHint) {
    Fixture f;
    f.Load(PrintsConfig(1));
    engine::Transform* hint = f.prints().hintTransform();
    ASSERT_NE(hint, nullptr);
    f.Hit(0.f);  // one print: nothing to deal
    EXPECT_EQ(f.paging().targetTrailingStepIndex, 0);
    EXPECT_EQ(f.prints().hintTransform(), hint);
    EXPECT_FALSE(hint->object().destroyPending());
    EXPECT_EQ(f.preview->scene().preferences().GetInt("discoveredTouchPrints", 7), 7);

    f.Load(PrintsConfig(2));
    f.Hit(0.f);
    EXPECT_EQ(f.paging().targetTrailingStepIndex, 1);
    EXPECT_EQ(f.prints().hintTransform(), nullptr);
    EXPECT_EQ(f.preview->scene().preferences().GetInt("discoveredTouchPrints", 7), 1);
}

TEST(LoosePrints, WidePrintsTravelTheWholeArcWithoutAJump) {
    Fixture f;
    f.Load(PrintsConfig(3, 1.4f, 1.0f));
    const float a = 0.025f + 0.7f;
    f.Hit(0.f);
    float last = f.prints().prints()[0]->transform().localPosition.x;
    float largestStep = 0.f;
    for (int i = 0; i < 120; ++i) {
        f.Frame();
        const float x = f.prints().prints()[0]->transform().localPosition.x;
        ASSERT_TRUE(std::isfinite(x));
        largestStep = std::max(largestStep, std::fabs(x - last));
        last = x;
    }
    EXPECT_NEAR(last, -a, 0.002f);
    // 0.9 s over about 2a of travel at 60 fps: well under 5 cm a frame.
    EXPECT_LT(largestStep, 0.05f);
}

TEST(LoosePrints, EveryQuickTapDealsHoweverTheFramesFallBetweenTheTouches) {
    // A script of touches on the pile: "dN" lands touch N, "uN" lifts it,
    // "|" runs a frame.
    const struct {
        const char* name;
        const char* script;
        int deals;
    } cases[] = {
        {"two taps of one finger between two frames", "d1 u1 d1 u1 |", 2},
        {"two taps of two fingers between two frames", "d1 u1 d2 u2 |", 2},
        {"quick taps in consecutive frame gaps", "d1 u1 | d1 u1 | d2 u2 |", 3},
        {"a second finger lands in the frame the first lifts", "d1 | u1 d2 | u2 |", 2},
        {"a tap spread over frames", "d1 | | u1 |", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.Load(PrintsConfig(10));
        f.Frame(30);
        glm::vec2 at(0.f);
        std::istringstream script(c.script);
        for (std::string token; script >> token;) {
            if (token == "|") {
                f.Frame();
                continue;
            }
            if (token[0] == 'd') {
                // Right of the product's centre: on the pile, undealt or not.
                const glm::vec3 s = f.preview->scene().mainCamera()->WorldToScreenPoint({0.05f, 0.f, 0.f});
                at = {s.x, s.y};
            }
            f.preview->Touch(token[1] - '0', token[0] == 'd' ? engine::TouchPhase::Began : engine::TouchPhase::Ended,
                             at.x, at.y);
        }
        f.Frame(5);
        EXPECT_EQ(f.paging().targetTrailingStepIndex, c.deals);
    }
}

TEST(LoosePrints, ATapSentBeforeTheFirstFrameStillCounts) {
    Fixture f;
    f.preview->Touch(1, engine::TouchPhase::Began, 2.f, 2.f);
    f.preview->Touch(1, engine::TouchPhase::Ended, 2.f, 2.f);
    f.Frame(3);
    EXPECT_TRUE(std::any_of(f.bridge.calls.begin(), f.bridge.calls.end(),
                            [](const auto& call) { return call.first == "backdropTapped"; }));
}

TEST(LoosePrints, EveryPrintAndElementIsWhereAFullPassPutsItWhileDealingBothWays) {
    testimages::TempFolder folder;
    const std::string image = folder / "print.jpeg";
    testimages::WriteFile(image, testimages::EncodeJpeg(8, 8, [](int, int) { return testimages::Rgba{200, 10, 10, 255}; }));
    Fixture f;
    constexpr int kPrints = 30;
    f.Load(PrintsConfig(kPrints));
    auto& tm = *f.preview->parts().textureManager;
    size_t answered = 0;
    const float a = f.prints().pileOffset();
    const auto check = [&](int frame) {
        // The host answers every request, so textures come and go with the window.
        for (; answered < f.bridge.calls.size(); ++answered)
            if (f.bridge.calls[answered].first == "requestTextureForPageAtIndex")
                f.preview->Post(preview::InboundOperation::NotifyTextureForPage,
                                "{\"index\":" + f.bridge.calls[answered].second + ",\"imagePath\":\"" + image + "\"}");
        const auto& state = f.paging().currentState;
        const int L = state.leadingStepIndex, T = state.trailingStepIndex;
        for (int i = 0; i < kPrints; ++i) {
            const glm::vec3 p = f.prints().prints()[i]->transform().localPosition;
            const float progress = f.paging().ProgressForSheet(i);
            if (progress == 1.f) {
                EXPECT_NEAR(p.x, a, 0.0011f) << "frame " << frame << " print " << i;
                EXPECT_NEAR(p.y, (kPrints - 1 - i) * 0.00015f, 1e-6f) << "frame " << frame << " print " << i;
            } else if (progress == 0.f) {
                EXPECT_NEAR(p.x, -a, 0.0011f) << "frame " << frame << " print " << i;
                EXPECT_NEAR(p.y, i * 0.00015f, 1e-6f) << "frame " << frame << " print " << i;
            }
            const ElementNeededState demand = L - 3 <= i && i <= T + 2   ? ElementNeededState::Immediate
                                              : L - 5 <= i && i <= T + 4 ? ElementNeededState::Soon
                                                                         : ElementNeededState::Never;
            EXPECT_EQ(tm.elements()[i].neededState, demand) << "frame " << frame << " element " << i;
            EXPECT_EQ(f.prints().prints()[i]->topMaterial->mainTexture(), tm.GetElementTexture(i).get())
                << "frame " << frame << " print " << i;
        }
    };
    int frame = 0;
    int loaded = 0;
    // A jump (the state carried over from another product): 0 and 1 dealt at once, 3 in the air.
    auto& paging = f.paging();
    paging.currentState.leadingStepIndex = 2;
    paging.currentState.trailingStepIndex = 4;
    paging.currentState.animProgressForInflightSheets->assign({0.5f});
    paging.targetTrailingStepIndex = 4;
    for (int i = 0; i < 12; ++i) {
        f.Hit(0.3f);
        for (int k = 0; k < 20; ++k, ++frame) {
            f.Frame();
            check(frame);
        }
    }
    // Frames here take microseconds: give the decoders time to catch up, so
    // the way back sees images arrive however busy the machine is.
    for (int i = 0; i < 5000 && f.preview->scene().images().pendingCount() > 0; ++i, ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.Frame();
        check(frame);
    }
    for (int i = 0; i < 8; ++i) {
        f.Hit(-0.3f);
        for (int k = 0; k < 20; ++k, ++frame) {
            f.Frame();
            check(frame);
            for (int e = 0; e < kPrints; ++e) loaded += tm.GetElementTexture(e) ? 1 : 0;
        }
    }
    EXPECT_GT(loaded, 0);  // the images did arrive on the way
}

TEST(LoosePrints, DealingAllocatesNothingOnceTheArcsExist) {
    Fixture f;
    f.Load(PrintsConfig(40));
    for (int i = 0; i < 3; ++i) f.Hit(0.3f);  // arcs for prints 0..2
    f.Settle();
    for (int i = 0; i < 3; ++i) f.Hit(-0.3f);
    f.Settle();
    f.Frame(5);
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 3; ++i) f.Hit(0.3f);
    for (int i = 0; i < 120; ++i) f.Frame();  // dealing, then settled
    EXPECT_EQ(counter.count(), 0u);
}

TEST(LoosePrints, TenThousandPrintsRedrawOnlyWhatMovesAndAllocateNothing) {
    // The draw list is kept from frame to frame: a still pile works out no
    // renderer again, a deal only the prints in the air, except in the frame
    // a print comes to or leaves the top of a pile, which changes the prints
    // drawn over the reams (and the images they ask for) and gathers the list
    // afresh; and it still draws what a list gathered afresh draws.
    constexpr int kPrints = 10000;
    Fixture f;
    f.Load(PrintsConfig(kPrints));
    // The hint goes, arcs exist for prints 0 to 2; print 0 stays dealt, so
    // the piles' container stays put.
    for (int i = 0; i < 3; ++i) f.Hit(0.3f);
    f.Settle();
    for (int i = 0; i < 2; ++i) f.Hit(-0.3f);
    f.Settle();
    f.Frame(90);  // the curtain has faded out
    auto& backend = dynamic_cast<render::NullBackend&>(f.preview->backend());
    const render::DrawList& list = backend.drawList();
    const PrintsController& p = f.prints();
    // What a frame leaves to the reams: each print drawn or not, each ream shown or not.
    std::vector<char> drawn(kPrints + 2), before(kPrints + 2);
    const auto look = [&](std::vector<char>& d) {
        for (int i = 0; i < kPrints; ++i)
            d[static_cast<size_t>(i)] =
                p.prints()[static_cast<size_t>(i)]->object().GetComponent<engine::MeshRenderer>()->enabled;
        d[kPrints] = p.firstReam()->object().activeInHierarchy();
        d[kPrints + 1] = p.dealtReam()->object().activeInHierarchy();
    };
    look(before);
    size_t mostUpdated = 0;
    int regathers = 0;
    {
        testsupport::AllocationCounter counter;
        for (int i = 0; i < 10; ++i) {
            f.Frame();
            EXPECT_FALSE(list.regathered());
            EXPECT_EQ(list.renderersUpdated(), 0u) << "a still pile";
        }
        for (int i = 0; i < 2; ++i) f.Hit(0.3f);
        for (int i = 0; i < 120; ++i) {
            f.Frame();
            look(drawn);
            EXPECT_EQ(list.regathered(), drawn != before) << "frame " << i << " of the deal";
            if (list.regathered())
                ++regathers;
            else
                mostUpdated = std::max(mostUpdated, list.renderersUpdated());
            std::swap(drawn, before);
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(regathers, 2) << "once for each print dealt";
    EXPECT_GE(mostUpdated, 1u);
    EXPECT_LE(mostUpdated, 2u) << "only the prints in the air";

    render::NullBackend fresh;
    fresh.Render(f.preview->scene());
    const auto& kept = backend.lastFrame().draws;
    const auto& again = fresh.lastFrame().draws;
    ASSERT_EQ(kept.size(), again.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].renderer, again[i].renderer) << "call " << i;
        EXPECT_EQ(kept[i].firstInstance, again[i].firstInstance) << "call " << i;
        EXPECT_EQ(kept[i].instanceCount, again[i].instanceCount) << "call " << i;
        EXPECT_TRUE(kept[i].content == again[i].content) << "call " << i;
    }
    const auto& a = list.instances();
    const auto& b = fresh.drawList().instances();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(render::InstanceData)), 0)
        << "the same instances, nearest first";
}

}  // namespace
