// The scene coordinator: the configuration queue, product switches, the
// backdrop, the curtain, taps, call-outs and their redirection, and the links
// to paging, camera and texture manager.
#include <gtest/gtest.h>

#include <algorithm>

#include "AllocationCounter.h"
#include "TestProduct.h"
#include "camera/CameraController.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/MeshRenderer.h"
#include "scene/APITestRig.h"
#include "scene/SceneCoordinator.h"

namespace {

using preview::SceneCoordinator;
using testsupport::TestProduct;

// Goes through ToJson, so a configuration reaches the coordinator as text and has to be parsed
// there. The defaults let a test name just the type, and a second call with the same size and type
// differs in nothing.
std::string Config(const std::string& type, float width = 0.2f, float height = 0.15f, int elements = 8,
                   float backdropR = 0.5f, float backdropG = 0.25f, float backdropB = 1.f) {
    preview::ProductConfig c;
    c.productType = type;
    c.finishType = "gloss";
    c.productWidth = width;
    c.productHeight = height;
    c.numberOfElements = elements;
    c.backdropColor = {backdropR, backdropG, backdropB};
    return preview::ToJson(c);
}

// Stands in for a host whose call-outs fail, to check that the exception does not leave the
// coordinator's frame.
class ThrowingBridge : public preview::HostBridge {
public:
    void CallOut(std::string_view, std::string_view) override { throw std::runtime_error("host went away"); }
};

// A complete small scene around one coordinator. The scene owns the objects and components, and
// the raw pointers below only refer to them. It is declared first and therefore destroyed last,
// after the bridge and the call list.
struct Fixture {
    engine::Scene scene;
    // Filled by the test products through the pointer given to TestProductTemplates. It holds
    // calls made to products, while bridge.calls holds calls made to the host.
    std::vector<std::string> calls;
    preview::RecordingHostBridge bridge;
    SceneCoordinator* coordinator = nullptr;
    preview::TextureManager* textures = nullptr;
    engine::MeshRenderer* backdrop = nullptr;
    engine::MeshRenderer* curtain = nullptr;
    engine::Camera* camera = nullptr;

    Fixture() {
        engine::Object& cam = scene.CreateObject("camera");
        camera = &cam.AddComponent<engine::Camera>();
        scene.SetMainCamera(camera);
        // A 100 x 100 view puts the centre at pixel (50, 50), which the tap tests rely on.
        scene.SetViewSize(100, 100);
        cam.transform().localPosition = {0, 1, 0};
        cam.transform().SetLocalEulerAngles({90, 0, 0});  // straight down at the product

        backdrop = &scene.CreateObject("backdrop").AddComponent<engine::MeshRenderer>();
        backdrop->sharedMaterials.push_back(std::make_shared<engine::Material>(engine::ShaderKind::Unlit));
        curtain = &scene.CreateObject("curtain").AddComponent<engine::MeshRenderer>();
        curtain->sharedMaterials.push_back(std::make_shared<engine::Material>(engine::ShaderKind::UnlitTransparent));
        // The curtain starts opaque black, so its alpha runs from 1 down to 0 as it fades.
        curtain->sharedMaterials[0]->SetColor(engine::Color{0, 0, 0, 1});

        engine::Object& o = scene.CreateObject("SceneCoordinator");
        // Nothing here links the texture manager to the coordinator.
        // PreparedProductTicksFromTheSameFrame checks that the two are joined once a product has
        // been prepared.
        textures = &o.AddComponent<preview::TextureManager>();
        coordinator = &o.AddComponent<SceneCoordinator>();
        coordinator->productTemplates = testsupport::TestProductTemplates(&calls);
        coordinator->backdropMeshRenderer = backdrop;
        coordinator->backdropCurtainMeshRenderer = curtain;
        coordinator->hostBridge = &bridge;
    }

