// Colour management: embedded profiles (JPEG in chunks, PNG, WebP) and PNG's
// colour chunks converted to sRGB as Little CMS converts them, CMYK and YCCK
// JPEGs with their own profile, the press profile or the plain fallback,
// profiles that cannot be used, and the converters' tables checked against
// Little CMS's exact answer across the whole range (to half a level in the
// two outputs a primary shared with sRGB leaves to the other channels), with
// the same bytes whichever of the CMYK conversion's steps takes a pixel. Every fixture is made
// here, a few hundred bytes each; the CMYK profiles are the ones the setup
// installs.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "TestImages.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/images/ColorManagement.h"
#include "engine/images/ImageDecoder.h"
#include "engine/images/ImageLoader.h"

namespace {

using namespace testimages;
using Bytes = std::vector<std::uint8_t>;

// Flat patches at quality 100 without subsampling come back within a
// couple of steps; 3 leaves room for the colour transform's own rounding.
constexpr int kFlatJpegTolerance = 3;
// The press profile the setup installs (Debian's libgs-common), and a small
// CMYK profile from the same package to embed.
const char* const kPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kSmallCmykProfile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

Bytes ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A grey profile whose values are linear light.
const Bytes& LinearGrey() {
    static const Bytes bytes = [] {
        cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
        Bytes b = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), linear));
        cmsFreeToneCurve(linear);
        return b;
    }();
    return bytes;
}

// Display P3 again, as a lookup table from RGB to Lab instead of curves and
// a matrix: the kind of profile converted by Little CMS's general path.
const Bytes& DisplayP3AsTable() {
    static const Bytes bytes = [] {
        cmsHPROFILE p3 = cmsOpenProfileFromMem(DisplayP3().data(), static_cast<cmsUInt32Number>(DisplayP3().size()));
        // A version 2 profile stores a bare table (lut16); version 2 Lab encoding to match.
        cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
        cmsHTRANSFORM toLab = cmsCreateTransform(p3, TYPE_RGB_16, lab, TYPE_LabV2_16, INTENT_RELATIVE_COLORIMETRIC, 0);
        cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
        cmsStageSampleCLut16bit(
            table,
            [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) -> cmsInt32Number {
                cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), in, out, 1);
                return TRUE;
            },
            toLab, 0);
        cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
        cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, table);
        cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
        cmsSetProfileVersion(profile, 2.1);
        cmsSetDeviceClass(profile, cmsSigDisplayClass);
        cmsSetColorSpace(profile, cmsSigRgbData);
        cmsSetPCS(profile, cmsSigLabData);
        cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
        cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
        cmsPipelineFree(pipeline);
        cmsDeleteTransform(toLab);
        cmsCloseProfile(lab);
        cmsCloseProfile(p3);
        return SaveProfile(profile);
    }();
    return bytes;
}

// What Little CMS itself makes of one pixel: the reference the decoder's
// output is checked against.
Rgba LcmsAnswer(const Bytes& profile, cmsUInt32Number format, const std::uint8_t* pixel) {
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(source, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
    Rgba out{0, 0, 0, 255};
    if (t) cmsDoTransform(t, pixel, out.data(), 1);
    else ADD_FAILURE() << "Little CMS takes no transform from this profile";
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return out;
}

int LargestDifference(const Rgba& a, const Rgba& b) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a[c] - b[c]));
    return most;
}

