// The image decoder and loader: sizes, orientation and colours of decoded
// JPEGs, PNGs (grey, palette, 16-bit) and WebPs (lossy, lossless, animated),
// shrinking to the texture edge, every kind of bad file and location,
// completion timing on the frame thread, and shutdown with loads in flight.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webp/mux.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TestImages.h"
#include "engine/Scene.h"
#include "engine/images/ImageDecoder.h"
#include "engine/images/ImageLoader.h"

namespace {

using namespace testimages;

// JPEG is lossy: flat areas away from an edge come back within a few steps.
// 12 of 255 covers quality-95 4:4:4 blocks next to a hard colour edge.
constexpr int kJpegTolerance = 12;
// Flat patches at quality 100 without subsampling come back within a
// couple of steps.
constexpr int kFlatJpegTolerance = 3;

PixelFunction RedOverBlueOf(int height) {
    return [height](int x, int y) { return RedOverBlue(x, y, height); };
}

// Runs frames until the request completes; a generous frame bound turns a
// hang into a failure instead of a stuck test.
int FramesUntilDone(engine::Scene& scene, const engine::ImageRequest& request) {
    for (int frame = 1; frame <= 5000; ++frame) {
        scene.RunFrame(1.f / 60.f);
        scene.EndFrame();
        if (request.done()) return frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

TEST(FitWithin, KeepsAspectAndNeverExceedsTheEdge) {
    struct Row {
        const char* name;
        int w, h, maxEdge, expectW, expectH;
    } rows[] = {
        {"fits", 2048, 1536, 2048, 2048, 1536},
        {"landscape", 6000, 4000, 2048, 2048, 1365},
        {"portrait", 3000, 6000, 2048, 1024, 2048},
        {"square", 4096, 4096, 1000, 1000, 1000},
        {"sliver keeps one pixel", 100000, 10, 2048, 2048, 1},
        {"edge below one", 50, 20, 0, 1, 1},
    };
    for (const Row& r : rows) {
        const engine::ImageSize s = engine::FitWithin(r.w, r.h, r.maxEdge);
        EXPECT_EQ(s.width, r.expectW) << r.name;
        EXPECT_EQ(s.height, r.expectH) << r.name;
    }
}

TEST(ImageDecoder, DecodesBottomRowFirstWithColoursKept) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int tolerance;
    } rows[] = {
        {"jpeg", EncodeJpeg(64, 48, RedOverBlueOf(48)), kJpegTolerance},
        {"png", EncodePng(64, 48, RedOverBlueOf(48)), 0},
        {"interlaced png", EncodePng(64, 48, RedOverBlueOf(48), true), 0},
    };
    for (const Row& r : rows) {
        const engine::DecodedImage image = engine::DecodeImage(r.bytes, 2048);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        EXPECT_EQ(image.width, 64) << r.name;
        EXPECT_EQ(image.height, 48) << r.name;
        ASSERT_EQ(image.rgba.size(), 64u * 48u * 4u) << r.name;
        ExpectColorNear(PixelAt(image, 10, 5), {255, 0, 0, 255}, r.tolerance, std::string(r.name) + " top");
        ExpectColorNear(PixelAt(image, 50, 40), {0, 0, 255, 255}, r.tolerance, std::string(r.name) + " bottom");
        // Stored bottom row first: the first stored pixel is from the blue bottom.
        ExpectColorNear({image.rgba[0], image.rgba[1], image.rgba[2], image.rgba[3]}, {0, 0, 255, 255}, r.tolerance,
                        std::string(r.name) + " first stored");
    }
}

TEST(ImageDecoder, PngTransparencyIsKept) {
    const auto bytes = EncodePng(8, 8, [](int x, int) { return Rgba{10, 20, 30, std::uint8_t(x * 30)}; });
    const engine::DecodedImage image = engine::DecodeImage(bytes, 2048);
    ASSERT_TRUE(image.ok()) << image.error;
    EXPECT_EQ(PixelAt(image, 0, 3)[3], 0);
    EXPECT_EQ(PixelAt(image, 7, 3)[3], 210);
}

TEST(ImageDecoder, ShrinksLargeImagesToTheEdgeAveragingColours) {
    // Top half: vertical stripes one pixel wide; bottom half blue. Shrunk by
    // area, the stripes keep their mean brightness (half white), and the
    // halves stay where they were.
    const auto stripes = [](int height) {
        return [height](int x, int y) {
            if (y >= height / 2) return Rgba{0, 0, 255, 255};
            return x % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
        };
    };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int maxEdge, expectW, expectH;
        double meanTolerance;  // JPEG blurs the stripes before averaging; PNG is exact
    } rows[] = {
        // 1/2 DCT scale gives 1500 x 1000, then averaged down to 1024 x 683.
        {"jpeg via DCT scale and averaging", EncodeJpeg(3000, 2000, stripes(2000)), 1024, 1024, 683, 6.0},
        // 1/4 exactly: the DCT scale alone reaches the target.
        {"jpeg via DCT scale only", EncodeJpeg(4096, 2048, stripes(2048)), 1024, 1024, 512, 6.0},
        {"png averaged row by row", EncodePng(3000, 2000, stripes(2000)), 1024, 1024, 683, 1.0},
        {"interlaced png", EncodePng(3000, 2000, stripes(2000), true), 1024, 1024, 683, 1.0},
    };
    for (const Row& r : rows) {
        const engine::DecodedImage image = engine::DecodeImage(r.bytes, r.maxEdge);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        EXPECT_EQ(image.width, r.expectW) << r.name;
        EXPECT_EQ(image.height, r.expectH) << r.name;
        ASSERT_EQ(image.rgba.size(), size_t(r.expectW) * r.expectH * 4) << r.name;
        double sum = 0;
        for (int x = 0; x < r.expectW; ++x) sum += PixelAt(image, x, r.expectH / 4)[0];
        EXPECT_NEAR(sum / r.expectW, 127.5, r.meanTolerance) << r.name << " striped top";
        ExpectColorNear(PixelAt(image, r.expectW / 2, r.expectH * 3 / 4), {0, 0, 255, 255}, kJpegTolerance,
                        std::string(r.name) + " blue bottom");
    }
}

