// The camera controller: pose and projection, soft and hard limits,
// coasting, re-centring, the modes and their tweens, the hint marker, and
// the frame step's allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <glm/gtc/matrix_transform.hpp>

#include "AllocationCounter.h"
#include "CameraRig.h"

namespace {

using Mode = preview::CameraController::CameraControlMode;
using testsupport::CameraRig;
using testsupport::kFrameTime;

// Drives the camera controller frame by frame and checks the camera it poses. Each test builds a
// fresh rig, sets fields or applies gesture deltas, and then steps frames, because the deltas show
// in the pose only after the next step. The gesture flag decides how limits act: while it is set,
// values may run a little past them, and once it is cleared the controller coasts and springs
// back. Most expected values follow from the rig's bounds (0.3, 0.2) and its 1000 x 2000 view,
// which put the far zoom limit at about 1.442.
constexpr float kHalfPi = 1.5707964f;
constexpr float kPivotMaxElevation = kHalfPi;
// A tenth of pi, or 18 degrees above the ground plane.
constexpr float kPivotMinElevation = 0.31415927f;
// How far the shown elevation may run past either limit: 9 degrees, so at most 1.5708 + 0.1571 =
// 1.7279 at the top.
constexpr float kElevationResistance = 0.15707964f;

// Bounds (0.3, 0.2) on an aspect of 0.5: 2 * |bounds| / 0.5.
const float kDistanceMax = 2.f * std::sqrt(0.3f * 0.3f + 0.2f * 0.2f) / 0.5f;

// A NaN or infinity in any one component is enough to fail.
bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The camera sits `distance` from the look-at point and looks straight at it.
void ExpectLooksAt(const CameraRig& rig, glm::vec3 lookAt) {
    // The length checks the distance and the dot product the aim; a camera at the right distance
    // but turned away would pass the first check alone.
    const glm::vec3 toTarget = lookAt - rig.position();
    EXPECT_NEAR(glm::length(toTarget), rig.controller->distance, 1e-4f);
    EXPECT_NEAR(glm::dot(glm::normalize(toTarget), rig.camera->transform().forward()), 1.f, 1e-5f);
}

// The elevation the pose shows, read back from the camera's position.
float ShownElevation(const CameraRig& rig, glm::vec2 lookAtXZ, float azimuth) {
    const glm::vec3 p = rig.position();
    // Projecting on the azimuth direction keeps the sign: past straight overhead this turns
    // negative and atan2 gives more than half a pi. A plain length would fold 1.7 back to about
    // 1.44 and hide the overrun. The second component of the look-at point is its z.
    const float horizontal = (p.x - lookAtXZ.x) * std::cos(azimuth) + (p.z - lookAtXZ.y) * std::sin(azimuth);
    return std::atan2(p.y, horizontal);
}

TEST(CameraPose, WithoutATargetPoseAndProjectionStayUntouchedWhateverTheInput) {
    CameraRig rig;
    rig.controller->target = nullptr;
    rig.camera->transform().SetPosition({1.f, 2.f, 3.f});
    const glm::quat rotation = rig.camera->transform().rotation();
    const glm::mat4 projection = rig.camera->projectionMatrix();
    rig.scene.input().SetKey(engine::Key::W, true);
    rig.controller->ApplyPivotDelta({100.f, 50.f});
    rig.controller->ApplyOffsetDelta({30.f, 0.f});
    // This starts an ease that changes the projection when there is a target, so the projection is
    // checked along with the pose.
    rig.controller->SetScreenSpaceRelativeYOffset(0.17f);
    rig.Frames(30);
    EXPECT_EQ(rig.position(), glm::vec3(1.f, 2.f, 3.f));
    EXPECT_EQ(rig.camera->transform().rotation(), rotation);
    EXPECT_EQ(rig.camera->projectionMatrix(), projection);
    // The starting pivot, unchanged: the drag is dropped, not stored for when a target appears.
    EXPECT_EQ(rig.controller->pivot, glm::vec2(0.628f, 3.96f));
}

TEST(CameraPose, LooksAtTheOffsetPointFromItsDistanceAcrossTheOrbit) {
    const struct {
        glm::vec2 pivot;
        glm::vec2 offset;
    } cases[] = {
        {{0.628f, 3.96f}, {0.f, 0.f}},
        {{0.4f, 3.f}, {0.1f, -0.05f}},
        {{1.5f, 6.5f}, {-0.2f, 0.1f}},
    };
    // The cases stay inside the elevation and pan limits, and distance 1 is (1 - 0.2) / 1.242 =
    // 0.64 of the zoom range, below the 0.7 where re-centring begins. So the pose must show the
    // fields exactly as set.
    for (const auto& c : cases) {
        CameraRig rig;
        rig.controller->initialCameraDistance = 1.f;
        rig.Frames(1);
        rig.controller->pivot = c.pivot;
        rig.controller->offset = c.offset;
        rig.Frames(1);
        // The offset is how far the content is moved, so the camera looks at its negative.
        ExpectLooksAt(rig, {-c.offset.x, 0.f, -c.offset.y});
        EXPECT_NEAR(rig.scene.renderSettings().shadowDistance, rig.controller->distance * 1.5f, 1e-6f);
    }
}

TEST(CameraPose, APanMovesTheContentWithTheFingersFromEveryAzimuth) {
    // The pan is given in screen pixels but stored in ground axes, so a wrong sign or a swapped
    // axis in the turn by the azimuth may show at some angles only.
    for (float azimuth : {3.f, 3.96f, 4.712389f, 6.f}) {
        SCOPED_TRACE(azimuth);
        CameraRig rig;
        rig.controller->initialCameraDistance = 1.f;
        rig.controller->pivot = {0.9f, azimuth};
        rig.controller->gesturesActive = true;
        rig.Frames(1);
        const glm::vec3 before = rig.camera->WorldToScreenPoint({0.f, 0.f, 0.f});
        rig.controller->ApplyOffsetDelta({100.f, 0.f});
        rig.Frames(1);
        const glm::vec3 after = rig.camera->WorldToScreenPoint({0.f, 0.f, 0.f});
        // The point under the fingers at the look-at point moves right by the
        // fingers' 100 px, and not up or down.
        EXPECT_NEAR(after.x - before.x, 100.f, 0.05f);
        EXPECT_NEAR(after.y - before.y, 0.f, 0.05f);
    }
}

TEST(CameraProjection, NoOffsetKeepsTheSymmetricFrustumAndAnOffsetRaisesTheLookAtPoint) {
    CameraRig rig;
    rig.controller->initialCameraDistance = 1.f;
    // Taken before the first frame, so it is the camera's own projection and not one the
    // controller has replaced.
    const glm::mat4 symmetric = rig.camera->projectionMatrix();
    rig.Frames(1);
    const glm::mat4 p0 = rig.camera->projectionMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(p0[c][r], symmetric[c][r], 1e-5f) << c << "," << r;

    const glm::vec3 lookAt(-rig.controller->offset.x, 0.f, -rig.controller->offset.y);
    // The middle of the 2000 px high view.
    EXPECT_NEAR(rig.camera->WorldToScreenPoint(lookAt).y, 1000.f, 0.5f);

    rig.controller->SetScreenSpaceRelativeYOffset(0.17f);
    rig.Frames(30);  // past the 0.3 s ease
    EXPECT_FLOAT_EQ(rig.controller->screenSpaceRelativeYOffset(), 0.17f);
    const glm::mat4 p1 = rig.camera->projectionMatrix();
    // Same window size; its centre moved down by 0.17 near-plane distances:
    // (b + t) / (t - b) = -2 * 0.17 n / v = -0.34 * P(1,1) / 2.
    EXPECT_NEAR(p1[0][0], symmetric[0][0], 1e-5f);
    EXPECT_NEAR(p1[1][1], symmetric[1][1], 1e-5f);
    // Column 2, row 1 holds (t + b) / (t - b). With P(1,1) = 1 / tan(20 degrees) = 2.747 it is
    // -0.467.
    EXPECT_NEAR(p1[2][1], -0.17f * symmetric[1][1], 1e-5f);
    // The shift is vertical only; the frustum stays symmetric from left to right.
    EXPECT_EQ(p1[2][0], 0.f);
    // Re-applied every frame from the projection it replaced: it does not creep.
    rig.Frames(10);
    EXPECT_NEAR(rig.camera->projectionMatrix()[2][1], p1[2][1], 1e-6f);
    // The look-at point rises by 0.467 of the half height, to about 1467, well clear of the margin
    // used here.
    EXPECT_GT(rig.camera->WorldToScreenPoint(lookAt).y, 1000.f + 50.f);
}

TEST(CameraLimits, ElevationGivesWaySoftlyWhileDraggedAndSpringsBackOnRelease) {
    CameraRig rig;
    rig.controller->initialCameraDistance = 1.f;
    rig.Frames(1);
    rig.controller->gesturesActive = true;
    // Drag upwards hard: each frame pushes the elevation 0.2 rad further.
    for (int i = 0; i < 20; ++i) {
        // 1000 px of drag are 3 rad and a negative y raises the camera, so about -66.7 px add 0.2
        // rad.
        rig.controller->ApplyPivotDelta({0.f, -0.2f * 1000.f / 3.f});
        rig.Frames(1);
        const float shown = ShownElevation(rig, {0.f, 0.f}, rig.controller->pivot.y);
        EXPECT_LT(shown, kPivotMaxElevation + kElevationResistance + 1e-5f);
        // The distance and the aim must hold even when the elevation is past overhead.
        ExpectLooksAt(rig, {0.f, 0.f, 0.f});
    }
    // The field itself keeps the unlimited value, so the drag can be undone.
    EXPECT_NEAR(rig.controller->pivot.x, 0.628f + 20 * 0.2f, 1e-3f);
    rig.Frames(1);  // the finger rests before it lifts: nothing to coast with

    // Released without movement: no coasting, just the spring back, by at
    // least 20 % of the remaining gap per frame.
    rig.controller->gesturesActive = false;
    rig.Frames(1);
    // On release the field drops from 4.628 to the soft-limited value before it springs back;
    // otherwise the gap would start near 3 rad and the view would stand still while it shrank.
    float gap = rig.controller->pivot.x - kPivotMaxElevation;
    EXPECT_GT(gap, 0.f);
    // One frame of spring back from the largest overrun leaves at most 0.8 * 0.1571 = 0.1257.
    EXPECT_LE(gap, 0.8f * kElevationResistance + 1e-5f);
    for (int i = 0; i < 60; ++i) {
        rig.Frames(1);
        const float next = rig.controller->pivot.x - kPivotMaxElevation;
        // Each gap is measured against the one before, so a single slow frame or a step away from
        // the limit fails.
        EXPECT_LE(next, 0.8f * gap + 1e-6f);
        gap = next;
    }
    EXPECT_NEAR(rig.controller->pivot.x, kPivotMaxElevation, 1e-4f);
}

TEST(CameraLimits, ACoastingOrbitThatRunsThroughTheSoftZoneLosesItsVelocity) {
    // Speed falls to 0.002 of itself in a second, so a release at v coasts about v / 6.21 rad.
    // From 0.9, 12 rad/s would go about 1.9 rad and leave the soft zone either way, while 0.6
    // rad/s goes about 0.1 rad and stays inside.
    const struct {
        const char* name;
        float elevationSpeed;  // radians per second when released
        bool stops;
    } cases[] = {
        {"fast flick up runs past the soft zone", 12.f, true},
        {"fast flick down runs past the soft zone", -12.f, true},
        {"slow flick stays inside", 0.6f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        rig.controller->initialCameraDistance = 1.f;
        rig.controller->pivot = {0.9f, 4.f};
        rig.Frames(1);
        rig.controller->gesturesActive = true;
        // The pixels for one frame of travel at this speed; dividing by the frame time gives the
        // speed back as the velocity.
        rig.controller->ApplyPivotDelta({0.f, -c.elevationSpeed * kFrameTime * 1000.f / 3.f});
        rig.Frames(1);
        EXPECT_NEAR(rig.controller->pivotVelocity().x, c.elevationSpeed, 1e-3f);
        rig.controller->gesturesActive = false;
        rig.Frames(30);
        // Compared with exact zero on purpose: decay alone leaves a small remainder after 30
        // frames, so zero means the velocity was cleared at the limit.
        EXPECT_EQ(rig.controller->pivotVelocity().x == 0.f, c.stops);
        rig.Frames(120);
        EXPECT_GE(rig.controller->pivot.x, kPivotMinElevation - 1e-4f);
        EXPECT_LE(rig.controller->pivot.x, kPivotMaxElevation + 1e-4f);
    }
}

TEST(CameraLimits, ZoomGivesWayByAtMostATenthAndSettlesOnItsLimit) {
    // A pinch pulling outwards well past the far limit.
    CameraRig rig;
    rig.controller->initialCameraDistance = 1.f;
    rig.Frames(1);
    rig.controller->gesturesActive = true;
    // Holds the previous distance to show that pulling further never brings the camera back in.
    float last = 0.f;
    for (int i = 0; i < 40; ++i) {
        rig.controller->ApplyDistanceMultiplier(1.1f);
        rig.Frames(1);
        EXPECT_LT(rig.controller->distance, kDistanceMax + 0.1f);
        EXPECT_GE(rig.controller->distance, last);
        last = rig.controller->distance;
    }
    // Forty steps of 1.1 ask for about 45 times the distance, so the give of 0.1 is almost used
    // up.
    EXPECT_GT(last, kDistanceMax + 0.09f);
    // Ends the pinch. The committed distance has to settle on the limit too, or the next pinch
    // would start from a value the camera does not show.
    rig.controller->CommitDistanceChange();
    rig.controller->gesturesActive = false;
    rig.Frames(120);
    EXPECT_NEAR(rig.controller->distance, kDistanceMax, 1e-4f);
    EXPECT_NEAR(rig.controller->committedDistance(), kDistanceMax, 1e-4f);

    // The default starting distance of 5 is far beyond: soft-limited in the
    // first frame, then settled without any input.
    CameraRig fresh;
    fresh.Frames(1);
    EXPECT_GT(fresh.controller->distance, kDistanceMax);
    EXPECT_LT(fresh.controller->distance, kDistanceMax + 0.1f);
    fresh.Frames(120);
    EXPECT_NEAR(fresh.controller->distance, kDistanceMax, 1e-4f);
}

TEST(CameraLimits, ALandscapeViewFramesTheProductAsASquareOneWould) {
    for (const glm::ivec2 view : {glm::ivec2(2000, 1000), glm::ivec2(1000, 1000), glm::ivec2(1000, 2000)}) {
        SCOPED_TRACE(std::to_string(view.x) + "x" + std::to_string(view.y));
        CameraRig rig;
        rig.scene.SetViewSize(view.x, view.y);
        rig.Frames(120);
        // Aspects above 1 count as 1. The far limit is then 0.721 for the landscape and square
        // views, and 1.442 for the portrait one at 0.5.
        const float aspect = std::min(1.f, static_cast<float>(view.x) / static_cast<float>(view.y));
        EXPECT_NEAR(rig.controller->distanceMax, 2.f * std::sqrt(0.3f * 0.3f + 0.2f * 0.2f) / aspect, 1e-5f);
        EXPECT_NEAR(rig.controller->distanceForPivotMode, 0.7f / aspect, 1e-5f);
        EXPECT_NEAR(rig.controller->distance, rig.controller->distanceMax, 1e-4f) << "the starting framing";
    }
}

TEST(CameraLimits, AtRestOnTheFarLimitTheDistanceFollowsAGrowingProductUntilAPinchChoosesItsOwn) {
    CameraRig rig;
    rig.Frames(120);
    ASSERT_NEAR(rig.controller->distance, kDistanceMax, 1e-4f);
    // A dealt pile widens the tap area over a second.
    for (int i = 1; i <= 60; ++i) {
        // Grows the half width in small steps from 0.3 to 0.55, so the limit moves while the
        // camera is resting on it.
        rig.target.bounds.x = 0.3f + 0.25f * static_cast<float>(i) / 60.f;
        rig.Frames(1);
    }
    rig.Frames(60);
    // About 2.341, against 1.442 before the growth.
    const float wider = 2.f * std::sqrt(0.55f * 0.55f + 0.2f * 0.2f) / 0.5f;
    EXPECT_NEAR(rig.controller->distanceMax, wider, 1e-5f);
    EXPECT_NEAR(rig.controller->distance, wider, 1e-3f);
    rig.target.bounds.x = 0.3f;
    rig.Frames(120);
    EXPECT_NEAR(rig.controller->distance, kDistanceMax, 1e-3f) << "and back as it shrinks";

    // A pinch in, and the distance stays where the user left it.
    rig.controller->gesturesActive = true;
    // Leaves the far limit: 1.442 * 0.6 = 0.865, well inside the range, so neither a limit nor a
    // spring moves it afterwards.
    rig.controller->ApplyDistanceMultiplier(0.6f);
    rig.Frames(1);
    rig.controller->CommitDistanceChange();
    rig.controller->gesturesActive = false;
    rig.Frames(10);
    const float pinched = rig.controller->distance;
    EXPECT_NEAR(pinched, kDistanceMax * 0.6f, 1e-3f);
    rig.target.bounds.x = 0.55f;
    rig.Frames(120);
    // The limit has moved out again, but a distance chosen by a pinch no longer follows it.
    EXPECT_NEAR(rig.controller->distance, pinched, 1e-4f);
}

TEST(CameraLimits, PanGivesWayByAtMostItsResistanceAndSpringsBackInsideTheBounds) {
    CameraRig rig;
    rig.controller->initialCameraDistance = 0.3f;  // close: no re-centring
    rig.Frames(1);
    rig.controller->gesturesActive = true;
    rig.controller->offset = {2.f, -2.f};  // far past bounds (0.3, 0.2)
    // Elevation of a quarter turn puts the camera right above the look-at point, so its x and z
    // can be compared directly.
    rig.controller->pivot = {kHalfPi, 4.712389f};
    rig.Frames(1);
    // Looking straight down, the camera's x and z are those of the look-at
    // point, -offset. Each axis may run past its bound by at most 0.3 of its
    // full range: 0.3 * 0.6 in x, 0.3 * 0.4 in y.
    const glm::vec3 p = rig.position();
    EXPECT_LT(-p.x, 0.3f + 0.6f * 0.3f);
    EXPECT_GT(-p.x, 0.3f);
    EXPECT_GT(-p.z, -(0.2f + 0.4f * 0.3f));
    EXPECT_LT(-p.z, -0.2f);
    // As with the elevation, only the shown pose is limited during a touch; the field keeps what
    // the fingers asked for.
    EXPECT_EQ(rig.controller->offset, glm::vec2(2.f, -2.f));

    rig.controller->gesturesActive = false;
    rig.Frames(120);
    EXPECT_NEAR(rig.controller->offset.x, 0.3f, 1e-4f);
    EXPECT_NEAR(rig.controller->offset.y, -0.2f, 1e-4f);
}

TEST(CameraRecentring, ZoomingOutShrinksThePanThroughTheLastThirtyPercent) {
    const struct {
        // 0 is the near limit of 0.2 and 1 the far limit of 1.442, so 0.5 is a distance of 0.821.
        float n;  // position in the zoom range
        float factor;
    } cases[] = {
        {0.5f, 1.f},
        {0.7f, 1.f},
        {0.85f, 0.8122524f},
        {1.f, 0.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        CameraRig rig;
        rig.controller->initialCameraDistance = 0.2f + c.n * (kDistanceMax - 0.2f);
        rig.controller->gesturesActive = true;  // no easing of the distance
        rig.controller->offset = {0.1f, 0.05f};
        rig.Frames(1);
        // Read from the field and not from the pose: re-centring changes the stored pan itself.
        EXPECT_NEAR(rig.controller->offset.x, 0.1f * c.factor, 1e-5f);
        EXPECT_NEAR(rig.controller->offset.y, 0.05f * c.factor, 1e-5f);
    }
}

TEST(CameraCoasting, VelocityFallsToATwoThousandthInOneSecondAtAnyFrameRate) {
    for (float fps : {24.f, 30.f, 60.f, 144.f}) {
        SCOPED_TRACE(fps);
        // The decay per frame has to depend on this: 0.002 to the power dt is about 0.772 at 24
        // frames a second and 0.958 at 144. A fixed factor per frame would pass at one rate only.
        const float dt = 1.f / fps;
        CameraRig rig;
        // Close enough that re-centring does not touch the pan and disturb its velocity.
        rig.controller->initialCameraDistance = 0.5f;
        rig.Frames(1, dt);
        rig.controller->gesturesActive = true;
        // A negative rotation delta increases the azimuth, hence the positive velocity expected
        // below.
        rig.controller->ApplyRotationDelta(-0.5f * dt);  // 0.5 rad/s of azimuth
        rig.controller->ApplyOffsetDelta({0.f, 100.f * dt});
        rig.Frames(1, dt);
        const glm::vec2 pivotV = rig.controller->pivotVelocity();
        const glm::vec2 offsetV = rig.controller->offsetVelocity();
        EXPECT_NEAR(pivotV.y, 0.5f, 1e-4f);
        rig.controller->gesturesActive = false;
        // As many frames as the rate makes in one second.
        rig.Frames(static_cast<int>(fps), dt);
        EXPECT_NEAR(rig.controller->pivotVelocity().y / pivotV.y, 0.002f, 1e-5f);
        EXPECT_NEAR(glm::length(rig.controller->offsetVelocity()) / glm::length(offsetV), 0.002f, 1e-5f);
    }
}

TEST(CameraCoasting, AFrameOfNoTimeKeepsTheVelocityAndThePoseFinite) {
    CameraRig rig;
    rig.controller->initialCameraDistance = 0.5f;
    rig.Frames(1);
    rig.controller->gesturesActive = true;
    rig.controller->ApplyRotationDelta(-0.01f);
    rig.Frames(1);
    const glm::vec2 v = rig.controller->pivotVelocity();
    rig.controller->ApplyRotationDelta(-0.01f);
    rig.controller->ApplyOffsetDelta({5.f, 5.f});
    // With a frame time of zero, delta / time would be infinite or NaN, so the last velocity must
    // be kept as it was.
    rig.Frames(1, 0.f);
    EXPECT_EQ(rig.controller->pivotVelocity(), v);
    EXPECT_TRUE(Finite(rig.position()));
}

TEST(CameraInput, NonFiniteDeltasAreIgnored) {
    CameraRig rig;
    rig.controller->initialCameraDistance = 0.5f;
    rig.Frames(1);
    rig.controller->gesturesActive = true;
    // One bad component discards the whole delta: the valid 1 in y must not move the pivot either.
    rig.controller->ApplyPivotDelta({NAN, 1.f});
    rig.controller->ApplyOffsetDelta({INFINITY, 0.f});
    rig.controller->ApplyRotationDelta(NAN);
    rig.controller->ApplyDistanceMultiplier(NAN);
    // Finite, but a factor of zero would collapse the distance, and no later factor could bring it
    // back.
    rig.controller->ApplyDistanceMultiplier(0.f);
    rig.Frames(2);
    EXPECT_TRUE(Finite(rig.position()));
    EXPECT_EQ(rig.controller->pivot, glm::vec2(0.628f, 3.96f));
    EXPECT_NEAR(rig.controller->distance, 0.5f, 1e-6f);
}

TEST(CameraCollapsedRanges, ZeroBoundsAndMeetingZoomLimitsKeepTheCameraFiniteAndStill) {
    // With both zoom limits at 0.2, the position in the zoom range becomes a division by zero;
    // with (0.01, 0.01) the far limit is 0.057, below the near one. Zero bounds do the same to the
    // pan range.
    const struct {
        const char* name;
        glm::vec2 bounds;
    } cases[] = {
        {"no footprint at all", {0.f, 0.f}},
        {"no depth", {0.3f, 0.f}},
        {"far limit exactly at the near one", {0.03f, 0.04f}},  // 2 * 0.05 / 0.5 = 0.2
        {"far limit inside the near one", {0.01f, 0.01f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        rig.target.bounds = c.bounds;
        rig.Frames(1);
        rig.controller->gesturesActive = true;
        for (int i = 0; i < 10; ++i) {
            // Pushes against the collapsed ranges in pan and zoom, so the soft limits have to work
            // on a range without width.
            rig.controller->ApplyOffsetDelta({40.f, 40.f});
            rig.controller->ApplyDistanceMultiplier(1.2f);
            rig.Frames(1);
        }
        rig.controller->CommitDistanceChange();
        rig.controller->gesturesActive = false;
        rig.Frames(200);
        const glm::vec3 settled = rig.position();
        // One more frame after settling shows jitter between two limits that a single reading
        // would miss.
        rig.Frames(1);
        EXPECT_TRUE(Finite(settled));
        EXPECT_TRUE(std::isfinite(rig.controller->distance));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rig.position()[k], settled[k], 1e-5f);
        if (c.bounds.y == 0.f) {
            // An axis with no range has just one allowed value, so the pan there is exactly zero.
            EXPECT_EQ(rig.controller->offset.y, 0.f);
        }
        // When the limits cross, the near one wins.
        EXPECT_GE(rig.controller->distance, rig.controller->distanceMin - 1e-5f);
    }
}

TEST(CameraModes, TheTurntableSwingsBetweenItsEndsFiveSecondsEachWay) {
    CameraRig rig;
    rig.controller->initialCameraDistance = 1.f;
    rig.Frames(1);
    const size_t tweensBefore = rig.scene.tweens().count();
    // Asking for full control starts no animation, so the tween count stays as it was.
    rig.controller->SetCameraControlMode(Mode::FullUserControl);
    EXPECT_EQ(rig.scene.tweens().count(), tweensBefore);

    // Quarter-second frames add up exactly, so each leg ends on a frame.
    rig.controller->SetCameraControlMode(Mode::AnimatedTurntable);
    const auto expectPivot = [&](glm::vec2 expected) {
        EXPECT_NEAR(rig.controller->pivot.x, expected.x, 1e-6f);
        EXPECT_NEAR(rig.controller->pivot.y, expected.y, 1e-6f);
    };
    rig.Frames(2, 0.25f);  // the 0.3 s first leg ends in the second frame
    expectPivot(rig.controller->turntableMinPoint);
    // 20 frames of 0.25 s are one 5 s leg. It is counted from the frame that ended the first leg.
    rig.Frames(20, 0.25f);
    expectPivot(rig.controller->turntableMaxPoint);
    rig.Frames(20, 0.25f);
    expectPivot(rig.controller->turntableMinPoint);
    // The distance follows the product's style factor of the far limit.
    EXPECT_NEAR(rig.controller->distance, 0.4f * kDistanceMax, 1e-4f);

    rig.controller->SetCameraControlMode(Mode::FullUserControl);
    const glm::vec2 left = rig.controller->pivot;
    rig.Frames(20, 0.25f);
    // Leaving the turntable stops the pivot where it is, and the swing's tween must be gone, or it
    // would go on pulling against the user.
    EXPECT_EQ(rig.controller->pivot, left);
    EXPECT_EQ(rig.scene.tweens().count(), 0u);
}

TEST(CameraModes, TheNewestModeRequestWins) {
    const struct {
        const char* name;
        Mode second;
        // A null function means that the pivot must stay where it was at the change of mode.
        glm::vec2 (*expected)(const preview::CameraController&);
    } cases[] = {
        {"turntable then full control: no swing starts", Mode::FullUserControl, nullptr},
        {"turntable then pivot view: it ends at the pivot viewpoint", Mode::PivotOnlyUserControl,
         [](const preview::CameraController&) { return glm::vec2(0.62831855f, 4.712389f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        rig.controller->initialCameraDistance = 1.f;
        rig.Frames(1);
        rig.controller->SetCameraControlMode(Mode::AnimatedTurntable);
        // The second request has to arrive before the first swing completes, because its
        // completion is what would start the endless turntable legs.
        rig.Frames(5);  // part of the 0.3 s swing
        rig.controller->SetCameraControlMode(c.second);
        const glm::vec2 atChange = rig.controller->pivot;
        rig.Frames(60);
        const glm::vec2 after = rig.controller->pivot;
        rig.Frames(60);
        // Two readings 60 frames apart tell a pivot at rest from one that is merely passing
        // through.
        EXPECT_EQ(rig.controller->pivot, after) << "still moving";
        EXPECT_EQ(rig.scene.tweens().count(), 0u);
        if (c.expected) {
            const glm::vec2 e = c.expected(*rig.controller);
            EXPECT_NEAR(after.x, e.x, 1e-5f);
            EXPECT_NEAR(after.y, e.y, 1e-5f);
        } else {
            // Full control cancels the swing midway; it neither finishes it nor turns back.
            EXPECT_EQ(after, atChange);
        }
    }
}

TEST(CameraModes, PivotViewDrawsThePanHomeWhileTouchedAndUsesItsOwnDistance) {
    CameraRig rig;
    rig.controller->initialCameraDistance = 1.f;
    rig.Frames(1);
    rig.controller->offset = {0.1f, 0.1f};
    rig.controller->SetCameraControlMode(Mode::PivotOnlyUserControl);
    rig.controller->gesturesActive = true;
    rig.controller->ApplyOffsetDelta({500.f, 0.f});  // ignored in this mode
    // Time for the pan and the distance to ease while the touch is still held.
    rig.Frames(60);
    EXPECT_NEAR(glm::length(rig.controller->offset), 0.f, 1e-5f);
    // The pivot distance divided by the aspect gives 1.4, just inside the far limit of 1.442.
    EXPECT_NEAR(rig.controller->distance, 0.7f / 0.5f, 1e-4f);
    // The twist still turns the view.
    const float azimuth = rig.controller->pivot.y;
    rig.controller->ApplyRotationDelta(0.1f);
    rig.Frames(1);
    EXPECT_NEAR(rig.controller->pivot.y, azimuth - 0.1f, 1e-5f);
}

TEST(CameraHintMarker, SpansTwentyFivePixelsFlatWhateverItsParentsScale) {
    // The last case has a scale of zero in x, which cannot be divided out.
    const struct {
        glm::vec3 parentScale;
    } cases[] = {{{1.f, 1.f, 1.f}}, {{2.f, 1.f, 1.f}}, {{1.f, 3.f, 0.5f}}, {{0.f, 1.f, 1.f}}};
    float unscaledX = 0.f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parentScale.x << "," << c.parentScale.z);
        CameraRig rig;
        engine::Object& parent = rig.scene.CreateObject("Product");
        parent.transform().localScale = c.parentScale;
        engine::Object& hint = rig.scene.CreateObject("Hint", &parent);
        rig.target.hint = &hint.transform();
        rig.controller->initialCameraDistance = 1.f;
        rig.controller->gesturesActive = true;  // hold the distance at 1
        rig.Frames(1);
        // 25 px of a 2000 px high view at 1 m with a 40 degree field of view.
        const float side = 25.f * 2.f * std::tan(20.f * 0.017453292f) / 2000.f;
        const glm::vec3 s = hint.transform().localScale;
        // A parent scale of zero counts as 1, which keeps the marker's own scale finite.
        const float px = c.parentScale.x != 0.f ? c.parentScale.x : 1.f;
        EXPECT_NEAR(s.x, side / px, 1e-7f);
        EXPECT_NEAR(s.z, side / c.parentScale.z, 1e-7f);
        EXPECT_EQ(s.y, 0.001f);
        // The unscaled case has to stay first in the table, since the case with scale 2 is
        // compared with it.
        if (c.parentScale == glm::vec3(1.f)) unscaledX = s.x;
        if (c.parentScale.x == 2.f) {
            EXPECT_NEAR(s.x, unscaledX / 2.f, 1e-7f);
        }
    }
}

TEST(CameraDebugKeys, KeysPanZoomAndCountAsTouching) {
    CameraRig rig;
    rig.controller->initialCameraDistance = 1.f;
    rig.Frames(1);
    rig.scene.input().SetKey(engine::Key::Equals, true);
    rig.Frames(3);
    EXPECT_TRUE(rig.controller->gesturesActive);
    // A held key zooms by 0.95 each frame, so three frames give 0.857.
    EXPECT_NEAR(rig.controller->distance, std::pow(0.95f, 3.f), 1e-5f);
    rig.scene.input().SetKey(engine::Key::Equals, false);
    rig.Frames(1);
    // Letting go of the key commits the distance, as the end of a pinch does.
    EXPECT_NEAR(rig.controller->committedDistance(), rig.controller->distance, 1e-6f);

    const glm::vec2 before = rig.controller->offset;
    rig.scene.input().SetKey(engine::Key::D, true);
    rig.Frames(1);
    EXPECT_GT(glm::length(rig.controller->offset - before), 0.f);
}

TEST(CameraFrameStep, AllocatesNothingFollowingCoastingOrSpringingBack) {
    CameraRig rig;
    engine::Object& hint = rig.scene.CreateObject("Hint");
    // With a hint set, the frames also run the marker's scaling.
    rig.target.hint = &hint.transform();
    rig.controller->SetScreenSpaceRelativeYOffset(0.17f);
    // Whatever is allocated once at the start or by the tween happens here, outside the count.
    rig.Frames(30);  // start, the offset tween, the replaced projection
    for (bool touching : {true, false}) {
        rig.controller->gesturesActive = touching;
        for (int i = 0; i < 10; ++i) {
            // 500 px down are 1.5 rad, far past the low limit, and the pan and zoom below are as
            // large, so the limits are at work in the measured frames.
            rig.controller->ApplyPivotDelta({30.f, 500.f});
            rig.controller->ApplyOffsetDelta({400.f, 0.f});
            rig.controller->ApplyDistanceMultiplier(1.3f);
            // Created after the deltas are applied and just before the step, so the count covers
            // the frame alone.
            testsupport::AllocationCounter counter;
            rig.Frames(1);
            EXPECT_EQ(counter.count(), 0u);
        }
    }
}

}  // namespace