TEST(ColorManagement, EmbeddedProfilesAndPngChunksConvertAsLittleCmsDoes) {
    const std::uint8_t red[3] = {200, 60, 40}, teal[3] = {40, 170, 150}, grey[1] = {100};
    const Rgba redAsIs{200, 60, 40, 255}, tealAsIs{40, 170, 150, 255};
    const PixelFunction flatRed = [](int, int) { return Rgba{200, 60, 40, 255}; };
    JpegSpec p3Jpeg;
    // Three chunks written out of order: the decoder has to sort them.
    p3Jpeg.app2 = IccChunks(DisplayP3(), 3, {2, 3, 1});
    JpegSpec adobeJpeg;
    adobeJpeg.app2 = IccChunks(AdobeRgb(), 1, {1});
    JpegSpec greyJpeg;
    greyJpeg.input = JCS_GRAYSCALE, greyJpeg.stored = JCS_GRAYSCALE;
    greyJpeg.app2 = IccChunks(LinearGrey(), 1, {1});
    PngSpec p3Png, adobePng, greyPng, linearPng, p3TablePng;
    p3Png.icc = DisplayP3();
    p3TablePng.icc = DisplayP3AsTable();
    adobePng.icc = AdobeRgb();
    greyPng.colorType = SPNG_COLOR_TYPE_GRAYSCALE, greyPng.icc = LinearGrey();
    linearPng.gama = 100000;  // values are linear light
    // Linear 128 / 255 in sRGB's curve: 1.055 x 0.502^(1 / 2.4) - 0.055 = 0.7354, so 187.5.
    const Rgba linearMidGrey{188, 188, 188, 255};

    struct Row {
        const char* name;
        Bytes file;
        Rgba expected, unconverted;
        int tolerance;
    } rows[] = {
        {"P3 JPEG", EncodeJpegWith(p3Jpeg, Flat({200, 60, 40}, 256)), LcmsAnswer(DisplayP3(), TYPE_RGB_8, red), redAsIs,
         kFlatJpegTolerance},
        {"Adobe RGB JPEG", EncodeJpegWith(adobeJpeg, Flat({40, 170, 150}, 256)), LcmsAnswer(AdobeRgb(), TYPE_RGB_8, teal),
         tealAsIs, kFlatJpegTolerance},
        {"grey JPEG, linear grey profile", EncodeJpegWith(greyJpeg, Flat({100}, 256)),
         LcmsAnswer(LinearGrey(), TYPE_GRAY_8, grey), {100, 100, 100, 255}, kFlatJpegTolerance},
        {"P3 PNG", EncodePngWith(p3Png, Flat({200, 60, 40, 255}, 256)), LcmsAnswer(DisplayP3(), TYPE_RGB_8, red), redAsIs,
         1},
        {"Adobe RGB PNG", EncodePngWith(adobePng, Flat({40, 170, 150, 255}, 256)),
         LcmsAnswer(AdobeRgb(), TYPE_RGB_8, teal), tealAsIs, 1},
        {"grey PNG, linear grey profile", EncodePngWith(greyPng, Flat({100}, 256)),
         LcmsAnswer(LinearGrey(), TYPE_GRAY_8, grey), {100, 100, 100, 255}, 1},
        {"PNG gAMA 1.0", EncodePngWith(linearPng, Flat({128, 128, 128, 255}, 256)), linearMidGrey,
         {128, 128, 128, 255}, 1},
        {"P3 as a lookup table, PNG", EncodePngWith(p3TablePng, Flat({200, 60, 40, 255}, 256)),
         LcmsAnswer(DisplayP3AsTable(), TYPE_RGB_8, red), redAsIs, 1},
        {"P3 WebP", WithWebPChunks(EncodeWebP(16, 16, flatRed, true), DisplayP3(), {}),
         LcmsAnswer(DisplayP3(), TYPE_RGB_8, red), redAsIs, 1},
    };
    for (Row& r : rows) {
        r.expected[3] = 255;
        // The fixture only shows the conversion if converting changes it.
        ASSERT_GT(LargestDifference(r.expected, r.unconverted), 8) << r.name;
        const engine::DecodedImage image = engine::DecodeImage(r.file, 2048);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        EXPECT_EQ(image.note, "") << r.name;
        ExpectColorNear(PixelAt(image, 8, 8), r.expected, r.tolerance, r.name);
    }
}

