// The touch-gesture library: recogniser state machines driven by scripted
// touches on a fake clock, the deltas they report, and the registry's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "TouchScript.h"
#include "engine/Input.h"
#include "engine/gestures/GestureRegistry.h"
#include "engine/gestures/PanGestureRecognizer.h"
#include "engine/gestures/RotateGestureRecognizer.h"
#include "engine/gestures/ScaleGestureRecognizer.h"
#include "engine/gestures/TapGestureRecognizer.h"

namespace {

using engine::GestureState;
using engine::TouchPhase;

// 160 pixels per inch: the pans and the pinch begin after 8 px, a tap
// tolerates 24 px of wander.
constexpr float kDensity = 160.f;
constexpr float kFrame = 1.f / 60.f;

using testsupport::Cancel;
using testsupport::Down;
using testsupport::Drag;
using testsupport::Hold;
using testsupport::Move;
using testsupport::Then;
using testsupport::Up;
using Frame = testsupport::TouchFrame;
using Script = testsupport::TouchScript;

// A rig of one registry with the recognisers a camera and a tap would use:
// "tap", a one-touch "pan1" that waits for the tap to fail, a two-touch
// "pan2", "rotate" and "scale", all allowed to execute together. Callbacks
// are logged as "name:state", runs of executing updates folded into one.
struct Rig {
    engine::Input input;
    engine::GestureRegistry registry;
    engine::TapGestureRecognizer tap;
    engine::PanGestureRecognizer pan1, pan2;
    engine::RotateGestureRecognizer rotate;
    engine::ScaleGestureRecognizer scale;
    std::vector<std::string> log;
    float time = 0.f;

