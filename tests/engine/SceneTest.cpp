// The frame loop: phase order, start and destruction timing, the order of
// the per-frame and after-animation calls as objects, components and active
// flags change, the per-kind component lists, the render interval, and that
// a steady frame allocates nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"

namespace {

class Recorder : public engine::Component {
public:
    explicit Recorder(std::string tag) : tag_(std::move(tag)) {}
    std::vector<std::string>* trace = nullptr;

protected:
    void Start() override { trace->push_back(tag_ + ".Start"); }
    void Update() override { trace->push_back(tag_ + ".Update"); }
    void LateUpdate() override { trace->push_back(tag_ + ".LateUpdate"); }
    void OnDisable() override { trace->push_back(tag_ + ".OnDisable"); }
    void OnDestroy() override { trace->push_back(tag_ + ".OnDestroy"); }

private:
    std::string tag_;
};

TEST(FrameLoop, PhasesRunInOrderWithinOneFrame) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    engine::Object& o = scene.CreateObject("a");
    o.AddComponent<Recorder>("a").trace = &trace;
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

    parent.Destroy();
    EXPECT_TRUE(child.destroyPending());
    EXPECT_EQ(child.name(), "child");  // still there, still readable
    EXPECT_NE(child.GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(scene.Find("parent"), nullptr);  // but no longer found by name
    trace.clear();
    scene.EndFrame();
    EXPECT_EQ(trace, std::vector<std::string>{"child.OnDestroy"});
    EXPECT_TRUE(scene.objects().empty());
}

TEST(FrameLoop, AComponentThatStopsBeingUpdatedHearsItOnce) {
    std::vector<std::string> trace;
    engine::Scene scene;
    engine::Object& parent = scene.CreateObject("parent");
    engine::Object& child = scene.CreateObject("child", &parent);
    auto& c = child.AddComponent<Recorder>("c");
    c.trace = &trace;
    const auto frame = [&] {
        trace.clear();
        scene.RunFrame(0.016f);
        return trace;
    };
    frame();
    c.enabled = false;
    EXPECT_EQ(frame(), std::vector<std::string>{"c.OnDisable"});
    EXPECT_TRUE(frame().empty());
    c.enabled = true;
    EXPECT_EQ(frame(), (std::vector<std::string>{"c.Update", "c.LateUpdate"}));
    parent.SetActive(false);  // an inactive parent stops it too
    EXPECT_EQ(frame(), std::vector<std::string>{"c.OnDisable"});
    EXPECT_TRUE(frame().empty());
}

TEST(FrameLoop, AComponentDisabledBeforeItStartsJoinsInCallOrderWhenEnabled) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    scene.CreateObject("a").AddComponent<Recorder>("a").trace = &trace;
    auto& hidden = scene.CreateObject("b").AddComponent<Recorder>("b");
    hidden.trace = &trace;
    hidden.enabled = false;  // as a print under the ream is, before its first frame
    scene.CreateObject("c").AddComponent<Recorder>("c").trace = &trace;
    const auto frame = [&] {
        trace.clear();
        scene.RunFrame(0.016f);
        return trace;
    };
    frame();
    EXPECT_EQ(frame(), (std::vector<std::string>{"a.Update", "c.Update", "a.LateUpdate", "c.LateUpdate"}));
    hidden.enabled = true;
    EXPECT_EQ(frame(), (std::vector<std::string>{"b.Start", "a.Update", "b.Update", "c.Update", "a.LateUpdate",
                                                 "b.LateUpdate", "c.LateUpdate"}));
    hidden.enabled = false;
    EXPECT_EQ(frame(), (std::vector<std::string>{"a.Update", "b.OnDisable", "c.Update", "a.LateUpdate", "c.LateUpdate"}));
}

