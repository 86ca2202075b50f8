// Input: key edges, and touches as a frame sees them and replays them.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Input.h"

namespace {

TEST(Input, KeyEdgesAndAQuickPressBetweenFrames) {
    engine::Input in;
    in.SetKey(engine::Key::X, true);
    in.BeginFrame();
    EXPECT_TRUE(in.GetKeyDown(engine::Key::X));
    EXPECT_TRUE(in.GetKey(engine::Key::X));
    in.BeginFrame();
    EXPECT_FALSE(in.GetKeyDown(engine::Key::X));
    EXPECT_TRUE(in.GetKey(engine::Key::X));
    in.SetKey(engine::Key::X, false);
    in.BeginFrame();
    EXPECT_TRUE(in.GetKeyUp(engine::Key::X));
    EXPECT_FALSE(in.GetKey(engine::Key::X));

    // Pressed and released between two frames: down in one, up in the next.
    in.SetKey(engine::Key::Z, true);
    in.SetKey(engine::Key::Z, false);
    in.BeginFrame();
    EXPECT_TRUE(in.GetKeyDown(engine::Key::Z));
    EXPECT_FALSE(in.GetKeyUp(engine::Key::Z));
    in.BeginFrame();
    EXPECT_TRUE(in.GetKeyUp(engine::Key::Z));
    EXPECT_FALSE(in.GetKeyDown(engine::Key::Z));
}

TEST(Input, TouchesLandMoveAndLiftOneFrameApart) {
    engine::Input in;
    in.SetTouch(1, engine::TouchPhase::Began, {10, 20});
    in.SetTouch(1, engine::TouchPhase::Ended, {11, 20});  // a tap quicker than a frame
    in.BeginFrame();
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, engine::TouchPhase::Began);
    in.BeginFrame();
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touch(0).phase, engine::TouchPhase::Ended);
    in.BeginFrame();
    EXPECT_EQ(in.touchCount(), 0);

    in.SetTouch(2, engine::TouchPhase::Began, {0, 0});
    in.BeginFrame();
    in.BeginFrame();
    EXPECT_EQ(in.touch(0).phase, engine::TouchPhase::Stationary);
    in.SetTouch(2, engine::TouchPhase::Moved, {5, 5});
    in.BeginFrame();
    EXPECT_EQ(in.touch(0).phase, engine::TouchPhase::Moved);
    EXPECT_EQ(in.touch(0).position, glm::vec2(5, 5));

    // Touches beyond the capacity and moves of unknown touches are ignored.
    for (int id = 10; id < 30; ++id) in.SetTouch(id, engine::TouchPhase::Began, {0, 0});
    in.SetTouch(99, engine::TouchPhase::Moved, {1, 1});
    in.BeginFrame();
    EXPECT_EQ(in.touchCount(), engine::Input::kMaxTouches);
}

TEST(Input, TouchEventsReplayInStepsThatChangeEachTouchOnce) {
    engine::Input in;
    in.SetTouch(1, engine::TouchPhase::Began, {0, 0});
    in.BeginFrame();
    EXPECT_FALSE(in.NextTouchStep());
    // A drag of many moves, then a lift and a new touch, between two frames.
    for (int i = 1; i <= 2 * engine::Input::kMaxQueuedTouchEvents; ++i)
        in.SetTouch(1, engine::TouchPhase::Moved, {static_cast<float>(i), 0});
    in.SetTouch(1, engine::TouchPhase::Ended, {600, 0});
    in.SetTouch(2, engine::TouchPhase::Began, {50, 50});
    in.SetTouch(2, engine::TouchPhase::Ended, {50, 50});
    struct Seen {
        int count;
        engine::TouchPhase phase;
        float x;
    };
    std::vector<Seen> steps;
    in.BeginFrame();
    do steps.push_back({in.touchCount(), in.touch(in.touchCount() - 1).phase, in.touch(in.touchCount() - 1).position.x});
    while (in.NextTouchStep());
    const std::vector<Seen> expected = {
        {1, engine::TouchPhase::Moved, 512},  // the moves fold into one
        {1, engine::TouchPhase::Ended, 600},
        {1, engine::TouchPhase::Began, 50},  // a landing after a lift is a step of its own
        {1, engine::TouchPhase::Ended, 50},
    };
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].count, expected[i].count) << "step " << i;
        EXPECT_EQ(steps[i].phase, expected[i].phase) << "step " << i;
        EXPECT_EQ(steps[i].x, expected[i].x) << "step " << i;
    }
    in.BeginFrame();
    EXPECT_EQ(in.touchCount(), 0);
}

}  // namespace
