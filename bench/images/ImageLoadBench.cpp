// Image loading costs.
//
// - BM_LoadPage vs BM_BareTurboJpegDecode: one 2048 x 1536 sample page from
//   request to texture (worker hand-off, file read, decode, texture, the
//   frame that completes it) against TurboJPEG alone decoding the same bytes
//   to RGBA in the same run; the ratio is the loader's overhead.
// - BM_ScaledDecode6000x4000: a camera-sized JPEG decoded to fit 2048 (DCT
//   scaling, then area averaging), beside BM_FullDecode6000x4000, what
//   decoding it at full size alone would cost. In a file this size the
//   entropy decoding dominates, which DCT scaling cannot shorten, so the two
//   take similar time; what the scaled path saves is memory (a quarter of
//   the full-size buffer, 24 MB instead of 96 MB) and a texture within the
//   edge limit.
// - BM_LongestFrameWhileTenLoad/<edge>: frames run while ten images of the
//   given edge load; the counter longest_frame_ms must stay flat as the
//   images grow, since decoding never happens on the frame thread.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Scene.h"
#include "engine/images/ImageDecoder.h"
#include "engine/images/ImageLoader.h"

namespace {

const std::string kSamplePage = std::string(PREVIEW_SAMPLE_ASSETS_DIR) + "/page00000.jpeg";

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A photograph-like JPEG: smooth gradients with grain, so it compresses and
// decodes like a real picture rather than a flat test card.
std::vector<std::uint8_t> PhotoJpeg(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const int grain = static_cast<int>(random() % 24);
            p[0] = static_cast<std::uint8_t>((x * 255 / width + grain) & 0xFF);
            p[1] = static_cast<std::uint8_t>((y * 255 / height + grain) & 0xFF);
            p[2] = static_cast<std::uint8_t>(((x + y) * 127 / (width + height) + grain) & 0xFF);
        }
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 85, 0);
    std::vector<std::uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

std::string WriteTemp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

void Frame(engine::Scene& scene) {
    scene.RunFrame(1.f / 60.f);
    scene.EndFrame();
}

void BM_LoadPage(benchmark::State& state) {
    engine::Scene scene;
    for (auto _ : state) {
        auto request = scene.images().Request(kSamplePage);
        while (!request->done()) {
            std::this_thread::yield();
            Frame(scene);
        }
        if (!request->texture()) state.SkipWithError(request->error().c_str());
        benchmark::DoNotOptimize(request->texture());
    }
}
BENCHMARK(BM_LoadPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareTurboJpegDecode(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = ReadAll(kSamplePage);
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
        state.SkipWithError("the sample page is missing; build the sample_assets target");
        tjDestroy(tj);
        return;
    }
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (auto _ : state) {
        tjDecompress2(tj, bytes.data(), bytes.size(), rgba.data(), width, 0, height, TJPF_RGBA, 0);
        benchmark::DoNotOptimize(rgba.data());
    }
    tjDestroy(tj);
}
BENCHMARK(BM_BareTurboJpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<std::uint8_t>& LargeJpeg() {
    static const std::vector<std::uint8_t> bytes = PhotoJpeg(6000, 4000);
    return bytes;
}

void BM_ScaledDecode6000x4000(benchmark::State& state) {
    const auto& bytes = LargeJpeg();
    for (auto _ : state) {
        engine::DecodedImage image = engine::DecodeImage(bytes, 2048);
        if (!image.ok()) state.SkipWithError(image.error.c_str());
        benchmark::DoNotOptimize(image.rgba.data());
    }
}
BENCHMARK(BM_ScaledDecode6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullDecode6000x4000(benchmark::State& state) {
    const auto& bytes = LargeJpeg();
    tjhandle tj = tjInitDecompress();
    std::vector<std::uint8_t> rgba(6000u * 4000u * 4u);
    for (auto _ : state) {
        tjDecompress2(tj, bytes.data(), bytes.size(), rgba.data(), 6000, 0, 4000, TJPF_RGBA, 0);
        benchmark::DoNotOptimize(rgba.data());
    }
    tjDestroy(tj);
}
BENCHMARK(BM_FullDecode6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LongestFrameWhileTenLoad(benchmark::State& state) {
    const int edge = static_cast<int>(state.range(0));
    const std::string path =
        WriteTemp("preview-bench-" + std::to_string(edge) + ".jpeg", PhotoJpeg(edge, edge * 3 / 4));
    engine::Scene scene;
    double longest = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<engine::ImageRequest>> requests;
        for (int i = 0; i < 10; ++i) requests.push_back(scene.images().Request(path));
        for (bool pending = true; pending;) {
            const auto start = std::chrono::steady_clock::now();
            Frame(scene);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, took.count());
            pending = false;
            for (const auto& r : requests) pending = pending || !r->done();
            // A display frame's worth of waiting, as a real frame loop has.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    state.counters["longest_frame_ms"] = longest;
    std::filesystem::remove(path);
}
BENCHMARK(BM_LongestFrameWhileTenLoad)->Arg(1024)->Arg(2048)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
