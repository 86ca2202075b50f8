// The frame loop: phase order, start and destruction timing, routines and
// tweens on frame time, and that a steady frame allocates nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "engine/Scene.h"

namespace {


// Runs small scenes frame by frame and checks what happened in which frame. Recorder components,
// tweens and animation callbacks append to a shared trace whose order is then compared, while
// routines and tweens report through captured locals. RunFrame() carries a frame through its
// phases, and EndFrame() afterwards removes what was destroyed. Locals that callbacks write to
// must outlive the scene or the work that uses them.
class Recorder : public engine::Component {
public:
    explicit Recorder(std::string tag) : tag_(std::move(tag)) {}
    // Must be set before the component's first frame, since the hooks dereference it without a
    // check.
    std::vector<std::string>* trace = nullptr;

protected:
    void Start() override { trace->push_back(tag_ + ".Start"); }
    void Update() override { trace->push_back(tag_ + ".Update"); }
    void LateUpdate() override { trace->push_back(tag_ + ".LateUpdate"); }
    void OnDestroy() override { trace->push_back(tag_ + ".OnDestroy"); }

private:
    std::string tag_;
};

// The coroutine keeps marker as a reference, so the caller's variable must live until the routine
// has finished or been dropped.
engine::Routine WaitThenMark(float seconds, int& marker) {
    co_await engine::WaitSeconds{seconds};
    marker += 1;
}

TEST(FrameLoop, PhasesRunInOrderWithinOneFrame) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    engine::Object& o = scene.CreateObject("a");
    o.AddComponent<Recorder>("a").trace = &trace;
    // Lasts ten seconds, so this single frame makes one step and cannot complete the tween.
    scene.tweens().Float(o, 0.f, 1.f, 10.f).OnStep([&](float) { trace.push_back("tween"); });
    scene.AddAnimationPhase([&](float) { trace.push_back("animation"); });

    scene.RunFrame(1.f / 60.f);
    EXPECT_EQ(trace, (std::vector<std::string>{"tween", "a.Start", "a.Update", "animation", "a.LateUpdate"}));
}

TEST(FrameLoop, DestroyedObjectStaysReadableUntilEndOfFrame) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    engine::Object& parent = scene.CreateObject("parent");
    engine::Object& child = scene.CreateObject("child", &parent);
    child.AddComponent<Recorder>("child").trace = &trace;
    scene.RunFrame(0.016f);

    // Only the parent is destroyed; the child becomes pending with it.
    parent.Destroy();
    EXPECT_TRUE(child.destroyPending());
    EXPECT_EQ(child.name(), "child");  // still there, still readable
    EXPECT_NE(child.GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(scene.Find("parent"), nullptr);  // but no longer found by name
    // Drops the entries of the first frame, so that OnDestroy is all that can remain. It must come
    // from EndFrame(), not from Destroy().
    trace.clear();
    scene.EndFrame();
    EXPECT_EQ(trace, std::vector<std::string>{"child.OnDestroy"});
    EXPECT_TRUE(scene.objects().empty());
}

TEST(FrameLoop, ComponentAddedDuringUpdateIsLaidOutThisFrameAndUpdatedFromTheNext) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    struct Spawner : engine::Component {
        // Has no initial value, so it has to be assigned before the frame in which Update() reads
        // it.
        std::vector<std::string>* trace;
        bool done = false;
        void Update() override {
            if (done) return;
            done = true;
            scene().CreateObject("late").AddComponent<Recorder>("late").trace = trace;
        }
    };
    scene.CreateObject("s").AddComponent<Spawner>().trace = &trace;
    // The new component misses this frame's Update but still gets Start and LateUpdate. In the
    // next frame it gets Update and no second Start.
    scene.RunFrame(0.016f);
    // A product built in Update() is posed and laid out before it is drawn.
    EXPECT_EQ(trace, (std::vector<std::string>{"late.Start", "late.LateUpdate"}));
    trace.clear();
    scene.RunFrame(0.016f);
    EXPECT_EQ(trace, (std::vector<std::string>{"late.Update", "late.LateUpdate"}));
}

