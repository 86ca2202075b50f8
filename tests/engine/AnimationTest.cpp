// Clips, the Animation component and messages by name: poses at and between
// keys, the frame in which poses and events land, playback control, bad
// input, and skinning that follows animated bones.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "engine/Animation.h"
#include "engine/Log.h"
#include "engine/Mesh.h"
#include "engine/Scene.h"
#include "engine/SkinnedMeshRenderer.h"

namespace {

// Drives clips through a small scene and checks the bone positions and events that come out. Most
// tests build a Rig, whose clip moves a bone from x = 0 to 1 in one second, so x doubles as a
// readout of the clip time. Each RunFrame() advances the playing state, writes the pose and then
// delivers the events that were crossed, which EventRecorder logs together with the bone's x. A
// time set by SetTime() is shown as it stands in the next frame, and time advances again from the
// frame after. Other tests sample clips directly, send plain messages or bake a skinned mesh.
constexpr float kFrame = 0.1f;

glm::quat Yaw(float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0)); }

// Angle in degrees between two rotations, whichever sign their quaternions
// have (from the vector part of the difference: precise near zero, where
// acos of the dot product is not).
float AngleBetween(glm::quat a, glm::quat b) {
    // a times the inverse of b is the rotation left over between them. Its vector part has length
    // sin(angle / 2), so rotations 10 degrees apart give sin 5 = 0.087 and come back as 10.
    const glm::quat d = a * glm::conjugate(b);
    // Rounding can push the length slightly above 1, where asin returns NaN; fmin prevents that.
    return glm::degrees(2.f * std::asin(std::fmin(1.f, glm::length(glm::vec3(d.x, d.y, d.z)))));
}

// Records every event it is sent, with the animated bone's x at that moment.
class EventRecorder : public engine::Component {
public:
    struct Seen {
        std::string function;
        std::string parameter;
        float time;
        float boneX;
    };
    std::vector<Seen> seen;
    // Optional: while it is null, events are recorded with boneX 0.
    engine::Transform* bone = nullptr;
    // Runs inside the handler, after the event has been recorded, so a test can change the scene
    // in the middle of delivery.
    std::function<void(const engine::AnimationEvent&)> then;

    EventRecorder() {
        // The lambda keeps the bare pointer; that works because both names are string literals,
        // which live as long as the program.
        for (const char* name : {"Hit", "End"})
            RegisterMessageHandler(name, [this, name](const engine::MessageArgument& argument) {
                const auto* e = argument.As<engine::AnimationEvent>();
                // A fatal assertion returns from the lambda only, so a payload of the wrong type
                // fails the test without being dereferenced.
                ASSERT_NE(e, nullptr);
                seen.push_back({name, e->stringParameter, e->time, bone ? bone->localPosition.x : 0.f});
                if (then) then(*e);
            });
    }
};

// An object with a child "Bone" and a one-second clip moving it along x from
// 0 to 1 (so x reads the clip time), played by state "Move".
struct Rig {
    // Members initialise in the order declared: the scene has to come first because the objects
    // and components below are references obtained from it.
    engine::Scene scene;
    engine::Object& root = scene.CreateObject("rig");
    engine::Object& bone = scene.CreateObject("Bone", &root);
    std::shared_ptr<engine::AnimationClip> clip = std::make_shared<engine::AnimationClip>("Move", 1.f);
    engine::Animation& anim = root.AddComponent<engine::Animation>();
    EventRecorder& recorder = root.AddComponent<EventRecorder>();

    Rig() {
        clip->AddTrack("Bone").Position(0.f, {0, 0, 0}).Position(1.f, {1, 0, 0});
        anim.AddClip(clip, "Move");
        recorder.bone = &bone.transform();
    }
    float x() const { return bone.transform().localPosition.x; }
    // Dereferences without a check; the constructor has already added "Move", so the lookup has
    // something to find.
    engine::AnimationState& state() { return *anim.GetState("Move"); }
};