    // Each step needs both calls: RunFrame does the work, and replaced products are gone only once
    // EndFrame has run. Assertions after Frame() therefore see the scene with that cleanup done.
    void Frame(int n = 1, float dt = 1.f / 60.f) {
        for (int i = 0; i < n; ++i) {
            scene.RunFrame(dt);
            scene.EndFrame();
        }
    }
    // Null when there is no controller and also when the controller is not a TestProduct. Read it
    // again after a product switch, because the earlier pointer then refers to a replaced product.
    TestProduct* product() const { return dynamic_cast<TestProduct*>(coordinator->productController); }
    bool Called(const std::string& method) const {
        return std::any_of(bridge.calls.begin(), bridge.calls.end(),
                           [&](const auto& c) { return c.first == method; });
    }
    // Press and release are given to separate frames at the same pixel, so the gesture sees a
    // short touch that does not move. A tap therefore advances the scene by two frames.
    void Tap(glm::vec2 px) {
        scene.input().SetTouch(1, engine::TouchPhase::Began, px);
        Frame();
        scene.input().SetTouch(1, engine::TouchPhase::Ended, px);
        Frame();
    }
};

TEST(SceneCoordinator, AnnouncesItselfOnceAtStart) {
    Fixture f;
    // Three frames rather than one, so that an announcement repeated on every frame would show up
    // as extra calls.
    f.Frame(3);
    ASSERT_EQ(f.bridge.calls.size(), 1u);
    EXPECT_EQ(f.bridge.calls[0], (std::pair<std::string, std::string>{"sceneCoordinatorIsReady", ""}));
}

TEST(SceneCoordinator, QueueTakesOneDocumentPerFrameInOrder) {
    Fixture f;
    // All four documents are queued before the first frame, so the queue and not the timing of the
    // calls decides the order.
    f.coordinator->LoadConfig(Config("loosePrints"));
    f.coordinator->LoadConfig(Config("booklet"));
    f.coordinator->LoadConfig("not json at all");
    f.coordinator->LoadConfig(Config("loosePrints"));
    f.Frame();
    EXPECT_EQ(f.calls, std::vector<std::string>{"Prepare loosePrints"});
    // One of four documents was taken. The bad one still counts here, since it is parsed only when
    // its turn comes.
    EXPECT_EQ(f.coordinator->inboundConfigQueue.size(), 3u);
    f.Frame();
    // The old product is told to go before the new one is prepared, and both happen in the same
    // frame.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"Prepare loosePrints", "DestroyGameObject", "Prepare booklet"}));
    {
        engine::LogCapture log;
        f.Frame();  // the bad document is dropped; nothing else changes
        EXPECT_TRUE(log.Contains("Dropping ProductConfig: not valid JSON"));
        EXPECT_EQ(f.calls.size(), 3u);
        EXPECT_EQ(f.coordinator->currentProductType(), "booklet");
    }
    // The bad document used up a frame of its own, so the fourth document is taken in the fourth
    // frame.
    f.Frame();
    EXPECT_EQ(f.calls.back(), "Prepare loosePrints");
    EXPECT_TRUE(f.coordinator->inboundConfigQueue.empty());
}

TEST(SceneCoordinator, PreparedProductTicksFromTheSameFrame) {
    Fixture f;
    f.coordinator->LoadConfig(Config("loosePrints"));
    f.Frame();
    ASSERT_TRUE(f.product());
    // The product is created while the frame is running and must still get its tick in that frame.
    // A count of 0 would mean it starts one frame late, and 2 that it is ticked twice.
    EXPECT_EQ(f.product()->ticks, 1);
    EXPECT_EQ(f.product()->textureManager(), f.textures);
    EXPECT_EQ(f.textures->textureRequester(), f.coordinator);
}

TEST(SceneCoordinator, SwitchesTemplatesAndCoverRequests) {
    struct Step {
        const char* type;
        std::vector<std::string> calls;  // product calls this configuration makes
        bool coverRequested;
    };
    // The rows run in order on one fixture, so each expects the product left by the row before.
    // The second softcoverBook finds its own type already shown and gets LoadData instead of a
    // rebuild, yet the cover is requested again.
    const Step steps[] = {
        {"hardbackBook", {"Prepare hardbackBook"}, true},
        // softcover is a switch, built from the same template
        {"softcoverBook", {"DestroyGameObject", "Prepare softcoverBook"}, true},
        {"softcoverBook", {"LoadData softcoverBook animated"}, true},
        {"loosePrints", {"DestroyGameObject", "Prepare loosePrints"}, false},
        {"boxedPrints", {"DestroyGameObject", "Prepare boxedPrints"}, false},
    };
    Fixture f;
    f.Frame();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.type);
        // Both lists are cleared so that each row is compared with its own calls alone.
        f.calls.clear();
        f.bridge.calls.clear();
        f.coordinator->LoadConfig(Config(s.type));
        f.Frame();
        EXPECT_EQ(f.calls, s.calls);
        EXPECT_EQ(f.Called("requestTexturesForBookCover"), s.coverRequested);
        ASSERT_TRUE(f.product());
        // The object carries the name of its template, so a softcover book appears under
        // "hardbackBook".
        const std::string expectedTemplate = std::string(s.type) == "softcoverBook" ? "hardbackBook" : s.type;
        EXPECT_EQ(f.product()->object().name(), expectedTemplate);
    }
    // Replaced products are gone from the scene after their frame.
    int products = 0;
    f.scene.ForEachComponent<TestProduct>([&](TestProduct&) { ++products; });
    EXPECT_EQ(products, 1);
}