TEST(FrameLoop, LateUpdateOrderRunsPoseFixUpsBeforeLayoutsWhateverTheCreationOrder) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    scene.CreateObject("layout").AddComponent<Recorder>("layout").trace = &trace;
    scene.CreateObject("late").AddComponent<Recorder>("late").trace = &trace;
    auto& scaler = scene.CreateObject("scaler").AddComponent<Recorder>("scaler");
    scaler.trace = &trace;
    scaler.lateUpdateOrder = engine::kPoseLateUpdateOrder;
    // Index 1 is "late", the second object created. Its order of 5 puts it after "layout", which
    // keeps the default, while the pose order puts "scaler" first although it was created last.
    scene.objects()[1]->GetComponent<Recorder>()->lateUpdateOrder = 5;
    scene.RunFrame(0.016f);
    // The first frame also records Start calls; clearing leaves a plain frame to compare. Update
    // still follows creation order, as the setting affects LateUpdate alone.
    trace.clear();
    scene.RunFrame(0.016f);
    EXPECT_EQ(trace, (std::vector<std::string>{"layout.Update", "late.Update", "scaler.Update", "scaler.LateUpdate",
                                               "layout.LateUpdate", "late.LateUpdate"}));
}

TEST(FrameLoop, RoutineWaitsFrameTimeAndZeroWaitEndsInALaterFrame) {
    struct Case {
        const char* name;
        float wait;
        float frameTime;
        int framesUntilDone;  // frames after the one that started it
    } cases[] = {
        {"zero wait", 0.f, 0.016f, 1},
        {"exact multiple", 0.5f, 0.25f, 2},
        {"between frames", 0.3f, 0.25f, 2},
        {"long wait", 1.f, 0.125f, 8},
    };
    // The count is the wait divided by the frame time, rounded up, and at least one: 0.3 / 0.25
    // needs 2 frames, and 1 / 0.125 needs 8. Apart from the zero wait and 0.3, the waits are exact
    // multiples in binary, so rounding cannot add a frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Scene scene;
        engine::Object& owner = scene.CreateObject("owner");
        int marker = 0;
        // Starts the routine after a frame has already run, so that frame's time must not count
        // towards the wait.
        scene.RunFrame(c.frameTime);
        scene.StartRoutine(owner, WaitThenMark(c.wait, marker));
        EXPECT_EQ(marker, 0) << "a routine never finishes inside the call that starts it";
        int frames = 0;
        // The limit of 100 turns a routine that never wakes into a failed comparison instead of an
        // endless loop.
        while (marker == 0 && frames < 100) {
            scene.RunFrame(c.frameTime);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesUntilDone);
    }
}

engine::Routine WaitForFlag(std::shared_ptr<int> flag, int& seen) {
    // The condition captures its own copy of the pointer besides the coroutine's parameter, so
    // both must be released before the test's copy is the only owner.
    engine::WaitUntil raised{[flag] { return *flag > 0; }};
    co_await raised;
    seen = *flag;
}

TEST(FrameLoop, RoutineWaitsForAConditionAndReleasesItsCapturesOnce) {
    engine::Scene scene;
    engine::Object& owner = scene.CreateObject("owner");
    auto flag = std::make_shared<int>(0);
    int seen = 0;
    scene.StartRoutine(owner, WaitForFlag(flag, seen));
    scene.RunFrame(0.016f);
    // Two frames with the flag at 0 show that the condition is asked again and keeps the routine
    // waiting.
    scene.RunFrame(0.016f);
    EXPECT_EQ(seen, 0);
    *flag = 3;
    scene.RunFrame(0.016f);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(scene.routineCount(), 0u);
    EXPECT_EQ(flag.use_count(), 1);  // the finished routine let go of its copy, once
}

TEST(FrameLoop, RoutineDiesWithItsOwner) {
    engine::Scene scene;
    engine::Object& owner = scene.CreateObject("owner");
    int marker = 0;
    scene.StartRoutine(owner, WaitThenMark(0.1f, marker));
    owner.Destroy();
    scene.EndFrame();
    // Two seconds in all, far beyond the 0.1 second wait, so a surviving routine would have set
    // the marker.
    for (int i = 0; i < 20; ++i) scene.RunFrame(0.1f);
    EXPECT_EQ(marker, 0);
    EXPECT_EQ(scene.routineCount(), 0u);
}

