// The booklet spread deformer, per tick, on the rest meshes the booklet ships.
//
//   SpreadSim/Tick/full, SpreadSim/Tick/coarse
//                       one spread with both leaves in mid-turn, on the full
//                       and the coarse rest mesh; sec_per_vertex is the time
//                       of one vertex
//   SpreadSim/BookletPass/60elements
//                       the geometry pass of a booklet of 60 elements (64
//                       pages, 16 spreads) while its cover turns, so every
//                       spread re-bends (its bow follows the opening);
//                       of_frame_budget is the pass against the 0.42 ms a
//                       whole booklet frame may take
//
// Run optimised: scripts/bench.sh (a debug build measures nothing useful).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "content/SpreadMesh.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "geometry/SpreadSim.h"

namespace {

constexpr double kFrameBudgetSeconds = 0.00042;

preview::SpreadSim& AddSpread(engine::Scene& scene, const std::shared_ptr<engine::Mesh>& mesh, int layer) {
    engine::Object& o = scene.CreateObject(std::to_string(layer));
    auto& r = o.AddComponent<engine::MeshRenderer>();
    r.mesh = mesh;
    for (int slot = 0; slot < 5; ++slot) r.sharedMaterials.push_back(std::make_shared<engine::Material>());
    auto& sim = o.AddComponent<preview::SpreadSim>();
    sim.pageThicknessMM = 0.5f;
    sim.layerIndex = layer;
    sim.Prepare();
    sim.sheetDimensions = {0.15f, 0.21f};
    return sim;
}

void TickOne(benchmark::State& state, const content::SpreadMeshDetail& detail) {
    engine::Scene scene;
    preview::SpreadSim& sim = AddSpread(scene, content::MakeSpreadMesh(detail), 3);
    float p = 0.3f;
    for (auto _ : state) {
        p = p > 0.7f ? 0.3f : p + 0.001f;  // a leaf in motion
        sim.leftAnimationProgress = p;
        sim.rightAnimationProgress = 1.f - p;
        sim.Tick();
        benchmark::DoNotOptimize(sim.mesh->vertices.data());
        benchmark::ClobberMemory();
    }
    const double vertices = static_cast<double>(sim.restVerts().size());
    state.counters["vertices"] = vertices;
    state.counters["sec_per_vertex"] = benchmark::Counter(
        vertices * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TickFull(benchmark::State& state) { TickOne(state, content::kSpreadMeshFull); }
BENCHMARK(BM_TickFull)->Name("SpreadSim/Tick/full");

void BM_TickCoarse(benchmark::State& state) { TickOne(state, content::kSpreadMeshCoarse); }
BENCHMARK(BM_TickCoarse)->Name("SpreadSim/Tick/coarse");

void BM_BookletPass60(benchmark::State& state) {
    engine::Scene scene;
    const auto mesh = content::MakeSpreadMesh();
    constexpr int kSpreads = 16, kSheets = 32;
    std::vector<preview::SpreadSim*> spreads;
    for (int k = 0; k < kSpreads; ++k) spreads.push_back(&AddSpread(scene, mesh, k));
    float cover = 0.f;  // the front cover's turn, 0 closed to 1 open
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cover = cover > 0.99f ? 0.f : cover + 0.01f;
        const float openness = cover;
        for (int k = 0; k < kSpreads; ++k) {
            preview::SpreadSim& s = *spreads[k];
            const int d = kSpreads - 1 - k;
            s.leftAnimationProgress = d == 0 ? 1.f - cover : 1.f;
            s.rightAnimationProgress = d == kSheets - 1 ? 1.f : 0.f;
            s.bowFactor = 0.005f + openness * 0.022f;
            s.bowFactorBookClosedUnderside = (1.f - openness) * 0.004f;
            s.Tick();
        }
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double vertices = 0;
    for (preview::SpreadSim* s : spreads) vertices += static_cast<double>(s->restVerts().size());
    state.counters["vertices"] = vertices;
    state.counters["sec_per_vertex"] = benchmark::Counter(
        vertices * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // A plain ratio: an inverted rate counter would print as seconds.
    state.counters["of_frame_budget"] = seconds / static_cast<double>(state.iterations()) / kFrameBudgetSeconds;
}
BENCHMARK(BM_BookletPass60)->Name("SpreadSim/BookletPass/60elements")->Unit(benchmark::kMicrosecond);

}  // namespace
