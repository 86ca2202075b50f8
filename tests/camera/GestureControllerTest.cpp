// The gesture controller: touches on a real scene move the camera the way
// a user expects, and a tap and an orbit never fire for the same touch.
#include <gtest/gtest.h>

#include <cmath>

#include "CameraRig.h"
#include "TouchScript.h"
#include "camera/GestureController.h"
#include "engine/gestures/TapGestureRecognizer.h"

namespace {

using testsupport::Cancel;
using testsupport::Down;
using testsupport::Drag;
using testsupport::Move;
using testsupport::Then;
using testsupport::TouchFrame;
using testsupport::TouchScript;
using testsupport::Up;

// The camera rig with a gesture controller updated after the camera, as in
// the standard scene: the camera's frame step runs before the gesture
// controller's update in every frame.
struct GestureRig : testsupport::CameraRig {
    preview::GestureController* gestures = nullptr;

    GestureRig() {
        gestures = &scene.CreateObject("Gestures").AddComponent<preview::GestureController>();
        gestures->cameraController = controller;
        controller->initialCameraDistance = 1.f;
        Frames(1);
    }
    void Play(const TouchScript& script) {
        for (const TouchFrame& f : script) {
            testsupport::Feed(scene.input(), f);
            Frames(1, f.dt);
        }
    }
};

struct Snapshot {
    glm::vec2 pivot, offset;
    float distance;
};
Snapshot Take(const GestureRig& rig) { return {rig.controller->pivot, rig.controller->offset, rig.controller->distance}; }

TEST(GestureControl, EachGestureMovesWhatItShould) {
    const struct {
        const char* name;
        TouchScript script;
        bool elevation, azimuth, pan, zoom;
    } cases[] = {
        {"one finger across orbits the azimuth", Drag(1, 300, 800, 10, 0, 10), false, true, false, false},
        {"one finger upwards orbits the elevation", Drag(1, 300, 800, 0, -10, 10), true, false, false, false},
        {"two fingers dragged together pan",
         {{{Down(1, 300, 800), Down(2, 500, 800)}},
          {{Move(1, 300, 830), Move(2, 500, 830)}},
          {{Move(1, 300, 860), Move(2, 500, 860)}},
          {{Move(1, 300, 890), Move(2, 500, 890)}}},
         false, false, true, false},
        {"two fingers spread zoom in",
         {{{Down(1, 300, 800), Down(2, 500, 800)}},
          {{Move(1, 280, 800), Move(2, 520, 800)}},
          {{Move(1, 250, 800), Move(2, 550, 800)}}},
         false, false, false, true},
        // On a circle of radius 100 about (400, 800): 0.15 and 0.3 rad.
        {"two fingers twisted turn the azimuth",
         {{{Down(1, 300, 800), Down(2, 500, 800)}},
          {{Move(1, 301.12f, 785.06f), Move(2, 498.88f, 814.94f)}},
          {{Move(1, 304.47f, 770.45f), Move(2, 495.53f, 829.55f)}}},
         false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GestureRig rig;
        const Snapshot before = Take(rig);
        rig.Play(c.script);
        const Snapshot after = Take(rig);
        EXPECT_EQ(after.pivot.x != before.pivot.x, c.elevation);
        EXPECT_EQ(after.pivot.y != before.pivot.y, c.azimuth);
        EXPECT_EQ(after.offset != before.offset, c.pan);
        EXPECT_EQ(after.distance < before.distance - 1e-4f, c.zoom);
    }
}

TEST(GestureControl, PanPinchAndTwistAtOnceMoveTurnAndZoomInTheSameFrame) {
    GestureRig rig;
    rig.Play({{{Down(1, 300, 800), Down(2, 500, 800)}}});
    const Snapshot before = Take(rig);
    rig.Play({{{Move(1, 270, 830), Move(2, 560, 900)}}});
    const Snapshot after = Take(rig);
    EXPECT_TRUE(rig.controller->gesturesActive);
    EXPECT_NE(after.offset, before.offset);
    EXPECT_NE(after.pivot.y, before.pivot.y);
    EXPECT_LT(after.distance, before.distance);
    EXPECT_EQ(after.pivot.x, before.pivot.x);
}

TEST(GestureControl, TheCameraCoastsAfterTheLiftEvenThoughItUpdatesFirst) {
    GestureRig rig;
    // Held still under the threshold: nothing executes, nothing moves.
    rig.Play({{{Down(1, 300, 800)}}, {{Move(1, 302, 800)}}});
    EXPECT_FALSE(rig.controller->gesturesActive);
    for (int i = 1; i <= 6; ++i) rig.Play({{{Move(1, 302.f + 20.f * i, 800)}}});
    EXPECT_TRUE(rig.controller->gesturesActive);
    const float speed = rig.controller->pivotVelocity().y;
    EXPECT_NE(speed, 0.f);
    // In the lift frame the camera already coasts: its velocity carries on
    // (a stale "touching" would have measured the still frame as zero).
    rig.Play({{{Up(1, 422, 800)}}});
    EXPECT_FALSE(rig.controller->gesturesActive);
    EXPECT_NEAR(rig.controller->pivotVelocity().y, speed * std::pow(0.002f, 1.f / 60.f), 1e-4f);
    const float azimuth = rig.controller->pivot.y;
    rig.Frames(10);
    EXPECT_NE(rig.controller->pivot.y, azimuth);
}

TEST(GestureControl, APinchCommitsItsDistanceWhenItEndsOrIsCancelled) {
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "ended");
        GestureRig rig;
        rig.Play({{{Down(1, 300, 800), Down(2, 500, 800)}},
                  {{Move(1, 280, 800), Move(2, 520, 800)}},
                  {{Move(1, 260, 800), Move(2, 540, 800)}}});
        const float pinched = rig.controller->distance;
        EXPECT_LT(pinched, 1.f);
        if (cancelled) {
            rig.Play({{{Cancel(1, 260, 800), Cancel(2, 540, 800)}}});
        } else {
            rig.Play({{{Up(1, 260, 800), Up(2, 540, 800)}}});
        }
        rig.Frames(60);
        // Inside the zoom range it stays where the pinch left it; an
        // uncommitted factor would keep multiplying it every frame.
        EXPECT_NEAR(rig.controller->distance, pinched, 1e-4f);
        EXPECT_NEAR(rig.controller->committedDistance(), pinched, 1e-4f);
    }
}