TEST(SceneCoordinator, UnsupportedTypeRecoloursKeepsProductAndForcesRebuild) {
    Fixture f;
    f.coordinator->LoadConfig(Config("booklet"));
    f.Frame();
    // Kept to prove below that the very same product survives, not merely one of the same type.
    TestProduct* booklet = f.product();
    engine::LogCapture log;
    f.coordinator->LoadConfig(Config("Booklet", 0.2f, 0.15f, 8, 1.f, 1.f, 1.f));  // case matters
    f.Frame();
    EXPECT_TRUE(log.Contains("We only support hardback books at the moment"));
    EXPECT_EQ(f.product(), booklet);
    const engine::Color shown = f.backdrop->sharedMaterials[0]->color();
    // The white backdrop of the rejected document was applied all the same: 1.0 shown at eighty
    // percent is 0.8.
    EXPECT_NEAR(shown.r, 0.8f, 1e-5f);

    f.calls.clear();
    // This repeats the type of the product on show, which would normally lead to LoadData. The
    // unsupported document in between makes the coordinator tear the booklet down and build it
    // afresh.
    f.coordinator->LoadConfig(Config("booklet"));
    f.Frame();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"DestroyGameObject", "Prepare booklet"}));
}

TEST(SceneCoordinator, BackdropShowsEightyPercentOfTheValueAndMissingColourIsBlack) {
    Fixture f;
    f.coordinator->LoadConfig(Config("loosePrints", 0.2f, 0.15f, 8, 0.5f, 0.25f, 1.f));
    f.Frame();
    engine::Color c = f.backdrop->sharedMaterials[0]->color();
    EXPECT_NEAR(c.r, 0.4f, 1e-5f);
    EXPECT_NEAR(c.g, 0.2f, 1e-5f);
    EXPECT_NEAR(c.b, 0.8f, 1e-5f);
    EXPECT_EQ(c.a, 1.f);
    // A document without backdropColor does not keep the previous colour. It gives black, still
    // with alpha 1.
    f.coordinator->LoadConfig(R"({"productType":"loosePrints"})");
    f.Frame();
    c = f.backdrop->sharedMaterials[0]->color();
    EXPECT_EQ(c, (engine::Color{0, 0, 0, 1}));
}

