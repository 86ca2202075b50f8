// The cost of the engine loop itself: an empty scene, and 30 objects with a
// per-frame and an after-animation call each.
#include <benchmark/benchmark.h>

#include "engine/Scene.h"

namespace {

struct Ticker : engine::Component {
    int ticks = 0;
    void Update() override { ++ticks; }
    void LateUpdate() override { ++ticks; }
};

void BM_EmptyFrame(benchmark::State& state) {
    engine::Scene scene;
    for (auto _ : state) {
        scene.RunFrame(1.f / 60.f);
        scene.EndFrame();
    }
}
BENCHMARK(BM_EmptyFrame);

void BM_FrameWith30Components(benchmark::State& state) {
    engine::Scene scene;
    for (int i = 0; i < 30; ++i) scene.CreateObject("o").AddComponent<Ticker>();
    for (auto _ : state) {
        scene.RunFrame(1.f / 60.f);
        scene.EndFrame();
    }
}
BENCHMARK(BM_FrameWith30Components);

}  // namespace
