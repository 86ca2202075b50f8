// A whole frame of a 500-page hardback with three leaves in the air, on the
// no-GPU backend: the coordinator's tick, the cover's clip, bone scaling,
// the page layout with both blocks and three sheets bent, and the cover's
// skin baked as a GPU backend would have it baked (the no-GPU backend draws
// no skin). Each iteration puts the leaves back where they were, so every
// frame does the same work. It prints `ratio` against an empty frame of the
// same preview (no product), measured in the same run, `of_frame_budget`
// against the 0.42 ms a frame may take, and the frame's draw calls against
// the budget of 40.
//
// BM_HardbackRebuild500Pages: the frame whose configuration changes the
// page count of that book (the blocks and the cover set up again) and the
// sweep after it, against the 15 ms a rebuild may take (of_rebuild_budget).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "BenchPreview.h"
#include "api/Preview.h"
#include "engine/Log.h"
#include "engine/SkinnedMeshRenderer.h"
#include "messages/HostMessages.h"
#include "paging/PagedAnimationController.h"
#include "products/BookController.h"
#include "products/BookCoverController.h"
#include "render/NullBackend.h"
#include "scene/SceneCoordinator.h"

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<preview::Preview> MakePreview(preview::RecordingHostBridge& bridge) {
    preview::PreviewOptions o;
    o.hostBridge = &bridge;
    return std::make_unique<preview::Preview>(o, std::make_unique<render::NullBackend>());
}

preview::ProductConfig Hardback(int pages) {
    preview::ProductConfig c;
    c.productType = "hardbackBook";
    c.finishType = "gloss";
    c.productWidth = 0.28f;
    c.productHeight = 0.21f;
    c.numberOfElements = pages;
    return c;
}

void BM_HardbackFrame500Pages3Leaves(benchmark::State& state) {
    engine::LogCapture quiet;
    preview::RecordingHostBridge bridge;
    auto book = MakePreview(bridge);
    book->Post(preview::InboundOperation::LoadConfig, preview::ToJson(Hardback(500)));
    book->RunFrame(1.f / 60.f);
    auto& controller = *dynamic_cast<preview::BookController*>(book->coordinator().productController);
    preview::PagedAnimationController& paging = *controller.pagedAnimationController();
    auto* skin = controller.bookCoverController->object().GetComponent<engine::SkinnedMeshRenderer>();
    const auto airborne = [&] {
        paging.currentState.leadingStepIndex = 100;
        paging.currentState.trailingStepIndex = 104;
        *paging.currentState.animProgressForInflightSheets = {0.25f, 0.5f, 0.75f};
        paging.targetTrailingStepIndex = 104;
    };
    airborne();
    for (int i = 0; i < 10; ++i) book->RunFrame(1.f / 60.f);  // the sheets exist, the images are asked for

    auto empty = MakePreview(bridge);
    const auto start = Clock::now();
    for (auto _ : state) {
        airborne();
        book->RunFrame(1.f / 60.f);
        benchmark::DoNotOptimize(skin->BakeSkin());
    }
    const double subject = std::chrono::duration<double>(Clock::now() - start).count();
    const auto emptyStart = Clock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) empty->RunFrame(1.f / 60.f);
    const double floor = std::chrono::duration<double>(Clock::now() - emptyStart).count();
    state.counters["ratio"] = subject / floor;
    state.counters["emptyFrameUs"] = floor / static_cast<double>(state.iterations()) * 1e6;
    state.counters["of_frame_budget"] = subject / static_cast<double>(state.iterations()) / 0.00042;
    state.counters["draw_calls"] = book->backend().drawCalls();
    state.counters["of_draw_call_budget"] = book->backend().drawCalls() / 40.0;
}
BENCHMARK(BM_HardbackFrame500Pages3Leaves)->Unit(benchmark::kMicrosecond);

void BM_HardbackRebuild500Pages(benchmark::State& state) {
    engine::LogCapture quiet;
    preview::RecordingHostBridge bridge;
    auto book = MakePreview(bridge);
    book->Post(preview::InboundOperation::LoadConfig, preview::ToJson(Hardback(500)));
    for (int i = 0; i < 10; ++i) book->RunFrame(1.f / 60.f);
    bool fewer = false;
    benchsupport::Stopwatch rebuilds;
    for (auto _ : state) {
        state.PauseTiming();
        fewer = !fewer;
        quiet.Clear();
        book->Post(preview::InboundOperation::LoadConfig, preview::ToJson(Hardback(fewer ? 498 : 500)));
        state.ResumeTiming();
        rebuilds.Start();
        book->RunFrame(1.f / 60.f);
        book->RunFrame(1.f / 60.f);  // the sweep of what was replaced
        rebuilds.Stop();
    }
    state.counters["draw_calls"] = book->backend().drawCalls();
    state.counters["of_rebuild_budget"] = rebuilds.OfBudget(state, 0.015);
}
BENCHMARK(BM_HardbackRebuild500Pages)->Unit(benchmark::kMillisecond);

}  // namespace
