// Benchmarks of the paper deformers, one tick each on the rest meshes the
// book ships (content/PaperMeshes), the curve changing every tick as it does
// while a page turns.
//
//   PaperSim/Tick/Sheet          a turning sheet (curve, lookup, every vertex)
//   PaperSim/Tick/SheetDocking   the same while docking onto a block (two
//                                lookups and a blend per vertex)
//   PaperStackSim/Tick/Block     a page block (lookup with its offset table)
//
// Counters: ns_per_vertex, the tick's time over the mesh's vertices; and
// x_bare_lookups, the tick's time against a bare pass of one
// InterpolatedPointByD per vertex over the same fractions, timed in the same
// run: what the face rules, thickness, normals and the mesh write-back cost
// on top of the lookups every deformer needs anyway. A frame of a book with
// three sheets in flight costs about 3 x Sheet + 2 x Block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "content/PaperMeshes.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "geometry/CubicBezierLookup.h"
#include "geometry/PageMassController.h"
#include "geometry/PageSheetController.h"
#include "geometry/PaperSim.h"
#include "geometry/PaperStackSim.h"

namespace {

using Clock = std::chrono::steady_clock;

engine::MeshRenderer& AddRenderer(engine::Object& o, std::shared_ptr<engine::Mesh> mesh) {
    auto& renderer = o.AddComponent<engine::MeshRenderer>();
    renderer.mesh = std::move(mesh);
    for (int i = 0; i < 4; ++i) renderer.sharedMaterials.push_back(std::make_shared<engine::Material>());
    return renderer;
}

// Seconds per pass of one lookup per vertex fraction of `mesh`.
double BareLookupPass(const engine::Mesh& mesh, const preview::CubicBezierLookup& lookup) {
    constexpr int kPasses = 2000;
    const auto start = Clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const glm::vec3& v : mesh.vertices) {
            const auto p = lookup.InterpolatedPointByD(v.x + 0.5f);
            benchmark::DoNotOptimize(p);
        }
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kPasses;
}

// Runs step() once per iteration (one tick), then reports the counters for
// `mesh`, against bare lookups on `lookup`.
template <class Step>
void TimeTicks(benchmark::State& state, const engine::Mesh& mesh, const preview::CubicBezierLookup& lookup,
               Step step) {
    const auto start = Clock::now();
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
    const double tick =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(state.iterations());
    state.counters["vertices"] = static_cast<double>(mesh.vertices.size());
    state.counters["ns_per_vertex"] = tick / static_cast<double>(mesh.vertices.size()) * 1e9;
    state.counters["x_bare_lookups"] = tick / BareLookupPass(mesh, lookup);
}

void SheetTick(benchmark::State& state, bool docking) {
    engine::Scene scene;
    preview::CubicBezierLookup block(50);
    block.Recalculate(0.26f, {0.02f, 0.f}, {0.02f, 0.05f}, {0.15f, 0.f}, {0.28f, 0.f}, true, 0.006f, false);
    engine::Object& o = scene.CreateObject("sheet");
    auto& renderer = AddRenderer(o, content::MakePageSheetMesh());
    auto& paper = o.AddComponent<preview::PaperSim>();
    auto& sheet = o.AddComponent<preview::PageSheetController>();
    sheet.paperComponent = &paper;
    sheet.Prepare();
    sheet.sheetLength = 0.26f;
    sheet.SetRightMassBezierLookup(&block);
    sheet.SetDockToMassFactor(docking ? 0.6f : 0.f);
    float progress = 0.f;
    TimeTicks(state, *renderer.meshInstance(), block, [&] {
        progress = progress > 1.f ? 0.f : progress + 1.f / 300.f;  // a 5 s turn at 60 fps
        sheet.pageTurnProgress = docking ? progress * 0.3f : progress;
        sheet.Tick();
    });
}

void BM_SheetTick(benchmark::State& state) { SheetTick(state, false); }
BENCHMARK(BM_SheetTick)->Name("PaperSim/Tick/Sheet");

void BM_SheetTickDocking(benchmark::State& state) { SheetTick(state, true); }
BENCHMARK(BM_SheetTickDocking)->Name("PaperSim/Tick/SheetDocking");

void BM_BlockTick(benchmark::State& state) {
    engine::Scene scene;
    engine::Object& o = scene.CreateObject("block");
    auto& renderer = AddRenderer(o, content::MakePageBlockMesh());
    auto& paper = o.AddComponent<preview::PaperStackSim>();
    auto& block = o.AddComponent<preview::PageMassController>();
    block.paperComponent = &paper;
    block.Prepare();
    block.start = {0.02f, 0.f};
    block.end = {0.28f, 0.f};
    block.pageLength = 0.26f;
    float thickness = 0.f;
    TimeTicks(state, *renderer.meshInstance(), *block.bezierLookup(), [&] {
        thickness = thickness > 0.012f ? 0.f : thickness + 1e-5f;  // the share moving as sheets land
        block.massThickness = thickness;
        block.Tick();
    });
}
BENCHMARK(BM_BlockTick)->Name("PaperStackSim/Tick/Block");

}  // namespace