// Patches the size in a JPEG's start-of-frame marker.
std::vector<std::uint8_t> WithJpegSize(std::vector<std::uint8_t> jpeg, int width, int height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = std::uint8_t(height >> 8), jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8), jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    }
    return jpeg;
}

// Patches the size in a PNG's header chunk and mends its CRC, so only the
// size is wrong.
std::vector<std::uint8_t> WithPngSize(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height) {
    const auto put = [&](size_t at, std::uint32_t v) {
        for (int b = 0; b < 4; ++b) png[at + b] = std::uint8_t(v >> (24 - 8 * b));
    };
    put(16, width);
    put(20, height);
    put(29, PngCrc(&png[12], 17));
    return png;
}

TEST(ImageLoader, BadFilesAndLocationsFailWithTheirReason) {
    TempFolder folder;
    const auto jpeg = EncodeJpeg(64, 48, RedOverBlueOf(48));
    const auto png = EncodePng(64, 48, RedOverBlueOf(48));
    WriteFile(folder / "empty.jpeg", {});
    WriteFile(folder / "truncated.jpeg", {jpeg.begin(), jpeg.begin() + jpeg.size() / 2});
    auto corrupt = jpeg;
    for (size_t i = corrupt.size() / 2; i < corrupt.size() - 2; ++i) corrupt[i] = 0xFF;
    WriteFile(folder / "corrupt.jpeg", corrupt);
    WriteFile(folder / "truncated.png", {png.begin(), png.begin() + png.size() / 2});
    WriteFile(folder / "huge.jpeg", WithJpegSize(jpeg, 10000, 8000));
    WriteFile(folder / "huge.png", WithPngSize(png, 9000, 9000));
    WriteFile(folder / "sliver.png", WithPngSize(png, 4000000, 2));
    WriteFile(folder / "text.jpeg", {'h', 'e', 'l', 'l', 'o'});
    // The frame marker of a lossless JPEG (as archival tools write), a
    // process the decoder lacks: refused as unsupported, not as damage.
    auto lossless = jpeg;
    for (size_t i = 2; i + 1 < lossless.size(); ++i)
        if (lossless[i] == 0xFF && lossless[i + 1] == 0xC0) {
            lossless[i + 1] = 0xC3;
            break;
        }
    WriteFile(folder / "lossless.jpeg", lossless);
    // A valid progressive file whose every coefficient comes one bit at a
    // time: 631 scans, each a pass over the image, which crafted files
    // multiply to take a worker for minutes.
    JpegSpec endless;
    endless.input = endless.stored = JCS_GRAYSCALE;
    endless.scans.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
        endless.scans.push_back({1, {0}, k, k, 0, 9});
        for (int bit = 8; bit >= 0; --bit) endless.scans.push_back({1, {0}, k, k, bit + 1, bit});
    }
    WriteFile(folder / "endless.jpeg", EncodeJpegWith(endless, Flat({90}, 256)));
    std::filesystem::create_directory(folder.path() / "folder.jpeg");
    ::mkfifo((folder / "fifo.jpeg").c_str(), 0600);
    const std::string unreadable = folder / "unreadable.jpeg";
    WriteFile(unreadable, jpeg);
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    const bool runsAsRoot = ::geteuid() == 0;  // root reads files without permission bits

    struct Row {
        std::string location;
        std::string reason;
    } rows[] = {
        {folder / "missing.jpeg", "file not found"},
        {folder / "folder.jpeg", "is a directory, not a file"},
        {folder / "empty.jpeg", "empty file"},
        {folder / "fifo.jpeg", "not a regular file"},
        {folder / "truncated.jpeg", "corrupt or truncated JPEG"},
        {folder / "corrupt.jpeg", "corrupt or truncated JPEG"},
        {folder / "truncated.png", "corrupt or truncated PNG"},
        {folder / "huge.jpeg", "JPEG header claims 10000 x 8000 pixels, above the 64 megapixel limit"},
        {folder / "huge.png", "PNG header claims 9000 x 9000 pixels, above the 64 megapixel limit"},
        {folder / "sliver.png", "PNG header claims 4000000 x 2 pixels, an edge above 65535"},
        {folder / "text.jpeg", "not a JPEG, PNG or WebP image"},
        {folder / "lossless.jpeg", "unsupported JPEG feature: JPEG process: SOF type 0xc3"},
        {folder / "endless.jpeg", "corrupt or truncated JPEG: Progressive JPEG image has more than 500 scans"},
        {"http://example.invalid/page.jpeg", "only local files are loaded, not http: URLs"},
        {"content://media/page.jpeg", "only local files are loaded, not content: URLs"},
        {"file://fileserver/share/page.jpeg", "the file is on another host (fileserver)"},
        {"pages/page00001.jpeg", "not an absolute path or a file:// URL"},
        {"", "no location given"},
        {"file:///tmp/a%2", "the file URL has a bad percent escape"},
        {"file:///tmp/a%00.jpeg", "the file URL has a bad percent escape"},
        {std::string("/tmp/a\0b.jpeg", 13), "the location holds a NUL character"},
    };
    engine::Scene scene;
    for (const Row& r : rows) {
        auto request = scene.images().Request(r.location);
        EXPECT_FALSE(request->done()) << r.location;
        ASSERT_GT(FramesUntilDone(scene, *request), 0) << r.location;
        EXPECT_EQ(request->texture(), nullptr) << r.location;
        const std::string& error = request->error();
        EXPECT_NE(error.find(r.reason), std::string::npos) << r.location << " gave: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        EXPECT_EQ(error.find('\0'), std::string::npos) << "printable: " << r.location;
    }
    if (!runsAsRoot) {
        auto request = scene.images().Request(unreadable);
        ASSERT_GT(FramesUntilDone(scene, *request), 0);
        EXPECT_NE(request->error().find("cannot open file: Permission denied"), std::string::npos)
            << request->error();
    }
}