TEST(SceneCoordinator, RefetchOnlyWhenTheSizeChanges) {
    Fixture f;
    f.coordinator->LoadConfig(Config("booklet", 0.2f, 0.15f));
    f.Frame();
    f.textures->SetNumberOfElements(2);
    // Element 0 has to be needed before the sizes change, because a refetch asks again for needed
    // elements. Without this no case would produce a request.
    f.textures->SetElementNeededState(0, preview::ElementNeededState::Immediate);
    ASSERT_TRUE(f.textures->elements()[0].imageRequested);
    const struct {
        const char* name;
        float width, height;
        bool refetch;
    } cases[] = {
        {"colours only", 0.2f, 0.15f, false},
        {"width by a hair", 0.2001f, 0.15f, true},
        {"height", 0.2001f, 0.3f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.bridge.calls.clear();
        engine::LogCapture log;
        f.coordinator->LoadConfig(Config("booklet", c.width, c.height, 8, 0.1f, 0.9f, 0.3f));
        f.Frame();
        EXPECT_EQ(log.Contains("shouldRefetchTextures"), c.refetch);
        // A refetch asks the host again for the element that is needed.
        const bool askedAgain = std::count(f.bridge.calls.begin(), f.bridge.calls.end(),
                                           std::pair<std::string, std::string>{"requestTextureForPageAtIndex", "0"}) == 1;
        EXPECT_EQ(askedAgain, c.refetch);
    }
}

TEST(SceneCoordinator, CurtainFadesOnceThenEveryTriggerCallsProductDidAppear) {
    Fixture f;
    f.coordinator->LoadConfig(Config("loosePrints"));
    f.Frame();
    f.textures->SetNumberOfElements(1);
    // Drops the Prepare call, so that the list holds only what the notifications and the fade
    // cause.
    f.calls.clear();
    f.coordinator->NotifyTextureForPage(R"({"index":1,"imagePath":"/nowhere/a.jpeg"})");
    EXPECT_FALSE(f.coordinator->backdropCurtainFadeOutStarted);  // only element 0 fades in
    f.coordinator->NotifyTextureForPage(R"({"index":0,"imagePath":"/nowhere/a.jpeg"})");
    EXPECT_TRUE(f.coordinator->backdropCurtainFadeOutStarted);
    // Starting the fade does not itself tell the product that it has appeared. That call comes
    // when the fade ends.
    EXPECT_TRUE(f.calls.empty());

    f.Frame(36);  // 0.6 s: half way, eased
    EXPECT_NEAR(f.curtain->sharedMaterials[0]->color().a, 0.5f, 0.03f);
    f.coordinator->NotifyTextureForPage(R"({"index":0,"imagePath":"/nowhere/a.jpeg"})");
    EXPECT_EQ(f.calls, std::vector<std::string>{"ProductDidAppear"});  // at once, while fading
    // 36 + 40 = 76 frames are about 1.27 s, just past the 1.2 s that the half-way point at 0.6 s
    // implies.
    f.Frame(40);
    EXPECT_EQ(f.curtain->sharedMaterials[0]->color().a, 0.f);
    EXPECT_EQ(f.coordinator->backdropCurtainMeshRenderer, nullptr);
    // The first call came from the repeated notification during the fade, the second from the end
    // of the fade.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"ProductDidAppear", "ProductDidAppear"}));
    // With the curtain gone there is nothing left to fade, so a further trigger reaches the
    // product directly and makes the third call.
    f.coordinator->NotifyTextureForPage(R"({"index":0,"imagePath":"/nowhere/a.jpeg"})");
    EXPECT_EQ(f.calls.size(), 3u);
}

TEST(SceneCoordinator, ProductsWithACoverIgnoreElementZeroForTheFade) {
    Fixture f;
    // The same notification opens the curtain for loosePrints in the test above. Only the product
    // type differs here.
    f.coordinator->LoadConfig(Config("hardbackBook"));
    f.Frame();
    f.textures->SetNumberOfElements(1);
    f.coordinator->NotifyTextureForPage(R"({"index":0,"imagePath":"/nowhere/a.jpeg"})");
    EXPECT_FALSE(f.coordinator->backdropCurtainFadeOutStarted);
}

TEST(SceneCoordinator, NotificationsWithoutAProductAreIgnored) {
    Fixture f;
    // The coordinator has started but has no product and no camera controller, so each call below
    // must cope with both being null.
    f.Frame();
    f.coordinator->NotifyTextureForPage(R"({"index":0,"imagePath":"/a.jpeg"})");
    f.coordinator->NotifyTexturesForBookCover(R"({"frontImagePath":"a","spineImagePath":"b","backImagePath":"c"})");
    f.coordinator->SetCameraBehaviour("turntable");
    f.Frame();
    EXPECT_FALSE(f.coordinator->backdropCurtainFadeOutStarted);
    EXPECT_TRUE(f.textures->elements().empty());
}

TEST(SceneCoordinator, TapsHitTheProductOrReportTheBackdrop) {
    Fixture f;
    f.coordinator->LoadConfig(Config("loosePrints"));
    f.Frame();
    // Removes the Prepare call and the ready call, leaving only what the taps cause.
    f.calls.clear();
    f.bridge.calls.clear();
    f.Tap({50, 50});  // the centre, straight down onto the product's collider
    EXPECT_EQ(f.calls, std::vector<std::string>{"ReceiveRaycastHit Collider"});

    // Opened after the first tap, so that the backdrop's messages are the first lines captured.
    engine::LogCapture log;
    // Near the corner the ray passes beside the product's collider and hits nothing of the
    // product.
    f.Tap({2, 2});
    ASSERT_GE(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "Backdrop tapped");
    EXPECT_EQ(log.lines()[1], "Informing that scene backdrop has been tapped");
    EXPECT_TRUE(f.Called("backdropTapped"));
    // Still the single hit from the first tap: a backdrop tap is not passed on to the product.
    EXPECT_EQ(f.calls.size(), 1u);
}

TEST(SceneCoordinator, FailingCallOutIsLoggedAndTheFrameGoesOn) {
    Fixture f;
    ThrowingBridge throwing;
    f.coordinator->hostBridge = &throwing;
    engine::LogCapture log;
    // The ready announcement of the first frame is the call that throws. It leaves exactly two log
    // lines, the second being the text of the exception.
    f.Frame();
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "Exception calling out to Android");
    EXPECT_EQ(log.lines()[1], "host went away");
    // A product can still be built afterwards, so the failed call did not stop the coordinator's
    // later frames.
    f.coordinator->LoadConfig(Config("loosePrints"));
    f.Frame();
    EXPECT_TRUE(f.product());
}

