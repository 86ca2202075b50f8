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
//  - BM_LongestFrameWhileTenImagesArrive/<width>: whole frames (scene,
//    GLES render and the wait until the GPU has drawn it, wall clock) at
//    540 x 960 or 1080 x 1920 while ten sample pages load onto ten prints,
//    from the requests to the first frame that shows the last of them;
//    `ratio` is the longest of them over the mean idle frame of the same
//    scene timed in the same run, between the bursts (a frame should not
//    spike as images land). `idle_longest_ms` is the longest idle frame: the
//    jitter a frame has anyway on this machine;
//    `longest_without_new_gl_objects_ms` the longest arrival frame that
//    created no GL object (no texture storage: on the software renderer,
//    making a page's storage zero-fills its 16 MB).
//  - BM_NotificationToTexture/<srgb>: one sample page from the load that a
//    host notification starts to a texture the GPU can sample with all its
//    levels (the loader's workers, the frames that upload it within their
//    budget and complete it, finished), as sRGB colour or as RGBA8 data;
//    `ratio` is its median time over the median of the bare path, timed
//    interleaved with it in the same run, in the same format: read the
//    file, TurboJPEG decode, glTexImage2D and glGenerateMipmap, finished.
// The other frame benchmarks report the frame thread's CPU time in Render
// (manual time from the thread's CPU clock): the software rasteriser's own
// threads and any wait for them (the MSAA resolve, a shadow map read back as a
// texture) are the GPU's share and stay out, as they would on a phone.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <turbojpeg.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "content/Backdrop.h"
#include "content/Primitives.h"
#include "content/SampleContent.h"
#include "engine/Camera.h"
#include "engine/MeshRenderer.h"
#include "engine/images/ImageLoader.h"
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

// Seconds of CPU time the calling thread has used.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The middle of the values (a machine shared with other work gives a few
// outliers that a mean would carry).
double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
        if (perFrame) perFrame();
        scene.RunFrame(1.f / 60.f);
        const double start = ThreadSeconds();
        backend.Render(scene);
        state.SetIterationTime(ThreadSeconds() - start);
        scene.EndFrame();
        backend.renderer().Finish();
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
BENCHMARK(BM_RenderFrame30Objects)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("own_materials")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_RenderFrameDeformedSheet)->UseManualTime()->Unit(benchmark::kMicrosecond);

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

const std::string kSamplePage = std::string(PREVIEW_SAMPLE_ASSETS_DIR) + "/page00000.jpeg";

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void BM_LongestFrameWhileTenImagesArrive(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = width * 16 / 9;
    auto backend = MakeBackend(width, height);
    if (!backend) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::string& path = kSamplePage;
    engine::Scene scene;
    scene.SetViewSize(width, height);
    SetUpCamera(scene);
    auto prints = content::AddObjectGrid(scene, 10, 1);
    for (auto* r : prints) r->material(0);
    const auto frame = [&] {
        const auto start = std::chrono::steady_clock::now();
        scene.RunFrame(1.f / 60.f);
        backend->Render(scene);
        scene.EndFrame();
        backend->renderer().Finish();
        return Seconds(start);
    };
    for (int i = 0; i < 3; ++i) frame();
    double longest = 0, longestKeepingObjects = 0, idle = 0, idleLongest = 0;
    int idleFrames = 0, arrivalFrames = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<engine::ImageRequest>> requests;
        for (int i = 0; i < 10; ++i) requests.push_back(scene.images().Request(path));
        for (bool pending = true; pending; ++arrivalFrames) {
            pending = false;
            for (size_t i = 0; i < requests.size(); ++i) {
                if (!requests[i]->done()) pending = true;
                else if (requests[i]->texture()) prints[i]->material(0)->SetMainTexture(requests[i]->texture());
            }
            const uint64_t objects = backend->renderer().stats().glObjectsCreated;
            const double f = frame();
            longest = std::max(longest, f);
            if (backend->renderer().stats().glObjectsCreated == objects) longestKeepingObjects = std::max(longestKeepingObjects, f);
            // A display frame's worth of waiting, as a real frame loop has.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (int i = 0; i < 20; ++i, ++idleFrames) {
            const double f = frame();
            idle += f;
            idleLongest = std::max(idleLongest, f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (auto* r : prints) {
            if (auto* t = r->material(0)->mainTexture()) t->Destroy();
            r->material(0)->SetMainTexture(nullptr);
        }
    }
    state.counters["longest_frame_ms"] = longest * 1e3;
    state.counters["longest_without_new_gl_objects_ms"] = longestKeepingObjects * 1e3;
    state.counters["idle_frame_ms"] = idle / idleFrames * 1e3;
    state.counters["idle_longest_ms"] = idleLongest * 1e3;
    state.counters["frames_to_arrive"] = static_cast<double>(arrivalFrames) / static_cast<double>(state.iterations());
    state.counters["ratio"] = longest / (idle / idleFrames);
}
BENCHMARK(BM_LongestFrameWhileTenImagesArrive)
    ->Arg(540)
    ->Arg(1080)
    ->ArgName("width")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_NotificationToTexture(benchmark::State& state) {
    auto backend = MakeBackend(16, 16);
    if (!backend) {
        state.SkipWithError("no GL context");
        return;
    }
    const bool srgb = state.range(0) == 1;
    engine::Scene scene;
    tjhandle tj = tjInitDecompress();
    std::vector<double> subject, bare;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto request = scene.images().Request(kSamplePage,
                                              srgb ? engine::TextureEncoding::Srgb : engine::TextureEncoding::Linear);
        // Frames as the app runs them: the renderer uploads within each one's budget.
        while (!request->done()) {
            std::this_thread::yield();
            scene.RunFrame(1.f / 60.f);
            backend->Render(scene);
            scene.EndFrame();
        }
        if (!request->texture()) {
            state.SkipWithError(request->error().c_str());
            break;
        }
        backend->renderer().UploadTexture(*request->texture(), srgb);
        backend->renderer().Finish();
        subject.push_back(Seconds(start));
        request->texture()->Destroy();

        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        const std::vector<std::uint8_t> bytes = ReadAll(kSamplePage);
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        tjDecompressHeader3(tj, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace);
        std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
        tjDecompress2(tj, bytes.data(), bytes.size(), rgba.data(), width, 0, height, TJPF_RGBA, TJFLAG_BOTTOMUP);
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        backend->renderer().Finish();
        bare.push_back(Seconds(start));
        glDeleteTextures(1, &id);
        state.ResumeTiming();
    }
    tjDestroy(tj);
    if (subject.empty() || bare.empty()) return;
    state.counters["subject_ms"] = Median(subject) * 1e3;
    state.counters["bare_ms"] = Median(bare) * 1e3;
    state.counters["ratio"] = Median(subject) / Median(bare);
}
BENCHMARK(BM_NotificationToTexture)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("srgb")
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