// Files with metadata for the decoders to read: a JPEG carrying a profile
// in two chunks and an EXIF orientation, a YCCK JPEG, a PNG with a profile
// and eXIf, lossy and lossless WebPs.
std::vector<std::vector<std::uint8_t>> TaggedFiles(int width, int height) {
    const auto samples = [&](int channels) {
        std::vector<std::uint8_t> s;
        for (int i = 0; i < width * height; ++i)
            for (int c = 0; c < channels; ++c) s.push_back(static_cast<std::uint8_t>(i * (c + 3)));
        return s;
    };
    JpegSpec jpeg;
    jpeg.width = width, jpeg.height = height;
    jpeg.app2 = IccChunks(DisplayP3(), 2, {1, 2});
    jpeg.exif = ExifOrientationBlock(6, true, true);
    JpegSpec ycck;
    ycck.width = width, ycck.height = height, ycck.input = JCS_CMYK, ycck.stored = JCS_YCCK;
    PngSpec png;
    png.width = width, png.height = height, png.icc = DisplayP3();
    png.exif = ExifOrientationBlock(8, false, false);
    return {EncodeJpegWith(jpeg, samples(3)), EncodeJpegWith(ycck, samples(4)), EncodePngWith(png, samples(4)),
            EncodeWebP(width, height, RedOverBlueOf(height), false),
            EncodeWebP(width, height, RedOverBlueOf(height), true)};
}

