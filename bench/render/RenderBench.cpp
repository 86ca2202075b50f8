// Renderer benchmarks, headless on EGL (Mesa's llvmpipe here; a phone's GPU
// in the field).
//  - BM_RenderFrame30Objects/shared: CPU time of GlesRenderer::Render for the
//    30-object scene (backdrop, 30 slabs sharing a mesh and 3 materials):
//    culling-free gather, sort, batching, uniform and draw submission.
//  - BM_RenderFrame30Objects/own: the same with every slab's top in its own
//    material instance with its own texture (prints with their images).
//  - BM_RenderFrameDeformedSheet: one 40x40-cell sheet rewritten every frame
//    (the deformers' case), upload included.
//  - BM_UploadTexture2048Mipmaps: uploading a 2048 x 2048 RGBA8 image with its
//    mip chain, until the GPU has finished.
// The GPU's own work is excluded from the frame benchmarks (waited for with
// timing paused), so they read as the renderer's CPU cost per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "content/Backdrop.h"
#include "content/Primitives.h"
#include "content/SampleContent.h"
#include "engine/Camera.h"
#include "engine/Scene.h"
#include "engine/Texture.h"
#include "render/EglHeadlessBackend.h"

namespace {

std::unique_ptr<render::EglHeadlessBackend> MakeBackend(int w, int h) {
    std::string error;
    auto b = render::EglHeadlessBackend::Create(w, h, {}, &error);
    if (!b) std::fprintf(stderr, "no headless GL: %s\n", error.c_str());
    return b;
}

void SetUpCamera(engine::Scene& scene) {
    engine::Object& o = scene.CreateObject("Camera");
    auto& cam = o.AddComponent<engine::Camera>();
    o.transform().localPosition = {0.f, 0.55f, -0.55f};
    o.transform().SetLocalEulerAngles({45.f, 0.f, 0.f});
    scene.SetMainCamera(&cam);
    scene.renderSettings().shadowDistance = 1.2f;
    auto parts = content::BuildBackdrop(scene, &cam);
    parts.curtainRenderer->sharedMaterials[0]->SetColor(engine::Color{0, 0, 0, 0});
}

void RunFrames(benchmark::State& state, engine::Scene& scene, render::EglHeadlessBackend& backend,
               const std::function<void()>& perFrame = {}) {
    // Warm up: uploads and programs.
    for (int i = 0; i < 3; ++i) {
        scene.RunFrame(1.f / 60.f);
        backend.Render(scene);
        scene.EndFrame();
    }
    backend.renderer().Finish();
    for (auto _ : state) {
        state.PauseTiming();
        if (perFrame) perFrame();
        scene.RunFrame(1.f / 60.f);
        state.ResumeTiming();
        backend.Render(scene);
        state.PauseTiming();
        scene.EndFrame();
        backend.renderer().Finish();
        state.ResumeTiming();
    }
    state.counters["draw_calls"] = backend.renderer().stats().drawCalls;
    state.counters["instances"] = backend.renderer().stats().instances;
}

void BM_RenderFrame30Objects(benchmark::State& state) {
    auto backend = MakeBackend(256, 256);
    if (!backend) {
        state.SkipWithError("no GL context");
        return;
    }
    engine::Scene scene;
    scene.SetViewSize(256, 256);
    SetUpCamera(scene);
    auto grid = content::AddObjectGrid(scene, 30, 3);
    if (state.range(0) == 1) {
        for (size_t i = 0; i < grid.size(); ++i) {
            const float h = static_cast<float>(i) / 30.f;
            grid[i]->material(0)->SetMainTexture(
                content::MakeCheckerTexture(64, 4, engine::HSVToRGB(h, 0.6f, 0.9f), engine::Color{1, 1, 1, 1}));
        }
    }
    RunFrames(state, scene, *backend);
}
BENCHMARK(BM_RenderFrame30Objects)->Arg(0)->Arg(1)->ArgName("own_materials")->Unit(benchmark::kMicrosecond);

void BM_RenderFrameDeformedSheet(benchmark::State& state) {
    auto backend = MakeBackend(256, 256);
    if (!backend) {
        state.SkipWithError("no GL context");
        return;
    }
    engine::Scene scene;
    scene.SetViewSize(256, 256);
    SetUpCamera(scene);
    // A 40 x 40 grid sheet, both faces.
    auto mesh = std::make_shared<engine::Mesh>();
    const int n = 41;
    for (int face = 0; face < 2; ++face)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                mesh->vertices.push_back({i / 40.f * 0.2f - 0.1f, face ? -0.0001f : 0.f, j / 40.f * 0.3f - 0.15f});
                mesh->normals.push_back({0.f, face ? -1.f : 1.f, 0.f});
                mesh->uv.push_back({i / 40.f, j / 40.f});
            }
    mesh->submeshes.resize(2);
    for (int face = 0; face < 2; ++face)
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                const uint32_t a = static_cast<uint32_t>(face * n * n + j * n + i), b = a + 1, c = a + n, d = c + 1;
                if (face == 0) mesh->submeshes[0].insert(mesh->submeshes[0].end(), {a, c, d, a, d, b});
                else mesh->submeshes[1].insert(mesh->submeshes[1].end(), {a, d, c, a, b, d});
            }
    engine::Object& o = scene.CreateObject("Sheet");
    auto& r = o.AddComponent<engine::MeshRenderer>();
    r.mesh = mesh;
    r.sharedMaterials = {content::MakePaperMaterial(true), content::MakePaperMaterial(true)};
    const std::vector<glm::vec3> rest = mesh->vertices;
    float t = 0.f;
    RunFrames(state, scene, *backend, [&] {
        t += 1.f / 60.f;
        for (size_t v = 0; v < rest.size(); ++v) {
            glm::vec3 p = rest[v];
            p.y += 0.05f * std::sin(p.x * 20.f + t * 3.f);
            mesh->vertices[v] = p;
        }
        mesh->MarkChanged();
    });
}
BENCHMARK(BM_RenderFrameDeformedSheet)->Unit(benchmark::kMicrosecond);

void BM_UploadTexture2048Mipmaps(benchmark::State& state) {
    auto backend = MakeBackend(16, 16);
    if (!backend) {
        state.SkipWithError("no GL context");
        return;
    }
    const int size = 2048;
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    for (auto _ : state) {
        state.PauseTiming();
        auto tex = engine::Texture::Create(size, size, pixels, true);
        backend->renderer().Finish();
        state.ResumeTiming();
        backend->renderer().UploadTexture(*tex);
        backend->renderer().Finish();
        state.PauseTiming();
        tex->Destroy();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * size * 4);
}
BENCHMARK(BM_UploadTexture2048Mipmaps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