TEST(Tweens, EaseEndpointsPingPongCancelAndOwner) {
    engine::Scene scene;
    engine::Object& o = scene.CreateObject("o");
    std::vector<float> values;
    bool completed = false;
    // The value runs from 1 down to 0, so it is 1 minus the eased progress. At t = 0.25 the
    // progress is 2 * 0.0625 = 0.125, giving 0.875.
    scene.tweens().Float(o, 1.f, 0.f, 1.f).SetEase(engine::Ease::InOutQuad)
        .OnStep([&](float v) { values.push_back(v); })
        .OnComplete([&] { completed = true; });
    for (int i = 0; i < 4; ++i) scene.RunFrame(0.25f);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_FLOAT_EQ(values[0], 1.f - 0.125f);  // 2 t^2 at t = 0.25
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    EXPECT_FLOAT_EQ(values[3], 0.f);  // the last step is exactly the end value
    EXPECT_TRUE(completed);
    EXPECT_EQ(scene.tweens().count(), 0u);

    // Endless ping-pong: there, back, there again; never completes.
    float last = -1.f;
    bool pingCompleted = false;
    engine::TweenHandle h = scene.tweens().Float(o, 0.f, 1.f, 1.f).SetPingPong().SetRepeatForever()
        .OnStep([&](float v) { last = v; }).OnComplete([&] { pingCompleted = true; });
    scene.RunFrame(1.f);
    EXPECT_FLOAT_EQ(last, 1.f);
    scene.RunFrame(1.f);
    EXPECT_FLOAT_EQ(last, 0.f);
    // After 2.5 seconds the tween is halfway through its third leg, which goes up again.
    scene.RunFrame(0.5f);
    EXPECT_FLOAT_EQ(last, 0.5f);
    EXPECT_TRUE(h.active());
    // Cancelling leaves the last value where it was, neither jumping to an end nor calling
    // OnComplete.
    h.Cancel();
    scene.RunFrame(0.25f);
    EXPECT_FLOAT_EQ(last, 0.5f);
    EXPECT_FALSE(h.active());
    EXPECT_FALSE(pingCompleted);

    // A tween dies with its object.
    int steps = 0;
    scene.tweens().Float(o, 0.f, 1.f, 5.f).OnStep([&](float) { ++steps; });
    o.Destroy();
    // The tween had five seconds to run and had made no step yet; ending the frame must drop it
    // before its first one.
    scene.EndFrame();
    scene.RunFrame(0.1f);
    EXPECT_EQ(steps, 0);
}

TEST(FrameLoop, RenderIntervalDrawsOneFrameInN) {
    engine::Scene scene;
    int drawn = 0;
    scene.renderSettings().renderInterval = 4;
    // Twelve frames at an interval of 4 give 3 drawn, whichever frame of each four is chosen.
    for (int i = 0; i < 12; ++i) {
        scene.RunFrame(0.016f);
        drawn += scene.ShouldRender() ? 1 : 0;
    }
    EXPECT_EQ(drawn, 3);
    // Zero is accepted as well, and the next frame is drawn.
    scene.renderSettings().renderInterval = 0;
    scene.RunFrame(0.016f);
    EXPECT_TRUE(scene.ShouldRender());
}

TEST(FrameLoop, SteadyFrameAllocatesNothing) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    trace.reserve(64);
    struct Ticker : engine::Component {
        int ticks = 0;
        void Update() override { ++ticks; }
        void LateUpdate() override { ++ticks; }
    };
    for (int i = 0; i < 30; ++i) scene.CreateObject("o" + std::to_string(i)).AddComponent<Ticker>();
    // Kept outside the count, because starting components and filling the loop's lists for the
    // first time may allocate.
    scene.RunFrame(0.016f);  // starts
    scene.EndFrame();
    testsupport::AllocationCounter counter;
    // The components only increment an integer, so anything counted here would come from the frame
    // loop itself.
    for (int i = 0; i < 10; ++i) {
        scene.RunFrame(0.016f);
        scene.EndFrame();
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