TEST(ImageDecoder, EveryTruncationFailsCleanly) {
    // Each prefix through the decoder: under the sanitizers this shows no
    // read past the buffer, and no cut file passes for a whole image.
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        size_t wholeFrom;  // prefixes at least this long hold every pixel
    };
    const auto jpeg = EncodeJpeg(24, 16, RedOverBlueOf(16));
    const auto png = EncodePng(24, 16, RedOverBlueOf(16));
    const auto interlaced = EncodePng(24, 16, RedOverBlueOf(16), true);
    const auto tagged = TaggedFiles(24, 16);
    // A PNG cut after its pixel data, in the last data chunk's 4-byte
    // checksum or the 12-byte closing chunk, still has all its rows.
    const Row rows[] = {{"jpeg", jpeg, jpeg.size()},
                        {"png", png, png.size() - 16},
                        {"interlaced png", interlaced, interlaced.size() - 16},
                        {"jpeg with profile and EXIF", tagged[0], tagged[0].size()},
                        {"YCCK jpeg", tagged[1], tagged[1].size()},
                        {"png with profile and EXIF", tagged[2], tagged[2].size() - 16},
                        {"lossy webp", tagged[3], tagged[3].size()},
                        {"lossless webp", tagged[4], tagged[4].size()}};
    for (const Row& r : rows) {
        for (size_t length = 0; length < r.bytes.size(); ++length) {
            const std::vector<std::uint8_t> cut(r.bytes.begin(), r.bytes.begin() + length);
            const engine::DecodedImage image = engine::DecodeImage(cut, 2048);
            if (length < r.wholeFrom) {
                EXPECT_FALSE(image.ok()) << r.name << " cut at " << length;
                EXPECT_TRUE(image.rgba.empty()) << r.name << " cut at " << length;
            } else if (image.ok()) {
                EXPECT_EQ(image.rgba.size(), 24u * 16u * 4u) << r.name << " cut at " << length;
            }
        }
    }
}

TEST(ImageDecoder, DamagedBytesNeverCrashTheDecoder) {
    // Single bytes overwritten all through valid files, with a fixed seed:
    // every result is either a clean refusal or an image of the promised
    // size (a flipped pixel byte may still decode). Under the sanitizers
    // this shows no read or write out of bounds.
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const auto tagged = TaggedFiles(40, 30);
    const Row rows[] = {
        {"jpeg", EncodeJpeg(40, 30, RedOverBlueOf(30))},
        {"png", EncodePng(40, 30, RedOverBlueOf(30))},
        {"interlaced png", EncodePng(40, 30, RedOverBlueOf(30), true)},
        {"jpeg with profile and EXIF", tagged[0]},
        {"YCCK jpeg", tagged[1]},
        {"png with profile and EXIF", tagged[2]},
        {"lossy webp", tagged[3]},
        {"lossless webp", tagged[4]},
    };
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const Row& r : rows) {
        for (int trial = 0; trial < 3000; ++trial) {
            std::vector<std::uint8_t> damaged = r.bytes;
            const int hits = 1 + static_cast<int>(next() % 3);
            for (int h = 0; h < hits; ++h) damaged[next() % damaged.size()] = static_cast<std::uint8_t>(next() >> 24);
            const engine::DecodedImage image = engine::DecodeImage(damaged, 16);
            if (image.ok())
                EXPECT_EQ(image.rgba.size(), size_t(image.width) * image.height * 4) << r.name << " trial " << trial;
            else
                EXPECT_TRUE(image.rgba.empty()) << r.name << " trial " << trial;
        }
    }
}