TEST(SceneCoordinator, TestRigTakesEveryRequestButTheReadyCall) {
    Fixture f;
    engine::Object& rigObject = f.scene.CreateObject("rig");
    auto& rig = rigObject.AddComponent<preview::APITestRig>("/assets");
    rig.sceneCoordinator = f.coordinator;
    // Set before the first frame, so that even the ready call is made with the rig in place and
    // its exemption is really tested.
    f.coordinator->internalTestRig = &rig;
    f.coordinator->LoadConfig(Config("hardbackBook"));
    f.Frame();
    // The cover request, this page request and the backdrop tap are three different call-outs, and
    // none of them may reach the bridge.
    f.textures->SetNumberOfElements(3);
    f.textures->SetElementNeededState(2, preview::ElementNeededState::Soon);
    f.Tap({2, 2});
    // Gives the rig some frames to answer. Index 2 comes back padded to five digits, as
    // page00002.jpeg.
    f.Frame(3);
    ASSERT_EQ(f.bridge.calls.size(), 1u);
    EXPECT_EQ(f.bridge.calls[0].first, "sceneCoordinatorIsReady");
    // The rig answered the page request with its own file.
    EXPECT_EQ(f.textures->elements()[2].imageFilePath, std::optional<std::string>("/assets/page00002.jpeg"));

    rig.enabled = false;  // a disabled rig hands everything back to the host
    f.Tap({2, 2});
    EXPECT_TRUE(f.Called("backdropTapped"));
}

