// Loose prints at scale, on the no-GPU backend (whole frames: host
// operations, the scene, the draw list the GLES backend would draw, the
// end-of-frame sweep).
//  - BM_PrintsFrame/<prints>/<dealing>: one frame with that many prints,
//    settled (nothing moves) or dealing (prints always in the air). `ratio`
//    is its time over the same frame of the rig's 20 prints, timed in the
//    same run with the two scenes' frames interleaved: a frame should cost
//    what changed, not what the pile holds. `draw_calls` is the frame's,
//    `of_draw_call_budget` its ratio to the budget of 40.
//  - BM_LayoutFrame1000Prints: a frame that lays every print out (a size
//    change eases every tick), against the settled frame of the same scene.
//  - BM_RebuildPrints/<prints>: the frame whose configuration changes the
//    number of prints (the old ones destroyed, the new ones built) and the
//    sweep after it. `ratio` is its time over <prints> / 1,000 times the
//    rebuild of 1,000 prints in the same run: 1 when rebuilding is linear.
//  - BM_ClonePrintMaterials: a print's two material instances made for
//    1,000 prints (a finished face and a back, cloned and held as the prints
//    hold them) and then released. `ratio` is its time over making and
//    releasing the same number of bare blocks of a material's size the same
//    way, in the same run: 1 when a copy costs no more than its own block.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "BenchPreview.h"
#include "engine/Material.h"
#include "messages/HostMessages.h"
#include "paging/PagedAnimationController.h"
#include "render/NullBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Config(int prints, float width = 0.2f) {
    preview::ProductConfig c;
    c.productType = "loosePrints";
    c.finishType = "gloss";
    c.productWidth = width;
    c.productHeight = 0.15f;
    c.numberOfElements = prints;
    return preview::ToJson(c);
}

struct PrintsScene : benchsupport::BenchPreview {
    preview::PagedAnimationController* paging = nullptr;
    bool forwards = true;

    // Long enough for the size to ease to its end: a settled pile.
    explicit PrintsScene(int prints) : BenchPreview(Config(prints), 120) {
        preview.scene().ForEachComponent<preview::PagedAnimationController>(
            [&](preview::PagedAnimationController& p) { paging = &p; });
        quiet.Clear();
    }
    void Frame() { preview.RunFrame(1.f / 60.f); }
    // Keeps prints in the air: deals towards the end of the pile, then back.
    void Deal() {
        if (!paging || paging->numberOfSteps == 0) return;
        if (paging->targetTrailingStepIndex >= paging->numberOfSteps) forwards = false;
        if (paging->targetTrailingStepIndex <= 0) forwards = true;
        if (forwards)
            paging->StepForwards();
        else
            paging->StepBack();
    }
    int drawCalls() { return preview.backend().drawCalls(); }
};

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_PrintsFrame(benchmark::State& state) {
    const bool dealing = state.range(1) != 0;
    PrintsScene subject(static_cast<int>(state.range(0)));
    PrintsScene reference(20);
    double subjectSeconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (dealing) {
            subject.Deal();
            reference.Deal();
        }
        auto start = Clock::now();
        reference.Frame();
        referenceSeconds += Seconds(start);
        state.ResumeTiming();
        start = Clock::now();
        subject.Frame();
        subjectSeconds += Seconds(start);
    }
    state.counters["ratio"] = subjectSeconds / referenceSeconds;
    state.counters["draw_calls"] = subject.drawCalls();
    state.counters["of_draw_call_budget"] = subject.drawCalls() / 40.0;
}
BENCHMARK(BM_PrintsFrame)
    ->ArgsProduct({{1, 100, 1000, 10000}, {0, 1}})
    ->ArgNames({"prints", "dealing"})
    ->Unit(benchmark::kMicrosecond);

void BM_LayoutFrame1000Prints(benchmark::State& state) {
    PrintsScene s(1000);
    bool wide = false;
    double layoutSeconds = 0, settledSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto start = Clock::now();
        s.Frame();
        settledSeconds += Seconds(start);
        // A new size makes the next ticks ease, and every eased tick lays out.
        wide = !wide;
        s.preview.Post(preview::InboundOperation::LoadConfig, Config(1000, wide ? 0.3f : 0.2f));
        s.Frame();
        state.ResumeTiming();
        start = Clock::now();
        s.Frame();
        layoutSeconds += Seconds(start);
    }
    state.counters["ratio"] = layoutSeconds / settledSeconds;
}
BENCHMARK(BM_LayoutFrame1000Prints)->Unit(benchmark::kMicrosecond);

void BM_RebuildPrints(benchmark::State& state) {
    const int prints = static_cast<int>(state.range(0));
    PrintsScene subject(prints);
    PrintsScene reference(1000);
    double subjectSeconds = 0, referenceSeconds = 0;
    bool fewer = false;
    for (auto _ : state) {
        state.PauseTiming();
        // One print more or less: every print is destroyed and built again.
        fewer = !fewer;
        subject.quiet.Clear();
        reference.quiet.Clear();
        reference.preview.Post(preview::InboundOperation::LoadConfig, Config(fewer ? 999 : 1000));
        auto start = Clock::now();
        reference.Frame();
        reference.Frame();  // the sweep of the old prints
        referenceSeconds += Seconds(start);
        subject.preview.Post(preview::InboundOperation::LoadConfig, Config(fewer ? prints - 1 : prints));
        state.ResumeTiming();
        start = Clock::now();
        subject.Frame();
        subject.Frame();
        subjectSeconds += Seconds(start);
    }
    state.counters["ratio"] = subjectSeconds / (referenceSeconds * prints / 1000.0);
}
BENCHMARK(BM_RebuildPrints)->Arg(1000)->Arg(10000)->ArgName("prints")->Unit(benchmark::kMillisecond);

void BM_ClonePrintMaterials(benchmark::State& state) {
    constexpr int kPrints = 1000;
    // As a print's renderer holds them once the finish is applied.
    engine::Material face(engine::ShaderKind::Standard, "Print face");
    face.SetColor(engine::Color{0.95f, 0.95f, 0.95f, 1.f});
    face.SetFloat("_Metallic", 0.85f);
    face.SetFloat("_GlossMapScale", 0.93f);
    engine::Material back(engine::ShaderKind::Standard, "Print back");
    back.SetColor(engine::Color{0.9f, 0.9f, 0.88f, 1.f});
    back.SetFloat("_Metallic", 0.f);
    back.SetFloat("_GlossMapScale", 0.3f);
    using Block = std::array<std::byte, sizeof(engine::Material)>;
    std::vector<std::shared_ptr<engine::Material>> clones;
    std::vector<std::shared_ptr<Block>> blocks;
    clones.reserve(2 * kPrints);
    blocks.reserve(2 * kPrints);
    double cloneSeconds = 0, blockSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto start = Clock::now();
        for (int i = 0; i < kPrints; ++i) {
            blocks.push_back(std::make_shared<Block>());
            blocks.push_back(std::make_shared<Block>());
        }
        benchmark::DoNotOptimize(blocks.data());
        blocks.clear();
        blockSeconds += Seconds(start);
        state.ResumeTiming();
        start = Clock::now();
        for (int i = 0; i < kPrints; ++i) {
            clones.push_back(face.Clone());
            clones.push_back(back.Clone());
        }
        benchmark::DoNotOptimize(clones.data());
        clones.clear();
        cloneSeconds += Seconds(start);
    }
    state.counters["ratio"] = cloneSeconds / blockSeconds;
}
BENCHMARK(BM_ClonePrintMaterials)->Unit(benchmark::kMicrosecond);

}  // namespace
