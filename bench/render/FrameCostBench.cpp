// The cost of a whole frame on the GPU side, headless on EGL at a phone's
// 1080 x 1920 with 4x MSAA (Mesa's llvmpipe here, so the pixel work is
// CPU time):
//  - BM_FrameAgainstQuad/1: the preview with the test rig's loose prints, one
//    print settled on the table: RunFrame (scene, shadow map, surfaces,
//    resolve) until the GPU has finished.
//  - BM_FrameAgainstQuad/20: the same with the rig's twenty prints.
// Each iteration also draws the reference, a full-screen quad with a 1024 x
// 1024 mipmapped texture through the same renderer (clear, one unlit draw,
// resolve), until the GPU has finished; the two alternate, so both see the
// same machine load. The reported time is the frame's; `quad_ms` is the
// reference's and `ratio` is frame / quad.
//  - Booklet60/GL/innerLeafTurning: a 60-element booklet (16 spreads drawn
//    bent from their shared rest meshes) with three leaves in flight, at
//    270 x 480 so the pixels weigh little: RunFrame until the GPU has
//    finished. `KB_uploaded` is what the frames sent for meshes on average
//    (their bend tables included), and `of_whole_buffer` its ratio to the
//    spreads' vertices, which a frame would send were every spread's bent
//    vertices uploaded whenever one was bent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "api/Preview.h"
#include "content/PreviewScene.h"
#include "content/Primitives.h"
#include "content/SampleContent.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "geometry/SpreadSim.h"
#include "messages/HostMessages.h"
#include "paging/PagedAnimationController.h"
#include "products/BookletController.h"
#include "render/EglHeadlessBackend.h"
#include "scene/SceneCoordinator.h"