TEST(SceneCoordinatorLinks, PagingCarriesOverToBooksAndBookletsOnlyAndIsClamped) {
    struct Case {
        const char* from;
        const char* to;
        // Used as numberOfElements of the second configuration. The first one has 10, so the
        // starting product has room for seven turned sheets.
        int toSteps;
        bool carried;
        int expectTrailing;
    } cases[] = {
        // Six sheets turned and the seventh in the air: the clamp lands it turned.
        {"booklet", "hardbackBook", 4, true, 4},  // and the book has only 4 steps
        {"hardbackBook", "softcoverBook", 10, true, 7},
        {"loosePrints", "booklet", 10, true, 7},
        {"booklet", "loosePrints", 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // A new fixture for each case, so that no paging state leaks from one pair of products to
        // the next.
        Fixture f;
        f.coordinator->LoadConfig(Config(c.from, 0.2f, 0.15f, 10));
        f.Frame();
        preview::PagedAnimationController* from = f.product()->pagedAnimationController();
        from->targetTrailingStepIndex = 6;
        // Runs until six sheets are turned, which is a leading index of 5. The limit of 3600
        // frames, one minute of scene time, keeps a stuck animation from hanging the test.
        for (int i = 0; i < 60 * 60 && from->currentState.leadingStepIndex < 5; ++i) f.Frame();
        from->targetTrailingStepIndex = 7;
        f.Frame();  // sheet 6 in flight
        f.coordinator->LoadConfig(Config(c.to, 0.2f, 0.15f, c.toSteps));
        f.Frame();
        preview::PagedAnimationController* to = f.product()->pagedAnimationController();
        // The old controller's product is gone after that frame, so `from` serves only as an
        // address here and must not be read.
        ASSERT_NE(to, from);
        if (c.carried) {
            // Sheet 6 counts as turned, which gives trailing 7 and leading 6. A book with 4 steps
            // is clamped to trailing 4 and leading 3.
            EXPECT_EQ(to->currentState.trailingStepIndex, c.expectTrailing);
            EXPECT_EQ(to->currentState.leadingStepIndex, c.expectTrailing - 1);
            EXPECT_LE(to->targetTrailingStepIndex, c.toSteps);
            // No sheet may stay in flight in the new product, since the carried state is a settled
            // one.
            EXPECT_TRUE(to->currentState.animProgressForInflightSheets->empty());
        } else {
            // Loose prints do not take the position over and begin at the first step.
            EXPECT_EQ(to->currentState.trailingStepIndex, 0);
            EXPECT_EQ(to->targetTrailingStepIndex, 0);
        }
    }
}

TEST(SceneCoordinatorLinks, CameraBehavioursAndTheTurntableRule) {
    struct Case {
        const char* word;
        int leadingStep;
        int expectTarget;
        int steps = 8;
    } cases[] = {
        {"turntable", -1, 2}, {"turntable", 1, 2}, {"turntable", 2, 3}, {"pivot", -1, 0}, {"regular", -1, 0},
        // Two prints have one step, one print none: the target stays within them.
        {"turntable", -1, 1, 1}, {"turntable", -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " at " + std::to_string(c.leadingStep) + " of " + std::to_string(c.steps));
        Fixture f;
        auto& cam = f.camera->object().AddComponent<preview::CameraController>();
        f.coordinator->cameraController = &cam;
        f.coordinator->LoadConfig(Config("booklet"));
        f.Frame();
        EXPECT_EQ(cam.target, f.coordinator->productController);
        // The camera gets the coordinator's own tap gesture as a plain pointer, which the
        // coordinator continues to own.
        EXPECT_EQ(cam.externalRequiredToFailGesture, f.coordinator->tapGesture.get());
        preview::PagedAnimationController* p = f.product()->pagedAnimationController();
        // The paging state is written by hand and checked without running a frame, so the
        // animation cannot move it in between. Trailing is always leading + 1, the settled state
        // with no sheet in the air.
        p->numberOfSteps = c.steps;
        p->currentState.leadingStepIndex = c.leadingStep;
        p->currentState.trailingStepIndex = c.leadingStep + 1;
        p->targetTrailingStepIndex = c.leadingStep + 1;
        f.coordinator->SetCameraBehaviour(c.word);
        EXPECT_EQ(p->targetTrailingStepIndex, c.expectTarget);
        const auto expectedMode = std::string(c.word) == "turntable" ? preview::CameraController::CameraControlMode::AnimatedTurntable
                                  : std::string(c.word) == "pivot"   ? preview::CameraController::CameraControlMode::PivotOnlyUserControl
                                                                     : preview::CameraController::CameraControlMode::FullUserControl;
        EXPECT_EQ(cam.cameraControlMode, expectedMode);
    }

    Fixture f;
    engine::LogCapture log;
    // The words are matched by case, so the capital T makes this unknown. There is no camera
    // controller or product here, and the message must appear regardless.
    f.coordinator->SetCameraBehaviour("Turntable");
    EXPECT_TRUE(log.Contains("Unknown camera behaviour: Turntable"));
}

TEST(SceneCoordinatorLinks, CameraLetsGoOfAProductReplacedByOneThatCannotBeBuilt) {
    // A type whose template is missing, and one whose template builds no
    // product controller: either way the old prints are freed at the end of
    // the frame and the camera must not keep reading them.
    for (const bool templateMissing : {true, false}) {
        SCOPED_TRACE(templateMissing ? "no template" : "template without a controller");
        Fixture f;
        // Removed in both variants. The second then adds a template of the same name whose build
        // function adds no component.
        std::erase_if(f.coordinator->productTemplates,
                      [](const engine::ObjectTemplate& t) { return t.name == "hardbackBook"; });
        if (!templateMissing) f.coordinator->productTemplates.push_back({"hardbackBook", [](engine::Object&) {}});
        auto& cam = f.camera->object().AddComponent<preview::CameraController>();
        f.coordinator->cameraController = &cam;
        f.coordinator->LoadConfig(Config("loosePrints"));
        f.Frame(2);
        ASSERT_EQ(cam.target, f.coordinator->productController);
        f.textures->SetNumberOfElements(2);
        // Marks an element as needed by the old prints, so that its fall to Never further down is
        // a real change.
        f.textures->SetElementNeededState(1, preview::ElementNeededState::Immediate);

        f.coordinator->LoadConfig(Config("hardbackBook"));
        f.Frame(5);
        EXPECT_EQ(f.coordinator->productController, nullptr);
        EXPECT_EQ(cam.target, nullptr);
        // The type is cleared together with the controller, so no later document can be taken for
        // an update of a product that does not exist.
        EXPECT_EQ(f.coordinator->currentProductType(), "");
        // Nothing shows the old product's images any more.
        EXPECT_EQ(f.textures->elements()[1].neededState, preview::ElementNeededState::Never);

        f.coordinator->LoadConfig(Config("loosePrints"));  // and a buildable product is followed again
        f.Frame();
        ASSERT_NE(f.product(), nullptr);
        EXPECT_EQ(cam.target, f.coordinator->productController);
    }
}

TEST(SceneCoordinatorLinks, DebugKeysStepThePaging) {
    Fixture f;
    f.coordinator->LoadConfig(Config("booklet"));
    f.Frame();
    preview::PagedAnimationController* p = f.product()->pagedAnimationController();
    f.scene.input().SetKey(engine::Key::X, true);
    // The first press of X moves the target from 0 to 1.
    f.Frame();
    // Released and pressed again with no frame between. This must still count as a new press and
    // bring the target to 2.
    f.scene.input().SetKey(engine::Key::X, false);
    f.scene.input().SetKey(engine::Key::X, true);
    f.Frame();
    EXPECT_EQ(p->targetTrailingStepIndex, 2);
    f.scene.input().SetKey(engine::Key::X, false);
    f.scene.input().SetKey(engine::Key::Z, true);
    // Z steps back by one, from 2 to 1.
    f.Frame();
    EXPECT_EQ(p->targetTrailingStepIndex, 1);
}

TEST(SceneCoordinator, SteadyFrameWithAPreparedProductAllocatesNothing) {
    Fixture f;
    f.coordinator->LoadConfig(Config("loosePrints"));
    // The first frames may allocate while the product is built and buffers grow. The counter is
    // opened only after them, so it measures the steady state alone.
    f.Frame(5);
    testsupport::AllocationCounter counter;
    f.Frame(30);
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
