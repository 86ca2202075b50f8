// CameraController: places the scene's camera every frame.
//
// The camera orbits a look-at point on the ground plane (height 0). Touch
// input arrives as deltas (ApplyOffsetDelta, ApplyPivotDelta, ...) gathered
// between frames; the frame step consumes them, follows the fingers while
// `gesturesActive` is true and coasts with frame-rate independent decay once
// it is false. Distance, pan and orbit give way softly past their limits and
// spring back on release. Two host-chosen modes take the orbit away from the
// user: a swing to a fixed pivot view and an endlessly rocking turntable.
// The projection's vanishing point is shifted vertically so the product can
// sit above the screen's centre.
//
// It sees the product only through `target` (not owned; set by the scene
// coordinator, nullptr while there is none, in which case the frame step
// leaves pose and projection alone). It does not read touches itself: the
// gesture controller feeds it, and the scene coordinator picks its mode.
// Collapsed ranges (a zero bound, equal distance limits) keep the camera
// finite and still on that axis rather than dividing by zero.
//
// A component on the camera's object; the scene owns it. Mode and offset
// changes start tweens on the camera's object; the steady frame step
// allocates nothing. Frame thread only.
#pragma once

#include <glm/glm.hpp>

#include "engine/Object.h"
#include "engine/Tween.h"

namespace engine {
class Camera;
class GestureRecognizer;
}  // namespace engine

namespace preview {

class ICameraControllerTarget;

class CameraController : public engine::Component {
public:
    enum class CameraControlMode { FullUserControl = 0, PivotOnlyUserControl = 1, AnimatedTurntable = 2 };

    // The product being framed; nullptr makes the frame step do nothing.
    ICameraControllerTarget* target = nullptr;
    // Metres; given to `distance` when the component starts.
    float initialCameraDistance = 5.f;
    // True while the user touches (written by the gesture controller and the
    // debug keys): follow the input rather than coast.
    bool gesturesActive = false;
    // The scene coordinator's tap recogniser, carried for the gesture
    // controller, which makes the one-finger orbit wait for it to fail.
    engine::GestureRecognizer* externalRequiredToFailGesture = nullptr;
    // Zoom limits in full user control (metres); the far one and the pivot
    // distance are recomputed from the target every frame (from its tap
    // area and the view's aspect, landscape counting as square). At rest on
    // the far limit the distance follows it when the target grows.
    float distanceMin = 0.2f;
    float distanceMax = 1.4f;
    float distanceForPivotMode = 1.4f;
    CameraControlMode cameraControlMode = CameraControlMode::FullUserControl;
    // Ends of the turntable swing, as `pivot` values (radians).
    glm::vec2 turntableMinPoint{0.7853982f, 3.7699115f};
    glm::vec2 turntableMaxPoint{0.9110619f, 4.2411504f};
    // Pan of the look-at point, which sits at (-offset.x, 0, -offset.y) (metres).
    glm::vec2 offset{0.f};
    // Orbit angles in radians: x = elevation above the ground, y = azimuth.
    glm::vec2 pivot{0.628f, 3.96f};
    // Metres from the look-at point to the camera; set at start.
    float distance = 0.f;

    // Switches mode and starts its transition; does nothing if `mode` is the
    // current one. The newest request wins: a transition still running from
    // an earlier request is stopped.
    void SetCameraControlMode(CameraControlMode mode);
    // Eases the vertical shift of the projection (a fraction of the near-plane
    // distance; positive draws the look-at point above the centre) to `sso`
    // over 0.3 s. A newer call takes over from a running one.
    void SetScreenSpaceRelativeYOffset(float sso);

    // --- input, gathered until the next frame step ---
    // A pan in screen pixels (y up), turned into ground-plane axes.
    void ApplyOffsetDelta(glm::vec2 inOffsetDelta);
    // An orbit drag in screen pixels (y up): vertical drives elevation,
    // horizontal drives azimuth; a drag across the smaller screen side turns
    // by 3 radians.
    void ApplyPivotDelta(glm::vec2 inPivotDelta);
    // A twist in radians, subtracted from the azimuth.
    void ApplyRotationDelta(float inRotationDelta);
    // A pinch factor (above 1 moves away), collected until CommitDistanceChange.
    void ApplyDistanceMultiplier(float inDistanceDelta);
    // Folds the pinch into the committed distance.
    void CommitDistanceChange();

    // Read-only state for diagnostics and tests.
    float screenSpaceRelativeYOffset() const { return screenSpaceRelativeYOffset_; }
    float committedDistance() const { return committedDistance_; }
    glm::vec2 offsetVelocity() const { return offsetVelocity_; }  // metres per second
    glm::vec2 pivotVelocity() const { return pivotVelocity_; }    // radians per second

    // The off-centre perspective matrix (GL clip conventions) for a near-plane
    // window [left, right] x [bottom, top] at distance `near` (metres).
    static glm::mat4 PerspectiveOffCenter(float left, float right, float bottom, float top, float near,
                                          float far);

protected:
    void Start() override;
    void Update() override;

private:
    void DebugInput();
    // Replaces the camera's projection by one of the same window size whose
    // centre is moved by `perspectiveOffset` (near-plane metres).
    static void SetVanishingPoint(engine::Camera& camera, glm::vec2 perspectiveOffset);
    // Starts a 0.3 s swing of `pivot` from where it is to `to`, then `then`.
    void StartPivotTransition(glm::vec2 to, bool thenTurntable);
    void StartTurntableSwing();

    engine::Camera* cam_ = nullptr;
    float screenSpaceRelativeYOffset_ = 0.f;
    float animatedTransitionLerpFactor_ = 0.3f;
    engine::TweenHandle turntableTween_;
    // The running 0.3 s mode transition and offset tween, so a newer request
    // can take over.
    engine::TweenHandle transitionTween_;
    engine::TweenHandle screenOffsetTween_;
    glm::vec2 offsetDelta_{0.f};
    glm::vec2 offsetVelocity_{0.f};  // metres per second
    glm::vec2 pivotDelta_{0.f};
    glm::vec2 pivotVelocity_{0.f};  // radians per second
    float distanceMultiplier_ = 1.f;
    float committedDistance_ = 0.f;
    float farthest_ = 0.f;  // last frame's far zoom limit (0 before the first)
    bool followsFarLimit_ = false;  // at rest on the far limit, until a pinch
};

}  // namespace preview
