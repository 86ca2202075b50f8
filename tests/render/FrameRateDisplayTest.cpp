// The frame-rate display: its figures, its label and its text, and that the
// no-GPU backend lists the label.
#include <gtest/gtest.h>

#include <string>

#include "AllocationCounter.h"
#include "engine/Scene.h"
#include "engine/TextLabel.h"
#include "render/FrameRateDisplay.h"
#include "render/NullBackend.h"

namespace {

TEST(FrameRateDisplayTest, ShowsCurrentAverageMinimumAndMaximum) {
    engine::Scene scene;
    scene.renderSettings().targetFrameRate = 30;
    auto& fps = render::AddFrameRateDisplay(scene);
    fps.warmupFrames = 0;
    scene.RunFrame(0.02f);  // starts: target 60
    EXPECT_EQ(scene.renderSettings().targetFrameRate, 60);
    // Drops whatever the 0.02 s frame above left in the figures, so the checks below rest on the
    // 45 frames fed by hand.
    fps.Reset();
    for (int i = 0; i < 30; ++i) fps.AddFrame(1.f / 60.f);   // 0.5 s at 60
    for (int i = 0; i < 15; ++i) fps.AddFrame(1.f / 30.f);   // 0.5 s at 30
    EXPECT_NEAR(fps.current(), 30.f, 0.5f);
    EXPECT_NEAR(fps.minimum(), 30.f, 0.5f);
    EXPECT_NEAR(fps.maximum(), 60.f, 0.5f);
    // The average is frames over elapsed time: 45 frames in 0.5 + 0.5 s give 45. A mean of the
    // per-frame rates would be (30 * 60 + 15 * 30) / 45 = 50 and fail here.
    EXPECT_NEAR(fps.average(), 45.f, 0.5f);
    const engine::TextLabel* label = fps.label;
    ASSERT_NE(label, nullptr);
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the current rate.
    EXPECT_EQ(label->text.rfind("30.0 FPS\n", 0), 0u) << label->text;
    EXPECT_NE(label->text.find("avg 45.0"), std::string::npos) << label->text;
    EXPECT_NE(label->text.find("min 30.0"), std::string::npos) << label->text;
    EXPECT_NE(label->text.find("max 60.0"), std::string::npos) << label->text;
    EXPECT_EQ(label->corner, engine::ScreenCorner::TopRight);
    EXPECT_FLOAT_EQ(label->pixelSize, 1080.f / 30.f) << "follows the view's size";
    fps.Toggle();
    EXPECT_FALSE(label->enabled);
    fps.Toggle();
    EXPECT_TRUE(label->enabled);
    // Steady frames allocate nothing, text refreshes included.
    testsupport::AllocationCounter count;
    for (int i = 0; i < 120; ++i) fps.AddFrame(1.f / 60.f);
    EXPECT_EQ(count.count(), 0u);
}

// A clock the test moves: 7 frames a second, while the programs hand the
// scene a time step capped at 0.1 s.
double fakeNow = 0.0;
double FakeClock() { return fakeNow; }

TEST(FrameRateDisplayTest, ShowsTheRealFrameRateNotTheCappedTimeStep) {
    engine::Scene scene;
    auto& fps = render::AddFrameRateDisplay(scene);
    fps.clock = &FakeClock;
    fps.warmupFrames = 0;
    // Set before the first frame, because fakeNow is a global that keeps its value between tests.
    fakeNow = 100.0;
    for (int i = 0; i < 30; ++i) {
        scene.RunFrame(0.1f);
        // Advancing after each frame puts 1/7 s between successive clock readings. Figures taken
        // from the 0.1 s step would read 10 FPS, far outside the 0.05 tolerance around 7.
        fakeNow += 1.0 / 7.0;
    }
    EXPECT_NEAR(fps.current(), 7.f, 0.05f);
    EXPECT_NEAR(fps.average(), 7.f, 0.05f);
    EXPECT_EQ(fps.label->text.rfind("7.0 FPS\n", 0), 0u) << fps.label->text;
}

TEST(FrameRateDisplayTest, NoGpuBackendRecordsItsLabel) {
    engine::Scene scene;
    auto& fps = render::AddFrameRateDisplay(scene, true);
    render::NullBackend backend;
    scene.RunFrame(0.016f);
    backend.Render(scene);
    ASSERT_EQ(backend.lastFrame().labels.size(), 1u);
    // Compares pointers: the backend must list the display's own label, not one with equal text.
    EXPECT_EQ(backend.lastFrame().labels[0], fps.label);
    fps.SetVisible(false);
    scene.RunFrame(0.016f);
    // The recorded frame changes only with a new Render, so hiding the label shows up after this
    // call.
    backend.Render(scene);
    EXPECT_TRUE(backend.lastFrame().labels.empty());
}

}  // namespace
