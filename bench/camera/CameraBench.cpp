// The cost of the camera's frame step (following a drag, and coasting with
// the soft limits working), and of the gesture library processing a
// two-finger pan, pinch and twist. Compare with the engine's empty frame.
#include <benchmark/benchmark.h>

#include <cmath>

#include "camera/GestureController.h"
#include "tests/support/CameraRig.h"

namespace {

void BM_CameraFrameStep(benchmark::State& state) {
    const bool touching = state.range(0) != 0;
    testsupport::CameraRig rig;
    engine::Object& hint = rig.scene.CreateObject("Hint");
    rig.target.hint = &hint.transform();
    rig.Frames(2);
    rig.controller->gesturesActive = touching;
    for (auto _ : state) {
        rig.controller->ApplyPivotDelta({3.f, 40.f});
        rig.controller->ApplyOffsetDelta({20.f, 0.f});
        rig.Frames(1);
    }
    state.SetLabel(touching ? "following" : "coasting");
}
BENCHMARK(BM_CameraFrameStep)->Arg(1)->Arg(0);

void BM_TwoFingerGestureFrame(benchmark::State& state) {
    testsupport::CameraRig rig;
    auto& gestures = rig.scene.CreateObject("Gestures").AddComponent<preview::GestureController>();
    gestures.cameraController = rig.controller;
    rig.Frames(1);
    engine::Input& input = rig.scene.input();
    input.SetTouch(1, engine::TouchPhase::Began, {300.f, 800.f});
    input.SetTouch(2, engine::TouchPhase::Began, {500.f, 800.f});
    rig.Frames(1);
    float t = 0.f;
    for (auto _ : state) {
        // Spreading, turning and drifting, back and forth.
        t += 0.05f;
        const float s = std::sin(t);
        input.SetTouch(1, engine::TouchPhase::Moved, {300.f - 40.f * s, 800.f + 30.f * s});
        input.SetTouch(2, engine::TouchPhase::Moved, {500.f + 40.f * s, 800.f + 90.f * s});
        rig.Frames(1);
    }
}
BENCHMARK(BM_TwoFingerGestureFrame);

}  // namespace
