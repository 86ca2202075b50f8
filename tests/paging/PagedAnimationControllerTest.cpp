// PagedAnimationController: stepping, launching one sheet per tick with even
// spacing, retiring, reversal mid-flight, ClampToBounds and the shared list.
//
// Frame times are chosen so that frameTime / duration is a power of two
// (0.125, 0.25): every progress value is then exact in single precision and
// the expected lists below are exact too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "engine/Scene.h"
#include "paging/PagedAnimationController.h"

using preview::PagedAnimationController;

namespace {

// Plain values, so an expected state can be written as a brace list in the order leading,
// trailing, progress list, changed flag. The list is held by value because the controller's own
// list goes on changing with later ticks.
struct Snapshot {
    int leading;
    int trailing;
    std::vector<float> inflight;
    bool changed;
};

// std::to_string prints six decimals, so two values one ulp apart can look equal in a failure
// message although the exact comparison told them apart.
std::string Describe(const Snapshot& s) {
    std::string text = "L=" + std::to_string(s.leading) + " T=" + std::to_string(s.trailing) + " [";
    for (float v : s.inflight) text += std::to_string(v) + " ";
    return text + "] changed=" + (s.changed ? "true" : "false");
}

// A missing list reads as an empty one, which lets a controller be compared before Prepare. The
// price is that a Snapshot can't tell null from empty; tests that care check the pointer
// themselves.
Snapshot Take(const PagedAnimationController& c) {
    return {c.currentState.leadingStepIndex, c.currentState.trailingStepIndex,
            c.currentState.animProgressForInflightSheets ? *c.currentState.animProgressForInflightSheets
                                                         : std::vector<float>{},
            c.stateHasChangedThisTick};
}

// Compares floats with == and no tolerance, so it suits just those tests whose progress values are
// exact in binary. The four parts share one expectation, so that a mismatch prints the whole
// state.
void ExpectState(const PagedAnimationController& c, const Snapshot& expected, const std::string& where) {
    const Snapshot actual = Take(c);
    EXPECT_TRUE(actual.leading == expected.leading && actual.trailing == expected.trailing &&
                actual.inflight == expected.inflight && actual.changed == expected.changed)
        << where << "\n  actual:   " << Describe(actual) << "\n  expected: " << Describe(expected);
}

// A prepared controller with the given tuning.
void Prepared(PagedAnimationController& c, int steps, float duration = 5.f, int maxInflight = 3, bool even = true) {
    // The step count is set last, after Prepare, so currentState.numberOfSteps does not hold it
    // until a Tick copies it over. A test that reads that field right after this helper would see
    // the older count.
    c.sheetTurnAnimationDuration = duration;
    c.maxSimultaneousInflightSheets = maxInflight;
    c.enforceEvenSpacing = even;
    c.Prepare();
    c.numberOfSteps = steps;
}

// At rest the leading index is the last turned sheet and the trailing index the first unturned
// one, so they are neighbours with nothing between them. The list is dereferenced without a check:
// call this after Prepare.
bool Settled(const PagedAnimationController& c) {
    const auto& s = c.currentState;
    return s.trailingStepIndex == c.targetTrailingStepIndex && s.leadingStepIndex == c.targetTrailingStepIndex - 1 &&
           s.animProgressForInflightSheets->empty();
}

}  // namespace

TEST(PagedAnimationController, DefaultsAreThoseOfANewComponent) {
    PagedAnimationController c;
    EXPECT_EQ(c.numberOfSteps, 0);
    EXPECT_EQ(c.targetTrailingStepIndex, 0);
    EXPECT_EQ(c.sheetTurnAnimationDuration, 5.f);
    EXPECT_EQ(c.maxSimultaneousInflightSheets, 3);
    EXPECT_TRUE(c.enforceEvenSpacing);
    EXPECT_FALSE(c.stateHasChangedThisTick);
    // Both indices start at 0, which is not yet a resting state: trailing - leading - 1 would give
    // a list of -1 entries. Prepare is what brings leading to -1 and creates the list.
    EXPECT_EQ(c.currentState.leadingStepIndex, 0);
    EXPECT_EQ(c.currentState.trailingStepIndex, 0);
    EXPECT_EQ(c.currentState.animProgressForInflightSheets, nullptr);
}