TEST(FrameLoop, ComponentAddedDuringUpdateIsLaidOutThisFrameAndUpdatedFromTheNext) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    struct Spawner : engine::Component {
        std::vector<std::string>* trace;
        bool done = false;
        void Update() override {
            if (done) return;
            done = true;
            scene().CreateObject("late").AddComponent<Recorder>("late").trace = trace;
        }
    };
    scene.CreateObject("s").AddComponent<Spawner>().trace = &trace;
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
    scaler.SetLateUpdateOrder(engine::kPoseLateUpdateOrder);
    scene.objects()[1]->GetComponent<Recorder>()->SetLateUpdateOrder(5);
    scene.RunFrame(0.016f);
    trace.clear();
    scene.RunFrame(0.016f);
    EXPECT_EQ(trace, (std::vector<std::string>{"layout.Update", "late.Update", "scaler.Update", "scaler.LateUpdate",
                                               "layout.LateUpdate", "late.LateUpdate"}));

    // Values changed while the components run take effect in the next
    // frame's after-animation calls, and a component whose order was set
    // before it was attached joins where its value places it.
    const auto lateUpdates = [&] {
        trace.clear();
        scene.RunFrame(0.016f);
        std::vector<std::string> late;
        for (const std::string& t : trace)
            if (t.ends_with(".LateUpdate")) late.push_back(t);
        return late;
    };
    scene.objects()[0]->GetComponent<Recorder>()->SetLateUpdateOrder(10);
    EXPECT_EQ(lateUpdates(), (std::vector<std::string>{"scaler.LateUpdate", "late.LateUpdate", "layout.LateUpdate"}));
    struct Early : Recorder {
        Early() : Recorder("early") { SetLateUpdateOrder(engine::kPoseLateUpdateOrder - 1); }
    };
    scene.CreateObject("early").AddComponent<Early>().trace = &trace;
    EXPECT_EQ(lateUpdates(), (std::vector<std::string>{"early.LateUpdate", "scaler.LateUpdate", "late.LateUpdate",
                                                       "layout.LateUpdate"}));
}

TEST(FrameLoop, CallsFollowObjectOrderAndTheActiveFlagsUpTheHierarchy) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    engine::Object& root = scene.CreateObject("root");
    engine::Object& first = scene.CreateObject("first", &root);
    first.AddComponent<Recorder>("a").trace = &trace;
    scene.CreateObject("second").AddComponent<Recorder>("b").trace = &trace;
    scene.RunFrame(0.016f);
    // Added later to the older object, it is still called before "b".
    first.AddComponent<Recorder>("c").trace = &trace;
    scene.RunFrame(0.016f);
    trace.clear();

    const auto updates = [&] {
        trace.clear();
        scene.RunFrame(0.016f);
        std::vector<std::string> u;
        for (const std::string& t : trace)
            if (t.ends_with(".Update")) u.push_back(t);
        return u;
    };
    EXPECT_EQ(updates(), (std::vector<std::string>{"a.Update", "c.Update", "b.Update"}));
    root.SetActive(false);  // after "first" was found active
    EXPECT_FALSE(first.activeInHierarchy());
    EXPECT_EQ(updates(), (std::vector<std::string>{"b.Update"}));
    root.SetActive(true);
    EXPECT_EQ(updates(), (std::vector<std::string>{"a.Update", "c.Update", "b.Update"}));
    engine::Object& off = scene.CreateObject("off");
    off.SetActive(false);
    first.SetParent(&off);
    EXPECT_EQ(updates(), (std::vector<std::string>{"b.Update"}));
    first.SetParent(nullptr);
    EXPECT_EQ(updates(), (std::vector<std::string>{"a.Update", "c.Update", "b.Update"}));
}

TEST(FrameLoop, StartsFollowObjectOrderWhenAttachedOutOfIt) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    engine::Object& older = scene.CreateObject("older");
    engine::Object& newer = scene.CreateObject("newer");
    newer.AddComponent<Recorder>("n1").trace = &trace;
    older.AddComponent<Recorder>("o1").trace = &trace;  // attached after, called before
    newer.AddComponent<Recorder>("n2").trace = &trace;
    scene.RunFrame(0.016f);
    const auto starts = [&] {
        std::vector<std::string> s;
        for (const std::string& t : trace)
            if (t.ends_with(".Start")) s.push_back(t);
        trace.clear();
        return s;
    };
    EXPECT_EQ(starts(), (std::vector<std::string>{"o1.Start", "n1.Start", "n2.Start"}));
    // Once sorted, a later batch in order and one out of order both start in object order.
    scene.CreateObject("third").AddComponent<Recorder>("t1").trace = &trace;
    scene.RunFrame(0.016f);
    EXPECT_EQ(starts(), (std::vector<std::string>{"t1.Start"}));
    newer.AddComponent<Recorder>("n3").trace = &trace;
    older.AddComponent<Recorder>("o2").trace = &trace;
    scene.RunFrame(0.016f);
    EXPECT_EQ(starts(), (std::vector<std::string>{"o2.Start", "n3.Start"}));
}

