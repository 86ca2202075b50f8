/*
 * Runs a box around an inner loose-prints product: it plays the box's clips, fits the box to the
 * print width and hands the remaining work to the prints. Prepare must come first, with the
 * texture manager already set, because it creates the inner product and finds the box parts that
 * later calls use. From then on boxState_ steers the flow: starting a clip sets Animating, and the
 * clip's end event, relayed by message, sets Open or Closed, which decides what the next tap on
 * the box does. Tick eases the size and then ticks the prints.
 */
#include "products/BoxedPrintsController.h"

#include <algorithm>
#include <cstdio>

#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/MeshRenderer.h"
#include "engine/Physics.h"

namespace preview {
namespace {

// The clip events, the forwarder and the controller meet only through this name. All of them must
// use the same text, or the end of a clip goes unnoticed and boxState_ stays at Animating.
constexpr char kCompleteHandler[] = "AnimationCompleteHandler";
// How far the box stands behind the spot where the prints come to rest.
constexpr float kBoxOffsetZ = 0.076f;
// The print widths at which the box parts take their small and large shapes; UpdateBoxScale blends
// between the two.
constexpr float kSmallWidth = 0.09f;
constexpr float kLargeWidth = 0.105f;

// "%g" keeps six significant digits and drops trailing zeros: 0.105 gives "0.105". Even a negative
// value with an exponent fits easily in 32 characters.
std::string Decimal(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// The hit as one line: where, how far, and what was hit.
std::string Describe(const RaycastHit& hit) {
    return "RaycastHit(point (" + Decimal(hit.point.x) + ", " + Decimal(hit.point.y) + ", " + Decimal(hit.point.z) +
           "), distance " + Decimal(hit.distance) + ", collider " +
           (hit.collider ? hit.collider->object().name() : std::string("none")) + ")";
}

}  // namespace

// --- the forwarder ---

AnimationEventForwarder::AnimationEventForwarder() {
    RegisterMessageHandler(kCompleteHandler, [this](const engine::MessageArgument& argument) {
        if (const auto* e = argument.As<engine::AnimationEvent>()) AnimationCompleteHandler(*e);
    });
}

void AnimationEventForwarder::AnimationCompleteHandler(const engine::AnimationEvent& animationEvent) {
    if (!target || target == &object()) return;
    target->SendMessage(kCompleteHandler, animationEvent);
}

// --- the product ---

BoxedPrintsController::BoxedPrintsController() {
    RegisterMessageHandler(kCompleteHandler, [this](const engine::MessageArgument& argument) {
        if (const auto* e = argument.As<engine::AnimationEvent>()) AnimationCompleteHandler(*e);
    });
}

// Zero until Prepare has created the prints, and also when the template carries no
// PrintsController.
glm::vec2 BoxedPrintsController::visibleSymmetricalBounds() const {
    return printsController_ ? printsController_->visibleSymmetricalBounds() : glm::vec2(0.f);
}

engine::Transform* BoxedPrintsController::hintTransform() const {
    return printsController_ ? printsController_->hintTransform() : nullptr;
}

PagedAnimationController* BoxedPrintsController::pagedAnimationController() const {
    return printsController_ ? printsController_->pagedAnimationController() : nullptr;
}

void BoxedPrintsController::SetPagedAnimationController(PagedAnimationController*) {
    engine::Log("Attempting to set pagedAnimationController on BoxedPrintsController");
}

engine::Material* BoxedPrintsController::hintMaterial() const {
    engine::Transform* hint = hintTransform();
    auto* renderer = hint ? hint->object().GetComponent<engine::MeshRenderer>() : nullptr;
    return renderer ? renderer->material(0) : nullptr;
}

void BoxedPrintsController::Prepare(const ProductConfig& productConfig) {
    // Created without a parent, so the prints belong to the scene's top level until they are hung
    // on the rig below or on the root when the first clip ends.
    engine::Object& inner = scene().Instantiate(printsTemplate, nullptr, glm::vec3(0.f), glm::quat(1.f, 0.f, 0.f, 0.f));
    printsController_ = inner.GetComponent<PrintsController>();
    if (!printsController_) {
        engine::Log("Boxed prints template has no PrintsController");
        inner.Destroy();
    } else {
        // The manager has to be handed over before Prepare, since the inner Prepare loads its data
        // at once and sizes the manager's element list while doing so.
        printsController_->SetTextureManager(_textureManager);
        printsController_->Prepare(productConfig);
    }

    if (box) {
        // Each part is optional: one that isn't found stays null and UpdateBoxScale passes over
        // it.
        outerBox_ = box->FindChild("Armature") ? &box->FindChild("Armature")->transform() : nullptr;
        innerBox_ = box->FindChild("Inner") ? &box->FindChild("Inner")->transform() : nullptr;
        logo_ = box->FindChild("Box Logo") ? &box->FindChild("Box Logo")->transform() : nullptr;
        writingArea_ = box->FindChild("Box Label Area") ? &box->FindChild("Box Label Area")->transform() : nullptr;
        box->transform().localPosition.z += kBoxOffsetZ;
    } else {
        engine::Log("Boxed prints product has no box");
    }

    // Runs after the parts are found, so that they get their first scale here. The last argument
    // is false because the inner Prepare has already loaded this configuration.
    LoadDataInternal(productConfig, false, false);

    if (printsController_ && printsTransitionAnimationTarget) {
        // Standing on edge, face to the front, until the first animation lays them down.
        inner.transform().SetLocalEulerAngles({-90.f, 0.f, 0.f});
        inner.SetParent(&printsTransitionAnimationTarget->object(), true);
        inner.transform().localPosition = glm::vec3(0.f);
    }
    // The hint stays invisible while the prints ride on the rig; the end of the first clip fades
    // it in.
    if (engine::Material* hint = hintMaterial()) hint->SetFloat("_Alpha", 0.f);
}

void BoxedPrintsController::LoadData(const ProductConfig& productConfig, bool animated) {
    LoadDataInternal(productConfig, animated, true);
}

void BoxedPrintsController::LoadDataInternal(const ProductConfig& productConfig, bool animated,
                                             bool callLoadDataOnPrintsController) {
    printDimensions = {productConfig.productWidth, productConfig.productHeight};
    // When animated, only the target size changes here and Tick moves the shown size towards it.
    if (!animated) {
        _width = printDimensions.x;
        _height = printDimensions.y;
        UpdateBoxScale();
    }
    if (callLoadDataOnPrintsController && printsController_) printsController_->LoadData(productConfig, animated);
}

// A width of 0.09 gives factor 0, 0.0975 gives 0.5 and 0.105 gives 1. The raw factor is stored and
// logged, but the parts use the limited one: a width of 0.12 gives 2 and still shows the large
// box.
void BoxedPrintsController::UpdateBoxScale() {
    sizeFactor_ = (_width - kSmallWidth) / (kLargeWidth - kSmallWidth);
    engine::Log(Decimal(sizeFactor_));
    const float f = std::clamp(sizeFactor_, 0.f, 1.f);
    if (outerBox_) outerBox_->localScale = engine::Lerp(glm::vec3(1.f, 1.f, 1.f), glm::vec3(1.1386138f, 1.f, 1.1140351f), f);
    if (innerBox_) {
        innerBox_->localScale = engine::Lerp(glm::vec3(1.f, 1.f, 1.016697f), glm::vec3(1.1386138f, 1.f, 1.1326362f), f);
        innerBox_->localPosition.y = engine::Lerp(0.0583f, 0.0648f, f);
    }
    if (logo_) logo_->localPosition.y = engine::Lerp(0.035f, 0.0397f, f);
    if (writingArea_) {
        writingArea_->localPosition.y = engine::Lerp(0.0865f, 0.1012f, f);
        writingArea_->localScale = engine::Lerp(glm::vec3(0.07773f, 0.02693f, 0.00666f), glm::vec3(0.09f, 0.027f, 0.00666f), f);
    }
}

void BoxedPrintsController::Start() { SetUpClips(); }

void BoxedPrintsController::SetUpClips() {
    // Start and StartAnimation both come through here, so the clips are ready whichever runs
    // first. The flag is set before any lookup, so the end events are added once and a failed
    // search is not repeated.
    if (clipsSetUp_) return;
    clipsSetUp_ = true;
    anim = box ? box->GetComponent<engine::Animation>() : nullptr;
    if (!anim) {
        engine::Log("Box has no animation");
        return;
    }
    engine::AnimationClip** clips[] = {&mainClip, &openClip, &closeClip};
    const char* names[] = {kMainState, kOpenState, kCloseState};
    for (int i = 0; i < 3; ++i) {
        engine::AnimationState* state = anim->GetState(names[i]);
        if (!state) {
            engine::Log(std::string("Box animation state not found: ") + names[i]);
            continue;
        }
        *clips[i] = &state->clip();
        // A clip shared by two states would otherwise end twice.
        if (i > 0 && (*clips[i] == mainClip || (i > 1 && *clips[i] == openClip))) continue;
        // The event carries the clip's name as its string, which is what AnimationCompleteHandler
        // compares to tell the clips apart.
        state->clip().AddEvent(state->length(), kCompleteHandler, state->clip().name());
    }
}

void BoxedPrintsController::StartAnimation(const char* stateName) {
    SetUpClips();
    engine::AnimationState* state = anim ? anim->GetState(stateName) : nullptr;
    // Without the state nothing plays, so boxState_ must keep its value: no end event would come
    // to lead it out of Animating.
    if (!state) return;
    state->SetSpeed(1.f);
    state->SetTime(0.f);
    anim->Play(stateName);
    boxState_ = BoxState::Animating;
}

void BoxedPrintsController::ProductDidAppear() {
    // Only the first appearance starts the full clip; a later call finds another state and does
    // nothing.
    if (boxState_ == BoxState::WaitingForFirstAnimation) StartAnimationFull();
}

void BoxedPrintsController::Tick() {
    const float oldWidth = _width, oldHeight = _height;
    // Each tick covers 60% of the remaining distance: from 0.09 towards 0.105 the width goes to
    // 0.099, then 0.1026. PrintsController eases with the same factor, so box and prints change
    // size together.
    _width = engine::Lerp(_width, printDimensions.x, 0.6f);
    _height = engine::Lerp(_height, printDimensions.y, 0.6f);
    if (outerBox_ && innerBox_ && (_width != oldWidth || _height != oldHeight)) UpdateBoxScale();
    if (printsController_) printsController_->Tick();
}

void BoxedPrintsController::AnimationCompleteHandler(const engine::AnimationEvent& animationEvent) {
    engine::Log("Finished animation");
    const std::string& clipName = animationEvent.stringParameter;
    // The clip pointers are checked first because a state that was not found leaves its pointer
    // null.
    if (mainClip && clipName == mainClip->name()) {
        boxState_ = BoxState::Closed;
        // The prints stay where the animation left them and stop following the rig.
        if (printsController_) printsController_->object().SetParent(&object(), true);
        if (engine::Transform* hint = hintTransform()) {
            // The material is looked up again on every step, so a step that finds no hint or
            // renderer writes nothing.
            scene().tweens().Float(hint->object(), 0.f, 0.8f, 0.3f).SetEase(engine::Ease::InOutQuad)
                .OnStep([this](float alpha) {
                    if (engine::Material* m = hintMaterial()) m->SetFloat("_Alpha", alpha);
                });
        }
    } else if (openClip && clipName == openClip->name()) {
        boxState_ = BoxState::Open;
    } else if (closeClip && clipName == closeClip->name()) {
        boxState_ = BoxState::Closed;
    }
}

void BoxedPrintsController::ReceiveRaycastHit(const RaycastHit& raycastHit) {
    engine::Log("BoxedPrintsController received raycast hit: " + Describe(raycastHit));
    // A tap on the box ends here even while a clip plays, when it changes nothing, so it never
    // also turns a print. Hits elsewhere go to the prints in any state.
    if (raycastHit.collider && raycastHit.collider->object().name() == "Inner") {
        if (boxState_ == BoxState::Closed)
            StartAnimationOpen();
        else if (boxState_ == BoxState::Open)
            StartAnimationClose();
        return;
    }
    if (printsController_) printsController_->ReceiveRaycastHit(raycastHit);
}

void BoxedPrintsController::DestroyGameObject() {
    // The prints go first and by their own call, as they may not be a child of this object yet.
    if (printsController_) printsController_->DestroyGameObject();
    object().Destroy();
}

}  // namespace preview