TEST(PagedAnimationController, BeforePrepareTickOnlyRefreshesTheStepCountAndClearsTheFlag) {
    PagedAnimationController c;
    c.numberOfSteps = 4;
    c.targetTrailingStepIndex = 2;
    // Raised by hand so that the check below proves Tick clears the flag, and not merely that
    // nothing set it.
    c.stateHasChangedThisTick = true;
    c.Tick(0.5f);
    EXPECT_EQ(c.currentState.numberOfSteps, 4);
    EXPECT_FALSE(c.stateHasChangedThisTick);
    ExpectState(c, {0, 0, {}, false}, "nothing moves without a list");
}

TEST(PagedAnimationController, PreparedAtRestEverySheetIsUnturnedAndTickChangesNothing) {
    PagedAnimationController c;
    c.numberOfSteps = 5;
    c.Prepare();
    EXPECT_EQ(c.currentState.numberOfSteps, 5);
    // Progress runs from 1 for a sheet not yet turned down to 0 for a turned one, so a fresh
    // controller reads 1 for its sheets.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c.ProgressForSheet(i), 1.f) << "sheet " << i;
    c.stateHasChangedThisTick = true;
    c.Tick(0.1f);
    ExpectState(c, {-1, 0, {}, false}, "settled at 0");
}

TEST(PagedAnimationController, PrepareLeavesTheTargetAlone) {
    PagedAnimationController c;
    // A target chosen before Prepare must survive it, so a caller may set the target first and
    // prepare afterwards.
    c.targetTrailingStepIndex = 3;
    c.Prepare();
    EXPECT_EQ(c.targetTrailingStepIndex, 3);
}

TEST(PagedAnimationController, ProgressForAnyIntegerIndex) {
    PagedAnimationController c;
    Prepared(c, 10);
    // With leading 2 and trailing 5 the sheets in flight are 3 and 4, so the list needs 5 - 2 - 1
    // = 2 entries. Entry k belongs to sheet leading + 1 + k: sheet 3 reads 0.25 and sheet 4 reads
    // 0.5.
    c.currentState.leadingStepIndex = 2;
    c.currentState.trailingStepIndex = 5;
    *c.currentState.animProgressForInflightSheets = {0.25f, 0.5f};
    struct Row { int index; float progress; };
    // Indices at or below leading read 0 and those at or above trailing read 1, with no limit at
    // either end. Sheet 10 lies just past the 10 steps and must not reach into the list.
    const Row rows[] = {{-1000, 0.f}, {-1, 0.f}, {0, 0.f}, {2, 0.f}, {3, 0.25f},
                        {4, 0.5f},    {5, 1.f},  {9, 1.f}, {10, 1.f}, {1000, 1.f}};
    for (const Row& r : rows) EXPECT_EQ(c.ProgressForSheet(r.index), r.progress) << "sheet " << r.index;
}

TEST(PagedAnimationController, StepRequestsStayWithinZeroAndTheStepCount) {
    struct Row { const char* name; int steps; int target; bool forwards; int expected; };
    // The result is brought into range even when the target starts outside it: 7 with 3 steps ends
    // at 3, not 8, and -4 ends at 0, not -5.
    const Row rows[] = {
        {"forwards from 0", 3, 0, true, 1},
        {"forwards at numberOfSteps stays", 3, 3, true, 3},
        {"forwards with 0 steps stays at 0", 0, 0, true, 0},
        {"forwards above numberOfSteps comes down to it", 3, 7, true, 3},
        {"back from 2", 3, 2, false, 1},
        {"back at 0 stays", 3, 0, false, 0},
        {"back from below 0 comes up to 0", 3, -4, false, 0},
    };
    for (const Row& r : rows) {
        PagedAnimationController c;
        c.numberOfSteps = r.steps;
        c.targetTrailingStepIndex = r.target;
        if (r.forwards)
            c.StepForwards();
        else
            c.StepBack();
        EXPECT_EQ(c.targetTrailingStepIndex, r.expected) << r.name;
    }
}