namespace {

constexpr int kWidth = 1080, kHeight = 1920;

// A camera looking down +z at a quad that fills its view exactly.
void BuildQuadScene(engine::Scene& scene) {
    scene.SetViewSize(kWidth, kHeight);
    engine::Object& c = scene.CreateObject("Camera");
    auto& camera = c.AddComponent<engine::Camera>();
    camera.fieldOfView = 60.f;
    scene.SetMainCamera(&camera);
    engine::Object& q = scene.CreateObject("Quad");
    const float h = 2.f * std::tan(glm::radians(30.f)) * 1.01f;
    q.transform().localPosition = {0.f, 0.f, 1.f};
    auto& r = q.AddComponent<engine::MeshRenderer>();
    r.mesh = content::MakeQuad(h * static_cast<float>(kWidth) / kHeight, h);
    auto m = std::make_shared<engine::Material>(engine::ShaderKind::Unlit, "Quad");
    m->SetMainTexture(content::MakeCheckerTexture(1024, 16, engine::Color{0.9f, 0.5f, 0.2f, 1.f},
                                                  engine::Color{0.2f, 0.4f, 0.8f, 1.f}));
    r.sharedMaterials = {m};
    r.castShadows = false;
    r.receiveShadows = false;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BM_FrameAgainstQuad(benchmark::State& state) {
    std::string error;
    auto backend = render::EglHeadlessBackend::Create(kWidth, kHeight, {}, &error);
    if (!backend) {
        state.SkipWithError(("no GL context: " + error).c_str());
        return;
    }
    render::EglHeadlessBackend* gl = backend.get();
    engine::LogCapture quiet;
    auto config = preview::ParseProductConfig(content::kDefaultTestRigConfiguration);
    config->numberOfElements = static_cast<int>(state.range(0));
    preview::PreviewOptions o;
    o.testRig = true;
    o.assetFolder = PREVIEW_SAMPLE_ASSETS_DIR;
    o.testRigConfiguration = preview::ToJson(*config);
    o.width = kWidth;
    o.height = kHeight;
    preview::Preview preview(o, std::move(backend));
    // The rig's images arrive, the curtain lifts and the camera settles.
    for (int i = 0; i < 40; ++i) preview.RunFrame(0.1f);
    engine::Scene quad;
    BuildQuadScene(quad);
    for (int i = 0; i < 3; ++i) {
        quad.RunFrame(1.f / 60.f);
        gl->Render(quad);
        quad.EndFrame();
    }
    gl->renderer().Finish();

    double frameTotal = 0.0, quadTotal = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        preview.RunFrame(1.f / 60.f);
        gl->renderer().Finish();
        const auto t1 = std::chrono::steady_clock::now();
        quad.RunFrame(1.f / 60.f);
        gl->Render(quad);
        quad.EndFrame();
        gl->renderer().Finish();
        const auto t2 = std::chrono::steady_clock::now();
        frameTotal += Seconds(t0, t1);
        quadTotal += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frameTotal / n * 1e3;
    state.counters["quad_ms"] = quadTotal / n * 1e3;
    state.counters["ratio"] = quadTotal > 0.0 ? frameTotal / quadTotal : 0.0;
}
BENCHMARK(BM_FrameAgainstQuad)->Arg(1)->Arg(20)->ArgName("prints")->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);

void BM_BookletLeafTurningUpload(benchmark::State& state) {
    constexpr int kW = 270, kH = 480;
    std::string error;
    auto backend = render::EglHeadlessBackend::Create(kW, kH, {}, &error);
    if (!backend) {
        state.SkipWithError(("no GL context: " + error).c_str());
        return;
    }
    render::EglHeadlessBackend* gl = backend.get();
    engine::LogCapture quiet;
    preview::ProductConfig config;
    config.productType = "booklet";
    config.productWidth = 0.15f;
    config.productHeight = 0.21f;
    config.numberOfElements = 60;
    preview::PreviewOptions o;
    o.width = kW;
    o.height = kH;
    preview::Preview preview(o, std::move(backend));
    preview.Post(preview::InboundOperation::LoadConfig, preview::ToJson(config));
    for (int i = 0; i < 10; ++i) preview.RunFrame(1.f / 60.f);
    auto* booklet = dynamic_cast<preview::BookletController*>(preview.coordinator().productController);
    if (!booklet) {
        state.SkipWithError("no booklet");
        return;
    }
    preview::PagedAnimationController& paging = *booklet->pagedAnimationController();
    paging.targetTrailingStepIndex = 4;
    for (int i = 0; i < 400; ++i) preview.RunFrame(1.f / 60.f);
    size_t whole = 0;
    for (const preview::SpreadSim* sim : booklet->spreads)
        if (sim->mesh) whole += sim->mesh->vertices.size() * (2 * sizeof(glm::vec3) + sizeof(glm::vec2));
    const auto settled = [&] {
        const auto& c = paging.currentState;
        return c.trailingStepIndex == paging.targetTrailingStepIndex && c.leadingStepIndex == c.trailingStepIndex - 1;
    };
    bool forwards = true;
    double uploaded = 0.0;
    for (auto _ : state) {
        // Back and forth between pages 4 and 12: three leaves in the air.
        if (settled()) {
            paging.targetTrailingStepIndex = forwards ? 12 : 4;
            forwards = !forwards;
        }
        const auto t0 = std::chrono::steady_clock::now();
        preview.RunFrame(1.f / 60.f);
        gl->renderer().Finish();
        state.SetIterationTime(Seconds(t0, std::chrono::steady_clock::now()));
        uploaded += static_cast<double>(gl->renderer().stats().meshBytesUploaded);
    }
    const double perFrame = uploaded / static_cast<double>(state.iterations());
    state.counters["KB_uploaded"] = perFrame / 1e3;
    state.counters["of_whole_buffer"] = whole ? perFrame / static_cast<double>(whole) : 0.0;
}
BENCHMARK(BM_BookletLeafTurningUpload)->Name("Booklet60/GL/innerLeafTurning")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
