// Preferences kept across runs, input edges, and colour conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/Color.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Preferences.h"

namespace {

// Tests preferences against real files, input by stepping frames by hand, and colours by
// converting to HSV and back. File paths carry the process id, so two runs at once do not share a
// file, and a leftover at the path is removed before use. Key and touch events are queued first
// and read after BeginFrame, so the order of events and BeginFrame calls is what the input tests
// depend on.
std::filesystem::path TempFile(const char* name) {
    auto p = std::filesystem::temp_directory_path() / (std::string("preview-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove(p);
    return p;
}

TEST(Preferences, SurviveARestartAndWriteAtomically) {
    const auto path = TempFile("prefs");
    {
        engine::Preferences prefs(path.string());
        EXPECT_EQ(prefs.GetInt("discoveredTouchPrints"), 0);
        // The first object is gone before the second opens the path, so the value can only come
        // from the file.
        prefs.SetInt("discoveredTouchPrints", 1);
    }
    engine::Preferences again(path.string());
    EXPECT_EQ(again.GetInt("discoveredTouchPrints"), 1);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    std::filesystem::remove(path);
}

TEST(Preferences, CorruptOrUnwritableFilesGiveDefaultsAndOneLogLine) {
    const struct {
        const char* name;
        const char* content;
        bool logs;
    } cases[] = {
        {"garbage", "\x01\x02not json", true},
        {"truncated", "{\"discoveredTouchBook\": 1", true},
        {"wrong shape", "[1, 2, 3]", true},
        {"empty", "", true},
        {"wrong value type", "{\"discoveredTouchBook\": \"yes\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = TempFile("corrupt");
        // The stream is a temporary, closed at the end of this statement, so the content is on
        // disk before it is read.
        std::ofstream(path) << c.content;
        engine::LogCapture log;
        engine::Preferences prefs(path.string());
        // The fallback of 7 differs from the 1 in the truncated row, so a half-read value would
        // show.
        EXPECT_EQ(prefs.GetInt("discoveredTouchBook", 7), 7);
        EXPECT_EQ(log.lines().size(), c.logs ? 1u : 0u);
        std::filesystem::remove(path);
    }

    engine::LogCapture log;
    engine::Preferences unwritable("/nonexistent-dir/prefs.json");
    unwritable.SetInt("k", 3);
    EXPECT_EQ(unwritable.GetInt("k"), 3);  // kept for this run
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Could not write preferences file: /nonexistent-dir/prefs.json");
}

TEST(Input, KeyEdgesAndAQuickPressBetweenFrames) {
    engine::Input in;
    in.SetKey(engine::Key::X, true);
    in.BeginFrame();
    EXPECT_TRUE(in.GetKeyDown(engine::Key::X));
    EXPECT_TRUE(in.GetKey(engine::Key::X));
    // A frame with no new event clears the edge while the key stays held.
    in.BeginFrame();
    EXPECT_FALSE(in.GetKeyDown(engine::Key::X));
    EXPECT_TRUE(in.GetKey(engine::Key::X));
    in.SetKey(engine::Key::X, false);
    in.BeginFrame();
    EXPECT_TRUE(in.GetKeyUp(engine::Key::X));
    EXPECT_FALSE(in.GetKey(engine::Key::X));

    // Pressed and released between two frames: down in one, up in the next.
    in.SetKey(engine::Key::Z, true);
    // The release must not cancel the press: it is held back a frame, so code that polls once per
    // frame still sees both edges.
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
    // A lifted touch is reported as Ended for one frame and then leaves the list.
    in.BeginFrame();
    EXPECT_EQ(in.touchCount(), 0);

    in.SetTouch(2, engine::TouchPhase::Began, {0, 0});
    in.BeginFrame();
    // The second frame has no event for the touch, which turns Began into Stationary.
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

TEST(Color, HsvRoundTripAndValueScaling) {
    // Black and the grey have no hue of their own, and black has no saturation either, so they
    // cover the cases where a plain formula would divide by zero.
    const engine::Color cases[] = {{0.5f, 0.25f, 1.f, 1.f}, {1, 0, 0, 1}, {0.2f, 0.9f, 0.4f, 1}, {0, 0, 0, 1}, {0.7f, 0.7f, 0.7f, 1}};
    for (engine::Color c : cases) {
        float h, s, v;
        engine::RGBToHSV(c, h, s, v);
        const engine::Color back = engine::HSVToRGB(h, s, v);
        EXPECT_NEAR(back.r, c.r, 1e-5f);
        EXPECT_NEAR(back.g, c.g, 1e-5f);
        EXPECT_NEAR(back.b, c.b, 1e-5f);
        // Scaling the value alone scales each channel equally: (0.5, 0.25, 1) becomes (0.4, 0.2,
        // 0.8).
        const engine::Color darker = engine::HSVToRGB(h, s, v * 0.8f);
        EXPECT_NEAR(darker.r, c.r * 0.8f, 1e-5f);
        EXPECT_NEAR(darker.g, c.g * 0.8f, 1e-5f);
        EXPECT_NEAR(darker.b, c.b * 0.8f, 1e-5f);
    }
}

}  // namespace
