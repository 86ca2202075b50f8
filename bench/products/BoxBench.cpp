// The box of prints per frame, with 20 prints: during the first animation
// (the rig posed, the prints riding on it), printing `ratio` against the
// box at rest measured in the same run; and at rest, closed, printing
// `ratio` against loose prints at rest, the product the box wraps. Both
// print the frame's draw calls and their share of the budget of 40.
#include <benchmark/benchmark.h>

#include <chrono>

#include "BenchPreview.h"
#include "api/Preview.h"
#include "engine/Animation.h"
#include "engine/Log.h"
#include "products/BoxedPrintsController.h"
#include "render/NullBackend.h"
#include "messages/HostMessages.h"
#include "scene/SceneCoordinator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kFrame = 1.f / 60.f;

preview::ProductConfig BoxConfig(const char* type) {
    preview::ProductConfig c;
    c.productType = type;
    c.productWidth = 0.09f;
    c.productHeight = 0.105f;
    c.numberOfElements = 20;
    return c;
}

struct ProductScene : benchsupport::BenchPreview {
    explicit ProductScene(const char* type) : BenchPreview(preview::ToJson(BoxConfig(type))) {}
    preview::BoxedPrintsController& box() {
        return *dynamic_cast<preview::BoxedPrintsController*>(preview.coordinator().productController);
    }
    // Plays the first animation through, so the box is closed and the hint faded.
    void Close() {
        box().ProductDidAppear();
        for (int i = 0; i < 240; ++i) preview.RunFrame(kFrame);
    }
};

double SecondsPerFrame(preview::Preview& preview, benchmark::IterationCount n) {
    const auto start = Clock::now();
    for (benchmark::IterationCount i = 0; i < n; ++i) preview.RunFrame(kFrame);
    return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(n);
}

void BM_BoxFrameDuringFirstAnimation(benchmark::State& state) {
    ProductScene s("boxedPrints");
    s.box().ProductDidAppear();
    engine::AnimationState& take = *s.box().box->GetComponent<engine::Animation>()->GetState("Take 001");
    const auto start = Clock::now();
    for (auto _ : state) {
        // Stay inside the clip: back to where the prints ride out.
        if (take.time() > 2.5f) take.SetTime(0.3f);
        s.preview.RunFrame(kFrame);
    }
    const double subject = std::chrono::duration<double>(Clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    ProductScene rest("boxedPrints");
    rest.Close();
    state.counters["ratio"] = subject / SecondsPerFrame(rest.preview, state.iterations());
    state.counters["draw_calls"] = s.preview.backend().drawCalls();
    state.counters["of_draw_call_budget"] = s.preview.backend().drawCalls() / 40.0;
}
BENCHMARK(BM_BoxFrameDuringFirstAnimation)->Unit(benchmark::kMicrosecond);

void BM_BoxFrameAtRest(benchmark::State& state) {
    ProductScene s("boxedPrints");
    s.Close();
    const auto start = Clock::now();
    for (auto _ : state) s.preview.RunFrame(kFrame);
    const double subject = std::chrono::duration<double>(Clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    ProductScene loose("loosePrints");
    state.counters["ratio"] = subject / SecondsPerFrame(loose.preview, state.iterations());
    state.counters["draw_calls"] = s.preview.backend().drawCalls();
    state.counters["of_draw_call_budget"] = s.preview.backend().drawCalls() / 40.0;
}
BENCHMARK(BM_BoxFrameAtRest)->Unit(benchmark::kMicrosecond);

}  // namespace
