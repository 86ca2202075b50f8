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
// - BM_ConvertedDecode/p3 and /cmyk: a 2048 x 1536 photograph decoded with
//   an embedded Display P3 profile, and the same picture as an Adobe CMYK
//   JPEG converted with the press profile, each interleaved in the same run
//   with the plain sRGB decode of the same picture and with TurboJPEG
//   decoding the same file without converting (for CMYK the 4-channel
//   decode alone already costs more than the RGB one). The decodes borrow
//   an image loader's idle workers for their conversion, as a page turn's
//   decode does while the other worker has nothing to load; /p3_alone and
//   /cmyk_alone decode without them, as when every worker is busy. Two
//   ratios each against the sRGB decode and the unconverted one:
//   vs_srgb_decode and vs_unconverted in wall time (how long a host waits
//   for the image), cpu_vs_srgb_decode and cpu_vs_unconverted in the CPU
//   time of every thread of the process (the work done, helpers included).
//   The transform is cached after the first image, as on a page turn.
// - BM_MatrixShaperConversion/photo: the Display P3 conversion alone on the
//   same picture's 2048 x 1536 pixels, from one buffer into another,
//   interleaved with copying the same bytes; vs_copy is its time over the
//   copy's (the floor of any pass that reads and writes every pixel) and
//   ns_per_pixel the conversion's own cost, without the decode around it.
//   /noise does the same on pixels of random values: no two neighbours
//   alike, the worst case for the conversion's tables, which photos read
//   mostly from cache.
// The frame while images arrive, and notification to texture with the
// upload, need a renderer: they are in bench/render/.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <time.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Scene.h"
#include "engine/images/ColorManagement.h"
#include "engine/images/ImageDecoder.h"
#include "engine/images/ImageLoader.h"

namespace {

const std::string kSamplePage = std::string(PREVIEW_SAMPLE_ASSETS_DIR) + "/page00000.jpeg";

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A photograph-like picture: smooth gradients with grain, so it compresses
// and decodes like a real picture rather than a flat test card.
std::vector<std::uint8_t> PhotoRgb(int width, int height) {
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
    return rgb;
}

// Pixels in `format` (TJPF_RGB, or TJPF_CMYK, which TurboJPEG stores as
// YCCK) as a quality 85, 4:2:0 JPEG.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& pixels, int width, int height, int format) {
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, pixels.data(), width, 0, height, format, &jpeg, &size, TJSAMP_420, 85, 0);
    std::vector<std::uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