TEST(PagedAnimationController, OneStepForwardsTurnsOneSheetInTheSheetsDuration) {
    PagedAnimationController c;
    // The default duration of 5 makes a frame of 1.25 advance a sheet by 0.25. The launching tick
    // does not move the new sheet, so the turn takes that tick and four more: 0.75, 0.5, 0.25, 0.
    Prepared(c, 5);
    c.StepForwards();
    c.Tick(1.25f);  // launches; the new sheet stays at exactly 1 for this tick
    ExpectState(c, {-1, 1, {1.f}, true}, "launch");
    EXPECT_EQ(c.ProgressForSheet(0), 1.f);
    c.Tick(1.25f);
    ExpectState(c, {-1, 1, {0.75f}, true}, "tick 2");
    c.Tick(1.25f);
    c.Tick(1.25f);
    ExpectState(c, {-1, 1, {0.25f}, true}, "tick 4");
    EXPECT_EQ(c.ProgressForSheet(0), 0.25f);
    c.Tick(1.25f);  // reaches 0: retired
    // Retiring takes the entry off the front of the list and raises leading from -1 to 0 in the
    // same tick. That still counts as a change; the flag drops one tick later, when nothing is
    // left to do.
    ExpectState(c, {0, 1, {}, true}, "retired");
    EXPECT_EQ(c.ProgressForSheet(0), 0.f);
    EXPECT_EQ(c.ProgressForSheet(1), 1.f);
    c.Tick(1.25f);
    ExpectState(c, {0, 1, {}, false}, "settled at 1");
}

TEST(PagedAnimationController, QueuedStepsLaunchOneSheetPerTickEvenlySpaced) {
    // Speed 0.125 per tick; sheet k + 1 launches on the first tick in which
    // sheet k, after that tick's advance, is at or below 1 - 1/3 = 0.6666666f.
    PagedAnimationController c;
    Prepared(c, 5, 5.f);
    c.StepForwards();
    c.StepForwards();
    c.StepForwards();
    // Tick 3 leaves sheet 0 at 0.75, above the threshold, so nothing launches; tick 4 takes it to
    // 0.625 and sheet 1 starts at 1. On tick 9 sheet 0 reaches 0 and leaves the front of the list,
    // and the entries behind it move up one place. The last two rows differ in the flag alone:
    // landing is a change, resting is not.
    const Snapshot expected[] = {
        {-1, 1, {1.f}, true},
        {-1, 1, {0.875f}, true},
        {-1, 1, {0.75f}, true},
        {-1, 2, {0.625f, 1.f}, true},
        {-1, 2, {0.5f, 0.875f}, true},
        {-1, 2, {0.375f, 0.75f}, true},
        {-1, 3, {0.25f, 0.625f, 1.f}, true},
        {-1, 3, {0.125f, 0.5f, 0.875f}, true},
        {0, 3, {0.375f, 0.75f}, true},
        {0, 3, {0.25f, 0.625f}, true},
        {0, 3, {0.125f, 0.5f}, true},
        {1, 3, {0.375f}, true},
        {1, 3, {0.25f}, true},
        {1, 3, {0.125f}, true},
        {2, 3, {}, true},
        {2, 3, {}, false},
    };
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        c.Tick(0.625f);
        ExpectState(c, expected[k], "tick " + std::to_string(k + 1));
    }
}

TEST(PagedAnimationController, EvenSpacingThresholdIsOneMinusTheFractionInSinglePrecision) {
    // With duration 1 the advance equals the frame time. 1 - 1/3f rounds to
    // exactly the threshold 1 - 1/3f, so the second sheet launches; one ulp
    // less of advance leaves sheet 0 one ulp above it, and it waits.
    struct Row { const char* name; float frameTime; bool launchesSecond; };
    const float third = 1.f / 3.f;
    const Row rows[] = {
        {"exactly at the threshold", third, true},
        {"just above the threshold", std::nextafter(third, 0.f), false},
    };
    for (const Row& r : rows) {
        PagedAnimationController c;
        Prepared(c, 5, 1.f);
        c.StepForwards();
        c.StepForwards();
        // A tick of no time still launches. Sheet 0 then stands at exactly 1, so the next frame
        // time alone decides on which side of the threshold it falls.
        c.Tick(0.f);  // launch sheet 0 at 1
        c.Tick(r.frameTime);
        EXPECT_EQ(c.currentState.trailingStepIndex, r.launchesSecond ? 2 : 1) << r.name;
    }
}

