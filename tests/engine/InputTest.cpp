// Input: key edges and touches as a frame sees them.
#include <gtest/gtest.h>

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

}  // namespace
