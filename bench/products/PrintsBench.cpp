// Loose prints at scale: a settled frame with 1,000 prints (only the
// collider, container and texture assignment are touched), and a frame that
// lays all of them out (a size change eases every tick).
#include <benchmark/benchmark.h>

#include "BenchPreview.h"
#include "api/Preview.h"
#include "engine/Log.h"
#include "render/NullBackend.h"
#include "messages/HostMessages.h"

namespace {

std::string Config(float width) {
    preview::ProductConfig c;
    c.productType = "loosePrints";
    c.finishType = "gloss";
    c.productWidth = width;
    c.productHeight = 0.15f;
    c.numberOfElements = 1000;
    return preview::ToJson(c);
}

struct PrintsScene : benchsupport::BenchPreview {
    PrintsScene() : BenchPreview(Config(0.2f)) {}  // a thousand creation lines, swallowed
};

void BM_SettledFrame1000Prints(benchmark::State& state) {
    PrintsScene s;
    for (auto _ : state) s.preview.RunFrame(1.f / 60.f);
}
BENCHMARK(BM_SettledFrame1000Prints)->Unit(benchmark::kMicrosecond);

void BM_LayoutFrame1000Prints(benchmark::State& state) {
    PrintsScene s;
    bool wide = false;
    for (auto _ : state) {
        state.PauseTiming();
        // A new size makes the next ticks ease, and every eased tick lays out.
        wide = !wide;
        s.preview.Post(preview::InboundOperation::LoadConfig, Config(wide ? 0.3f : 0.2f));
        s.preview.RunFrame(1.f / 60.f);
        state.ResumeTiming();
        s.preview.RunFrame(1.f / 60.f);
    }
}
BENCHMARK(BM_LayoutFrame1000Prints)->Unit(benchmark::kMicrosecond);

}  // namespace