std::vector<std::uint8_t> PhotoJpeg(int width, int height) {
    return Compress(PhotoRgb(width, height), width, height, TJPF_RGB);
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

// Display P3: its primaries and white, the sRGB curve.
std::vector<std::uint8_t> DisplayP3Profile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

// `jpeg` with `icc` in one APP2 marker right after its start.
std::vector<std::uint8_t> WithIccProfile(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& icc) {
    static constexpr char kTag[] = "ICC_PROFILE";
    const size_t length = 2 + sizeof kTag + 2 + icc.size();
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + 2 + length);
    out.push_back(jpeg[0]), out.push_back(jpeg[1]);  // start of image
    out.push_back(0xFF), out.push_back(0xE2);
    out.push_back(static_cast<std::uint8_t>(length >> 8)), out.push_back(static_cast<std::uint8_t>(length));
    for (char c : kTag) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(1), out.push_back(1);  // chunk 1 of 1
    out.insert(out.end(), icc.begin(), icc.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The same picture as an Adobe CMYK JPEG (inverted YCCK with its marker):
// grey component replacement with all the black on the K plate.
std::vector<std::uint8_t> PhotoCmykJpeg(int width, int height) {
    const std::vector<std::uint8_t> rgb = PhotoRgb(width, height);
    std::vector<std::uint8_t> cmyk(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        const int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
        const int k = 255 - std::max({r, g, b});
        const int light = 255 - k;
        const auto ink = [&](int v) { return light == 0 ? 0 : (light - v) * 255 / light; };
        // Stored inverted, as Adobe's applications do.
        cmyk[i * 4 + 0] = static_cast<std::uint8_t>(255 - ink(r));
        cmyk[i * 4 + 1] = static_cast<std::uint8_t>(255 - ink(g));
        cmyk[i * 4 + 2] = static_cast<std::uint8_t>(255 - ink(b));
        cmyk[i * 4 + 3] = static_cast<std::uint8_t>(255 - k);
    }
    return Compress(cmyk, width, height, TJPF_CMYK);
}

// Wall and process CPU time of one call, in seconds.
struct Cost {
    double wall = 0, cpu = 0;
    Cost& operator+=(const Cost& c) {
        wall += c.wall, cpu += c.cpu;
        return *this;
    }
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Step>
Cost Measure(const Step& step) {
    const double cpu = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    step();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ProcessCpuSeconds() - cpu};
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

void BM_ConvertedDecode(benchmark::State& state, bool cmyk, bool helped) {
    const std::vector<std::uint8_t> srgb = PhotoJpeg(2048, 1536);
    const std::vector<std::uint8_t> converted =
        cmyk ? PhotoCmykJpeg(2048, 1536) : WithIccProfile(srgb, DisplayP3Profile());
    engine::ImageLoader loader;
    engine::DecodeHelpers* const helpers = helped ? &loader.decodeHelpers() : nullptr;
    const auto decode = [&](const std::vector<std::uint8_t>& bytes) {
        return Measure([&] {
            engine::DecodedImage image = engine::DecodeImage(bytes, 2048, helpers);
            benchmark::DoNotOptimize(image.rgba.data());
            if (!image.ok() || !image.note.empty()) state.SkipWithError((image.error + image.note).c_str());
        });
    };
    // The same file decoded by TurboJPEG alone, to the layout it holds and
    // without converting: what the conversion itself adds is the rest.
    tjhandle tj = tjInitDecompress();
    std::vector<std::uint8_t> raw(2048u * 1536u * 4u);
    const auto bare = [&] {
        return Measure([&] {
            tjDecompress2(tj, converted.data(), converted.size(), raw.data(), 2048, 0, 1536,
                          cmyk ? TJPF_CMYK : TJPF_RGBA, 0);
            benchmark::DoNotOptimize(raw.data());
        });
    };
    decode(converted);  // the transform is built and cached here
    Cost convertedCost, srgbCost, bareCost;
    for (auto _ : state) {
        const Cost c = decode(converted);
        convertedCost += c;
        srgbCost += decode(srgb);
        bareCost += bare();
        state.SetIterationTime(c.wall);
    }
    tjDestroy(tj);
    state.counters["vs_srgb_decode"] = Ratio(convertedCost.wall, srgbCost.wall);
    state.counters["vs_unconverted"] = Ratio(convertedCost.wall, bareCost.wall);
    state.counters["cpu_vs_srgb_decode"] = Ratio(convertedCost.cpu, srgbCost.cpu);
    state.counters["cpu_vs_unconverted"] = Ratio(convertedCost.cpu, bareCost.cpu);
}
BENCHMARK_CAPTURE(BM_ConvertedDecode, p3, false, true)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_ConvertedDecode, cmyk, true, true)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_ConvertedDecode, p3_alone, false, false)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_ConvertedDecode, cmyk_alone, true, false)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_MatrixShaperConversion(benchmark::State& state, bool noise) {
    constexpr int kWidth = 2048, kHeight = 1536;
    constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
    const std::vector<std::uint8_t> rgb = PhotoRgb(kWidth, kHeight);
    std::vector<std::uint8_t> decoded(kPixels * 4), image(kPixels * 4);
    std::mt19937 random(11);
    for (size_t i = 0; i < kPixels; ++i) {
        for (size_t c = 0; c < 3; ++c)
            decoded[i * 4 + c] = noise ? static_cast<std::uint8_t>(random() >> 24) : rgb[i * 3 + c];
        decoded[i * 4 + 3] = 255;
    }
    std::string note;
    const engine::ColorConverter converter =
        engine::ColorConverter::ForProfile(DisplayP3Profile(), engine::PixelLayout::Rgba, note);
    if (!converter.converts() || !note.empty()) {
        state.SkipWithError(("no P3 conversion: " + note).c_str());
        return;
    }
    const auto timed = [](const auto& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double convertSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        const double t = timed([&] { converter.Apply(decoded.data(), image.data(), kPixels); });
        benchmark::DoNotOptimize(image.data());
        copySeconds += timed([&] { std::copy(decoded.begin(), decoded.end(), image.begin()); });
        benchmark::DoNotOptimize(image.data());
        convertSeconds += t;
        state.SetIterationTime(t);
    }
    state.counters["vs_copy"] = copySeconds > 0 ? convertSeconds / copySeconds : 0;
    state.counters["ns_per_pixel"] =
        state.iterations() > 0 ? convertSeconds * 1e9 / (static_cast<double>(state.iterations()) * kPixels) : 0;
}
BENCHMARK_CAPTURE(BM_MatrixShaperConversion, photo, false)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_MatrixShaperConversion, noise, true)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