TEST(PagedAnimationController, WithoutEvenSpacingPendingSheetsLaunchOnConsecutiveTicks) {
    PagedAnimationController c;
    // With spacing off, what still holds sheets back is the limit of one launch per tick and the
    // maximum in flight. The gap between neighbours is then one tick's advance, 0.125 here.
    Prepared(c, 5, 5.f, 3, false);
    c.StepForwards();
    c.StepForwards();
    c.StepForwards();
    c.Tick(0.625f);
    ExpectState(c, {-1, 1, {1.f}, true}, "tick 1");
    c.Tick(0.625f);
    ExpectState(c, {-1, 2, {0.875f, 1.f}, true}, "tick 2");
    c.Tick(0.625f);
    ExpectState(c, {-1, 3, {0.75f, 0.875f, 1.f}, true}, "tick 3");
}

TEST(PagedAnimationController, NeverMoreThanTheMaximumInFlight) {
    PagedAnimationController c;
    // Ten sheets are requested but each tick advances just 0.01 / 5 = 0.002, so nothing can land
    // during the six ticks. No place becomes free, and the maximum is what stops the launches.
    Prepared(c, 20, 5.f, 3, false);
    for (int i = 0; i < 10; ++i) c.StepForwards();
    for (int tick = 0; tick < 6; ++tick) {
        c.Tick(0.01f);
        EXPECT_LE(c.currentState.animProgressForInflightSheets->size(), 3u) << "tick " << tick;
    }
    EXPECT_EQ(c.currentState.trailingStepIndex, 3) << "three launched on the first three ticks, then none";
}

TEST(PagedAnimationController, SheetsLandingTogetherAreAllRetired) {
    struct Row { const char* name; int targetAfter; Snapshot expected; };
    const Row rows[] = {
        {"two reach 1 in one long frame while turning back", 0, {-1, 0, {}, true}},
        {"two reach 0 in one long frame", 2, {1, 2, {}, true}},
    };
    for (const Row& r : rows) {
        PagedAnimationController c;
        // Spacing must be off here: two ticks of no time then launch two sheets that both stand at
        // 1. With it on, sheet 1 would wait for sheet 0 to come down to two thirds.
        Prepared(c, 5, 1.f, 3, false);
        c.StepForwards();
        c.StepForwards();
        c.Tick(0.f);
        c.Tick(0.f);
        c.Tick(0.5f);
        ExpectState(c, {-1, 2, {0.5f, 0.5f}, true}, std::string(r.name) + ": two in flight");
        // The new target decides the direction for both sheets: with 0 they turn back, with 2 they
        // go on.
        c.targetTrailingStepIndex = r.targetAfter;
        // An advance of 0.75 overshoots the 0.5 that is left either way, so both sheets land in
        // this one tick. Going back, trailing drops from 2 to 0; going on, leading rises from -1
        // to 1. Retiring one sheet per tick would leave a finished sheet in the list.
        c.Tick(0.75f);
        ExpectState(c, r.expected, r.name);
        c.Tick(0.75f);
        EXPECT_FALSE(c.stateHasChangedThisTick) << r.name << ": settled";
    }
}

TEST(PagedAnimationController, ReversalMidFlightSendsSheetsAtOrAboveTheNewTargetBack) {
    PagedAnimationController c;
    Prepared(c, 5, 5.f);
    c.StepForwards();
    c.StepForwards();
    c.StepForwards();
    for (int tick = 0; tick < 7; ++tick) c.Tick(0.625f);
    ExpectState(c, {-1, 3, {0.25f, 0.625f, 1.f}, true}, "three in flight forwards");

    c.StepBack();
    c.StepBack();  // target 1: sheet 0 goes on, sheets 1 and 2 turn back
    // Sheets below the target head for 0 and leave at the front by raising leading; the others
    // head for 1 and leave at the back by lowering trailing. Sheet 1 shows the turn: from 0.625 it
    // goes to 0.75, 0.875 and 1.
    const Snapshot expected[] = {
        {-1, 2, {0.125f, 0.75f}, true},  // sheet 2 reached 1 again: retired at the back
        {0, 2, {0.875f}, true},          // sheet 0 landed turned
        {0, 1, {}, true},                // sheet 1 back at 1
        {0, 1, {}, false},
    };
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        c.Tick(0.625f);
        ExpectState(c, expected[k], "after reversal, tick " + std::to_string(k + 1));
    }
}

