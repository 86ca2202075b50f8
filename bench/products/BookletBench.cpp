// A booklet of 60 elements (64 pages, 16 spreads), whole frames on the no-GPU
// backend, against the 0.42 ms a frame may take (5 % of a 120 Hz frame):
//
//   Booklet60/Frame/innerLeafTurning   leaves of the inner pages in flight:
//                                      only their spreads re-bend
//   Booklet60/Frame/coverTurning       the front cover in flight: the opening
//                                      changes every spread's bow, so all 16
//                                      re-bend every frame (the worst case)
//   Booklet60/Frame/settled            at rest: demand and faces only
//
// of_frame_budget is the frame time divided by 0.42 ms; draw_calls the last
// frame's, of_draw_call_budget its ratio to the 40 a frame may issue.
//
//   Booklet10000/Build                 the largest booklet a host may ask for
//                                      (10,000 elements, 2,501 spreads): the
//                                      frame that builds and first bends it,
//                                      against the 100 ms a view may stall
//                                      (of_stall_budget); MB_held is what its
//                                      spreads keep (the rest meshes, arrays
//                                      and folds each template's spreads share)
//   Booklet10000/Frame/settled         a frame of it at rest: the page demand
//                                      of 10,004 pages and the faces of 2,501
//                                      spreads, against 0.42 ms
//   Booklet10000/Frame/coverTurning    its heaviest frame: the front cover in
//                                      flight re-bends all 2,501 spreads (a
//                                      fold per template, a bend and bounds
//                                      per spread), against 0.42 ms
//   Booklet/Rebuild/<elements>         the frame whose configuration changes
//                                      the spread count (every spread destroyed
//                                      and built again) and the sweep after
//                                      it, against the 15 ms a rebuild may take
//                                      (of_rebuild_budget)
#include <benchmark/benchmark.h>

#include <set>

#include "BenchPreview.h"
#include "api/Preview.h"
#include "geometry/SpreadSim.h"
#include "products/BookletController.h"
#include "engine/Log.h"
#include "engine/Mesh.h"
#include "paging/PagedAnimationController.h"
#include "render/NullBackend.h"
#include "scene/SceneCoordinator.h"
#include "messages/HostMessages.h"

