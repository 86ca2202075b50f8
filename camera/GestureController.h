// GestureController: turns touch gestures into camera input.
//
// At start it creates four recognisers and registers them with the scene's
// gesture registry: a two-touch pan (moves the look-at point), a one-touch
// pan (orbits), a two-touch twist (turns the azimuth) and a pinch (zooms).
// All four may execute at once, so two fingers pan, twist and pinch in one
// movement. Their callbacks hand pan, orbit, twist and zoom deltas to
// `cameraController`; the one-finger orbit is ignored while the two-finger
// pan executes.
//
// It keeps `cameraController.gesturesActive` true exactly while one of the
// recognisers executes. The flag is refreshed in every callback as well as in
// the per-frame update, so the camera's frame step sees this frame's answer
// whichever of the two components the scene updates first (a stale "still
// touching" in the frame of the lift would zero the velocity and kill the
// coasting).
//
// The one-finger orbit waits for the recogniser in
// `cameraController.externalRequiredToFailGesture` (the scene coordinator's
// tap) to fail. That field is filled after start, each time a configuration
// is processed, so the relation follows the field: it is renewed in the
// per-frame update whenever the field holds another recogniser than last
// time, and cleared while it is empty. A one-finger drag then never fires a
// tap, and a tap never orbits.
//
// A component; the scene owns it and it owns its recognisers, which it
// removes from the registry when destroyed. `cameraController` is not owned
// (nullptr: the gestures are recognised but drive nothing). Frame thread only.
#pragma once

#include <memory>

#include "engine/Object.h"
#include "engine/gestures/PanGestureRecognizer.h"
#include "engine/gestures/RotateGestureRecognizer.h"
#include "engine/gestures/ScaleGestureRecognizer.h"

namespace preview {

class CameraController;

class GestureController : public engine::Component {
public:
    CameraController* cameraController = nullptr;

    // The recognisers, for tests and tools; nullptr before start.
    const engine::PanGestureRecognizer* offsetGesture() const { return offsetGesture_.get(); }
    const engine::PanGestureRecognizer* pivotGesture() const { return pivotGesture_.get(); }
    const engine::RotateGestureRecognizer* rotateGesture() const { return rotateGesture_.get(); }
    const engine::ScaleGestureRecognizer* scaleGesture() const { return scaleGesture_.get(); }

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void OffsetGestureCallback(engine::GestureRecognizer& gesture);
    void PivotGestureCallback(engine::GestureRecognizer& gesture);
    void RotateGestureCallback(engine::GestureRecognizer& gesture);
    void ScaleGestureCallback(engine::GestureRecognizer& gesture);
    bool AnyExecuting() const;
    void RefreshGesturesActive();
    // Makes the orbit wait for the camera's external recogniser, if it changed.
    void FollowRequiredToFail();

    std::unique_ptr<engine::PanGestureRecognizer> offsetGesture_;
    std::unique_ptr<engine::PanGestureRecognizer> pivotGesture_;
    std::unique_ptr<engine::RotateGestureRecognizer> rotateGesture_;
    std::unique_ptr<engine::ScaleGestureRecognizer> scaleGesture_;
    engine::GestureRecognizer* requiredToFail_ = nullptr;
};

}  // namespace preview