TEST(AnimationClip, SamplesAtAndBetweenKeysAndHoldsTheEndKeysOutside) {
    engine::AnimationClip clip("c", 2.f);
    auto& track = clip.AddTrack("");
    // Added out of order on purpose: keys are kept sorted.
    track.Position(2.f, {4, 0, 0}).Position(0.f, {0, 0, 0}).Position(1.f, {2, 2, 0});
    // These keys start and end inside the two-second clip, so the cases at 0 and 2 also show the
    // end keys being held within the clip. At time 1 the scale is halfway from 1 to 3, which is 2.
    track.Scale(0.5f, {1, 1, 1}).Scale(1.5f, {3, 1, 1});
    struct Case {
        const char* name;
        float time;
        glm::vec3 position;
        float scaleX;
    } cases[] = {
        {"before the first key", -1.f, {0, 0, 0}, 1.f},
        {"at the first key", 0.f, {0, 0, 0}, 1.f},
        {"a quarter", 0.5f, {1, 1, 0}, 1.f},
        {"at a middle key", 1.f, {2, 2, 0}, 2.f},
        {"between the last two", 1.25f, {2.5f, 1.5f, 0}, 2.5f},
        {"at the last key", 2.f, {4, 0, 0}, 3.f},
        {"after the last key", 9.f, {4, 0, 0}, 3.f},
    };
    const auto& t = clip.tracks()[0];
    // Positions come from the two keys around the time: 1.25 is a quarter of the way from (2, 2)
    // to (4, 0), giving (2.5, 1.5). Scale at 1.25 is three quarters of the way from 1 to 3, giving
    // 2.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec3 p = engine::AnimationClip::Sample(t.position, c.time);
        EXPECT_NEAR(p.x, c.position.x, 1e-6f);
        EXPECT_NEAR(p.y, c.position.y, 1e-6f);
        EXPECT_NEAR(engine::AnimationClip::Sample(t.scale, c.time).x, c.scaleX, 1e-6f);
    }
}

