// Images as cameras, phones and print workflows write them: embedded colour
// profiles and PNG colour chunks converted to sRGB (checked against Little
// CMS's own answer), CMYK and YCCK JPEGs, EXIF orientation, WebP, and the
// PNG sample formats. Every fixture is made here, a few hundred bytes each.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <webp/mux.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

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
constexpr int kJpegTolerance = 3;
// The press profile the setup installs (Debian's libgs-common), and a small
// CMYK profile from the same package to embed.
const char* const kPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kSmallCmykProfile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

Bytes ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Adobe RGB (1998): its primaries, D65 and gamma 563 / 256.
const Bytes& AdobeRgb() {
    static const Bytes bytes =
        RgbProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, cmsBuildGamma(nullptr, 563.0 / 256.0));
    return bytes;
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

// `count` copies of one pixel's samples.
Bytes Flat(std::initializer_list<std::uint8_t> pixel, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), pixel);
    return out;
}

void ExpectNear(const Rgba& actual, const Rgba& expected, int tolerance, const std::string& where) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
}

int LargestDifference(const Rgba& a, const Rgba& b) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a[c] - b[c]));
    return most;
}

TEST(ImageColour, EmbeddedProfilesAndPngChunksConvertAsLittleCmsDoes) {
    const std::uint8_t red[3] = {200, 60, 40}, teal[3] = {40, 170, 150}, grey[1] = {100};
    const Rgba redAsIs{200, 60, 40, 255}, tealAsIs{40, 170, 150, 255};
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
         kJpegTolerance},
        {"Adobe RGB JPEG", EncodeJpegWith(adobeJpeg, Flat({40, 170, 150}, 256)), LcmsAnswer(AdobeRgb(), TYPE_RGB_8, teal),
         tealAsIs, kJpegTolerance},
        {"grey JPEG, linear grey profile", EncodeJpegWith(greyJpeg, Flat({100}, 256)),
         LcmsAnswer(LinearGrey(), TYPE_GRAY_8, grey), {100, 100, 100, 255}, kJpegTolerance},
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
    };
    for (Row& r : rows) {
        r.expected[3] = 255;
        // The fixture only shows the conversion if converting changes it.
        ASSERT_GT(LargestDifference(r.expected, r.unconverted), 8) << r.name;
        const engine::DecodedImage image = engine::DecodeImage(r.file, 2048);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        EXPECT_EQ(image.note, "") << r.name;
        ExpectNear(PixelAt(image, 8, 8), r.expected, r.tolerance, r.name);
    }
}

TEST(ColorConverter, MatchesLittleCmsAcrossTheWholeRange) {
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
        Bytes actual = pixels;
        converter.Apply(actual.data(), kPixels);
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
    }
}