namespace {

constexpr double kFrameBudgetSeconds = 0.00042;

template <class T>
std::size_t Bytes(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

std::size_t MeshBytes(const engine::Mesh& m) {
    std::size_t n = Bytes(m.vertices) + Bytes(m.normals) + Bytes(m.uv) + Bytes(m.colors) + Bytes(m.tangents);
    for (const auto& s : m.submeshes) n += Bytes(s);
    return n;
}

preview::ProductConfig Config(int elements) {
    preview::ProductConfig c;
    c.productType = "booklet";
    c.productWidth = 0.15f;
    c.productHeight = 0.21f;
    c.numberOfElements = elements;
    return c;
}

struct BookletScene : benchsupport::BenchPreview {
    explicit BookletScene(int elements = 60, int frames = 10)
        : BenchPreview(preview::ToJson(Config(elements)), frames) {}
    preview::PagedAnimationController& paging() {
        return *preview.coordinator().productController->pagedAnimationController();
    }
    bool Settled() {
        const auto& s = paging().currentState;
        return s.trailingStepIndex == paging().targetTrailingStepIndex && s.leadingStepIndex == s.trailingStepIndex - 1;
    }
};

void Report(benchmark::State& state, BookletScene& s, const benchsupport::Stopwatch& frames) {
    state.counters["draw_calls"] = s.preview.backend().drawCalls();
    state.counters["of_draw_call_budget"] = s.preview.backend().drawCalls() / 40.0;
    state.counters["of_frame_budget"] = frames.OfBudget(state, kFrameBudgetSeconds);
}

void BM_InnerLeafTurning(benchmark::State& state) {
    BookletScene s;
    s.paging().targetTrailingStepIndex = 4;
    for (int i = 0; i < 400; ++i) s.preview.RunFrame(1.f / 60.f);
    bool forwards = true;
    benchsupport::Stopwatch frames;
    for (auto _ : state) {
        // Back and forth between pages 4 and 12: three leaves in the air.
        if (s.Settled()) {
            s.paging().targetTrailingStepIndex = forwards ? 12 : 4;
            forwards = !forwards;
        }
        s.preview.RunFrame(1.f / 60.f);
    }
    frames.Stop();
    Report(state, s, frames);
}
BENCHMARK(BM_InnerLeafTurning)->Name("Booklet60/Frame/innerLeafTurning")->Unit(benchmark::kMicrosecond);

void BM_CoverTurning(benchmark::State& state) {
    BookletScene s;
    benchsupport::Stopwatch frames;
    for (auto _ : state) {
        if (s.Settled()) s.paging().targetTrailingStepIndex = 1 - s.paging().targetTrailingStepIndex;
        s.preview.RunFrame(1.f / 60.f);
    }
    frames.Stop();
    Report(state, s, frames);
}
BENCHMARK(BM_CoverTurning)->Name("Booklet60/Frame/coverTurning")->Unit(benchmark::kMicrosecond);

void BM_Settled(benchmark::State& state) {
    BookletScene s;
    benchsupport::Stopwatch frames;
    for (auto _ : state) s.preview.RunFrame(1.f / 60.f);
    frames.Stop();
    Report(state, s, frames);
}
BENCHMARK(BM_Settled)->Name("Booklet60/Frame/settled")->Unit(benchmark::kMicrosecond);

void BM_Build10000(benchmark::State& state) {
    size_t held = 0, spreads = 0;
    benchsupport::Stopwatch builds;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<BookletScene>(10000, 0);
        s->preview.Post(preview::InboundOperation::LoadConfig, preview::ToJson(Config(10000)));
        state.ResumeTiming();
        builds.Start();
        s->preview.RunFrame(1.f / 60.f);  // parses, builds every spread and bends them
        builds.Stop();
        state.PauseTiming();
        const auto& b = *dynamic_cast<preview::BookletController*>(s->preview.coordinator().productController);
        held = 0;
        spreads = b.spreads.size();
        // Shared by the spreads of a template: each counted once.
        std::set<const preview::SpreadShape*> shapes;
        std::set<const engine::Mesh*> meshes;
        for (const preview::SpreadSim* sim : b.spreads) {
            if (sim->shape && shapes.insert(sim->shape.get()).second) held += sim->shape->HeldBytes();
            if (sim->mesh && meshes.insert(sim->mesh).second) held += MeshBytes(*sim->mesh);
        }
        s.reset();
        state.ResumeTiming();
    }
    state.counters["spreads"] = static_cast<double>(spreads);
    state.counters["MB_held"] = static_cast<double>(held) / 1e6;
    state.counters["of_stall_budget"] = builds.OfBudget(state, 0.1);
}
void BM_Settled10000(benchmark::State& state) {
    BookletScene s(10000);
    benchsupport::Stopwatch frames;
    for (auto _ : state) s.preview.RunFrame(1.f / 60.f);
    frames.Stop();
    Report(state, s, frames);
}
BENCHMARK(BM_Settled10000)->Name("Booklet10000/Frame/settled")->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Build10000)->Name("Booklet10000/Build")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CoverTurning10000(benchmark::State& state) {
    BookletScene s(10000);
    benchsupport::Stopwatch frames;
    for (auto _ : state) {
        if (s.Settled()) s.paging().targetTrailingStepIndex = 1 - s.paging().targetTrailingStepIndex;
        s.preview.RunFrame(1.f / 60.f);
    }
    frames.Stop();
    Report(state, s, frames);
}
BENCHMARK(BM_CoverTurning10000)->Name("Booklet10000/Frame/coverTurning")->Unit(benchmark::kMillisecond);

void BM_Rebuild(benchmark::State& state) {
    const int elements = static_cast<int>(state.range(0));
    BookletScene s(elements);
    bool fewer = false;
    benchsupport::Stopwatch rebuilds;
    for (auto _ : state) {
        state.PauseTiming();
        // Four elements fewer or more: one spread less or more, so every
        // spread is destroyed and built again.
        fewer = !fewer;
        s.quiet.Clear();
        s.preview.Post(preview::InboundOperation::LoadConfig, preview::ToJson(Config(fewer ? elements - 4 : elements)));
        state.ResumeTiming();
        rebuilds.Start();
        s.preview.RunFrame(1.f / 60.f);
        s.preview.RunFrame(1.f / 60.f);  // the sweep of the old spreads
        rebuilds.Stop();
    }
    state.counters["draw_calls"] = s.preview.backend().drawCalls();
    state.counters["of_rebuild_budget"] = rebuilds.OfBudget(state, 0.015);
}
BENCHMARK(BM_Rebuild)->Name("Booklet/Rebuild")->Arg(60)->Arg(10000)->ArgName("elements")->Unit(benchmark::kMillisecond);

}  // namespace