TEST(ImageDecoder, WebPLossyAndLosslessDecodeUprightWithAlpha) {
    // Top half red, bottom half blue; alpha rises across.
    const PixelFunction pixel = [](int x, int y) {
        return y < 16 ? Rgba{255, 0, 0, std::uint8_t(x * 8)} : Rgba{0, 0, 255, std::uint8_t(x * 8)};
    };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> file;
        int maxEdge, expectW;
        int tolerance;  // lossy WebP keeps flat colours within a few steps
    } rows[] = {
        {"lossless", EncodeWebP(32, 32, pixel, true), 2048, 32, 0},
        {"lossy", EncodeWebP(32, 32, pixel, false), 2048, 32, 12},
        {"lossless shrunk", EncodeWebP(32, 32, pixel, true), 16, 16, 12},
    };
    for (const Row& r : rows) {
        const engine::DecodedImage image = engine::DecodeImage(r.file, r.maxEdge);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        ASSERT_EQ(image.width, r.expectW) << r.name;
        ASSERT_EQ(image.height, r.expectW) << r.name;
        const int s = 32 / r.expectW;  // source pixels per texture pixel
        ExpectColorNear(PixelAt(image, 20 / s, 4 / s), {255, 0, 0, 160}, r.tolerance, std::string(r.name) + " top");
        ExpectColorNear(PixelAt(image, 20 / s, 28 / s), {0, 0, 255, 160}, r.tolerance, std::string(r.name) + " bottom");
        EXPECT_EQ(image.rgba.size(), size_t(r.expectW) * r.expectW * 4) << r.name;
    }
}

// A two-frame lossless animation of flat colours.
std::vector<std::uint8_t> AnimatedWebP(int width, int height, Rgba first, Rgba second) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const Rgba& colour : {first, second}) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = width, picture.height = height, picture.use_argb = 1;
        const std::vector<std::uint8_t> rgba = Pixels(width, height, [colour](int, int) { return colour; });
        WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData out{};
    WebPAnimEncoderAssemble(encoder, &out);
    WebPAnimEncoderDelete(encoder);
    return TakeWebPData(out);
}

TEST(ImageDecoder, AnimatedWebPShowsItsFirstFrame) {
    // An animation shows its first frame.
    const engine::DecodedImage animated =
        engine::DecodeImage(AnimatedWebP(24, 12, {250, 10, 10, 255}, {10, 10, 250, 255}), 2048);
    ASSERT_TRUE(animated.ok()) << animated.error;
    EXPECT_EQ(animated.width, 24);
    EXPECT_EQ(animated.height, 12);
    EXPECT_EQ(PixelAt(animated, 12, 6), (Rgba{250, 10, 10, 255}));
}

TEST(ImageDecoder, GreyPaletteAndSixteenBitPngsAndGreyJpegsKeepTheirValues) {
    PngSpec grey, greyAlpha, palette, deep;
    grey.colorType = SPNG_COLOR_TYPE_GRAYSCALE;
    greyAlpha.colorType = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    palette.colorType = SPNG_COLOR_TYPE_INDEXED;
    palette.palette = {{10, 20, 30, 255}, {200, 100, 50, 128}};
    deep.bitDepth = 16;
    struct Row {
        const char* name;
        std::vector<std::uint8_t> file;
        Rgba expected;
    } rows[] = {
        {"grey", EncodePngWith(grey, Flat({77}, 256)), {77, 77, 77, 255}},
        {"grey with alpha", EncodePngWith(greyAlpha, Flat({77, 40}, 256)), {77, 77, 77, 40}},
        {"palette with transparency", EncodePngWith(palette, Flat({1}, 256)), {200, 100, 50, 128}},
        // 16-bit samples (0x1234, 0xABCD, 0x5678, opaque) keep their high byte.
        {"16-bit", EncodePngWith(deep, Flat({0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56, 0xFF, 0xFF}, 256)),
         {0x12, 0xAB, 0x56, 0xFF}},
    };
    for (const Row& r : rows) {
        const engine::DecodedImage image = engine::DecodeImage(r.file, 2048);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        EXPECT_EQ(PixelAt(image, 5, 5), r.expected) << r.name;
    }
    // A grey JPEG too: TurboJPEG hands it over as RGBA.
    JpegSpec greyJpeg;
    greyJpeg.input = JCS_GRAYSCALE, greyJpeg.stored = JCS_GRAYSCALE;
    const engine::DecodedImage image = engine::DecodeImage(EncodeJpegWith(greyJpeg, Flat({150}, 256)), 2048);
    ASSERT_TRUE(image.ok()) << image.error;
    ExpectColorNear(PixelAt(image, 5, 5), {150, 150, 150, 255}, kFlatJpegTolerance, "grey jpeg");
}