TEST(MeshRenderer, EachSlotIsClonedOnceWhateverItsIndex) {
    engine::Scene scene;
    auto& renderer = scene.CreateObject("r").AddComponent<engine::MeshRenderer>();
    std::vector<std::shared_ptr<engine::Material>> shared;
    for (int i = 0; i < 70; ++i) shared.push_back(std::make_shared<engine::Material>());
    renderer.sharedMaterials = shared;
    for (size_t slot : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{69}}) {
        SCOPED_TRACE(slot);
        engine::Material* own = renderer.material(slot);
        EXPECT_NE(own, shared[slot].get());  // an instance, not the shared material
        EXPECT_EQ(renderer.material(slot), own);  // and the same one after
        EXPECT_EQ(renderer.sharedMaterials[slot].get(), own);
    }
    EXPECT_EQ(renderer.sharedMaterials[2], shared[2]);  // slots not asked for stay shared
    EXPECT_EQ(renderer.sharedMaterials[65], shared[65]);
    EXPECT_EQ(renderer.material(70), nullptr);
}

TEST(FrameLoop, ComponentListsByKindFollowComponentsAsTheyComeAndGo) {
    struct Base : engine::Component {};
    struct Derived : Base {};
    struct Other : engine::Component {};
    engine::Scene scene;
    engine::Object& a = scene.CreateObject("a");
    a.AddComponent<Base>();
    engine::Object& b = scene.CreateObject("b");
    b.AddComponent<Other>();
    const auto owners = [&]<class Kind>(Kind*) {
        std::string names;
        scene.ForEachComponent<Kind>([&](Kind& c) { names += c.object().name(); });
        return names;
    };
    constexpr Base* base = nullptr;
    constexpr Derived* derived = nullptr;
    EXPECT_EQ(owners(base), "a");
    b.AddComponent<Derived>();                          // a derived kind counts
    scene.CreateObject("c").AddComponent<Derived>();
    a.AddComponent<Derived>();                          // in object order, not attach order
    EXPECT_EQ(owners(base), "aabc");
    // A kind first asked for after its class was attached: later ones join it too.
    EXPECT_EQ(owners(derived), "abc");
    scene.CreateObject("d").AddComponent<Derived>();
    EXPECT_EQ(owners(derived), "abcd");
    EXPECT_EQ(owners(base), "aabcd");
    b.Destroy();
    EXPECT_EQ(owners(base), "aabcd");  // still there until the end of the frame
    scene.EndFrame();
    EXPECT_EQ(owners(base), "aacd");
}

TEST(FrameLoop, DestroyingMostChildrenKeepsTheRestInOrderWithTheirCalls) {
    std::vector<std::string> trace;  // outlives the scene, whose teardown still records
    engine::Scene scene;
    engine::Object& parent = scene.CreateObject("parent");
    for (int i = 0; i < 2000; ++i) {
        engine::Object& child = scene.CreateObject(std::to_string(i), &parent);
        if (i % 500 == 1) child.AddComponent<Recorder>(child.name()).trace = &trace;
        scene.tweens().Float(child, 0.f, 1.f, 10.f).OnStep([&trace, i](float) {
            if (i % 500 == 1) trace.push_back("tween" + std::to_string(i));
        });
    }
    scene.RunFrame(0.016f);
    for (engine::Object* child : parent.children())
        if (std::stoi(child->name()) % 2 == 0) child->Destroy();
    scene.EndFrame();
    ASSERT_EQ(parent.children().size(), 1000u);
    for (size_t k = 0; k < parent.children().size(); ++k)
        EXPECT_EQ(parent.children()[k]->name(), std::to_string(2 * k + 1));
    trace.clear();
    scene.RunFrame(0.016f);
    EXPECT_EQ(trace, (std::vector<std::string>{"tween1", "tween501", "tween1001", "tween1501", "1.Update", "501.Update",
                                               "1001.Update", "1501.Update", "1.LateUpdate", "501.LateUpdate",
                                               "1001.LateUpdate", "1501.LateUpdate"}));
}

TEST(FrameLoop, RenderIntervalDrawsOneFrameInN) {
    engine::Scene scene;
    int drawn = 0;
    scene.renderSettings().renderInterval = 4;
    for (int i = 0; i < 12; ++i) {
        scene.RunFrame(0.016f);
        drawn += scene.ShouldRender() ? 1 : 0;
    }
    EXPECT_EQ(drawn, 3);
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
    scene.RunFrame(0.016f);  // starts
    scene.EndFrame();
    testsupport::AllocationCounter counter;
    for (int i = 0; i < 10; ++i) {
        scene.RunFrame(0.016f);
        scene.EndFrame();
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
