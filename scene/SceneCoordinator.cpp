/*
 * Turns queued host JSON into a live product and answers its image needs, with the current product
 * pointer and the last configuration as the state that links the steps. LoadConfig only queues;
 * Update takes one entry per frame through ProcessConfig, which compares it with the last
 * configuration to decide between rebuilding, preparing and merely loading data. Texture requests
 * leave through the test rig or CallOut, and the host's answers return through the two Notify
 * methods, which feed the texture manager and end in FadeInScene. Start must have run before a
 * configuration is processed, because the camera is handed the tap recogniser created there.
 */
#include "scene/SceneCoordinator.h"

#include <algorithm>
#include <exception>

#include "camera/CameraController.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "paging/PagedAnimationController.h"
#include "scene/APITestRig.h"
#include "textures/TextureManager.h"

namespace preview {
namespace {

bool IsSupportedProductType(const std::string& type) {
    return type == "hardbackBook" || type == "softcoverBook" || type == "booklet" || type == "loosePrints" ||
           type == "boxedPrints";
}

// These types keep the reader's place when a configuration arrives. For loosePrints and
// boxedPrints nothing is carried over or clamped by this component.
bool CarriesPagingOver(const std::string& type) {
    return type == "hardbackBook" || type == "softcoverBook" || type == "booklet";
}

}  // namespace

SceneCoordinator::~SceneCoordinator() = default;

// Looked up afresh on this component's own object at each call. The result can be null, so callers
// test it.
TextureManager* SceneCoordinator::textureManager() const { return object().GetComponent<TextureManager>(); }

// The recogniser gets its callback before it joins the scene, and the ready call comes last, so a
// host that reacts at once finds the gesture already in place.
void SceneCoordinator::Start() {
    tapGesture = std::make_unique<engine::TapGestureRecognizer>();
    tapGesture->stateUpdated = [this](engine::GestureRecognizer& g) { TapGestureCallback(g); };
    scene().gestures().Add(tapGesture.get());
    // Always to the host, even with a test rig: the host learns that it may now talk.
    CallOut("sceneCoordinatorIsReady", "");
}

void SceneCoordinator::OnDestroy() {
    // The scene was given a plain pointer while tapGesture owns the recogniser, so it has to be
    // taken out before the owner frees it. The test covers a component that never started.
    if (tapGesture) scene().gestures().Remove(tapGesture.get());
}

void SceneCoordinator::Update() {
    // Three configurations queued together take three frames, in arrival order. Each is moved out
    // and popped before it is processed, so the queue no longer holds it while ProcessConfig runs.
    if (!inboundConfigQueue.empty()) {
        std::string json = std::move(inboundConfigQueue.front());
        inboundConfigQueue.pop_front();
        ProcessConfig(json);
    }
    // Comes after the queue step, so a product built in this frame has been through Prepare before
    // its first Tick.
    if (productController && !productControllerNeedsPreparing) productController->Tick();
    DebugKeys();
}

void SceneCoordinator::LoadConfig(std::string json) { inboundConfigQueue.push_back(std::move(json)); }

void SceneCoordinator::ProcessConfig(const std::string& json) {
    const std::optional<ProductConfig> parsed = ParseProductConfig(json);
    // A document that does not parse is dropped here, before any state changes: product, backdrop
    // and previousProductConfig stay as they were.
    if (!parsed) return;
    const ProductConfig& config = *parsed;

    if (debugText && debugText->isActiveAndEnabled()) {
        // Counts only parsed configurations that arrive while the label is showing.
        ++loadCounter;
        debugText->text = "LoadConfig call count: " + std::to_string(loadCounter) + "\n\n" + ToJson(config, 4);
    }

    if (backdropMeshRenderer) {
        float h, s, v;
        // Darkens the backdrop by scaling only the HSV value, which keeps hue and saturation: a
        // value of 0.5 becomes 0.4.
        engine::RGBToHSV(config.backdropColor.color(), h, s, v);
        if (engine::Material* m = backdropMeshRenderer->material(0)) m->SetColor(engine::HSVToRGB(h, s, v * 0.8f));
    }

    // Remembered before any rebuild, so that CarryPagingOver can still read the outgoing product's
    // paging. That works because a destroyed product lives until the end of the frame; an
    // immediate destroy would leave this pointer dangling.
    IProductController* previousProduct = productController;

    if (!IsSupportedProductType(config.productType)) {
        engine::Log("We only support hardback books at the moment");
        // The product on screen stays, but the unsupported type is recorded. After hardbackBook,
        // then cube, then hardbackBook again, the types differ at the last step and the book is
        // rebuilt rather than reused.
        previousProductConfig = config;
        return;
    }

    // Compares with the last configuration, not with the product that exists. When a build fails,
    // repeating the same type therefore does not try again; another type has to come in between.
    if (!previousProductConfig || previousProductConfig->productType != config.productType) {
        if (productController) {
            productController->DestroyGameObject();
            productController = nullptr;
        }
        // Both book types share one template, while currentProductType_ below still records
        // softcoverBook.
        const std::string templateName = config.productType == "softcoverBook" ? "hardbackBook" : config.productType;
        const engine::ObjectTemplate* found = nullptr;
        for (const engine::ObjectTemplate& t : productTemplates)
            if (t.name == templateName) {
                found = &t;
                break;
            }
        if (!found) {
            engine::Log("No product template named " + templateName);
        } else {
            engine::Object& root = scene().Instantiate(*found, nullptr, glm::vec3(0.f), glm::quat(1.f, 0.f, 0.f, 0.f));
            productController = root.GetComponent<IProductController>();
            if (!productController) {
                engine::Log("Product template " + templateName + " has no product controller");
                root.Destroy();
            }
        }
        // A fresh product needs Prepare rather than LoadData. When the build failed, the flag
        // simply stays set until a later build succeeds.
        productControllerNeedsPreparing = true;
        currentProductType_ = productController ? config.productType : std::string();
        if (productController) {
            if (TextureManager* manager = textureManager()) {
                manager->SetTextureRequester(this);
                productController->SetTextureManager(manager);
            }
        } else if (TextureManager* manager = textureManager()) {
            // No product shows the images any more: they are let go.
            for (int i = 0; i < static_cast<int>(manager->elements().size()); ++i)
                manager->SetElementNeededState(i, ElementNeededState::Never);
        }
        // The camera follows the product, to none at all when the new one
        // could not be built: the old one is freed at the end of this frame.
        if (cameraController) cameraController->target = productController;
    }

    if (productController) {
        if (productController->productTypeHasCover()) RequestTexturesForBookCover();

        // True when either dimension differs from the last configuration, even if the type changed
        // too: 0.15 by 0.1 followed by 0.1 by 0.15 counts. It is worked out here, but the refetch
        // waits until the product has taken the new data.
        const bool shouldRefetchTextures = previousProductConfig &&
                                           (previousProductConfig->productWidth != config.productWidth ||
                                            previousProductConfig->productHeight != config.productHeight);
        if (shouldRefetchTextures) engine::Log("shouldRefetchTextures");

        if (cameraController) {
            cameraController->target = productController;
            cameraController->externalRequiredToFailGesture = tapGesture.get();
        }

        if (productControllerNeedsPreparing)
            productController->Prepare(config);
        else
            productController->LoadData(config, true);
        productControllerNeedsPreparing = false;

        // For a kept product both pointers are the same, and the call then only clamps.
        if (previousProduct && CarriesPagingOver(config.productType)) CarryPagingOver(previousProduct);

        if (shouldRefetchTextures)
            if (TextureManager* manager = productController->textureManager()) manager->RefetchTextures();
    }

    previousProductConfig = config;
}

void SceneCoordinator::CarryPagingOver(IProductController* previous) {
    PagedAnimationController* from = previous->pagedAnimationController();
    PagedAnimationController* to = productController->pagedAnimationController();
    if (!from || !to) return;
    // Copying is needed only between two different controllers. The clamp after it runs in both
    // cases, since a new product, or the same one with new data, may have fewer steps than the
    // position refers to.
    if (from != to) {
        to->currentState = from->currentState;  // shares the in-flight list
        to->targetTrailingStepIndex = from->targetTrailingStepIndex;
    }
    to->ClampToBounds();
}

// X steps forwards and Z back. Update calls this after Tick, so the product's own Tick sees the
// step in the next frame.
void SceneCoordinator::DebugKeys() {
    if (!productController) return;
    PagedAnimationController* paging = productController->pagedAnimationController();
    if (!paging) return;
    const engine::Input& input = scene().input();
    if (input.GetKeyDown(engine::Key::X)) paging->StepForwards();
    if (input.GetKeyDown(engine::Key::Z)) paging->StepBack();
}

void SceneCoordinator::NotifyTextureForPage(std::string_view json) {
    const auto notification = ParsePageTextureNotification(json);
    if (!notification || !productController) return;
    if (TextureManager* manager = productController->textureManager())
        manager->ReceiveElementTexture(notification->index, notification->imagePath);
    // A product without a cover is revealed by the notification for index 0, whatever becomes of
    // that image. One with a cover waits for the callback in NotifyTexturesForBookCover.
    if (notification->index == 0 && !productController->productTypeHasCover()) FadeInScene();
}

void SceneCoordinator::NotifyTexturesForBookCover(std::string_view json) {
    const auto notification = ParseBookCoverTexturesNotification(json);
    if (!notification || !productController) return;
    TextureManager* manager = productController->textureManager();
    if (!manager) return;
    manager->LoadBookCoverTextures(
        notification->frontImagePath, notification->spineImagePath, notification->backImagePath,
        [this](TextureManager::TexturePtr front, TextureManager::TexturePtr spine, TextureManager::TexturePtr back) {
            // The product is looked up when the callback runs, so the images go to whichever
            // product is current then. One that takes no cover images is passed over, and the
            // scene still fades in.
            if (auto* receiver = dynamic_cast<ICoverTexturesReceiver*>(productController))
                receiver->ReceiveCoverTextures(front, spine, back);
            FadeInScene();
        });
}

void SceneCoordinator::SetCameraBehaviour(std::string_view behaviour) {
    using Mode = CameraController::CameraControlMode;
    Mode mode;
    float offset;
    if (behaviour == "regular") {
        mode = Mode::FullUserControl;
        offset = 0.f;
    } else if (behaviour == "pivot") {
        mode = Mode::PivotOnlyUserControl;
        offset = 0.17f;
    } else if (behaviour == "turntable") {
        mode = Mode::AnimatedTurntable;
        offset = 0.17f;
    } else {
        // Returning here leaves the camera untouched and guarantees that mode and offset are set
        // wherever they are read below.
        engine::Log("Unknown camera behaviour: " + std::string(behaviour));
        return;
    }
    if (cameraController) {
        cameraController->SetCameraControlMode(mode);
        cameraController->SetScreenSpaceRelativeYOffset(offset);
    }
    // With 0, 1 or 5 steps the target becomes 0, 1 or 2. A book already past leading step 1 keeps
    // its place.
    if (mode == Mode::AnimatedTurntable && productController) {
        // Open a closed book far enough to show pages while it turns, but no
        // further than it has steps (one or two prints must keep a pile).
        if (PagedAnimationController* paging = productController->pagedAnimationController())
            if (paging->currentState.leadingStepIndex <= 1)
                paging->targetTrailingStepIndex = std::clamp(paging->numberOfSteps, 0, 2);
    }
}

// The curtain fades once, from alpha 1 to 0. Calls made during or after the fade go straight to
// ProductDidAppear, so a product can be told more than once that it has appeared.
void SceneCoordinator::FadeInScene() {
    if (backdropCurtainMeshRenderer && !backdropCurtainFadeOutStarted) {
        backdropCurtainFadeOutStarted = true;
        scene()
            .tweens()
            .Float(object(), 1.f, 0.f, 1.2f)
            .SetEase(engine::Ease::InOutQuad)
            .OnStep([this](float v) {
                if (backdropCurtainMeshRenderer)
                    if (engine::Material* m = backdropCurtainMeshRenderer->material(0))
                        m->SetColor(engine::Color{0.f, 0.f, 0.f, v});
            })
            .OnComplete([this] {
                // Clearing the pointer ends this component's use of the curtain; later calls skip
                // the fade.
                backdropCurtainMeshRenderer = nullptr;
                if (productController) productController->ProductDidAppear();
            });
        return;
    }
    if (productController) productController->ProductDidAppear();
}

void SceneCoordinator::TapGestureCallback(engine::GestureRecognizer& gesture) {
    if (gesture.state() != engine::GestureState::Ended) return;
    const auto hit = engine::RaycastFromScreen(scene(), gesture.focus());
    if (!hit) {
        engine::Log("Backdrop tapped");
        BackdropTapped();
        return;
    }
    // The collider may sit on a child, so the product is searched for up the parents. A hit on
    // something outside a product does nothing and is not reported as a backdrop tap.
    if (auto* product = hit->collider->object().GetComponentInParent<IProductController>())
        product->ReceiveRaycastHit(*hit);
}

// Asked at each call-out, so switching the rig on or off redirects the very next request.
bool SceneCoordinator::TestRigTakesCalls() const { return internalTestRig && internalTestRig->isActiveAndEnabled(); }

void SceneCoordinator::RequestTextureForPageAtIndex(int index) {
    engine::Log("Requesting texture for page at index " + std::to_string(index));
    if (TestRigTakesCalls())
        internalTestRig->RequestTextureForPageAtIndex(index);
    else
        CallOut("requestTextureForPageAtIndex", std::to_string(index));
}

void SceneCoordinator::RequestTexturesForBookCover() {
    engine::Log("Requesting textures for book cover");
    if (TestRigTakesCalls())
        internalTestRig->RequestTexturesForBookCover();
    else
        CallOut("requestTexturesForBookCover", "");
}

void SceneCoordinator::BackdropTapped() {
    engine::Log("Informing that scene backdrop has been tapped");
    if (TestRigTakesCalls())
        internalTestRig->BackdropTapped();
    else
        CallOut("backdropTapped", "");
}

// No exception leaves this method, so a failing host cannot interrupt the frame or the
// configuration being processed. A missing bridge is thrown on purpose, to be logged along the
// same path as a failed call.
void SceneCoordinator::CallOut(std::string_view method, std::string_view argument) {
    try {
        if (!hostBridge) throw std::runtime_error("No host bridge is attached");
        hostBridge->CallOut(method, argument);
    } catch (const std::exception& e) {
        engine::Log("Exception calling out to Android");
        engine::Log(e.what());
    } catch (...) {
        engine::Log("Exception calling out to Android");
        engine::Log("Unknown failure");
    }
}

}  // namespace preview