TEST(GestureControl, TheOrbitWaitsForTheTapHeldInTheCameraOnceTheFieldIsFilled) {
    GestureRig rig;
    engine::TapGestureRecognizer tap;
    int taps = 0;
    tap.stateUpdated = [&](engine::GestureRecognizer& g) { taps += g.state() == engine::GestureState::Ended; };
    rig.scene.gestures().Add(&tap);
    // Filled after the gesture controller started, as the coordinator does.
    rig.controller->externalRequiredToFailGesture = &tap;
    rig.Frames(1);

    const struct {
        const char* name;
        TouchScript script;
        int taps;
        bool orbits;
    } cases[] = {
        // 15 px: past the orbit's 8 px threshold, within the tap's 24 px.
        {"a tap that wanders a little is a tap and does not orbit",
         {{{Down(1, 300, 800)}}, {{Move(1, 315, 800)}}, {{Up(1, 315, 800)}}}, 1, false},
        {"a drag is no tap and orbits", Then(Drag(1, 300, 800, 10, 0, 6), {{{Up(1, 360, 800)}}}), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        taps = 0;
        const float azimuth = rig.controller->pivot.y;
        rig.Play(c.script);
        rig.Frames(1);
        EXPECT_EQ(taps, c.taps);
        EXPECT_EQ(rig.controller->pivot.y != azimuth, c.orbits);
        rig.Frames(120);
    }

    // The relation follows the field: emptied, the orbit no longer waits.
    rig.controller->externalRequiredToFailGesture = nullptr;
    rig.Frames(1);
    const float azimuth = rig.controller->pivot.y;
    rig.Play({{{Down(1, 300, 800)}}, {{Move(1, 315, 800)}}, {{Up(1, 315, 800)}}});
    EXPECT_NE(rig.controller->pivot.y, azimuth);
    rig.scene.gestures().Remove(&tap);
}

}  // namespace
