// FrameRateDisplay: the frame-rate overlay shown while developing.
//
// A component that measures the frame loop (the real time between its
// updates, every frame, drawn or not: the scene's time step is capped by the
// programs, so a slow window would read faster than it runs) and shows, in a TextLabel on its object, the current,
// average, minimum and maximum frames per second on two lines:
//   59.9 FPS
//   avg 60.0  min 58.2  max 61.0
// The label's glyph size follows the view (a 30th of its shorter side, at
// least 12 pixels) unless `fixedPixelSize` is set.
// "Current" is the rate over the last update period (0.5 s), the average
// covers everything since the display started (or Reset), and the minimum
// and maximum are the extremes of those periods' rates. The label's text is
// refreshed once per period; no allocation in steady frames.
// When it starts it sets the scene's target frame rate to 60.
// SetVisible() shows or hides the label; measuring goes on either way.
// Lives in render/ because it is a drawing-side development aid with no GL
// in it: any backend (the no-GPU one included) shows or records its label.
#pragma once

#include "engine/Object.h"
#include "engine/TextLabel.h"

namespace render {

class FrameRateDisplay : public engine::Component {
public:
    // The label it writes; found on the same object at start when unset.
    engine::TextLabel* label = nullptr;
    float updatePeriod = 0.5f;
    // Frames skipped before measuring (start-up hitches).
    int warmupFrames = 5;
    bool fixedPixelSize = false;

    void SetVisible(bool visible);
    bool visible() const;
    void Toggle() { SetVisible(!visible()); }
    void Reset();

    float current() const { return current_; }
    float average() const { return frames_ > 0 && time_ > 0.f ? static_cast<float>(frames_) / time_ : 0.f; }
    float minimum() const { return min_; }
    float maximum() const { return max_; }

    // Adds one frame of `dt` seconds (Update does this with the real time
    // since the last update).
    void AddFrame(float dt);
    // The clock Update reads, in seconds (a steady clock; tests set their own).
    double (*clock)() = &SteadySeconds;
    static double SteadySeconds();

protected:
    void Start() override;
    void Update() override;

private:
    void Refresh();
    bool visible_ = true;
    int skipped_ = 0;
    long frames_ = 0;
    float time_ = 0.f;
    int periodFrames_ = 0;
    float periodTime_ = 0.f;
    float current_ = 0.f, min_ = 0.f, max_ = 0.f;
    bool havePeriod_ = false;
    double lastUpdate_ = -1.0;
};

// An object "Frame rate" with a label in the top-right corner and the display.
FrameRateDisplay& AddFrameRateDisplay(engine::Scene& scene, bool visible = true);

}  // namespace render
