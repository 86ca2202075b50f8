// Benchmarks of the pure-logic libraries the paper products stand on.
//
//   CubicBezierLookup/Recalculate/...   one Recalculate at resolution 50, as
//                                       every deformer tick does, with and
//                                       without the offset table
//   CubicBezierLookup/InterpolatedPointByD/1000
//                                       a full pass of 1000 lookups (a sheet's
//                                       vertices), reported per pass
//   PagedAnimationController/Tick/ThreeInFlight
//                                       Tick at 60 fps with the default tuning
//                                       and a far target: sheets keep
//                                       launching and landing with three in
//                                       the air (counter inflight ~ 3)
//   ShaderTypes/SwizzleLoop vs ShaderTypes/PlainFloatLoop
//                                       the same arithmetic written with
//                                       swizzles and with plain floats over
//                                       1024 vectors; their times should match
//                                       (ratio 1), since swizzles inline to
//                                       float moves
//
// Run optimised: scripts/bench.sh (a debug build measures nothing useful).
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geometry/CubicBezierLookup.h"
#include "paging/PagedAnimationController.h"
#include "vectors/ShaderTypes.h"

namespace {

// A sheet half way through its turn: spine at the origin, free edge up and over.
struct SheetCurve {
    glm::vec2 start{0.f, 0.f}, control1{0.08f, 0.05f}, control2{0.12f, 0.16f}, end{0.05f, 0.2f};
};

void BM_RecalculateWithoutOffset(benchmark::State& state) {
    preview::CubicBezierLookup lookup(50);
    const SheetCurve c;
    float bend = 0.f;
    for (auto _ : state) {
        bend = bend > 0.01f ? 0.f : bend + 1e-4f;  // a curve that changes, as while turning
        lookup.Recalculate(0.21f, c.start, c.control1 + glm::vec2(0.f, bend), c.control2, c.end, false, 0.f, false);
        benchmark::DoNotOptimize(lookup.pointsByD.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RecalculateWithoutOffset)->Name("CubicBezierLookup/Recalculate/res50/withoutOffset");

void BM_RecalculateWithOffset(benchmark::State& state) {
    preview::CubicBezierLookup lookup(50);
    const SheetCurve c;
    float bend = 0.f;
    for (auto _ : state) {
        bend = bend > 0.01f ? 0.f : bend + 1e-4f;
        lookup.Recalculate(0.21f, c.start, c.control1 + glm::vec2(0.f, bend), c.control2, c.end, true, 0.004f, true);
        benchmark::DoNotOptimize(lookup.offsetPointsByD.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RecalculateWithOffset)->Name("CubicBezierLookup/Recalculate/res50/withOffset");

void BM_InterpolatedPointByD(benchmark::State& state) {
    preview::CubicBezierLookup lookup(50);
    const SheetCurve c;
    lookup.Recalculate(0.21f, c.start, c.control1, c.control2, c.end, false, 0.f, false);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            const auto p = lookup.InterpolatedPointByD(static_cast<float>(i) * (1.f / 999.f));
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_InterpolatedPointByD)->Name("CubicBezierLookup/InterpolatedPointByD/1000");

void BM_PagedTickThreeInFlight(benchmark::State& state) {
    preview::PagedAnimationController controller;  // default tuning: 5 s, 3 in flight, even spacing
    controller.numberOfSteps = INT_MAX / 2;
    controller.Prepare();
    controller.targetTrailingStepIndex = controller.numberOfSteps;
    for (int i = 0; i < 400; ++i) controller.Tick(1.f / 60.f);  // reach the steady state
    double inflight = 0.0;
    for (auto _ : state) {
        controller.Tick(1.f / 60.f);
        benchmark::DoNotOptimize(controller.stateHasChangedThisTick);
        inflight += static_cast<double>(controller.currentState.animProgressForInflightSheets->size());
    }
    state.counters["inflight"] = inflight / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PagedTickThreeInFlight)->Name("PagedAnimationController/Tick/ThreeInFlight");

// ---- Swizzles against plain floats -------------------------------------------

constexpr int kVectors = 1024;
struct Plain4 {
    float x, y, z, w;
};

inline ShaderTypes::Vector4 SwizzleKernel(ShaderTypes::Vector4 v, float a, float b) {
    using namespace ShaderTypes;
    v.xy() = v.yx() * a + v.zw();
    v.zw() += Vector2(v.xz()) * b;
    v.xyz() = v.zxy() / Vector3(v.www());
    v.a() = v.x + v.g() * v.b();
    return v;
}

inline Plain4 PlainKernel(Plain4 v, float a, float b) {
    const float x0 = v.y * a + v.z, y0 = v.x * a + v.w;
    v.x = x0;
    v.y = y0;
    const float xz0 = v.x, xz1 = v.z;
    v.z = v.z + xz0 * b;
    v.w = v.w + xz1 * b;
    const float x1 = v.z / v.w, y1 = v.x / v.w, z1 = v.y / v.w;
    v.x = x1;
    v.y = y1;
    v.z = z1;
    v.w = v.x + v.y * v.z;
    return v;
}

std::vector<Plain4> Inputs() {
    std::vector<Plain4> in(kVectors);
    for (int i = 0; i < kVectors; ++i) {
        const float f = static_cast<float>(i);
        in[static_cast<std::size_t>(i)] = {0.5f + f * 1e-3f, 1.f - f * 2e-4f, 0.25f + f * 5e-4f, 2.f + f * 1e-3f};
    }
    return in;
}

// Both kernels compute the same floats; checked once before timing.
[[maybe_unused]] const bool kKernelsAgree = [] {
    const std::vector<Plain4> in = Inputs();
    for (const Plain4& p : in) {
        const ShaderTypes::Vector4 s = SwizzleKernel(ShaderTypes::Vector4(p.x, p.y, p.z, p.w), 0.75f, 0.25f);
        const Plain4 q = PlainKernel(p, 0.75f, 0.25f);
        if (s != ShaderTypes::Vector4(q.x, q.y, q.z, q.w)) {
            std::fprintf(stderr, "swizzle and plain kernels disagree\n");
            std::abort();
        }
    }
    return true;
}();

void BM_SwizzleLoop(benchmark::State& state) {
    std::vector<ShaderTypes::Vector4> in(kVectors), out(kVectors);
    const std::vector<Plain4> source = Inputs();
    for (int i = 0; i < kVectors; ++i) {
        const Plain4& p = source[static_cast<std::size_t>(i)];
        in[static_cast<std::size_t>(i)] = ShaderTypes::Vector4(p.x, p.y, p.z, p.w);
    }
    float a = 0.75f;
    const float b = 0.25f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        for (int i = 0; i < kVectors; ++i) out[static_cast<std::size_t>(i)] = SwizzleKernel(in[static_cast<std::size_t>(i)], a, b);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVectors);
}
BENCHMARK(BM_SwizzleLoop)->Name("ShaderTypes/SwizzleLoop");

void BM_PlainFloatLoop(benchmark::State& state) {
    const std::vector<Plain4> in = Inputs();
    std::vector<Plain4> out(kVectors);
    float a = 0.75f;
    const float b = 0.25f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        for (int i = 0; i < kVectors; ++i) out[static_cast<std::size_t>(i)] = PlainKernel(in[static_cast<std::size_t>(i)], a, b);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVectors);
}
BENCHMARK(BM_PlainFloatLoop)->Name("ShaderTypes/PlainFloatLoop");

}  // namespace