TEST(PagedAnimationController, TurningBackLaunchesFromTheFrontEvenlySpaced) {
    PagedAnimationController c;
    Prepared(c, 5, 5.f);
    // Set by hand as a resting state with sheets 0 to 2 turned; the list from Prepare is empty, as
    // 3 - 2 - 1 = 0 requires.
    c.currentState.leadingStepIndex = 2;
    c.currentState.trailingStepIndex = 3;
    c.targetTrailingStepIndex = 1;  // two sheets to bring back: 2, then 1
    // A sheet launched backwards starts at 0 and goes in at the front, lowering leading by one.
    // That keeps the list in ascending order: on tick 4 the new sheet 1 stands at 0 before sheet 2
    // at 0.375.
    const Snapshot expected[] = {
        {1, 3, {0.f}, true},
        {1, 3, {0.125f}, true},
        {1, 3, {0.25f}, true},
        {0, 3, {0.f, 0.375f}, true},  // 0.375 >= 1/3: sheet 1 launches
        {0, 3, {0.125f, 0.5f}, true},
    };
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        c.Tick(0.625f);
        ExpectState(c, expected[k], "tick " + std::to_string(k + 1));
    }
}

TEST(PagedAnimationController, ClampToBoundsAfterCopyingALargerProductsState) {
    PagedAnimationController previous;
    Prepared(previous, 10);
    previous.currentState.leadingStepIndex = 6;
    previous.currentState.trailingStepIndex = 9;
    *previous.currentState.animProgressForInflightSheets = {0.3f, 0.6f};
    previous.targetTrailingStepIndex = 9;

    PagedAnimationController next;
    Prepared(next, 4);
    // This copies the pointer to the list and not its contents, so from here on both controllers
    // use one list and the clamp empties it for previous as well.
    next.currentState = previous.currentState;
    next.targetTrailingStepIndex = previous.targetTrailingStepIndex;
    next.ClampToBounds();
    // Trailing 9 comes down to next's own 4 steps and leading becomes 4 - 1 = 3. The two sheets in
    // flight are dropped at once instead of being animated, and the changed flag is left as it
    // was.
    ExpectState(next, {3, 4, {}, false}, "clamped");
    EXPECT_EQ(next.targetTrailingStepIndex, 4);
    next.Tick(0.1f);
    EXPECT_FALSE(next.stateHasChangedThisTick) << "settled at the clamped index";
    EXPECT_EQ(next.ProgressForSheet(3), 0.f);
}

TEST(PagedAnimationController, ClampToBoundsRows) {
    struct Row { const char* name; int steps, leading, trailing, target; int expLeading, expTrailing, expTarget; };
    // The clamp lands sheets even when the indices are in range: in the first row trailing stays
    // at 3 but leading moves from 1 to 2. In the rows leading always ends one below trailing, also
    // with zero steps, where it is -1.
    const Row rows[] = {
        {"inside stays", 5, 1, 3, 3, 2, 3, 3},
        {"above comes down", 5, 7, 9, 12, 4, 5, 5},
        {"below comes up", 5, -5, -3, -2, -1, 0, 0},
        {"zero steps", 0, 2, 4, 4, -1, 0, 0},
    };
    for (const Row& r : rows) {
        PagedAnimationController c;
        Prepared(c, r.steps);
        c.currentState.leadingStepIndex = r.leading;
        c.currentState.trailingStepIndex = r.trailing;
        // Keeps the list as long as the indices demand, one entry in each of these rows. The max
        // stops a negative length from becoming a huge size_t should a row have leading and
        // trailing side by side.
        c.currentState.animProgressForInflightSheets->assign(
            static_cast<std::size_t>(std::max(0, r.trailing - r.leading - 1)), 0.5f);
        c.targetTrailingStepIndex = r.target;
        c.ClampToBounds();
        EXPECT_EQ(c.currentState.leadingStepIndex, r.expLeading) << r.name;
        EXPECT_EQ(c.currentState.trailingStepIndex, r.expTrailing) << r.name;
        EXPECT_EQ(c.targetTrailingStepIndex, r.expTarget) << r.name;
        EXPECT_TRUE(c.currentState.animProgressForInflightSheets->empty()) << r.name;
    }
}