TEST(ColorManagement, TablesMatchLittleCmsAcrossTheWholeRange) {
    // The converters run their own tables for speed; over thousands of
    // random colours they stay as close to Little CMS's exact answer
    // (computed unoptimised, in floating point) as its own fast paths do.
    const Bytes press = ReadFile(kPressProfile);
    ASSERT_FALSE(press.empty()) << kPressProfile << " missing: scripts/setup.sh installs libgs-common";
    struct Row {
        const char* name;
        const Bytes& profile;
        engine::PixelLayout layout;
        cmsUInt32Number format;
        int maxError;  // levels of 255
        double meanError;
    } rows[] = {
        {"Display P3", DisplayP3(), engine::PixelLayout::Rgba, TYPE_RGBA_8, 1, 0.1},
        {"Adobe RGB", AdobeRgb(), engine::PixelLayout::Rgba, TYPE_RGBA_8, 1, 0.1},
        // A grid of 17 points a side: near full ink the press profile turns
        // sharply between points, where Little CMS's own 8-bit transform
        // strays as far (16 levels on this set, 0.32 on average).
        {"press CMYK", press, engine::PixelLayout::InvertedCmyk, TYPE_CMYK_8_REV, 16, 0.4},
    };
    std::uint32_t seed = 99;
    const auto next = [&seed] { return static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
    constexpr int kPixels = 20000;
    for (const Row& r : rows) {
        Bytes pixels(kPixels * 4);
        for (std::uint8_t& v : pixels) v = next();
        cmsHPROFILE source = cmsOpenProfileFromMem(r.profile.data(), static_cast<cmsUInt32Number>(r.profile.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM exact = cmsCreateTransform(source, r.format, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_COPY_ALPHA);
        Bytes expected(pixels.size(), 255);
        cmsDoTransform(exact, pixels.data(), expected.data(), kPixels);
        cmsDeleteTransform(exact);
        cmsCloseProfile(srgb);
        cmsCloseProfile(source);

        std::string note;
        const engine::ColorConverter converter = engine::ColorConverter::ForProfile(r.profile, r.layout, note);
        ASSERT_EQ(note, "") << r.name;
        // Into another buffer, as the JPEG decoder converts its rows: alpha
        // has to be carried over, not left behind.
        Bytes actual(pixels.size(), 0);
        converter.Apply(pixels.data(), actual.data(), kPixels);
        int worst = 0;
        double total = 0;
        for (size_t i = 0; i < actual.size(); ++i) {
            const int alpha = i % 4 == 3;
            const int want = alpha && r.layout != engine::PixelLayout::Rgba ? 255 : expected[i];
            const int error = std::abs(actual[i] - (alpha && r.layout == engine::PixelLayout::Rgba ? pixels[i] : want));
            worst = std::max(worst, error);
            total += error;
        }
        EXPECT_LE(worst, r.maxError) << r.name;
        EXPECT_LE(total / actual.size(), r.meanError) << r.name;

        // Decoders convert rows of any length, in place or into the image:
        // the pixels must come out the same however they are handed over.
        Bytes pieces = pixels;
        for (size_t at = 0, run = 1; at < kPixels; at += run, run = run % 11 + 1) {
            std::uint8_t* first = &pieces[at * 4];
            converter.Apply(first, first, std::min<size_t>(run, kPixels - at));
        }
        EXPECT_EQ(pieces, actual) << r.name;
    }
}

TEST(ColorManagement, ProfilesWithOneOfSrgbsPrimariesRoundTheOtherTwoOutputsOnce) {
    // Where a profile has one of sRGB's primaries, that channel feeds its own
    // output alone, and the other two outputs are worked out exactly from
    // the other two channels: within half a level of Little CMS's floating
    // point answer, and a sixteenth for the matrix entries the rounding of
    // stored primaries leaves where the zeros are. A primary merely near
    // sRGB's moves the other outputs by levels, and must not be taken for
    // one; every row keeps the one-level bound of the general conversion.
    constexpr double kRoundedOnce = 0.5 + 1.0 / 16;
    struct Row {
        const char* name;
        Bytes profile;
        bool sharesAPrimary;
    } rows[] = {
        {"Display P3 (sRGB's blue)", DisplayP3(), true},
        {"Adobe RGB (sRGB's red and blue)", AdobeRgb(), true},
        {"sRGB's green, red and blue wider",
         RgbProfile({{0.68, 0.32, 1.0}, {0.30, 0.60, 1.0}, {0.14, 0.05, 1.0}}, cmsBuildGamma(nullptr, 2.2)), true},
        // Its blue feeds green by 0.0012, about 4 levels near black.
        {"P3 with its blue a little off sRGB's",
         RgbProfile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.0605, 1.0}}, cmsBuildGamma(nullptr, 2.2)),
         false},
    };
    // Every pair of values of two channels, the third held at each of six
    // levels, for each channel held: whichever channel a profile shares, all
    // of what the other two make is seen. Alpha runs through every value.
    Bytes pixels;
    for (int held = 0; held < 3; ++held)
        for (int level = 0; level <= 255; level += 51)
            for (int v = 0; v < 256 * 256; ++v) {
                std::uint8_t p[4] = {0, 0, 0, static_cast<std::uint8_t>(v)};
                p[held] = static_cast<std::uint8_t>(level);
                p[held == 0 ? 1 : 0] = static_cast<std::uint8_t>(v >> 8);
                p[held == 2 ? 1 : 2] = static_cast<std::uint8_t>(v);
                pixels.insert(pixels.end(), p, p + 4);
            }
    const size_t count = pixels.size() / 4;
    for (const Row& r : rows) {
        cmsHPROFILE source = cmsOpenProfileFromMem(r.profile.data(), static_cast<cmsUInt32Number>(r.profile.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM exact = cmsCreateTransform(source, TYPE_RGBA_8, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(exact, nullptr) << r.name;
        std::vector<double> expected(count * 3);
        cmsDoTransform(exact, pixels.data(), expected.data(), static_cast<cmsUInt32Number>(count));
        cmsDeleteTransform(exact);
        cmsCloseProfile(srgb);
        cmsCloseProfile(source);

        std::string note;
        const engine::ColorConverter converter =
            engine::ColorConverter::ForProfile(r.profile, engine::PixelLayout::Rgba, note);
        ASSERT_EQ(note, "") << r.name;
        Bytes actual(pixels.size(), 0);
        converter.Apply(pixels.data(), actual.data(), count);
        double worst[3] = {0, 0, 0};
        int worstLevels = 0;
        for (size_t i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) {
                const double want = std::clamp(expected[i * 3 + c], 0.0, 1.0) * 255;
                const int got = actual[i * 4 + c];
                worst[c] = std::max(worst[c], std::fabs(got - want));
                worstLevels = std::max(worstLevels, std::abs(got - static_cast<int>(std::lround(want))));
            }
            ASSERT_EQ(actual[i * 4 + 3], pixels[i * 4 + 3]) << r.name << ": alpha of pixel " << i;
        }
        EXPECT_LE(worstLevels, 1) << r.name;
        std::sort(std::begin(worst), std::end(worst));
        if (r.sharesAPrimary) {
            EXPECT_LE(worst[1], kRoundedOnce) << r.name << ": the closer two outputs";
        }
    }
}

TEST(ColorManagement, CmykRunsOfEveryLengthConvertToTheSameBytes) {
    // CMYK runs take steps of sixteen and eight pixels where the processor
    // has the instructions for them and single pixels for the rest; a pixel
    // must come out the same whichever step takes it. The inputs span the
    // whole range: every combination of every fifth level on all four
    // channels (axes of equal weight, cell edges, both ends, and YCCK
    // chroma clamped at either end), then random pixels.
    const Bytes press = ReadFile(kPressProfile);
    ASSERT_FALSE(press.empty()) << kPressProfile << " missing: scripts/setup.sh installs libgs-common";
    Bytes pixels;
    for (int c = 0; c < 256; c += 5)
        for (int m = 0; m < 256; m += 5)
            for (int y = 0; y < 256; y += 5)
                for (int k = 0; k < 256; k += 5)
                    pixels.insert(pixels.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(m),
                                                 static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(k)});
    std::uint32_t seed = 3;
    for (int i = 0; i < 1 << 20; ++i)
        pixels.push_back(static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24));
    const size_t count = pixels.size() / 4;
    struct Row {
        const char* name;
        engine::PixelLayout layout;
        bool ycck;
    } rows[] = {
        {"CMYK", engine::PixelLayout::Cmyk, false},
        {"inverted CMYK", engine::PixelLayout::InvertedCmyk, false},
        {"YCCK", engine::PixelLayout::InvertedCmyk, true},
    };
    for (const Row& r : rows) {
        std::string note;
        const engine::ColorConverter converter = engine::ColorConverter::ForProfile(press, r.layout, note);
        ASSERT_EQ(note, "") << r.name;
        const auto convert = [&](const Bytes& in, Bytes& out, size_t at, size_t n) {
            if (r.ycck)
                converter.ApplyYcck(&in[at * 4], &out[at * 4], n);
            else
                converter.Apply(&in[at * 4], &out[at * 4], n);
        };
        Bytes whole(pixels.size()), single(pixels.size()), mixed(pixels.size());
        convert(pixels, whole, 0, count);
        for (size_t at = 0; at < count; ++at) convert(pixels, single, at, 1);
        // Runs of 8 to 23 pixels mix the steps: one or two of sixteen or eight
        // pixels, then single ones.
        for (size_t at = 0, run = 8; at < count; at += run, run = (run - 7) % 16 + 8)
            convert(pixels, mixed, at, std::min(run, count - at));
        const auto firstDifferent = [&](const Bytes& got) {
            return static_cast<size_t>(std::mismatch(got.begin(), got.end(), single.begin()).first - got.begin()) / 4;
        };
        EXPECT_EQ(firstDifferent(whole), count) << r.name << ", in one run";
        EXPECT_EQ(firstDifferent(mixed), count) << r.name << ", in runs of 8 to 23";
    }
}

