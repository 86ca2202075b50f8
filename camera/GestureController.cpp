/*
 * Builds four touch recognisers at start and turns their state changes into calls on the camera
 * controller. Each callback first recomputes the shared activity flag, then stops unless there is
 * a camera and the recogniser's state calls for action, and finally passes on its own delta. The
 * frame update refreshes the same flag and notices when the camera names another recogniser for
 * the orbit to wait for. Destruction unregisters what start registered.
 */
#include "camera/GestureController.h"

#include "camera/CameraController.h"
#include "engine/Log.h"
#include "engine/Scene.h"

namespace preview {

namespace {
constexpr float kGestureThreshold = 0.05f;  // inches
}  // namespace

void GestureController::Start() {
    // A missing camera is only logged: the recognisers are still created, and each later use of
    // the pointer checks it, so a camera assigned after start takes effect.
    if (!cameraController) engine::Log("GestureController: no camera controller, gestures drive nothing");
    engine::GestureRegistry& registry = scene().gestures();

    offsetGesture_ = std::make_unique<engine::PanGestureRecognizer>();
    // Equal minimum and maximum demand exactly two touches, where the orbit below demands exactly
    // one; the count tells the two pans apart.
    offsetGesture_->minimumNumberOfTouches = offsetGesture_->maximumNumberOfTouches = 2;
    offsetGesture_->threshold = kGestureThreshold;
    offsetGesture_->stateUpdated = [this](engine::GestureRecognizer& g) { OffsetGestureCallback(g); };
    registry.Add(offsetGesture_.get());

    pivotGesture_ = std::make_unique<engine::PanGestureRecognizer>();
    pivotGesture_->minimumNumberOfTouches = pivotGesture_->maximumNumberOfTouches = 1;
    pivotGesture_->threshold = kGestureThreshold;
    pivotGesture_->stateUpdated = [this](engine::GestureRecognizer& g) { PivotGestureCallback(g); };
    registry.Add(pivotGesture_.get());

    rotateGesture_ = std::make_unique<engine::RotateGestureRecognizer>();
    rotateGesture_->stateUpdated = [this](engine::GestureRecognizer& g) { RotateGestureCallback(g); };
    registry.Add(rotateGesture_.get());

    scaleGesture_ = std::make_unique<engine::ScaleGestureRecognizer>();
    scaleGesture_->zoomSpeed = 1.f;
    scaleGesture_->threshold = kGestureThreshold;
    scaleGesture_->stateUpdated = [this](engine::GestureRecognizer& g) { ScaleGestureCallback(g); };
    registry.Add(scaleGesture_.get());

    offsetGesture_->AllowSimultaneousExecutionWithAllGestures();
    pivotGesture_->AllowSimultaneousExecutionWithAllGestures();
    scaleGesture_->AllowSimultaneousExecutionWithAllGestures();
    rotateGesture_->AllowSimultaneousExecutionWithAllGestures();

    FollowRequiredToFail();
}

void GestureController::Update() {
    FollowRequiredToFail();
    RefreshGesturesActive();
}

void GestureController::OnDestroy() {
    engine::GestureRegistry& registry = scene().gestures();
    // The registry was given raw pointers, so they are taken out before the unique_ptr members
    // free the recognisers.
    registry.Remove(offsetGesture_.get());
    registry.Remove(pivotGesture_.get());
    registry.Remove(rotateGesture_.get());
    registry.Remove(scaleGesture_.get());
}

void GestureController::FollowRequiredToFail() {
    // Returning here leaves requiredToFail_ untouched, so the first call after the orbit
    // recogniser exists still sees a difference and acts.
    if (!pivotGesture_) return;
    engine::GestureRecognizer* wanted = cameraController ? cameraController->externalRequiredToFailGesture : nullptr;
    // A new recogniser starts with no requirement, which is what an empty
    // field asks for; after that only a change of the field is acted on.
    if (wanted == requiredToFail_) return;
    // Cleared first, so that the new recogniser replaces the old one instead of joining it.
    pivotGesture_->ClearRequiredGestureRecognizersToFail();
    if (wanted) pivotGesture_->AddRequiredGestureRecognizerToFail(wanted);
    requiredToFail_ = wanted;
}

bool GestureController::AnyExecuting() const {
    const auto executing = [](const engine::GestureRecognizer* g) {
        return g && g->state() == engine::GestureState::Executing;
    };
    return executing(offsetGesture_.get()) || executing(pivotGesture_.get()) || executing(rotateGesture_.get()) ||
           executing(scaleGesture_.get());
}

// Asks all four recognisers, not just the one that called: if the two-finger pan ends while the
// pinch still executes, the flag stays true.
void GestureController::RefreshGesturesActive() {
    if (cameraController) cameraController->gesturesActive = AnyExecuting();
}

void GestureController::OffsetGestureCallback(engine::GestureRecognizer& gesture) {
    // Runs before the state check, so a callback that reports an end or a cancel also updates the
    // flag.
    RefreshGesturesActive();
    if (!cameraController || gesture.state() != engine::GestureState::Executing) return;
    cameraController->ApplyOffsetDelta({offsetGesture_->deltaX(), offsetGesture_->deltaY()});
}

void GestureController::PivotGestureCallback(engine::GestureRecognizer& gesture) {
    RefreshGesturesActive();
    if (!cameraController || gesture.state() != engine::GestureState::Executing) return;
    if (offsetGesture_->state() == engine::GestureState::Executing) return;
    cameraController->ApplyPivotDelta({pivotGesture_->deltaX(), pivotGesture_->deltaY()});
}

void GestureController::RotateGestureCallback(engine::GestureRecognizer& gesture) {
    RefreshGesturesActive();
    if (!cameraController || gesture.state() != engine::GestureState::Executing) return;
    cameraController->ApplyRotationDelta(rotateGesture_->rotationDelta());
}

void GestureController::ScaleGestureCallback(engine::GestureRecognizer& gesture) {
    RefreshGesturesActive();
    if (!cameraController) return;
    // A cancelled pinch commits too: an uncommitted factor would be applied
    // again in every later frame and run the zoom to its limit.
    if (gesture.state() == engine::GestureState::Ended || gesture.state() == engine::GestureState::Cancelled) {
        cameraController->CommitDistanceChange();
    } else if (gesture.state() == engine::GestureState::Executing) {
        // The camera takes a factor for its distance, the inverse of the gesture's scale: a
        // multiplier of 1.25 is passed on as 0.8, and 0.5 as 2.
        cameraController->ApplyDistanceMultiplier(1.f / scaleGesture_->scaleMultiplier());
    }
}

}  // namespace preview