TEST(PagedAnimationController, CopiesOfTheStateShareOneInflightList) {
    PagedAnimationController c;
    Prepared(c, 5, 1.f);
    c.StepForwards();
    c.Tick(0.f);
    // A copied state is a view of the live list, not a snapshot: its indices stay as they were
    // while its progress values move with the controller.
    const PagedAnimationController::PagedAnimationState copy = c.currentState;
    EXPECT_EQ(copy.animProgressForInflightSheets, c.currentState.animProgressForInflightSheets);
    c.Tick(0.25f);
    EXPECT_EQ(*copy.animProgressForInflightSheets, std::vector<float>{0.75f}) << "the copy sees the tick";
    c.ClampToBounds();
    EXPECT_TRUE(copy.animProgressForInflightSheets->empty()) << "and the emptying";
    // A fresh list ends the sharing, so the copy keeps the old one and later ticks no longer reach
    // it.
    c.Prepare();
    EXPECT_NE(copy.animProgressForInflightSheets, c.currentState.animProgressForInflightSheets)
        << "Prepare makes a new list";
}

TEST(PagedAnimationController, ClampToBoundsWithoutAListLeavesItMissing) {
    PagedAnimationController c;
    c.numberOfSteps = 3;
    // No Prepare here, so the list is null. The clamp must still correct the indices, 7 to 3 and
    // leading to 2, without touching or creating a list.
    c.currentState.trailingStepIndex = 7;
    c.ClampToBounds();
    EXPECT_EQ(c.currentState.trailingStepIndex, 3);
    EXPECT_EQ(c.currentState.leadingStepIndex, 2);
    EXPECT_EQ(c.currentState.animProgressForInflightSheets, nullptr);
}

TEST(PagedAnimationController, OneSheetTakesItsDurationWhateverTheFrameRate) {
    struct Row { float fps; float duration; };
    const Row rows[] = {{30.f, 5.f}, {60.f, 5.f}, {120.f, 0.5f}, {24.f, 1.f}, {7.f, 2.f}};
    for (const Row& r : rows) {
        PagedAnimationController c;
        Prepared(c, 3, r.duration);
        c.StepForwards();
        const float frameTime = 1.f / r.fps;
        c.Tick(frameTime);  // launch
        int ticks = 0;
        // Leading stays at -1 until sheet 0 retires. The tick limit keeps a sheet that fails to
        // land from hanging the test.
        while (c.currentState.leadingStepIndex < 0 && ticks < 100000) {
            c.Tick(frameTime);
            ++ticks;
        }
        // Landed in the first tick whose accumulated advance reaches 1; float
        // accumulation may need one tick more than the exact count.
        const float elapsed = static_cast<float>(ticks) * frameTime;
        // The launching tick is not counted, since it does not move the sheet. At 7 fps and 2
        // seconds the exact count is 14 ticks, and 15 is accepted too.
        EXPECT_GE(elapsed, r.duration * (1.f - 1e-5f)) << r.fps << " fps";
        EXPECT_LE(elapsed, r.duration + 1.001f * frameTime) << r.fps << " fps";
    }
}

TEST(PagedAnimationController, TickWithoutArgumentsUsesTheScenesFrameTime) {
    engine::Scene scene;
    engine::Object& root = scene.CreateObject("book");
    auto& c = root.AddComponent<PagedAnimationController>();
    Prepared(c, 3, 1.f);
    c.StepForwards();
    // Sets the frame time that Tick() reads. The 0.75 expected below is one launching tick and one
    // advance of 0.25, so the scene's own frame must not advance the controller as well.
    scene.RunFrame(0.25f);
    c.Tick();  // launch
    c.Tick();
    EXPECT_EQ(c.ProgressForSheet(0), 0.75f);
    EXPECT_EQ(root.GetComponent<PagedAnimationController>(), &c);
}

