// The box of prints: the size table, the states and their transitions, the
// hand-over of the prints and the hint's fade, taps on the box and on the
// prints, the camera answers, the rig's clips, and no allocation once closed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ProductPreview.h"
#include "api/Preview.h"
#include "content/BoxedPrintsTemplate.h"
#include "engine/Animation.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "paging/PagedAnimationController.h"
#include "products/BoxedPrintsController.h"
#include "scene/SceneCoordinator.h"

namespace {

using preview::BoxedPrintsController;
using BoxState = BoxedPrintsController::BoxState;

// The default width of 0.09 is the point where the size table still gives the small box, so tests
// that pass no width work with the smallest sizes.
std::string BoxConfig(float width = 0.09f, float height = 0.105f, int prints = 5) {
    preview::ProductConfig c;
    c.productType = "boxedPrints";
    c.finishType = "gloss";
    c.productWidth = width;
    c.productHeight = height;
    c.numberOfElements = prints;
    return preview::ToJson(c);
}

// Loading happens in the constructor, so anything that must exist first, such as a log capture for
// the loading lines or a stored preference, has to be set up before a Fixture is built.
struct Fixture : testsupport::ProductPreview {
    explicit Fixture(const std::string& config = BoxConfig()) { Load(config); }
    // Rounds up to whole frames at 60 a second, so at least the asked time passes: 0.5 gives 30
    // frames, 1.01 gives 61.
    void Seconds(float s) { Frame(static_cast<int>(std::ceil(s * 60.f))); }
    // Looks the controller up on each call, because a load may put another product in its place.
    // Call it only while a box is the current product: the cast yields null for any other type.
    BoxedPrintsController& box() { return *dynamic_cast<BoxedPrintsController*>(preview->coordinator().productController); }
    preview::PrintsController& prints() { return *box().printsController(); }
    engine::Animation& anim() { return *box().box->GetComponent<engine::Animation>(); }
    // A tap on the box's inner part, right of the centre: were it passed on
    // to the prints, it would deal.
    void TapInner() {
        // The hit is filled in by hand and given straight to the box, so the result does not
        // depend on the camera or on what a ray would meet first. The distance keeps its default
        // of 0, which the expected log text in the tap test relies on.
        engine::RaycastHit hit;
        hit.point = {0.02f, 0.05f, 0.06f};
        hit.collider = box().innerBox()->object().GetComponent<engine::BoxCollider>();
        box().ReceiveRaycastHit(hit);
    }
    // A tap on the prints' own tap area, handed to the box as a hit on one
    // of its other parts would be.
    void TapPrintsThroughTheBox(float worldX) {
        // Only the collider and x matter here. The collider is not the inner box's, which is what
        // makes the box pass the hit on, and x then chooses between dealing and taking back.
        engine::RaycastHit hit;
        hit.point = {worldX, 0.f, 0.f};
        hit.collider = prints().colliderTransform->object().GetComponent<engine::BoxCollider>();
        box().ReceiveRaycastHit(hit);
    }
    // Waits for the clip's own length, so a longer clip needs no change here. The extra 0.1 s lets
    // the end of the clip be handled, but it is too short to count on the hint's fade being over.
    void FinishFirstAnimation() {
        box().ProductDidAppear();
        Seconds(anim().GetState("Take 001")->length() + 0.1f);
    }
};

// Compares one component at a time, so a failure names the axis that is off.
void ExpectVec3(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-6f) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

// The rows fit a size factor of (width - 0.09) / 0.015, held to 0..1 before it blends the small
// and large sizes. A width of 0.0975 gives 0.5, so the inner box's y is halfway between 0.0583 and
// 0.0648, at 0.06155. A width of 0.15 gives 4 but is sized as 1.
TEST(BoxedPrints, BoxTakesItsSizeFromThePrintWidth) {
    struct Case {
        const char* name;
        float width;
        const char* logged;
        glm::vec3 outer, inner;
        float innerY, logoY, labelY;
        glm::vec3 label;
    } cases[] = {
        {"narrow prints: the small box", 0.08f, "-0.666667", {1, 1, 1}, {1, 1, 1.016697f}, 0.0583f, 0.035f, 0.0865f,
         {0.07773f, 0.02693f, 0.00666f}},
        {"0.09: the small box", 0.09f, "0", {1, 1, 1}, {1, 1, 1.016697f}, 0.0583f, 0.035f, 0.0865f,
         {0.07773f, 0.02693f, 0.00666f}},
        {"0.0975: halfway", 0.0975f, "0.5", {1.0693069f, 1, 1.0570176f}, {1.0693069f, 1, 1.0746666f}, 0.06155f,
         0.03735f, 0.09385f, {0.083865f, 0.026965f, 0.00666f}},
        {"0.105: the large box", 0.105f, "1", {1.1386138f, 1, 1.1140351f}, {1.1386138f, 1, 1.1326362f}, 0.0648f,
         0.0397f, 0.1012f, {0.09f, 0.027f, 0.00666f}},
        {"wider still: the large box", 0.15f, "4", {1.1386138f, 1, 1.1140351f}, {1.1386138f, 1, 1.1326362f}, 0.0648f,
         0.0397f, 0.1012f, {0.09f, 0.027f, 0.00666f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the fixture, because the factor is logged while the product loads.
        engine::LogCapture log;
        Fixture f(BoxConfig(c.width));
        BoxedPrintsController& box = f.box();
        // The logged number is the factor before it is limited, so -0.666667 and 4 appear although
        // the sizes stop at those for 0 and 1.
        EXPECT_TRUE(log.Contains(c.logged)) << "the raw size factor is logged";
        ExpectVec3(box.outerBox()->localScale, c.outer, 2e-6f);
        ExpectVec3(box.innerBox()->localScale, c.inner, 2e-6f);
        EXPECT_NEAR(box.innerBox()->localPosition.y, c.innerY, 1e-6f);
        EXPECT_NEAR(box.logo()->localPosition.y, c.logoY, 1e-6f);
        EXPECT_NEAR(box.writingArea()->localPosition.y, c.labelY, 1e-6f);
        ExpectVec3(box.writingArea()->localScale, c.label, 1e-6f);
        // x and z of the positions are the rig's own.
        EXPECT_FLOAT_EQ(box.innerBox()->localPosition.x, 0.f);
        EXPECT_FLOAT_EQ(box.box->transform().localPosition.z, 0.076f) << "the box stands behind the prints";
    }
}

TEST(BoxedPrints, AHeightOnlyChangeRescalesNothingVisible) {
    // The halfway width gives a factor of 0.5, away from both limits, so a height that leaked into
    // the factor would change the sizes instead of being hidden by the limiting.
    Fixture f(BoxConfig(0.0975f, 0.105f));
    const glm::vec3 outer = f.box().outerBox()->localScale;
    const glm::vec3 label = f.box().writingArea()->localScale;
    // Opened after the first load, so only rescales caused by the new height are counted.
    engine::LogCapture log;
    f.Load(BoxConfig(0.0975f, 0.2f));  // animated: the height eases
    f.Frame(10);
    int rescales = 0;
    // Compares the whole line, so a longer line that merely contains 0.5 does not count.
    for (const std::string& l : log.lines()) rescales += l == "0.5" ? 1 : 0;
    EXPECT_GT(rescales, 1) << "the box rescales while the height eases";
    // Exact equality is fair here: the width has not changed, so each rescale computes the same
    // floats from the same input.
    EXPECT_EQ(f.box().outerBox()->localScale, outer);
    EXPECT_EQ(f.box().writingArea()->localScale, label);
    EXPECT_NEAR(f.prints().currentHeight(), 0.2f, 1e-3f) << "the prints do follow the height";
}

TEST(BoxedPrints, FirstAnimationHandsThePrintsOverFlatAtTheOriginAndFadesTheHintIn) {
    Fixture f;
    BoxedPrintsController& box = f.box();
    engine::Object& prints = f.prints().object();
    EXPECT_EQ(box.boxState(), BoxState::WaitingForFirstAnimation);
    EXPECT_EQ(prints.parent(), &box.printsTransitionAnimationTarget->object()) << "parked on the target";
    // Standing on edge, face to the front: the product's up is the world's -z.
    ExpectVec3(prints.transform().rotation() * glm::vec3(0, 1, 0), {0, 0, -1}, 1e-5f);
    ASSERT_NE(box.hintMaterial(), nullptr);
    // Asking with 1 as the second argument keeps a missing property from passing as the expected
    // 0.
    EXPECT_EQ(box.hintMaterial()->GetFloat("_Alpha", 1.f), 0.f);

    engine::LogCapture log;
    box.ProductDidAppear();
    EXPECT_EQ(box.boxState(), BoxState::Animating);
    f.Seconds(1.f);
    // Taken about one second in. A restart by the second call or by the tap would bring the time
    // back to about one frame, well below this value.
    const float time = f.anim().GetState("Take 001")->time();
    box.ProductDidAppear();  // a second fade-in
    f.TapInner();            // and a tap on the box while it animates
    f.Frame();
    EXPECT_GT(f.anim().GetState("Take 001")->time(), time) << "not restarted";
    EXPECT_TRUE(f.anim().IsPlaying("Take 001"));
    EXPECT_FALSE(f.anim().IsPlaying("Take 001 (open)"));
    EXPECT_EQ(box.hintMaterial()->GetFloat("_Alpha", 1.f), 0.f) << "no hint while the prints ride";
    EXPECT_FALSE(log.Contains("Finished animation"));

    // With the 61 frames already run this makes 184, about 3.07 s since the start. The first clip
    // must have ended by then, but so recently that the fade has barely begun. If the clip's
    // length changes, this wait must change with it.
    f.Seconds(2.05f);
    ASSERT_EQ(box.boxState(), BoxState::Closed);
    EXPECT_TRUE(log.Contains("Finished animation"));
    EXPECT_EQ(prints.parent(), &box.object()) << "the prints no longer follow the rig";
    // Flat, face up, unturned, where a deal expects them.
    ExpectVec3(prints.transform().position(), {0, 0, 0}, 1e-6f);
    ExpectVec3(prints.transform().rotation() * glm::vec3(0, 1, 0), {0, 1, 0}, 1e-6f);
    ExpectVec3(prints.transform().rotation() * glm::vec3(1, 0, 0), {1, 0, 0}, 1e-6f);
    // The box's parts are scaled to fit the print width, and none of that may reach the prints
    // through the parent they had or the one they get.
    ExpectVec3(prints.transform().lossyScale(), {1, 1, 1}, 1e-6f);

    f.Seconds(0.15f);
    // The bounds are wide because the fade's start depends on the frame in which the clip ended.
    // They only show that the alpha passes through values between 0 and 0.8 instead of jumping.
    const float midway = box.hintMaterial()->GetFloat("_Alpha", 1.f);
    EXPECT_GT(midway, 0.1f);
    EXPECT_LT(midway, 0.7f);
    f.Seconds(0.2f);
    EXPECT_FLOAT_EQ(box.hintMaterial()->GetFloat("_Alpha", 1.f), 0.8f);
}

TEST(BoxedPrints, AUserWhoHasTappedPrintsBeforeGetsNoHintAndTheBoxStillHandsOver) {
    testsupport::ProductPreview p;
    // Set before the load, since whether there is a hint is settled when the prints are built.
    // That is why this test does not use the fixture, which loads at once.
    p.preview->scene().preferences().SetInt("discoveredTouchPrints", 1);
    p.Load(BoxConfig());
    auto& box = *dynamic_cast<BoxedPrintsController*>(p.preview->coordinator().productController);
    EXPECT_EQ(box.hintTransform(), nullptr);
    EXPECT_EQ(box.hintMaterial(), nullptr);
    box.ProductDidAppear();
    // 240 frames are 4 s, the longest first clip that the rig test at the end accepts. The
    // hand-over in this run has no hint material to fade.
    p.Frame(240);
    EXPECT_EQ(box.boxState(), BoxState::Closed);
    EXPECT_EQ(box.printsController()->object().parent(), &box.object());
}

TEST(BoxedPrints, TapsOnInnerOpenAndCloseOnlyWhenTheBoxIsAtRest) {
    Fixture f;
    BoxedPrintsController& box = f.box();
    f.TapInner();
    EXPECT_EQ(box.boxState(), BoxState::WaitingForFirstAnimation) << "nothing before the first animation";
    f.FinishFirstAnimation();
    // The third row opens the box again, which shows that closing leads back to a state from which
    // the cycle can repeat.
    struct Step {
        const char* tap;  // the state a tap on "Inner" plays, or nullptr for none
        BoxState during, after;
    } steps[] = {
        {"Take 001 (open)", BoxState::Animating, BoxState::Open},
        {"Take 001 (close)", BoxState::Animating, BoxState::Closed},
        {"Take 001 (open)", BoxState::Animating, BoxState::Open},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tap);
        // A new capture for each step, so that the end message of an earlier animation cannot
        // satisfy this step's check.
        engine::LogCapture log;
        f.TapInner();
        // Checked before a frame has run: the state changes within the tap itself, so a second tap
        // in the same frame already finds the box busy.
        EXPECT_EQ(box.boxState(), s.during);
        EXPECT_TRUE(log.Contains("BoxedPrintsController received raycast hit: "
                                 "RaycastHit(point (0.02, 0.05, 0.06), distance 0, collider Inner)"));
        f.Frame();
        EXPECT_TRUE(f.anim().IsPlaying(s.tap));
        f.TapInner();  // during the animation: nothing
        f.Seconds(0.5f);
        EXPECT_TRUE(f.anim().IsPlaying(s.tap));
        // Together with the frames above this is 61 frames, about 1.02 s after the tap. The open
        // and close clips must therefore last longer than about half a second and end within that
        // time, which is tighter than the range the rig test allows.
        f.Seconds(0.5f);
        EXPECT_EQ(box.boxState(), s.after);
        EXPECT_TRUE(log.Contains("Finished animation"));
    }
    // The tap lies at x = 0.02, right of the centre, so a single one passed on to the prints would
    // have raised this from 0.
    EXPECT_EQ(f.prints().pagedAnimationController()->targetTrailingStepIndex, 0) << "taps on Inner never deal";
}

TEST(BoxedPrints, OtherHitsGoToThePrintsInEveryState) {
    Fixture f;
    BoxedPrintsController& box = f.box();
    preview::PagedAnimationController& paging = *f.prints().pagedAnimationController();
    f.TapPrintsThroughTheBox(0.f);  // riding the rig, before the first animation
    EXPECT_EQ(paging.targetTrailingStepIndex, 1);
    EXPECT_EQ(box.hintTransform(), nullptr) << "the first deal removes the hint, as for loose prints";
    // The hint is gone by now, so this also runs the hand-over after a hint was removed on the
    // way, not just where there never was one.
    f.FinishFirstAnimation();
    f.TapPrintsThroughTheBox(0.05f);
    EXPECT_EQ(paging.targetTrailingStepIndex, 2);
    f.Seconds(2.f);
    // Left of the centre takes back only because prints have been dealt. On an undealt pile the
    // same tap would deal.
    f.TapPrintsThroughTheBox(-0.05f);  // the dealt pile, left of the centre: take back
    EXPECT_EQ(paging.targetTrailingStepIndex, 1);
    EXPECT_EQ(box.boxState(), BoxState::Closed);
}

TEST(BoxedPrints, CameraAndPagingAnswersAreTheInnerProductsAndAWriteIsRefused) {
    Fixture f;
    BoxedPrintsController& box = f.box();
    // The expected value is the largest float below 0.36, and the comparison is exact, so rounding
    // it to 0.36 in the controller fails here.
    EXPECT_EQ(box.largestExpectedWidthForSizeComparison(), std::nextafter(0.36f, 0.f));
    EXPECT_NE(box.largestExpectedWidthForSizeComparison(), 0.36f);
    EXPECT_EQ(box.cameraDistanceFactorForStyleComparison(), 0.6f);
    EXPECT_FALSE(box.productTypeHasCover());
    EXPECT_EQ(box.visibleSymmetricalBounds(), f.prints().visibleSymmetricalBounds());
    EXPECT_GT(box.visibleSymmetricalBounds().x, 0.f);
    EXPECT_EQ(box.hintTransform(), f.prints().hintTransform());
    EXPECT_EQ(box.pagedAnimationController(), f.prints().pagedAnimationController());
    ASSERT_NE(box.pagedAnimationController(), nullptr);

    engine::LogCapture log;
    // A local object is enough, because the box must refuse it and go on answering with the
    // prints' own controller.
    preview::PagedAnimationController other;
    box.SetPagedAnimationController(&other);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Attempting to set pagedAnimationController on BoxedPrintsController"});
    EXPECT_EQ(box.pagedAnimationController(), f.prints().pagedAnimationController());
}

TEST(BoxedPrints, DestroyingTheBoxRemovesBothProducts) {
    Fixture f;
    // Taken before the destruction so that the prints can be checked without going through the
    // box. Both objects are only marked at first and can still be read until they are removed.
    engine::Object* prints = &f.prints().object();
    f.box().DestroyGameObject();
    EXPECT_TRUE(prints->destroyPending());
    EXPECT_TRUE(f.box().object().destroyPending());
    // And a switch to loose prints leaves no box behind.
    f.Load(R"({"productType":"loosePrints","productWidth":0.1,"productHeight":0.1,"numberOfElements":2})");
    f.Frame();
    EXPECT_EQ(f.preview->scene().Find("boxedPrints"), nullptr);
    EXPECT_EQ(f.preview->scene().Find("Box"), nullptr);
}

TEST(BoxedPrints, SteadyFramesAllocateNothingOnceTheBoxIsClosed) {
    Fixture f;
    f.FinishFirstAnimation();
    f.Seconds(0.5f);  // the hint's fade is over
    ASSERT_EQ(f.box().boxState(), BoxState::Closed);
    // Counting starts here, after the closing animation work and the fade, so only the 30 resting
    // frames are measured.
    testsupport::AllocationCounter counter;
    f.Frame(30);
    EXPECT_EQ(counter.count(), 0u);
}

// The rig and its clips, as the controller relies on them.
TEST(BoxRig, ClipsAreDistinctLeaveTheResizedPartsAloneAndJoinWithoutAJump) {
    // A bare scene without a preview: no configuration is loaded and no size is eased, so what
    // moves between two poses comes from the clips.
    engine::Scene scene;
    engine::Object& root = scene.Instantiate(content::BoxedPrintsTemplate(), nullptr, {}, {1, 0, 0, 0});
    auto& box = *root.GetComponent<BoxedPrintsController>();
    auto& anim = *box.box->GetComponent<engine::Animation>();
    const char* names[] = {"Take 001", "Take 001 (open)", "Take 001 (close)"};
    std::vector<const engine::AnimationClip*> clips;
    for (const char* name : names) {
        const engine::AnimationState* state = anim.GetState(name);
        ASSERT_NE(state, nullptr) << name;
        EXPECT_EQ(state->clip().name(), name) << "the end handler tells clips apart by name";
        for (const engine::AnimationClip* other : clips) EXPECT_NE(other, &state->clip());
        clips.push_back(&state->clip());
        // A clip with a track for one of these parts would write over the size the controller gave
        // it whenever the clip plays.
        for (const auto& track : state->clip().tracks())
            for (const char* part : {"Armature", "Inner", "Box Logo", "Box Label Area"})
                EXPECT_NE(track.path, part) << name << " animates a part the size table writes";
    }
    // The hint-free test above waits exactly this long for the hand-over, so the two limits belong
    // together.
    EXPECT_LE(clips[0]->length(), 4.f);
    EXPECT_NEAR(clips[1]->length(), 1.f, 0.2f);
    EXPECT_NEAR(clips[2]->length(), 1.f, 0.2f);

    // The transforms the clips move, posed by hand at a time of a state.
    std::vector<engine::Transform*> moved;
    for (const char* name : {"Tray", "Prints Target"}) {
        engine::Object* o = box.box->FindDescendant(name);
        ASSERT_NE(o, nullptr) << name;
        moved.push_back(&o->transform());
    }
    auto matrices = [&] {
        std::vector<glm::mat4> pose;
        for (engine::Transform* t : moved) pose.push_back(t->localMatrix());
        return pose;
    };
    // Sets the time first, then plays, then runs a frame of zero length: the pose is applied at
    // exactly that time and the clip does not move on.
    auto poseOf = [&](const char* state, float time) {
        anim.GetState(state)->SetTime(time);
        anim.Play(state);
        scene.RunFrame(0.f);
        return matrices();
    };
    auto expectSame = [](const std::vector<glm::mat4>& a, const std::vector<glm::mat4>& b, const char* what) {
        for (size_t i = 0; i < a.size(); ++i)
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[i][c][r], b[i][c][r], 1e-6f) << what;
    };
    // Read before any state has been played, since the first call of poseOf overwrites it.
    const std::vector<glm::mat4> rest = matrices();
    expectSame(rest, poseOf("Take 001", 0.f), "the rest pose is the first pose of the first animation");
    // In playing order: a state leaves alone what its clip does not move.
    const auto firstEnd = poseOf("Take 001", clips[0]->length());
    expectSame(firstEnd, poseOf("Take 001 (open)", 0.f), "first end -> open");
    const auto openEnd = poseOf("Take 001 (open)", clips[1]->length());
    expectSame(openEnd, poseOf("Take 001 (close)", 0.f), "open -> close");

    // The target keeps a world scale of 1 throughout, and ends a quarter turn on.
    for (float t = 0.f; t <= clips[0]->length(); t += 0.25f) {
        poseOf("Take 001", t);
        ExpectVec3(box.printsTransitionAnimationTarget->lossyScale(), {1, 1, 1}, 1e-6f);
    }
    // The loop moves in steps of 0.25 and can stop short of the end: a length of 3.1 would leave
    // it at 3.0. The final pose is therefore set again.
    poseOf("Take 001", clips[0]->length());
    // The parked prints face along the world's -z, so turning that direction to +y is what makes
    // them lie face up when they are handed over.
    ExpectVec3(box.printsTransitionAnimationTarget->rotation() * glm::vec3(0, 0, -1), {0, 1, 0}, 1e-6f);
}

}  // namespace