// A quaternion and its negative are the same rotation, so -Yaw(30) is still 30 degrees. Blending
// the raw numbers from Yaw(10) would go the long way round; the sampler has to flip one sign to
// reach 20.
TEST(AnimationClip, RotationTakesTheShortWayAcrossTheHalfTurn) {
    struct Case {
        const char* name;
        glm::quat from, to;
        float at;
        glm::quat expected;
    } cases[] = {
        {"170 to 190 degrees passes 180, not 0", Yaw(170.f), Yaw(190.f), 0.5f, Yaw(180.f)},
        {"keys of opposite sign", Yaw(10.f), -Yaw(30.f), 0.5f, Yaw(20.f)},
        {"a quarter of a right angle", Yaw(0.f), Yaw(90.f), 0.25f, Yaw(22.5f)},
        {"nearly equal keys", Yaw(40.f), Yaw(40.01f), 0.5f, Yaw(40.005f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::AnimationClip clip("c", 1.f);
        clip.AddTrack("").Rotation(0.f, c.from).Rotation(1.f, c.to);
        const glm::quat q = engine::AnimationClip::Sample(clip.tracks()[0].rotation, c.at);
        // Checks unit length separately, since AngleBetween assumes it. A NaN, as a division by a
        // vanishing sine would give for nearly equal keys, fails this comparison too.
        EXPECT_NEAR(glm::length(q), 1.f, 1e-5f);
        EXPECT_LT(AngleBetween(q, c.expected), 0.01f);
    }
}

TEST(Animation, WrittenTimeIsPosedThisFrameAndPlaybackClampsAndStopsAtTheEnd) {
    Rig rig;
    rig.state().SetTime(0.25f);
    rig.anim.Play("Move");
    rig.scene.RunFrame(kFrame);
    EXPECT_FLOAT_EQ(rig.x(), 0.25f) << "a written time is shown as written, not advanced";
    rig.scene.RunFrame(kFrame);
    EXPECT_NEAR(rig.x(), 0.35f, 1e-6f);

    // Changing the speed keeps the current time: from 0.35 the next half second adds 1.5.
    rig.state().SetSpeed(3.f);
    rig.scene.RunFrame(0.5f);  // would be 1.85: clamped at the end
    EXPECT_FLOAT_EQ(rig.x(), 1.f);
    EXPECT_FLOAT_EQ(rig.state().time(), 1.f);
    EXPECT_FALSE(rig.anim.IsPlaying("Move"));
    // 7 lies outside the clip's range of 0 to 1, so it can survive the next frame only if nothing
    // writes the bone.
    rig.bone.transform().localPosition.x = 7.f;
    rig.scene.RunFrame(kFrame);
    EXPECT_FLOAT_EQ(rig.x(), 7.f) << "a stopped state no longer writes its pose";

    // time = 0; Play() shows the first pose in this very frame.
    rig.state().SetTime(0.f);
    // Needed again because reaching the end stopped the state; writing the time alone is not what
    // restarts it here. The speed is still 3, yet the frame must show 0, as the time was just
    // written.
    rig.anim.Play("Move");
    rig.scene.RunFrame(kFrame);
    EXPECT_FLOAT_EQ(rig.x(), 0.f);

    // Backwards playback stops at the start.
    rig.state().SetTime(0.1f);
    // The state is still playing here, so no new Play() is needed. The first frame shows the
    // written 0.1; the second would reach -0.4 and is clamped to 0.
    rig.state().SetSpeed(-1.f);
    rig.scene.RunFrame(kFrame);
    rig.scene.RunFrame(0.5f);
    EXPECT_FLOAT_EQ(rig.x(), 0.f);
    EXPECT_FALSE(rig.anim.IsPlaying("Move"));
}

TEST(Animation, SpeedZeroNeverAdvancesButShowsEveryTimeWritten) {
    Rig rig;
    rig.state().SetSpeed(0.f);
    rig.anim.Play("Move");
    struct Step {
        float written;  // NAN: nothing written this frame
        float shown;
    } steps[] = {{0.4f, 0.4f}, {NAN, 0.4f}, {NAN, 0.4f}, {1.f, 1.f}, {NAN, 1.f},
                 {-2.f, 0.f}, {3.f, 1.f}, {0.5f, 0.5f}};
    for (const Step& s : steps) {
        // NAN is only the table's mark for "no write" and is not passed to SetTime(). Those steps
        // must repeat the last pose, while -2 and 3 are shown as the nearest ends, 0 and 1.
        if (!std::isnan(s.written)) rig.state().SetTime(s.written);
        rig.scene.RunFrame(kFrame);
        EXPECT_FLOAT_EQ(rig.x(), s.shown) << "written " << s.written;
        EXPECT_TRUE(rig.anim.IsPlaying("Move")) << "held at its end, a speed-0 state keeps playing";
    }
    // No frame runs after this write, so the check reads the value as stored, before playback
    // could touch it.
    rig.state().SetTime(3.f);
    EXPECT_FLOAT_EQ(rig.state().time(), 3.f) << "the stored time is kept as written; only the pose clamps";
}

TEST(Animation, EndEventFiresOnceAfterThePoseAndAgainAfterANewPlay) {
    Rig rig;
    rig.clip->AddEvent(1.f, "End", "Move");
    rig.state().SetTime(0.f);
    rig.anim.Play("Move");
    // The first frame shows time 0 and the other 29 add 0.07 each, about 2.03 seconds in all. That
    // is twice the clip's length, so an event that repeated after the end would be counted more
    // than once.
    for (int i = 0; i < 30; ++i) rig.scene.RunFrame(kFrame * 0.7f);
    ASSERT_EQ(rig.recorder.seen.size(), 1u);
    EXPECT_EQ(rig.recorder.seen[0].parameter, "Move");
    EXPECT_FLOAT_EQ(rig.recorder.seen[0].time, 1.f);
    EXPECT_FLOAT_EQ(rig.recorder.seen[0].boneX, 1.f) << "the end pose is in place when the event arrives";

    rig.state().SetTime(0.f);
    // Rewinding and playing again re-arms the end event: the second run adds exactly one more
    // record.
    rig.anim.Play("Move");
    for (int i = 0; i < 30; ++i) rig.scene.RunFrame(kFrame * 0.7f);
    EXPECT_EQ(rig.recorder.seen.size(), 2u);
}

TEST(Animation, EventsCrossedInOneLongFrameFireInTimeOrder) {
    Rig rig;
    // Added out of time order, and one meant for just past the end.
    rig.clip->AddEvent(0.6f, "Hit", "second");
    rig.clip->AddEvent(0.2f, "Hit", "first");
    rig.clip->AddEvent(1.0001f, "End", "end");
    rig.clip->AddEvent(0.f, "Hit", "start");
    rig.anim.Play("Move");
    // A short frame first takes the clip to 0.05; the long one then crosses everything that
    // remains. The event at 0 must arrive although playback begins on it rather than passing it.
    rig.scene.RunFrame(0.05f);
    // Overshoots the one-second clip. The event at 1.0001 lies beyond the last reachable time but
    // is still expected, after the others.
    rig.scene.RunFrame(2.f);
    std::vector<std::string> order;
    for (const auto& s : rig.recorder.seen) order.push_back(s.parameter);
    EXPECT_EQ(order, (std::vector<std::string>{"start", "first", "second", "end"}));
}

TEST(Animation, HandlerMayPlayAnotherStateDestroyAndReparentDuringDelivery) {
    Rig rig;
    // Runs the opposite way, from 1 to 0, so its first pose matches the pose in which "Move" ends
    // and x tells which clip moved the bone last.
    auto back = std::make_shared<engine::AnimationClip>("Back", 1.f);
    back->AddTrack("Bone").Position(0.f, {1, 0, 0}).Position(1.f, {0, 0, 0});
    back->AddEvent(1.f, "End", "Back");
    rig.anim.AddClip(back, "Back");
    rig.clip->AddEvent(1.f, "End", "Move");
    engine::Object& doomed = rig.scene.CreateObject("doomed");
    engine::Object& rider = rig.scene.CreateObject("rider", &rig.bone);
    rig.recorder.then = [&](const engine::AnimationEvent& e) {
        // The end event of "Back" reaches this handler too, after EndFrame() has removed doomed.
        // Returning early keeps the captured reference from being used then.
        if (e.stringParameter != "Move") return;
        rig.anim.GetState("Back")->SetTime(0.f);
        rig.anim.Play("Back");
        doomed.Destroy();
        // The bone stands at x = 1 when the event arrives. Passing true recomputes the rider's
        // local pose under the root so that it stays at world x = 1.
        rider.SetParent(&rig.root, true);
    };
    rig.anim.Play("Move");
    rig.scene.RunFrame(kFrame);
    rig.scene.RunFrame(1.f);
    // Starting "Back" during delivery must not deliver that clip's own end event in the same
    // frame.
    ASSERT_EQ(rig.recorder.seen.size(), 1u);
    EXPECT_TRUE(rig.anim.IsPlaying("Back"));
    EXPECT_FALSE(rig.anim.IsPlaying("Move"));
    EXPECT_FLOAT_EQ(rider.transform().position().x, 1.f) << "re-parented keeping its world pose";
    rig.scene.EndFrame();
    EXPECT_EQ(rig.scene.Find("doomed"), nullptr);

    rig.scene.RunFrame(kFrame);  // the written time: Back's first pose
    EXPECT_FLOAT_EQ(rig.x(), 1.f);
    // Takes "Back" from 0 to its end, so its event is the second record and the bone returns to x
    // = 0.
    rig.scene.RunFrame(1.f);
    ASSERT_EQ(rig.recorder.seen.size(), 2u);
    EXPECT_EQ(rig.recorder.seen[1].parameter, "Back");
    EXPECT_FLOAT_EQ(rig.x(), 0.f);
}

TEST(Animation, SharedClipFiresItsEventsForWhicheverStatePlaysIt) {
    Rig rig;
    // Two states now share one clip object. Only "Again" plays, so the event must come once, not
    // once for each state that refers to the clip.
    rig.anim.AddClip(rig.clip, "Again");
    rig.clip->AddEvent(1.f, "End", "Move");
    rig.anim.Play("Again");
    rig.scene.RunFrame(kFrame);
    rig.scene.RunFrame(1.f);
    ASSERT_EQ(rig.recorder.seen.size(), 1u);
    EXPECT_FALSE(rig.anim.IsPlaying("Again"));
}

TEST(Animation, AnimationCreatedDuringUpdatePosesItsRigInThatFrame) {
    engine::Scene scene;
    struct Builder : engine::Component {
        engine::Object* built = nullptr;
        void Update() override {
            // Update() runs every frame; the guard keeps the product from being built twice.
            if (built) return;
            built = &scene().CreateObject("product");
            engine::Object& lid = scene().CreateObject("Lid", built);
            // A start position that no key holds, so the final check can pass only if the clip
            // wrote the lid.
            lid.transform().localPosition = {5, 5, 5};
            auto clip = std::make_shared<engine::AnimationClip>("Open", 1.f);
            clip->AddTrack("Lid").Position(0.f, {0, 1, 0}).Position(1.f, {0, 2, 0});
            auto& anim = built->AddComponent<engine::Animation>();
            // AddClip() returns the new state. Writing time 0 makes the frame show the first key
            // exactly, instead of a pose already advanced by kFrame, which is why the test can
            // compare without a tolerance.
            anim.AddClip(clip, "Open")->SetTime(0.f);
            anim.Play("Open");
        }
    };
    auto& builder = scene.CreateObject("coordinator").AddComponent<Builder>();
    scene.RunFrame(kFrame);
    ASSERT_NE(builder.built, nullptr);
    EXPECT_EQ(builder.built->FindChild("Lid")->transform().localPosition, glm::vec3(0, 1, 0));
}

TEST(Animation, BadInputIsLoggedOrIgnoredAndTheRestPlays) {
    Rig rig;
    engine::Object& other = rig.scene.CreateObject("Other", &rig.root);
    // The track with no matching object must not stop the tracks for "Bone" and "Other" in the
    // same clip.
    rig.clip->AddTrack("Missing/Bone").Position(0.f, {9, 9, 9});
    rig.clip->AddTrack("Other").Scale(0.f, {2, 2, 2}).Scale(1.f, {4, 4, 4});
    engine::LogCapture log;
    rig.anim.Play("Move");
    // No time was written, so playback advances from the first frame: 0.1 + 0.4 + 0.1 = 0.6. The
    // scale of "Other" is then 2 + 0.6 * 2 = 3.2.
    rig.scene.RunFrame(kFrame);
    rig.scene.RunFrame(0.4f);
    rig.scene.RunFrame(kFrame);
    // Comparing the whole log also shows that the missing path is reported once, not in each of
    // the three frames.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"Animation track path not found: \"Missing/Bone\" in clip Move on rig"});
    EXPECT_NEAR(rig.x(), 0.6f, 1e-6f);
    EXPECT_NEAR(other.transform().localScale.x, 3.2f, 1e-5f);

    log.Clear();
    rig.anim.Play("Nope");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Animation state not found: Nope"});
    EXPECT_TRUE(rig.anim.IsPlaying("Move")) << "an unknown state changes nothing";
    EXPECT_FALSE(rig.anim.IsPlaying("Nope"));

    // NaN and infinity must leave the stored values alone: time stays at 0.6 and speed at 1, so
    // the next frame reaches 0.7.
    rig.state().SetTime(NAN);
    rig.state().SetSpeed(INFINITY);
    rig.state().SetSpeed(NAN);
    EXPECT_NEAR(rig.state().time(), 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ(rig.state().speed(), 1.f);
    rig.scene.RunFrame(kFrame);
    EXPECT_NEAR(rig.x(), 0.7f, 1e-6f) << "ignored values leave playback running as before";
}

TEST(AnimationMessages, ReachEveryComponentThatRegisteredTheName) {
    engine::Scene scene;
    engine::Object& o = scene.CreateObject("o");
    struct Listener : engine::Component {
        std::vector<int> got;
        explicit Listener(const char* name) {
            RegisterMessageHandler(name, [this](const engine::MessageArgument& a) {
                const int* v = a.As<int>();
                // As<int>() gives null when the argument is not an int, so -1 marks a message that
                // arrived with another type.
                got.push_back(v ? *v : -1);
            });
        }
    };
    auto& a = o.AddComponent<Listener>("Ping");
    auto& b = o.AddComponent<Listener>("Ping");
    auto& c = o.AddComponent<Listener>("Other");
    engine::Object& child = scene.CreateObject("child", &o);
    // Listens for the same name on a child object, to show that sending to the parent does not
    // pass messages down.
    auto& d = child.AddComponent<Listener>("Ping");

    engine::LogCapture log;
    o.SendMessage("Ping", 7);
    o.SendMessage("Ping", std::string("not an int"));
    // Has neither an argument nor a listener; the empty log below shows that this is not reported.
    o.SendMessage("Nobody answers");
    EXPECT_EQ(a.got, (std::vector<int>{7, -1}));
    EXPECT_EQ(b.got, (std::vector<int>{7, -1}));
    EXPECT_TRUE(c.got.empty());
    EXPECT_TRUE(d.got.empty()) << "messages stay on the object they are sent to";
    EXPECT_TRUE(log.lines().empty());
}

TEST(Animation, SteadyPlaybackAllocatesNothing) {
    Rig rig;
    for (int i = 0; i < 8; ++i) {
        rig.clip->AddTrack("Bone").Rotation(0.f, Yaw(0.f)).Rotation(1.f, Yaw(90.f)).Scale(0.5f, {1, 2, 1});
    }
    rig.clip->AddEvent(0.5f, "Hit", "a parameter long enough to live on the heap");
    rig.clip->AddEvent(1.f, "End", "Move");
    // 1/64 s of clip per frame, exact in binary: the end lands on a frame.
    constexpr float kExactFrame = 0.125f;
    rig.state().SetSpeed(0.125f);
    rig.anim.Play("Move");
    // Warm up through one event, so the delivery list has its storage.
    for (int i = 0; i < 40; ++i) {
        rig.scene.RunFrame(kExactFrame);
        rig.scene.EndFrame();
    }
    ASSERT_EQ(rig.recorder.seen.size(), 1u);
    // Makes room beforehand, so that recording the second event does not grow the vector and get
    // counted against playback.
    rig.recorder.seen.reserve(8);
    testsupport::AllocationCounter counter;
    // Runs from frame 41 to 70: the clip ends in the 24th of these, and the rest cover frames
    // after it has stopped.
    for (int i = 0; i < 30; ++i) {
        rig.scene.RunFrame(kExactFrame);
        rig.scene.EndFrame();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(rig.recorder.seen.size(), 2u) << "the end event was delivered inside the counted frames";
    EXPECT_FLOAT_EQ(rig.x(), 1.f);
}

TEST(AnimationSkinning, TwoBoneMeshFollowsTheClip) {
    engine::Scene scene;
    engine::Object& rig = scene.CreateObject("rig");
    engine::Object& root = scene.CreateObject("Root", &rig);
    engine::Object& tip = scene.CreateObject("Tip", &root);
    tip.transform().localPosition = {1, 0, 0};
    auto& smr = rig.AddComponent<engine::SkinnedMeshRenderer>();
    auto mesh = std::make_shared<engine::Mesh>();
    // A strip along x: the inner vertex on the root bone, the outer on the tip.
    mesh->vertices = {{0.5f, 0, 0}, {2, 0, 0}};
    mesh->boneWeights.resize(2);
    mesh->boneWeights[0].weight[0] = 1.f;
    // Indexes smr.bones and the mesh's bindposes alike, so both lists must keep the order root,
    // tip.
    mesh->boneWeights[1].boneIndex[0] = 1;
    mesh->boneWeights[1].weight[0] = 1.f;
    // A bind pose takes a vertex from mesh space into its bone's space at rest. The tip rests at x
    // = 1, so its inverse puts the outer vertex, at x = 2, one unit from the tip.
    mesh->bindposes = {glm::mat4(1.f), glm::inverse(engine::TRS({1, 0, 0}, {1, 0, 0, 0}, glm::vec3(1)))};
    smr.mesh = mesh;
    smr.bones = {&root.transform(), &tip.transform()};

    auto clip = std::make_shared<engine::AnimationClip>("Bend", 1.f);
    // Paths start below the object that holds the Animation, so "rig" itself is not part of them.
    clip->AddTrack("Root/Tip").Rotation(0.f, glm::quat(1, 0, 0, 0))
        .Rotation(1.f, glm::angleAxis(glm::radians(90.f), glm::vec3(0, 0, 1)));
    clip->AddTrack("Root").Position(0.f, {0, 0, 0}).Position(1.f, {0, 0, 3});
    auto& anim = rig.AddComponent<engine::Animation>();
    // Speed 0 keeps each written time in place, so every case is posed at exactly its own time.
    anim.AddClip(clip, "Bend")->SetSpeed(0.f);
    anim.Play("Bend");
    struct Case {
        float time;
        glm::vec3 inner, outer;
    } cases[] = {
        {0.f, {0.5f, 0, 0}, {2, 0, 0}},
        {1.f, {0.5f, 0, 3}, {1, 1, 3}},  // the tip turned a quarter about z, carried by the root
    };
    // At time 1 the outer vertex's offset (1, 0, 0) from the tip turns to (0, 1, 0). Adding the
    // tip's (1, 0, 0) and the root's (0, 0, 3) gives (1, 1, 3).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        anim.GetState("Bend")->SetTime(c.time);
        scene.RunFrame(kFrame);
        // Baked after the frame, when the bones hold the new pose. The second case also shows that
        // a later bake does not return the first result.
        const engine::Mesh* skinned = smr.BakeSkin();
        ASSERT_NE(skinned, nullptr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(skinned->vertices[0][k], c.inner[k], 1e-5f);
            EXPECT_NEAR(skinned->vertices[1][k], c.outer[k], 1e-5f);
        }
    }
}

}  // namespace
