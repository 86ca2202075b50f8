// Routines on frame time: waits, conditions, and their end with their owner.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Routine.h"
#include "engine/Scene.h"

namespace {

// Steps coroutines with RunFrame and checks in which frame they resume, and what remains once they
// end. Each routine reports through a reference to an int in the test, so that int must still
// exist whenever the routine resumes.
engine::Routine WaitThenMark(float seconds, int& marker) {
    co_await engine::WaitSeconds{seconds};
    marker += 1;
}

TEST(FrameLoop, RoutineWaitsFrameTimeAndZeroWaitEndsInALaterFrame) {
    struct Case {
        const char* name;
        float wait;
        float frameTime;
        // For a 0.3 wait in frames of 0.25, one frame gives 0.25, too little, and the second gives
        // 0.5, so the count is 2.
        int framesUntilDone;  // frames after the one that started it
    } cases[] = {
        {"zero wait", 0.f, 0.016f, 1},
        {"exact multiple", 0.5f, 0.25f, 2},
        {"between frames", 0.3f, 0.25f, 2},
        {"long wait", 1.f, 0.125f, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Scene scene;
        engine::Object& owner = scene.CreateObject("owner");
        int marker = 0;
        scene.RunFrame(c.frameTime);
        scene.StartRoutine(owner, WaitThenMark(c.wait, marker));
        EXPECT_EQ(marker, 0) << "a routine never finishes inside the call that starts it";
        int frames = 0;
        // The limit turns a routine that never resumes into a failed count instead of a hang.
        while (marker == 0 && frames < 100) {
            scene.RunFrame(c.frameTime);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesUntilDone);
    }
}

engine::Routine WaitForFlag(std::shared_ptr<int> flag, int& seen) {
    // The condition holds its own copy of the pointer besides the parameter's, and both must be
    // gone at the end.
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
    // Destroy only marks the owner; the end of the frame removes it. The 20 frames after that
    // cover 2 seconds, far past the 0.1 wait.
    scene.EndFrame();
    for (int i = 0; i < 20; ++i) scene.RunFrame(0.1f);
    EXPECT_EQ(marker, 0);
    EXPECT_EQ(scene.routineCount(), 0u);
}

}  // namespace