TEST(ImageLoader, AcceptsPathsAndLocalFileUrls) {
    TempFolder folder;
    WriteFile(folder / "page one.png", EncodePng(32, 16, RedOverBlueOf(16)));
    const std::string path = folder / "page one.png";
    std::string escaped = path;
    escaped.replace(escaped.find(' '), 1, "%20");
    const std::string locations[] = {path, "file://" + escaped, "file://localhost" + escaped, "FILE:" + escaped,
                                     "file://" + escaped + "?version=2"};
    engine::Scene scene;
    for (const std::string& location : locations) {
        auto request = scene.images().Request(location);
        ASSERT_GT(FramesUntilDone(scene, *request), 0) << location;
        ASSERT_NE(request->texture(), nullptr) << location << ": " << request->error();
        EXPECT_EQ(request->texture()->width(), 32);
        EXPECT_EQ(request->texture()->height(), 16);
        EXPECT_TRUE(request->texture()->mipmaps());
        EXPECT_TRUE(request->error().empty());
        EXPECT_EQ(request->location(), location);
    }
}

TEST(ImageLoader, CompletesOnTheFrameThreadInALaterFrame) {
    TempFolder folder;
    WriteFile(folder / "a.png", EncodePng(16, 16, RedOverBlueOf(16)));
    engine::Scene scene;
    auto request = scene.images().Request(folder / "a.png");
    // The worker is done with 16 x 16 pixels long before this; the request
    // still waits for the scene's next frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(request->done());
    EXPECT_GE(FramesUntilDone(scene, *request), 1);
    EXPECT_NE(request->texture(), nullptr);
}

TEST(ImageLoader, ShrinksToTheMaxTextureEdgeSetting) {
    TempFolder folder;
    WriteFile(folder / "wide.jpeg", EncodeJpeg(1200, 600, RedOverBlueOf(600)));
    engine::Scene scene;
    scene.images().SetMaxTextureEdge(256);
    auto request = scene.images().Request(folder / "wide.jpeg");
    ASSERT_GT(FramesUntilDone(scene, *request), 0);
    ASSERT_NE(request->texture(), nullptr) << request->error();
    EXPECT_EQ(request->texture()->width(), 256);
    EXPECT_EQ(request->texture()->height(), 128);
}

TEST(ImageLoader, SceneDestroyedWithLoadsInFlightShutsDownCleanly) {
    TempFolder folder;
    WriteFile(folder / "big.jpeg", EncodeJpeg(3000, 2000, RedOverBlueOf(2000), 80));
    const size_t residentBefore = engine::Texture::ResidentCount();
    std::vector<std::shared_ptr<engine::ImageRequest>> requests;
    {
        engine::Scene scene;
        for (int i = 0; i < 10; ++i) requests.push_back(scene.images().Request(folder / "big.jpeg"));
        scene.RunFrame(1.f / 60.f);
    }
    // The handles outlive the loader; those still pending never complete.
    for (const auto& request : requests) {
        if (!request->done()) {
            EXPECT_EQ(request->texture(), nullptr);
        }
    }
    requests.clear();
    EXPECT_EQ(engine::Texture::ResidentCount(), residentBefore);
}

TEST(ImageLoader, DroppedRequestIsNeitherDecodedNorDelivered) {
    TempFolder folder;
    WriteFile(folder / "a.png", EncodePng(16, 16, RedOverBlueOf(16)));
    engine::Scene scene;
    const size_t residentBefore = engine::Texture::ResidentCount();
    scene.images().Request(folder / "a.png");  // handle dropped at once
    auto kept = scene.images().Request(folder / "a.png");
    ASSERT_GT(FramesUntilDone(scene, *kept), 0);
    for (int i = 0; i < 100 && scene.images().pendingCount() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        scene.RunFrame(1.f / 60.f);
    }
    EXPECT_EQ(scene.images().pendingCount(), 0u);
    // Only the kept request's texture exists.
    EXPECT_EQ(engine::Texture::ResidentCount(), residentBefore + 1);
}

}  // namespace