TEST(PagedAnimationController, TickAllocatesNothingWhileSheetsLaunchFlyAndLand) {
    PagedAnimationController c;
    Prepared(c, 50, 1.f);
    for (int i = 0; i < 10; ++i) c.StepForwards();
    // Counting starts after Prepare and the step requests, so the room the list needs for its
    // sheets must already be there when the first Tick runs.
    testsupport::AllocationCounter counter;
    for (int tick = 0; tick < 200; ++tick) {
        // The reversal and the later change to 8 make sheets launch and land at both ends of the
        // list, so inserting and removing at the front are covered too.
        if (tick == 60) c.targetTrailingStepIndex = 2;  // reverse with sheets in flight
        if (tick == 120) c.targetTrailingStepIndex = 8;
        c.Tick(1.f / 60.f);
        (void)c.ProgressForSheet(tick % 12);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// Random taps and frame times, any tuning: after every tick the list matches
// the indices, never decreases, never exceeds the maximum, and every sheet
// but a just-launched one is strictly between 0 and 1 once time has passed;
// the controller always comes to rest at its target.
TEST(PagedAnimationController, InvariantsHoldUnderRandomTapsAndFrameTimes) {
    // The fixed seed repeats the same taps and frame times on each run with one standard library.
    // The distributions are not specified to the bit, so another library may give other runs.
    std::mt19937 random(20261223u);
    for (int run = 0; run < 200; ++run) {
        PagedAnimationController c;
        const int steps = std::uniform_int_distribution<int>(0, 12)(random);
        const int maxInflight = std::uniform_int_distribution<int>(1, 4)(random);
        const bool even = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        const float duration = std::uniform_real_distribution<float>(0.2f, 3.f)(random);
        Prepared(c, steps, duration, maxInflight, even);
        const std::string name = "run " + std::to_string(run);

        for (int tick = 0; tick < 400; ++tick) {
            const int tap = std::uniform_int_distribution<int>(0, 9)(random);
            // Taps end at tick 300, which leaves the last hundred ticks to move towards a fixed
            // target under the same checks.
            if (tick < 300 && tap == 0) c.StepForwards();
            if (tick < 300 && tap == 1) c.StepBack();
            // Some frames take no time; the others at least a millisecond, so
            // that one tick's advance is visible in single precision.
            const bool still = std::uniform_int_distribution<int>(0, 19)(random) == 0;
            const float frameTime = still ? 0.f : std::uniform_real_distribution<float>(0.001f, 0.2f)(random);
            // Kept to recognise launches afterwards: a forwards launch raises trailing and a
            // backwards launch lowers leading, while retiring moves each index the opposite way.
            const int leadingBefore = c.currentState.leadingStepIndex;
            const int trailingBefore = c.currentState.trailingStepIndex;
            c.Tick(frameTime);

            const auto& s = c.currentState;
            const std::vector<float>& list = *s.animProgressForInflightSheets;
            // Leading -1 and trailing 2 must go with two entries, or ProgressForSheet would read
            // the wrong sheet or past the end. ASSERT ends the test at the first broken rule
            // instead of reporting it again on later ticks.
            ASSERT_EQ(static_cast<int>(list.size()), s.trailingStepIndex - s.leadingStepIndex - 1) << name;
            ASSERT_LE(static_cast<int>(list.size()), maxInflight) << name;
            // A lower sheet is turned at least as far as the ones behind it, or the sheets would
            // pass through each other.
            ASSERT_TRUE(std::is_sorted(list.begin(), list.end())) << name;
            ASSERT_GE(s.leadingStepIndex, -1) << name;
            ASSERT_LE(s.trailingStepIndex, std::max(steps, 0)) << name;
            const bool launchedForwards = s.trailingStepIndex > trailingBefore;
            const bool launchedBack = s.leadingStepIndex < leadingBefore;
            ASSERT_FALSE(launchedForwards && launchedBack) << name;
            // Skipped for a frame of no time, because a sheet launched on the tick before may then
            // still stand at exactly 0 or 1.
            if (frameTime > 0.f) {
                for (std::size_t k = 0; k < list.size(); ++k) {
                    // A sheet launched forwards is the last entry and one launched backwards is
                    // the first. These are exempt, as they rest on their starting value during the
                    // launching tick.
                    const bool justLaunched =
                        (launchedForwards && k + 1 == list.size()) || (launchedBack && k == 0);
                    if (justLaunched) continue;
                    ASSERT_GT(list[k], 0.f) << name << " entry " << k;
                    ASSERT_LT(list[k], 1.f) << name << " entry " << k;
                }
            }
            if (launchedForwards) {
                ASSERT_EQ(list.back(), 1.f) << name;
            }
            if (launchedBack) {
                ASSERT_EQ(list.front(), 0.f) << name;
            }
        }
        // Long enough with no taps to land everything.
        for (int tick = 0; tick < 10000 && !Settled(c); ++tick) c.Tick(0.05f);
        EXPECT_TRUE(Settled(c)) << name;
    }
}