TEST(ImageColour, FilesThatDescribeSrgbAreLeftAlone) {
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

TEST(ImageColour, UnusableProfilesLoadAsSrgbWithTheirReason) {
    Bytes garbage(300, 0x5A);
    JpegSpec damaged, missingChunk;
    damaged.app2 = IccChunks(garbage, 1, {1});
    missingChunk.app2 = IccChunks(DisplayP3(), 3, {1, 3});
    PngSpec rgbProfileOnGrey;
    rgbProfileOnGrey.colorType = SPNG_COLOR_TYPE_GRAYSCALE, rgbProfileOnGrey.icc = DisplayP3();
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
    };
    for (const Row& r : rows) {
        const engine::DecodedImage image = engine::DecodeImage(r.file, 2048);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        EXPECT_EQ(image.note, r.note) << r.name;
        ExpectNear(PixelAt(image, 8, 8), r.asIs, kJpegTolerance, r.name);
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

TEST(ImageCmyk, CmykAndYcckJpegsConvertWithTheirProfileOrThePressProfile) {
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
        {"Adobe CMYK, press profile", EncodeJpegWith(adobeCmyk, Inverted(inks)), withPress, kJpegTolerance},
        {"Adobe CMYK, its own profile", EncodeJpegWith(ownProfile, Inverted(inks)), withSmall, kJpegTolerance},
        // YCCK's colour transform rounds on the way in and out.
        {"YCCK, press profile", EncodeJpegWith(ycck, Inverted(inks)), withPress, 5},
        {"CMYK without Adobe's marker is not inverted", EncodeJpegWith(noMarker, inks), withPress, kJpegTolerance},
    };
    for (Row& r : rows) {
        r.expected[3] = 255;
        const engine::DecodedImage image = engine::DecodeImage(r.file, 2048);
        ASSERT_TRUE(image.ok()) << r.name << ": " << image.error;
        EXPECT_EQ(image.note, "") << r.name;
        ExpectNear(PixelAt(image, 8, 8), r.expected, r.tolerance, r.name);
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
    ExpectNear(PixelAt(first, 8, 8), plain, kJpegTolerance, "plain");
    ExpectNear(PixelAt(second, 8, 8), plain, kJpegTolerance, "plain again");
}

// 32 x 16 as stored: an 8 x 8 red block in the top-left corner, green in
// the top-right, the rest blue. Blocks on the JPEG grid stay flat.
Bytes MarkedSamples(int width, int height, int channels) {
    Bytes s;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba c{0, 0, 255, 255};
            if (y < height / 2 && x < width / 4) c = {255, 0, 0, 255};
            if (y < height / 2 && x >= width * 3 / 4) c = {0, 255, 0, 255};
            s.insert(s.end(), c.begin(), c.begin() + channels);
        }
    return s;
}

TEST(ImageOrientation, EveryExifOrientationComesOutUpright) {
    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
    struct Row {
        int orientation;
        Corner red, green;  // where the stored top-left and top-right blocks show
    } rows[] = {
        {1, TopLeft, TopRight},    {2, TopRight, TopLeft},     {3, BottomRight, BottomLeft}, {4, BottomLeft, BottomRight},
        {5, TopLeft, BottomLeft},  {6, TopRight, BottomRight}, {7, BottomRight, TopRight},   {8, BottomLeft, TopLeft},
    };
    const auto at = [](const engine::DecodedImage& image, Corner corner) {
        const int x = corner == TopLeft || corner == BottomLeft ? 4 : image.width - 5;
        const int y = corner == TopLeft || corner == TopRight ? 4 : image.height - 5;
        return PixelAt(image, x, y);
    };
    for (const Row& r : rows) {
        JpegSpec jpeg;
        jpeg.width = 32, jpeg.height = 16;
        jpeg.exif = ExifOrientationBlock(r.orientation, true, true);
        PngSpec png;
        png.width = 32, png.height = 16;
        png.exif = ExifOrientationBlock(r.orientation, false, false);
        const struct {
            const char* name;
            Bytes file;
            int tolerance;
        } files[] = {{"jpeg", EncodeJpegWith(jpeg, MarkedSamples(32, 16, 3)), kJpegTolerance},
                     {"png", EncodePngWith(png, MarkedSamples(32, 16, 4)), 0}};
        for (const auto& f : files) {
            const std::string where = std::string(f.name) + " orientation " + std::to_string(r.orientation);
            const engine::DecodedImage image = engine::DecodeImage(f.file, 2048);
            ASSERT_TRUE(image.ok()) << where << ": " << image.error;
            EXPECT_EQ(image.width, r.orientation >= 5 ? 16 : 32) << where;
            EXPECT_EQ(image.height, r.orientation >= 5 ? 32 : 16) << where;
            ExpectNear(at(image, r.red), {255, 0, 0, 255}, f.tolerance, where + " red");
            ExpectNear(at(image, r.green), {0, 255, 0, 255}, f.tolerance, where + " green");
        }
    }

    // Shrunk first, then turned: the upright texture is within the edge.
    JpegSpec big;
    big.width = 400, big.height = 200;
    big.exif = ExifOrientationBlock(6, true, false);
    const engine::DecodedImage image = engine::DecodeImage(EncodeJpegWith(big, MarkedSamples(400, 200, 3)), 100);
    ASSERT_TRUE(image.ok()) << image.error;
    EXPECT_EQ(image.width, 50);
    EXPECT_EQ(image.height, 100);
    ExpectNear(PixelAt(image, 45, 5), {255, 0, 0, 255}, kJpegTolerance, "shrunk red");
}

TEST(ImageWebP, LossyAndLosslessDecodeUprightWithAlpha) {
    // Top half red, bottom half blue; alpha rises across.
    const PixelFunction pixel = [](int x, int y) {
        return y < 16 ? Rgba{255, 0, 0, std::uint8_t(x * 8)} : Rgba{0, 0, 255, std::uint8_t(x * 8)};
    };
    struct Row {
        const char* name;
        Bytes file;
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
        ExpectNear(PixelAt(image, 20 / s, 4 / s), {255, 0, 0, 160}, r.tolerance, std::string(r.name) + " top");
        ExpectNear(PixelAt(image, 20 / s, 28 / s), {0, 0, 255, 160}, r.tolerance, std::string(r.name) + " bottom");
        EXPECT_EQ(image.rgba.size(), size_t(r.expectW) * r.expectW * 4) << r.name;
    }
}

// `webp` with an ICC profile and / or an EXIF block added.
Bytes WithWebPChunks(const Bytes& webp, const Bytes& icc, const Bytes& exif) {
    WebPMux* mux = WebPMuxNew();
    const WebPData image{webp.data(), webp.size()}, iccData{icc.data(), icc.size()}, exifData{exif.data(), exif.size()};
    WebPMuxSetImage(mux, &image, 1);
    if (!icc.empty()) WebPMuxSetChunk(mux, "ICCP", &iccData, 1);
    if (!exif.empty()) WebPMuxSetChunk(mux, "EXIF", &exifData, 1);
    WebPData out{};
    WebPMuxAssemble(mux, &out);
    Bytes bytes(out.bytes, out.bytes + out.size);
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return bytes;
}

// A two-frame lossless animation of flat colours.
Bytes AnimatedWebP(int width, int height, Rgba first, Rgba second) {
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
        const Bytes rgba = Pixels(width, height, [colour](int, int) { return colour; });
        WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData out{};
    WebPAnimEncoderAssemble(encoder, &out);
    Bytes bytes(out.bytes, out.bytes + out.size);
    WebPDataClear(&out);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

TEST(ImageWebP, ProfileOrientationAndAnimationAreRead) {
    const PixelFunction p3Red = [](int, int) { return Rgba{200, 60, 40, 255}; };
    const std::uint8_t red[3] = {200, 60, 40};
    const Rgba p3Expected = LcmsAnswer(DisplayP3(), TYPE_RGB_8, red);
    ASSERT_GT(LargestDifference(p3Expected, {200, 60, 40, 255}), 8);
    const engine::DecodedImage withProfile =
        engine::DecodeImage(WithWebPChunks(EncodeWebP(16, 16, p3Red, true), DisplayP3(), {}), 2048);
    ASSERT_TRUE(withProfile.ok()) << withProfile.error;
    ExpectNear(PixelAt(withProfile, 8, 8), p3Expected, 1, "P3 WebP");

    // Marked as in the orientation test, a quarter turn clockwise.
    const Bytes marked = MarkedSamples(32, 16, 4);
    const PixelFunction markedPixel = [&marked](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 32 + x) * 4;
        return Rgba{marked[i], marked[i + 1], marked[i + 2], marked[i + 3]};
    };
    const engine::DecodedImage turned = engine::DecodeImage(
        WithWebPChunks(EncodeWebP(32, 16, markedPixel, true), {}, ExifOrientationBlock(6, false, false)), 2048);
    ASSERT_TRUE(turned.ok()) << turned.error;
    EXPECT_EQ(turned.width, 16);
    EXPECT_EQ(turned.height, 32);
    ExpectNear(PixelAt(turned, 11, 4), {255, 0, 0, 255}, 0, "turned WebP, red top right");
    ExpectNear(PixelAt(turned, 11, 27), {0, 255, 0, 255}, 0, "turned WebP, green bottom right");

    // An animation shows its first frame.
    const engine::DecodedImage animated =
        engine::DecodeImage(AnimatedWebP(24, 12, {250, 10, 10, 255}, {10, 10, 250, 255}), 2048);
    ASSERT_TRUE(animated.ok()) << animated.error;
    EXPECT_EQ(animated.width, 24);
    EXPECT_EQ(animated.height, 12);
    EXPECT_EQ(PixelAt(animated, 12, 6), (Rgba{250, 10, 10, 255}));
}

TEST(ImagePng, GreyPaletteAndSixteenBitKeepTheirValues) {
    PngSpec grey, greyAlpha, palette, deep;
    grey.colorType = SPNG_COLOR_TYPE_GRAYSCALE;
    greyAlpha.colorType = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    palette.colorType = SPNG_COLOR_TYPE_INDEXED;
    palette.palette = {{10, 20, 30, 255}, {200, 100, 50, 128}};
    deep.bitDepth = 16;
    struct Row {
        const char* name;
        Bytes file;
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
    ExpectNear(PixelAt(image, 5, 5), {150, 150, 150, 255}, kJpegTolerance, "grey jpeg");
}

}  // namespace
