/*
 * Turns the time between updates into frame rates and writes them to a text label. Update feeds
 * AddFrame, which skips the warm-up frames and then sums both a running total and a short period;
 * each finished period updates the extremes and rewrites the text through Refresh.
 */
#include "render/FrameRateDisplay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/Scene.h"

namespace render {

void FrameRateDisplay::Start() {
    scene().renderSettings().targetFrameRate = 60;
    if (!label) label = object().GetComponent<engine::TextLabel>();
    if (label) {
        label->text.reserve(96);
        label->enabled = visible_;
    }
    Refresh();
}

double FrameRateDisplay::SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The first call only stores the time, as lastUpdate_ starts negative and there is no earlier
// update to measure from.
void FrameRateDisplay::Update() {
    const double now = clock();
    if (lastUpdate_ >= 0.0) AddFrame(static_cast<float>(now - lastUpdate_));
    lastUpdate_ = now;
}

void FrameRateDisplay::SetVisible(bool v) {
    visible_ = v;
    if (label) label->enabled = v;
}

bool FrameRateDisplay::visible() const { return visible_; }

void FrameRateDisplay::Reset() {
    skipped_ = 0;
    frames_ = 0;
    time_ = 0.f;
    periodFrames_ = 0;
    periodTime_ = 0.f;
    current_ = min_ = max_ = 0.f;
    havePeriod_ = false;
    Refresh();
}

void FrameRateDisplay::AddFrame(float dt) {
    if (dt <= 0.f) return;
    if (skipped_ < warmupFrames) {
        ++skipped_;
        return;
    }
    ++frames_;
    time_ += dt;
    ++periodFrames_;
    periodTime_ += dt;
    // The rate divides by the time really summed, not by updatePeriod: with a 0.5 s period, three
    // frames of 0.2 s give 3 / 0.6 = 5 FPS.
    if (periodTime_ >= updatePeriod) {
        current_ = static_cast<float>(periodFrames_) / periodTime_;
        // The first period seeds both extremes; otherwise the minimum would stay at its initial 0.
        if (!havePeriod_) {
            min_ = max_ = current_;
            havePeriod_ = true;
        } else {
            if (current_ < min_) min_ = current_;
            if (current_ > max_) max_ = current_;
        }
        periodFrames_ = 0;
        periodTime_ = 0.f;
        Refresh();
    }
}

void FrameRateDisplay::Refresh() {
    if (!label) return;
    char buf[96];
    if (!fixedPixelSize) {
        const int side = std::min(scene().viewWidth(), scene().viewHeight());
        // A 1280 by 720 view gives 720 / 30 = 24 pixels and a margin of 14.4; a shorter side under
        // 360 stays at 12.
        label->pixelSize = std::max(12.f, static_cast<float>(side) / 30.f);
        label->margin = label->pixelSize * 0.6f;
    }
    std::snprintf(buf, sizeof buf, "%.1f FPS\navg %.1f  min %.1f  max %.1f", static_cast<double>(current_),
                  static_cast<double>(average()), static_cast<double>(min_), static_cast<double>(max_));
    label->text.assign(buf);
}

FrameRateDisplay& AddFrameRateDisplay(engine::Scene& scene, bool visible) {
    engine::Object& o = scene.CreateObject("Frame rate");
    auto& label = o.AddComponent<engine::TextLabel>();
    label.corner = engine::ScreenCorner::TopRight;
    label.pixelSize = 24.f;
    auto& display = o.AddComponent<FrameRateDisplay>();
    display.label = &label;
    display.SetVisible(visible);
    return display;
}

}  // namespace render