TEST(ColorManagement, FilesThatDescribeSrgbAreLeftAlone) {
    PngSpec srgbChunk, srgbGamma, srgbOverGamma;
    srgbChunk.srgb = true;
    srgbGamma.gama = 45455;
    // The sRGB chunk wins over a gamma that says otherwise.
    srgbOverGamma.srgb = true, srgbOverGamma.gama = 100000;
    for (const PngSpec* spec : {&srgbChunk, &srgbGamma, &srgbOverGamma}) {
        const engine::DecodedImage image = engine::DecodeImage(EncodePngWith(*spec, Flat({128, 64, 32, 255}, 256)), 64);
        ASSERT_TRUE(image.ok()) << image.error;
        EXPECT_EQ(PixelAt(image, 3, 3), (Rgba{128, 64, 32, 255}));
        EXPECT_EQ(image.note, "");
    }
}

TEST(ColorManagement, UnusableProfilesLoadAsSrgbWithTheirReason) {
    Bytes garbage(300, 0x5A);
    JpegSpec damaged, missingChunk;
    damaged.app2 = IccChunks(garbage, 1, {1});
    missingChunk.app2 = IccChunks(DisplayP3(), 3, {1, 3});
    PngSpec rgbProfileOnGrey;
    rgbProfileOnGrey.colorType = SPNG_COLOR_TYPE_GRAYSCALE, rgbProfileOnGrey.icc = DisplayP3();
    // A colour space signature that names no colour space at all.
    PngSpec unknownSpace;
    unknownSpace.icc = DisplayP3();
    std::fill(unknownSpace.icc.begin() + 16, unknownSpace.icc.begin() + 20, 0xFF);
    struct Row {
        const char* name;
        Bytes file;
        Rgba asIs;
        const char* note;
    } rows[] = {
        {"damaged", EncodeJpegWith(damaged, Flat({200, 60, 40}, 256)), {200, 60, 40, 255},
         "damaged colour profile, colours drawn as sRGB"},
        {"chunk missing", EncodeJpegWith(missingChunk, Flat({200, 60, 40}, 256)), {200, 60, 40, 255},
         "damaged colour profile (its 2 JPEG chunks do not make one whole profile), colours drawn as sRGB"},
        {"RGB profile on grey", EncodePngWith(rgbProfileOnGrey, Flat({90}, 256)), {90, 90, 90, 255},
         "colour profile for RGB data on grey pixels, colours drawn as sRGB"},
        {"unknown colour space", EncodePngWith(unknownSpace, Flat({200, 60, 40, 255}, 256)), {200, 60, 40, 255},
         "colour profile for another colour space's data on RGB pixels, colours drawn as sRGB"},
        // Name, separator, method 0, then bytes that are no zlib stream.
        {"PNG profile that does not unpack",
         WithPngChunk(EncodePngWith(PngSpec{}, Flat({200, 60, 40, 255}, 256)), "iCCP",
                      {'p', 0, 0, 0x78, 0x9C, 0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD}),
         {200, 60, 40, 255}, "damaged colour profile (it does not unpack), colours drawn as sRGB"},
    };
    for (const Row& r : rows) {
        const engine::DecodedImage image = engine::DecodeImage(r.file, 2048);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        EXPECT_EQ(image.note, r.note) << r.name;
        ExpectColorNear(PixelAt(image, 8, 8), r.asIs, kFlatJpegTolerance, r.name);
    }

    // Through the loader: the texture arrives, and one log line says why.
    TempFolder folder;
    const std::string path = folder / "damaged.jpeg";
    WriteFile(path, rows[0].file);
    engine::LogCapture log;
    engine::Scene scene;
    auto request = scene.images().Request(path);
    for (int frame = 0; frame < 5000 && !request->done(); ++frame) {
        scene.RunFrame(1.f / 60.f);
        scene.EndFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(request->texture(), nullptr) << request->error();
    EXPECT_TRUE(log.Contains("Image \"" + path + "\": damaged colour profile, colours drawn as sRGB"));
}

// Ink amounts 0 to 255; Adobe's files store 255 minus them.
Bytes Inverted(Bytes samples) {
    for (std::uint8_t& s : samples) s = static_cast<std::uint8_t>(255 - s);
    return samples;
}

TEST(ColorManagement, CmykAndYcckJpegsConvertWithTheirProfileOrThePressProfile) {
    const Bytes press = ReadFile(kPressProfile), small = ReadFile(kSmallCmykProfile);
    ASSERT_FALSE(press.empty()) << kPressProfile << " missing: scripts/setup.sh installs libgs-common";
    ASSERT_FALSE(small.empty()) << kSmallCmykProfile;
    const std::uint8_t ink[4] = {20, 180, 200, 10};
    const Bytes inks = Flat({20, 180, 200, 10}, 256);
    const Rgba withPress = LcmsAnswer(press, TYPE_CMYK_8, ink), withSmall = LcmsAnswer(small, TYPE_CMYK_8, ink);
    // Ink on white paper, light multiplied out: what the plain fallback draws.
    const Rgba plain{(255 - 20) * (255 - 10) / 255, (255 - 180) * (255 - 10) / 255, (255 - 200) * (255 - 10) / 255,
                     255};
    // The rows tell the profiles apart only if the profiles disagree.
    ASSERT_GT(LargestDifference(withPress, withSmall), 8);
    ASSERT_GT(LargestDifference(withPress, plain), 8);

    JpegSpec adobeCmyk, ownProfile, ycck, noMarker;
    adobeCmyk.input = ownProfile.input = ycck.input = noMarker.input = JCS_CMYK;
    adobeCmyk.stored = ownProfile.stored = noMarker.stored = JCS_CMYK;
    ycck.stored = JCS_YCCK;
    noMarker.adobeMarker = false;
    ownProfile.app2 = IccChunks(small, 2, {1, 2});
    struct Row {
        const char* name;
        Bytes file;
        Rgba expected;
        int tolerance;
    } rows[] = {
        {"Adobe CMYK, press profile", EncodeJpegWith(adobeCmyk, Inverted(inks)), withPress, kFlatJpegTolerance},
        {"Adobe CMYK, its own profile", EncodeJpegWith(ownProfile, Inverted(inks)), withSmall, kFlatJpegTolerance},
        // YCCK's colour transform rounds on the way in and out.
        {"YCCK, press profile", EncodeJpegWith(ycck, Inverted(inks)), withPress, 5},
        {"CMYK without Adobe's marker is not inverted", EncodeJpegWith(noMarker, inks), withPress, kFlatJpegTolerance},
    };
    for (Row& r : rows) {
        r.expected[3] = 255;
        const engine::DecodedImage image = engine::DecodeImage(r.file, 2048);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        EXPECT_EQ(image.note, "") << r.name;
        ExpectColorNear(PixelAt(image, 8, 8), r.expected, r.tolerance, r.name);
    }

    // Without a press profile: the plain conversion, noted with the first
    // image only.
    engine::SetCmykPressProfilePath("/nonexistent/press.icc");
    const engine::DecodedImage first = engine::DecodeImage(rows[0].file, 2048);
    const engine::DecodedImage second = engine::DecodeImage(rows[0].file, 2048);
    engine::SetCmykPressProfilePath("");
    ASSERT_TRUE(first.ok() && second.ok()) << first.error << second.error;
    EXPECT_EQ(first.note, "no CMYK press profile at /nonexistent/press.icc, CMYK drawn with a plain conversion");
    EXPECT_EQ(second.note, "");
    ExpectColorNear(PixelAt(first, 8, 8), plain, kFlatJpegTolerance, "plain");
    ExpectColorNear(PixelAt(second, 8, 8), plain, kFlatJpegTolerance, "plain again");
}

// A JPEG through libjpeg's own decoder to `space`, 4 bytes a pixel, top row first.
Bytes DecodeWithLibjpeg(const Bytes& file, J_COLOR_SPACE space) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = space;
    jpeg_start_decompress(&info);
    Bytes pixels(static_cast<size_t>(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &pixels[static_cast<size_t>(info.output_scanline) * info.output_width * 4];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

TEST(ColorManagement, YcckJpegsComeOutAsThroughLibjpegsOwnColourStep) {
    // Full-size YCCK images skip the decoder's last colour step, which the
    // conversion takes itself: the pixels must be the same to the level,
    // chroma at its extremes (clamped) included, with the press profile and
    // the plain conversion, on rows that are no multiple of eight pixels.
    constexpr int kWidth = 61, kHeight = 9;
    std::uint32_t seed = 5;
    Bytes inks(kWidth * kHeight * 4);
    for (std::uint8_t& v : inks) v = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    JpegSpec ycck;
    ycck.width = kWidth, ycck.height = kHeight;
    ycck.input = JCS_CMYK, ycck.stored = JCS_YCCK;
    const Bytes file = EncodeJpegWith(ycck, inks);
    const Bytes cmyk = DecodeWithLibjpeg(file, JCS_CMYK);
    ASSERT_NE(cmyk, DecodeWithLibjpeg(file, JCS_YCCK));  // the step changes the pixels

    for (const char* press : {"", "/nonexistent/press.icc"}) {
        engine::SetCmykPressProfilePath(press);
        std::string note;
        const engine::ColorConverter converter = engine::ColorConverter::ForCmyk(true, note);
        Bytes expected(cmyk.size());
        converter.Apply(cmyk.data(), expected.data(), kWidth * kHeight);
        const engine::DecodedImage image = engine::DecodeImage(file, 2048);
        ASSERT_TRUE(image.ok()) << press << ": " << image.error;
        ASSERT_EQ(image.width, kWidth);
        const size_t pitch = kWidth * 4;
        for (int y = 0; y < kHeight; ++y) {
            const auto row = image.rgba.begin() + static_cast<std::ptrdiff_t>((kHeight - 1 - y) * pitch);
            EXPECT_TRUE(std::equal(row, row + static_cast<std::ptrdiff_t>(pitch),
                                   expected.begin() + static_cast<std::ptrdiff_t>(y * pitch)))
                << press << ", row " << y;
        }
    }
    engine::SetCmykPressProfilePath("");
}

}  // namespace
