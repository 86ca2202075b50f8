#include "camera/CameraController.h"

#include <algorithm>
#include <cmath>

#include "camera/CameraControllerTarget.h"
#include "camera/MathsExtensions.h"
#include "engine/Camera.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/Scene.h"

namespace preview {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

// Orbit limits: elevation from 18 to 90 degrees, azimuth over 252 degrees
// facing the product's front; each may overshoot softly by its resistance.
constexpr glm::vec2 kPivotMinimum{0.31415927f, 2.5132742f};
constexpr glm::vec2 kPivotMaximum{1.5707964f, 6.9115043f};
constexpr glm::vec2 kPivotResistance{0.15707964f, 0.31415927f};

constexpr glm::vec2 kPivotOnlyViewpoint{0.62831855f, 4.712389f};
constexpr glm::vec2 kTurntableRestOffset{-0.0775f, 0.0078f};

constexpr float kDistanceResistance = 0.1f;       // metres past a zoom limit
constexpr float kOffsetResistanceFraction = 0.3f;  // of each pan axis's range
constexpr float kHardLimitReturn = 0.2f;           // per frame, once released
// Coasting keeps this fraction of its velocity after one second.
constexpr float kCoastRetainedPerSecond = 0.002f;
constexpr float kModeTransitionSeconds = 0.3f;
constexpr float kTurntableLegSeconds = 5.f;
constexpr float kHintMarkerPixels = 25.f;
constexpr float kHintMarkerThickness = 0.001f;
// A camera at rest this close to the far limit counts as resting on it.
constexpr float kFarLimitShare = 0.98f;

// a + (b - a) * t, t limited to [0, 1]: the per-frame easing of the camera.
float Blend(float a, float b, float t) { return engine::Lerp(a, b, t); }
glm::vec2 Blend(glm::vec2 a, glm::vec2 b, float t) { return engine::Lerp(a, b, t); }

// Pan bounds: an axis whose bound is not positive has no room to pan in, and
// is pinned at 0 instead of handed to the soft limit, whose resistance would
// be zero.
glm::vec2 SoftOffset(glm::vec2 offset, glm::vec2 bounds) {
    const glm::vec2 soft = MathsExtensions::ResistanceClamp(offset, -bounds, bounds, kOffsetResistanceFraction);
    return {bounds.x > 0.f ? soft.x : 0.f, bounds.y > 0.f ? soft.y : 0.f};
}

// Input from a host can carry anything; a NaN that reached the pose would
// stay there for good.
bool Finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

void CameraController::Start() {
    cam_ = object().GetComponent<engine::Camera>();
    if (!cam_) engine::Log("CameraController: no camera on object " + object().name() + ", nothing will move");
    distance = initialCameraDistance;
    committedDistance_ = initialCameraDistance;
}

void CameraController::SetCameraControlMode(CameraControlMode mode) {
    const CameraControlMode previous = cameraControlMode;
    cameraControlMode = mode;
    if (mode == previous) return;
    if (previous == CameraControlMode::AnimatedTurntable) turntableTween_.Cancel();
    // The newest request wins: a swing still under way from an earlier one
    // would otherwise keep moving the pivot, or start the turntable after
    // the mode has changed again.
    transitionTween_.Cancel();
    switch (mode) {
        case CameraControlMode::AnimatedTurntable: StartPivotTransition(turntableMinPoint, true); break;
        case CameraControlMode::PivotOnlyUserControl: StartPivotTransition(kPivotOnlyViewpoint, false); break;
        case CameraControlMode::FullUserControl: break;
    }
}

void CameraController::StartPivotTransition(glm::vec2 to, bool thenTurntable) {
    const glm::vec2 from = pivot;
    engine::FloatTween& tween = scene().tweens().Float(object(), 0.f, 1.f, kModeTransitionSeconds);
    tween.SetEase(engine::Ease::InOutQuad).OnStep([this, from, to](float v) { pivot = Blend(from, to, v); });
    if (thenTurntable) tween.OnComplete([this] { StartTurntableSwing(); });
    transitionTween_ = tween.handle();
}

void CameraController::StartTurntableSwing() {
    turntableTween_ = scene()
                          .tweens()
                          .Float(object(), 0.f, 1.f, kTurntableLegSeconds)
                          .SetEase(engine::Ease::InOutQuad)
                          .SetPingPong()
                          .SetRepeatForever()
                          .OnStep([this](float v) { pivot = Blend(turntableMinPoint, turntableMaxPoint, v); })
                          .handle();
}

void CameraController::SetScreenSpaceRelativeYOffset(float sso) {
    screenOffsetTween_.Cancel();
    screenOffsetTween_ = scene()
                             .tweens()
                             .Float(object(), screenSpaceRelativeYOffset_, sso, kModeTransitionSeconds)
                             .SetEase(engine::Ease::InOutQuad)
                             .OnStep([this](float v) { screenSpaceRelativeYOffset_ = v; })
                             .handle();
}

void CameraController::ApplyOffsetDelta(glm::vec2 inOffsetDelta) {
    if (!Finite(inOffsetDelta)) return;
    offsetDelta_ += MathsExtensions::RotatedBy(inOffsetDelta, pivot.y + kHalfPi);
}

void CameraController::ApplyPivotDelta(glm::vec2 inPivotDelta) {
    if (!Finite(inPivotDelta)) return;
    const int width = cam_ ? cam_->pixelWidth() : scene().viewWidth();
    const int height = cam_ ? cam_->pixelHeight() : scene().viewHeight();
    const int side = std::max(1, std::min(height, width));
    pivotDelta_ -= 3.f * glm::vec2(inPivotDelta.y, inPivotDelta.x) / static_cast<float>(side);
}

void CameraController::ApplyRotationDelta(float inRotationDelta) {
    if (std::isfinite(inRotationDelta)) pivotDelta_ -= glm::vec2(0.f, inRotationDelta);
}

void CameraController::ApplyDistanceMultiplier(float inDistanceDelta) {
    if (std::isfinite(inDistanceDelta) && inDistanceDelta > 0.f) distanceMultiplier_ *= inDistanceDelta;
}

void CameraController::CommitDistanceChange() {
    committedDistance_ = distance;
    distanceMultiplier_ = 1.f;
}

void CameraController::DebugInput() {
    const engine::Input& input = scene().input();
    using engine::Key;
    if (input.GetKey(Key::Equals)) distanceMultiplier_ *= 0.95f;
    if (input.GetKeyUp(Key::Equals)) CommitDistanceChange();
    if (input.GetKey(Key::Minus)) distanceMultiplier_ *= 1.05f;
    if (input.GetKeyUp(Key::Minus)) CommitDistanceChange();
    if (input.GetKey(Key::W)) ApplyOffsetDelta({0.f, 50.f});
    if (input.GetKey(Key::A)) ApplyOffsetDelta({-50.f, 0.f});
    if (input.GetKey(Key::S)) ApplyOffsetDelta({0.f, -50.f});
    if (input.GetKey(Key::D)) ApplyOffsetDelta({50.f, 0.f});
    for (Key k : {Key::Equals, Key::Minus, Key::W, Key::A, Key::S, Key::D})
        if (input.GetKey(k)) gesturesActive = true;
}

void CameraController::Update() {
    if (!target || !cam_) return;
    DebugInput();

    const float dt = deltaTime();
    const glm::vec2 bounds = target->visibleSymmetricalBounds();

    const engine::Camera& screen = scene().mainCamera() ? *scene().mainCamera() : *cam_;
    const float aspect = static_cast<float>(screen.pixelWidth()) / static_cast<float>(std::max(1, screen.pixelHeight()));
    // The far limit fits the product across the view's width in portrait; a
    // landscape view frames it as a square one would, since dividing by a
    // wide aspect would bring the camera inside the product's reach.
    const float framingAspect = std::min(aspect, 1.f);
    distanceMax = (1.f / framingAspect) * glm::length(bounds) * 2.f;
    distanceForPivotMode = target->largestExpectedWidthForSizeComparison() / framingAspect;

    // A product too small for the nearest zoom distance leaves no zoom range:
    // the limits then meet at distanceMin rather than cross.
    const float farthest = std::max(distanceMax, distanceMin);
    const float previousFarthest = farthest_;
    farthest_ = farthest;
    switch (cameraControlMode) {
        case CameraControlMode::FullUserControl:
            distance = committedDistance_ * distanceMultiplier_;
            // A pinch chooses its own distance; where it settles decides anew.
            if (distanceMultiplier_ != 1.f) followsFarLimit_ = false;
            distance = MathsExtensions::ResistanceClamp(distance, distanceMin, farthest, kDistanceResistance);
            if (!gesturesActive) {
                // Resting on the far limit, the camera keeps to it as the
                // product grows (a dealt pile beside the first); a shrinking
                // one pulls it in by the clamp.
                followsFarLimit_ = followsFarLimit_ || (previousFarthest > 0.f &&
                                                        committedDistance_ >= previousFarthest * kFarLimitShare);
                const float rest = followsFarLimit_ ? farthest : MathsExtensions::Clamp(distance, distanceMin, farthest);
                distance = Blend(distance, rest, animatedTransitionLerpFactor_);
                committedDistance_ = distance;
            }
            break;
        case CameraControlMode::PivotOnlyUserControl:
            distance = Blend(distance, distanceForPivotMode, animatedTransitionLerpFactor_);
            committedDistance_ = distance;
            break;
        case CameraControlMode::AnimatedTurntable:
            distance = Blend(distance, target->cameraDistanceFactorForStyleComparison() * distanceMax,
                             animatedTransitionLerpFactor_);
            committedDistance_ = distance;
            break;
    }

    const float screenHeight = static_cast<float>(std::max(1, cam_->pixelHeight()));
    const float worldPerPixel =
        2.f * distance * std::fabs(std::tan(cam_->fieldOfView * engine::kDegToRad * 0.5f)) / screenHeight;

    // A frame of no time measures no velocity: the last one is kept rather
    // than divided by zero.
    const bool timed = dt > 0.f;
    if (gesturesActive) {
        const bool pivotStep = cameraControlMode != CameraControlMode::AnimatedTurntable;
        switch (cameraControlMode) {
            case CameraControlMode::AnimatedTurntable:
                offset = Blend(offset, kTurntableRestOffset, animatedTransitionLerpFactor_);
                break;
            case CameraControlMode::PivotOnlyUserControl:
                offset = Blend(offset, glm::vec2(0.f), animatedTransitionLerpFactor_);
                break;
            case CameraControlMode::FullUserControl:
                offset += worldPerPixel * offsetDelta_;
                if (timed) offsetVelocity_ = worldPerPixel * offsetDelta_ / dt;
                break;
        }
        if (pivotStep) {
            pivot += pivotDelta_;
            if (timed) pivotVelocity_ = pivotDelta_ / dt;
        }
    } else {
        const float decay = std::pow(kCoastRetainedPerSecond, dt);
        offset += offsetVelocity_ * dt;
        offsetVelocity_ *= decay;
        pivot += pivotVelocity_ * dt;
        pivotVelocity_ *= decay;
        // A coasting orbit stops once it has run through the soft zone.
        if (pivot.x > kPivotMaximum.x + kPivotResistance.x || pivot.x < kPivotMinimum.x - kPivotResistance.x)
            pivotVelocity_.x = 0.f;
        if (pivot.y > kPivotMaximum.y + kPivotResistance.y || pivot.y < kPivotMinimum.y - kPivotResistance.y)
            pivotVelocity_.y = 0.f;
    }
    offsetDelta_ = glm::vec2(0.f);
    pivotDelta_ = glm::vec2(0.f);

    // Zooming out re-centres: the pan shrinks through the last 30 % of the
    // range and is gone at the far limit. An empty range counts as the far
    // limit once the distance reaches it.
    const float range = farthest - distanceMin;
    const float n = range > 0.f ? (distance - distanceMin) / range : (distance >= farthest ? 1.f : 0.f);
    if (n > 0.7f) offset *= std::pow(std::max(0.f, 1.f - (n - 0.7f) / 0.3f), 0.3f);

    const glm::vec2 softOffset = SoftOffset(offset, bounds);
    const glm::vec2 softPivot = MathsExtensions::ResistanceClamp(pivot, kPivotMinimum, kPivotMaximum, kPivotResistance);
    glm::vec2 o = softOffset;
    glm::vec2 p = softPivot;
    if (!gesturesActive) {
        // Released: spring back into the hard limits. While touching, the
        // fields keep their unlimited values so a drag can be undone exactly.
        const glm::vec2 hardBounds = glm::max(bounds, glm::vec2(0.f));
        offset = Blend(softOffset, MathsExtensions::Clamp(softOffset, -hardBounds, hardBounds), kHardLimitReturn);
        pivot = Blend(softPivot, MathsExtensions::Clamp(softPivot, kPivotMinimum, kPivotMaximum), kHardLimitReturn);
        o = offset;
        p = pivot;
    }

    const float d = distance;
    const float h = d * std::sin(p.x);
    float pitch = std::asin(d != 0.f ? std::clamp(h / d, -1.f, 1.f) : 0.f) * engine::kRadToDeg;
    if (p.x > kHalfPi && p.x < kPi) pitch = 180.f - pitch;
    const float yaw = -90.f - p.y * engine::kRadToDeg;
    engine::Transform& t = transform();
    t.SetRotation(engine::EulerDegrees({pitch, yaw, 0.f}));
    t.SetPosition({d * std::cos(p.x) * std::cos(p.y) - o.x, h, d * std::cos(p.x) * std::sin(p.y) - o.y});

    SetVanishingPoint(*cam_, {0.f, screenSpaceRelativeYOffset_ * cam_->nearClipPlane});
    scene().renderSettings().shadowDistance = distance * 1.5f;

    if (engine::Transform* hint = target->hintTransform()) {
        const engine::Transform* parent = hint->parent();
        // A parent scaled to nothing draws nothing; its scale is not divided by.
        const float sx = parent && parent->localScale.x != 0.f ? parent->localScale.x : 1.f;
        const float sz = parent && parent->localScale.z != 0.f ? parent->localScale.z : 1.f;
        const float side = worldPerPixel * kHintMarkerPixels;
        hint->localScale = {side / sx, kHintMarkerThickness, side / sz};
    }
}

void CameraController::SetVanishingPoint(engine::Camera& camera, glm::vec2 perspectiveOffset) {
    const glm::mat4 p = camera.projectionMatrix();
    const float n = camera.nearClipPlane;
    const float f = camera.farClipPlane;
    // glm is column-major: p[column][row].
    const float w = 2.f * n / p[0][0];
    const float v = 2.f * n / p[1][1];
    const float left = -0.5f * w - perspectiveOffset.x;
    const float bottom = -0.5f * v - perspectiveOffset.y;
    camera.SetProjectionMatrix(PerspectiveOffCenter(left, left + w, bottom, bottom + v, n, f));
}

glm::mat4 CameraController::PerspectiveOffCenter(float left, float right, float bottom, float top, float near,
                                                 float far) {
    glm::mat4 m(0.f);
    m[0][0] = 2.f * near / (right - left);
    m[2][0] = (left + right) / (right - left);
    m[1][1] = 2.f * near / (top - bottom);
    m[2][1] = (bottom + top) / (top - bottom);
    m[2][2] = -(near + far) / (far - near);
    m[3][2] = -(2.f * far * near) / (far - near);
    m[2][3] = -1.f;
    return m;
}

}  // namespace preview
