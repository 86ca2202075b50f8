// BenchPreview: a whole preview on the no-GPU backend for the product
// benchmarks, its log lines swallowed and its call-outs recorded. The
// constructor loads one configuration and runs `frames` frames of 1/60 s, so
// the product is built (and its first images asked for) before timing starts.
#pragma once

#include <memory>
#include <string>

#include "api/Preview.h"
#include "engine/Log.h"
#include "render/NullBackend.h"

namespace benchsupport {

struct BenchPreview {
    preview::RecordingHostBridge bridge;
    engine::LogCapture quiet;
    preview::Preview preview{[this] {
                                 preview::PreviewOptions o;
                                 o.hostBridge = &bridge;
                                 return o;
                             }(),
                             std::make_unique<render::NullBackend>()};

    explicit BenchPreview(const std::string& configuration, int frames = 10) {
        preview.Post(preview::InboundOperation::LoadConfig, configuration);
        for (int i = 0; i < frames; ++i) preview.RunFrame(1.f / 60.f);
    }
};

// The time of a benchmark's timed sections, so that a budget counter is a
// plain ratio: a counter the library inverts (kIsRate | kInvert) prints as
// seconds. It starts when made, so one made just before a loop without
// pauses needs only Stop after it; a loop that pauses calls Start and Stop
// around each section it times.
class Stopwatch {
public:
    void Start() { start_ = Clock::now(); }
    void Stop() { seconds_ += std::chrono::duration<double>(Clock::now() - start_).count(); }
    // Seconds per iteration over `budgetSeconds`.
    double OfBudget(const benchmark::State& state, double budgetSeconds) const {
        return seconds_ / static_cast<double>(state.iterations()) / budgetSeconds;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
    double seconds_ = 0.0;
};

}  // namespace benchsupport