    explicit Rig(bool pan1WaitsForTap = true) {
        registry.pixelsPerInch = kDensity;
        pan2.minimumNumberOfTouches = pan2.maximumNumberOfTouches = 2;
        if (pan1WaitsForTap) pan1.AddRequiredGestureRecognizerToFail(&tap);
        Register(tap, "tap");
        Register(pan1, "pan1");
        Register(pan2, "pan2");
        Register(rotate, "rotate");
        Register(scale, "scale");
        for (engine::GestureRecognizer* g : {static_cast<engine::GestureRecognizer*>(&pan1),
                                             static_cast<engine::GestureRecognizer*>(&pan2),
                                             static_cast<engine::GestureRecognizer*>(&rotate),
                                             static_cast<engine::GestureRecognizer*>(&scale)})
            g->AllowSimultaneousExecutionWithAllGestures();
    }
    void Register(engine::GestureRecognizer& g, std::string name) {
        g.stateUpdated = [this, name](engine::GestureRecognizer& r) {
            std::string entry = name + ":" + engine::GestureStateName(r.state());
            if (r.state() != GestureState::Executing || log.empty() || log.back() != entry) log.push_back(entry);
        };
        registry.Add(&g);
    }
    void Step(const Frame& f) {
        testsupport::Feed(input, f);
        time += f.dt;
        input.BeginFrame();
        registry.ProcessFrame(input, time);
    }
    void Run(const Script& s) {
        for (const Frame& f : s) Step(f);
    }
    std::string Log() const {
        std::string s;
        for (const std::string& e : log) s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

struct ScriptCase {
    const char* name;
    bool pan1WaitsForTap;
    Script script;
    const char* expected;
};

TEST(GestureStateMachines, ScriptedTouchSequences) {
    const ScriptCase cases[] = {
        {"quick tap is a tap and nothing else", true,
         {{{Down(1, 100, 100)}}, {{Up(1, 101, 100)}}},
         "tap:ended"},
        {"tap wandering within its slop stays a tap; the orbit waits for it and never moves", true,
         {{{Down(1, 100, 100)}}, {{Move(1, 115, 100)}}, {{Up(1, 115, 100)}}},
         "tap:ended"},
        {"without the wait, the same small drag both pans and taps", false,
         {{{Down(1, 100, 100)}}, {{Move(1, 115, 100)}}, {{Up(1, 115, 100)}}},
         "pan1:began pan1:executing tap:ended pan1:ended"},
        {"a drag past the tap's slop fails the tap and pans", true,
         Then(Drag(1, 100, 100, 10, 0, 5), {{{Up(1, 150, 100)}}}),
         "tap:failed pan1:began pan1:executing pan1:ended"},
        {"a touch held too long is no tap, and a later drag still pans", true,
         Then({{{Down(1, 100, 100)}}, Hold(0.6f)}, {{{Move(1, 120, 100)}}, {{Up(1, 120, 100)}}}),
         "tap:failed pan1:began pan1:executing pan1:ended"},
        {"a second finger ends the one-finger pan and the two-finger pan takes over", true,
         Then(Drag(1, 100, 100, 10, 0, 4),
              {{{Down(2, 240, 100)}}, {{Move(1, 140, 110), Move(2, 240, 110)}}, {{Move(1, 140, 120), Move(2, 240, 120)}},
               {{Up(1, 140, 120), Up(2, 240, 120)}}}),
         "tap:failed pan1:began pan1:executing pan1:ended pan2:began pan2:executing pan2:ended"},
        {"two fingers landing together never start the one-finger pan", true,
         {{{Down(1, 100, 100), Down(2, 200, 100)}},
          {{Move(1, 100, 120), Move(2, 200, 120)}},
          {{Up(1, 100, 120), Up(2, 200, 120)}}},
         "tap:failed pan1:failed pan2:began pan2:executing pan2:ended"},
        {"fingers of a pinch lifted one by one do not orbit with the last one", true,
         {{{Down(1, 100, 100), Down(2, 200, 100)}},
          {{Move(1, 80, 100), Move(2, 220, 100)}},
          {{Up(2, 220, 100)}},
          {{Move(1, 40, 100)}},
          {{Move(1, 0, 100)}},
          {{Up(1, 0, 100)}}},
         "tap:failed pan1:failed scale:began scale:executing scale:ended"},
        {"a twist rotates without panning or scaling", true,
         {{{Down(1, 100, 100), Down(2, 200, 100)}},
          {{Move(1, 100.5f, 95), Move(2, 199.5f, 105)}},
          {{Move(1, 101, 90), Move(2, 199, 110)}},
          {{Up(1, 101, 90), Up(2, 199, 110)}}},
         "tap:failed pan1:failed rotate:began rotate:executing rotate:ended"},
        {"pan, pinch and twist at once all execute", true,
         {{{Down(1, 100, 100), Down(2, 200, 100)}},
          {{Move(1, 80, 110), Move(2, 240, 150)}},
          {{Up(1, 80, 110), Up(2, 240, 150)}}},
         "tap:failed pan1:failed pan2:began pan2:executing rotate:began rotate:executing scale:began "
         "scale:executing pan2:ended rotate:ended scale:ended"},
        {"a third finger ends the two-finger gestures", true,
         {{{Down(1, 100, 100), Down(2, 200, 100)}},
          {{Move(1, 100, 120), Move(2, 200, 120)}},
          {{Down(3, 150, 300)}},
          {{Move(1, 100, 160), Move(2, 200, 160), Move(3, 150, 340)}},
          {{Up(1, 100, 160), Up(2, 200, 160), Up(3, 150, 340)}}},
         "tap:failed pan1:failed pan2:began pan2:executing pan2:ended rotate:failed scale:failed"},
        {"a cancelled touch cancels the running pan", true,
         Then(Drag(1, 100, 100, 10, 0, 4), {{{Cancel(1, 140, 100)}}}),
         "tap:failed pan1:began pan1:executing pan1:cancelled"},
        {"a cancelled touch fails a tap", true,
         {{{Down(1, 100, 100)}}, {{Cancel(1, 100, 100)}}},
         "tap:failed"},
        {"after a tap, the next tap is recognised too", true,
         {{{Down(1, 100, 100)}}, {{Up(1, 100, 100)}}, {{Down(2, 300, 300)}}, {{Up(2, 300, 300)}}},
         "tap:ended tap:ended"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.pan1WaitsForTap);
        rig.Run(c.script);
        EXPECT_EQ(rig.Log(), c.expected);
        // Every recogniser is ready for the next gesture a frame after the lift.
        rig.Step(Hold(kFrame));
        for (const engine::GestureRecognizer* g : rig.registry.recognizers())
            EXPECT_EQ(g->state(), GestureState::Possible);
    }
}

TEST(GestureStateMachines, TapReportsWhereItLiftedAndFailsWhileTheTapItWaitsForSucceeds) {
    Rig rig;
    rig.Run({{{Down(1, 100, 100)}}, {{Up(1, 104, 98)}}});
    EXPECT_EQ(rig.tap.state(), GestureState::Ended);
    EXPECT_EQ(rig.tap.focus(), glm::vec2(104, 98));

    // A tap that waits for another tap fails when that one succeeds.
    engine::TapGestureRecognizer single, waiting;
    waiting.AddRequiredGestureRecognizerToFail(&single);
    engine::GestureRegistry registry;
    registry.Add(&single);
    registry.Add(&waiting);
    engine::Input input;
    input.SetTouch(1, TouchPhase::Began, {10, 10});
    input.BeginFrame();
    registry.Process(input, 0.f);
    input.SetTouch(1, TouchPhase::Ended, {10, 10});
    input.BeginFrame();
    registry.Process(input, 0.1f);
    EXPECT_EQ(single.state(), GestureState::Ended);
    EXPECT_EQ(waiting.state(), GestureState::Failed);
}

// The deltas that a camera consumes: no slop, no jump at a handover, y up.
TEST(GestureDeltas, PanDeliversOnlyMovementAfterItBeganAndNoJumpAtTheHandover) {
    Rig rig;
    glm::vec2 pan1Sum(0.f), pan2Sum(0.f);
    std::vector<glm::vec2> pan2Deltas;
    rig.pan1.stateUpdated = [&](engine::GestureRecognizer& g) {
        if (g.state() == GestureState::Executing) pan1Sum += glm::vec2(rig.pan1.deltaX(), rig.pan1.deltaY());
    };
    rig.pan2.stateUpdated = [&](engine::GestureRecognizer& g) {
        if (g.state() != GestureState::Executing) return;
        pan2Sum += glm::vec2(rig.pan2.deltaX(), rig.pan2.deltaY());
        pan2Deltas.push_back({rig.pan2.deltaX(), rig.pan2.deltaY()});
    };
    // Upwards by 10 px a frame: the tap fails past 24 px, in the third frame,
    // so the pan begins then with that frame's 10 px and follows the rest.
    rig.Run(Drag(1, 100, 100, 0, 10, 6));
    EXPECT_EQ(pan1Sum, glm::vec2(0, 40));
    // The second finger lands 200 px to the right: the centroid jumps 100 px,
    // which no pan reports. Then both move 5 px up per frame.
    rig.Step({{Down(2, 300, 160)}});
    for (int i = 1; i <= 4; ++i) rig.Step({{Move(1, 100, 160.f + 5 * i), Move(2, 300, 160.f + 5 * i)}});
    EXPECT_EQ(pan1Sum, glm::vec2(0, 40));
    // 8 px threshold: the pan begins at the second 5 px step.
    ASSERT_FALSE(pan2Deltas.empty());
    for (const glm::vec2& d : pan2Deltas) EXPECT_EQ(d, glm::vec2(0, 5));
    EXPECT_EQ(pan2Sum, glm::vec2(0, 15));
}

TEST(GestureDeltas, RotationIsCounterClockwiseAndWrapsAcrossTheSeam) {
    Rig rig;
    float turned = 0.f;
    rig.rotate.stateUpdated = [&](engine::GestureRecognizer& g) {
        if (g.state() == GestureState::Executing) turned += rig.rotate.rotationDelta();
    };
    // Touch 2 left of touch 1: the line between them points at +-pi, and
    // turning it counter-clockwise crosses the seam.
    const float r = 100.f;
    auto at = [&](float angle) { return glm::vec2(200.f + r * std::cos(angle), 200.f + r * std::sin(angle)); };
    const float kPi = 3.14159265f;
    const float start = kPi - 0.3f;
    rig.Step({{Down(1, 200, 200), Down(2, at(start).x, at(start).y)}});
    for (int i = 1; i <= 6; ++i) {
        const glm::vec2 p = at(start + 0.1f * static_cast<float>(i));
        rig.Step({{Move(2, p.x, p.y)}});
    }
    // Past the 0.1 rad threshold at the second step, which is delivered with
    // the four after it; counter-clockwise positive.
    EXPECT_NEAR(turned, 0.5f, 1e-4f);
}

TEST(GestureDeltas, PinchMultipliersFollowTheSpanRaisedToZoomSpeed) {
    for (float zoomSpeed : {1.f, 2.f}) {
        SCOPED_TRACE(zoomSpeed);
        Rig rig;
        rig.scale.zoomSpeed = zoomSpeed;
        float product = 1.f;
        rig.scale.stateUpdated = [&](engine::GestureRecognizer& g) {
            if (g.state() == GestureState::Executing) product *= rig.scale.scaleMultiplier();
        };
        // Span 100, then 105 (under the 8 px threshold), 120, 150.
        rig.Step({{Down(1, 100, 100), Down(2, 200, 100)}});
        rig.Step({{Move(2, 205, 100)}});
        rig.Step({{Move(2, 220, 100)}});
        rig.Step({{Move(2, 250, 100)}});
        // Measured from the span when the pinch began (105), not from landing.
        EXPECT_NEAR(product, std::pow(150.f / 105.f, zoomSpeed), 1e-5f);
    }
}

TEST(GestureRegistryRules, ThresholdsScaleWithDensityAndUnknownDensityUsesTheDefault) {
    const struct {
        float density;
        float stepPixels;  // per frame, two frames
        bool pans;
    } cases[] = {
        {400.f, 9.f, false},  // 18 px < 0.05 in at 400 ppi (20 px)
        {400.f, 11.f, true},
        {0.f, 5.f, true},  // unknown: 160 ppi, 8 px
        {-3.f, 3.f, false},
        {NAN, 5.f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.density << " ppi, " << c.stepPixels << " px");
        Rig rig(false);
        rig.registry.pixelsPerInch = c.density;
        rig.Run(Drag(1, 100, 100, c.stepPixels, 0, 2));
        EXPECT_EQ(rig.pan1.state() == GestureState::Executing, c.pans);
    }
}

TEST(GestureRegistryRules, WithoutSimultaneityTheFirstToBeginKeepsTheOtherOut) {
    engine::GestureRegistry registry;
    engine::PanGestureRecognizer first, second;
    registry.Add(&first);
    registry.Add(&second);
    engine::Input input;
    float time = 0.f;
    for (int i = 0; i <= 4; ++i) {
        input.SetTouch(1, i == 0 ? TouchPhase::Began : TouchPhase::Moved, {100.f + 10.f * i, 100.f});
        input.BeginFrame();
        registry.Process(input, time += kFrame);
    }
    EXPECT_EQ(first.state(), GestureState::Executing);
    EXPECT_EQ(second.state(), GestureState::Possible);

    second.AllowSimultaneousExecution(&first);
    input.SetTouch(1, TouchPhase::Moved, {200.f, 100.f});
    input.BeginFrame();
    registry.Process(input, time += kFrame);
    EXPECT_EQ(second.state(), GestureState::Executing);
}

TEST(GestureRegistryRules, RemovingARecogniserDropsTheRelationsOthersHadWithIt) {
    Rig rig;
    auto tap = std::make_unique<engine::TapGestureRecognizer>();
    rig.pan2.AddRequiredGestureRecognizerToFail(tap.get());
    rig.registry.Add(tap.get());
    rig.registry.Remove(tap.get());
    tap.reset();
    // Under the sanitizer a dangling requirement would be a use after free.
    rig.Run({{{Down(1, 100, 100), Down(2, 200, 100)}}, {{Move(1, 100, 120), Move(2, 200, 120)}}});
    EXPECT_EQ(rig.pan2.state(), GestureState::Executing);
}

TEST(GestureRegistryRules, ProcessingTouchesAllocatesNothing) {
    Rig rig;
    // The rig's log allocates in the callbacks; the library itself must not.
    for (engine::GestureRecognizer* g : rig.registry.recognizers()) g->stateUpdated = nullptr;
    const Script pinchAndPan{{{Down(1, 100, 100), Down(2, 200, 100)}},
                             {{Move(1, 90, 110), Move(2, 230, 120)}},
                             {{Move(1, 80, 120), Move(2, 260, 140)}},
                             {{Up(1, 80, 120), Up(2, 260, 140)}},
                             Hold(kFrame)};
    // Events are set before counting; only the frames are counted.
    for (const Frame& f : pinchAndPan) {
        testsupport::Feed(rig.input, f);
        testsupport::AllocationCounter counter;
        rig.input.BeginFrame();
        rig.registry.Process(rig.input, rig.time += f.dt);
        EXPECT_EQ(counter.count(), 0u);
    }
}

}  // namespace
