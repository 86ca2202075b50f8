// TestImages: small image files made on the fly, for loader and texture tests.
//
// EncodeJpeg / EncodePng / EncodeWebP turn a pixel function into file
// bytes; EncodePngWith and EncodeJpegWith (through libjpeg, for CMYK, YCCK
// and profiles in chunks) raw samples with colour and EXIF metadata, which
// IccChunks, ExifOrientationBlock, DisplayP3 and AdobeRgb make; WithWebPChunks adds
// a profile or EXIF to a WebP. Flat and MarkedSamples make samples. WriteFile puts bytes
// at a path. TempFolder is a fresh folder that is removed with everything
// in it when the object goes. PixelAt reads a decoded image, which stores
// rows bottom first, by top-first coordinates, and ExpectColorNear checks
// one. Test code only: failures abort the test through gtest assertions.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <spng.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/images/ImageDecoder.h"

namespace testimages {

using Rgba = std::array<std::uint8_t, 4>;
// Colour of the pixel at x, y, with y = 0 the top row (as files store it).
using PixelFunction = std::function<Rgba(int x, int y)>;

inline std::vector<std::uint8_t> Pixels(int width, int height, const PixelFunction& pixel) {
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba c = pixel(x, y);
            std::copy(c.begin(), c.end(), rgba.begin() + (static_cast<size_t>(y) * width + x) * 4);
        }
    return rgba;
}

inline std::vector<std::uint8_t> EncodeJpeg(int width, int height, const PixelFunction& pixel, int quality = 95) {
    const std::vector<std::uint8_t> rgba = Pixels(width, height, pixel);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> out;
    if (tjCompress2(tj, rgba.data(), width, 0, height, TJPF_RGBA, &jpeg, &size, TJSAMP_444, quality, 0) == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

struct PngSpec {
    int width = 16, height = 16;
    std::uint8_t colorType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    std::uint8_t bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> icc;
    std::optional<std::uint32_t> gama;  // as stored, 100000 x the exponent
    bool srgb = false;
    std::vector<std::uint8_t> exif;  // without the "Exif\0\0" header, as PNG stores it
    std::vector<Rgba> palette;
};

// A PNG of raw samples (host-endian at 16 bits, as the encoder takes them)
// with the chunks `spec` names.
inline std::vector<std::uint8_t> EncodePngWith(const PngSpec& spec, const std::vector<std::uint8_t>& samples) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(spec.width);
    ihdr.height = static_cast<std::uint32_t>(spec.height);
    ihdr.bit_depth = spec.bitDepth;
    ihdr.color_type = spec.colorType;
    ihdr.interlace_method = spec.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    spng_set_ihdr(ctx, &ihdr);
    if (!spec.icc.empty()) {
        spng_iccp iccp{};
        std::snprintf(iccp.profile_name, sizeof iccp.profile_name, "test");
        iccp.profile_len = spec.icc.size();
        iccp.profile = reinterpret_cast<char*>(const_cast<std::uint8_t*>(spec.icc.data()));
        spng_set_iccp(ctx, &iccp);
    }
    if (spec.gama) spng_set_gama_int(ctx, *spec.gama);
    if (spec.srgb) spng_set_srgb(ctx, 0);
    if (!spec.exif.empty()) {
        spng_exif exif{spec.exif.size(), reinterpret_cast<char*>(const_cast<std::uint8_t*>(spec.exif.data()))};
        spng_set_exif(ctx, &exif);
    }
    if (!spec.palette.empty()) {
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = static_cast<std::uint32_t>(spec.palette.size());
        trns.n_type3_entries = plte.n_entries;
        for (size_t i = 0; i < spec.palette.size(); ++i) {
            plte.entries[i] = {spec.palette[i][0], spec.palette[i][1], spec.palette[i][2], 255};
            trns.type3_alpha[i] = spec.palette[i][3];
        }
        spng_set_plte(ctx, &plte);
        spng_set_trns(ctx, &trns);
    }
    std::vector<std::uint8_t> out;
    if (spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        size_t length = 0;
        int error = 0;
        auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
        if (buffer) out.assign(buffer, buffer + length);
        std::free(buffer);
    }
    spng_ctx_free(ctx);
    return out;
}

// The checksum closing a PNG chunk, over `size` bytes of its type and data.
inline std::uint32_t PngCrc(const std::uint8_t* bytes, size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// `png` with a chunk of `type` holding `data` right after its header chunk.
inline std::vector<std::uint8_t> WithPngChunk(std::vector<std::uint8_t> png, const char (&type)[5],
                                              const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> chunk;
    for (int b = 0; b < 4; ++b) chunk.push_back(static_cast<std::uint8_t>(data.size() >> (24 - 8 * b)));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const std::uint32_t crc = PngCrc(chunk.data() + 4, chunk.size() - 4);
    for (int b = 0; b < 4; ++b) chunk.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * b)));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // signature 8, header chunk 25
    return png;
}

inline std::vector<std::uint8_t> EncodePng(int width, int height, const PixelFunction& pixel,
                                           bool interlaced = false) {
    PngSpec spec;
    spec.width = width, spec.height = height, spec.interlaced = interlaced;
    return EncodePngWith(spec, Pixels(width, height, pixel));
}

// APP2 payloads carrying `icc` in `parts` chunks, written in `order` (chunk
// numbers from 1); a number outside 1..parts is left out.
inline std::vector<std::vector<std::uint8_t>> IccChunks(const std::vector<std::uint8_t>& icc, int parts, std::vector<int> order) {
    std::vector<std::vector<std::uint8_t>> chunks;
    const size_t step = (icc.size() + parts - 1) / parts;
    for (int number : order) {
        if (number < 1 || number > parts) continue;
        std::vector<std::uint8_t> c = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        c.push_back(static_cast<std::uint8_t>(number));
        c.push_back(static_cast<std::uint8_t>(parts));
        const size_t from = std::min(icc.size(), (number - 1) * step), to = std::min(icc.size(), number * step);
        c.insert(c.end(), icc.begin() + from, icc.begin() + to);
        chunks.push_back(c);
    }
    return chunks;
}

// An EXIF block holding only the orientation, "Exif\0\0" header included
// or not, big- or little-endian.
inline std::vector<std::uint8_t> ExifOrientationBlock(int orientation, bool header, bool bigEndian) {
    std::vector<std::uint8_t> b;
    if (header) b = {'E', 'x', 'i', 'f', 0, 0};
    const auto u16 = [&](int v) {
        if (bigEndian) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    const auto u32 = [&](int v) {
        if (bigEndian) u16(v >> 16), u16(v & 0xFFFF);
        else u16(v & 0xFFFF), u16(v >> 16);
    };
    b.insert(b.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
    u16(42), u32(8);                           // TIFF header, first IFD at 8
    u16(1);                                    // one entry
    u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);  // orientation, SHORT, 1 value
    u32(0);                                    // no next IFD
    return b;
}

struct JpegSpec {
    int width = 16, height = 16;
    J_COLOR_SPACE input = JCS_RGB;    // what `samples` hold: JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    J_COLOR_SPACE stored = JCS_YCbCr; // the file's colour space
    bool adobeMarker = true;          // for CMYK and YCCK
    std::vector<std::vector<std::uint8_t>> app2;
    std::vector<std::uint8_t> exif;
    std::vector<jpeg_scan_info> scans;  // a scan script, for a progressive file; empty for a baseline one
};

// A JPEG through libjpeg itself, which writes what TurboJPEG cannot: plain
// CMYK, CMYK without Adobe's marker, profiles in chunks.
inline std::vector<std::uint8_t> EncodeJpegWith(const JpegSpec& spec, const std::vector<std::uint8_t>& samples) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(spec.width);
    cinfo.image_height = static_cast<JDIMENSION>(spec.height);
    cinfo.input_components = spec.input == JCS_GRAYSCALE ? 1 : spec.input == JCS_CMYK ? 4 : 3;
    cinfo.in_color_space = spec.input;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, spec.stored);
    if (!spec.adobeMarker) cinfo.write_Adobe_marker = FALSE;
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (!spec.scans.empty()) {
        cinfo.scan_info = spec.scans.data();
        cinfo.num_scans = static_cast<int>(spec.scans.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!spec.exif.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, spec.exif.data(), static_cast<unsigned>(spec.exif.size()));
    for (const std::vector<std::uint8_t>& c : spec.app2) jpeg_write_marker(&cinfo, JPEG_APP0 + 2, c.data(), static_cast<unsigned>(c.size()));
    const size_t pitch = static_cast<size_t>(spec.width) * cinfo.input_components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * pitch);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// A lossy (quality 90) or lossless WebP.
inline std::vector<std::uint8_t> EncodeWebP(int width, int height, const PixelFunction& pixel, bool lossless) {
    const std::vector<std::uint8_t> rgba = Pixels(width, height, pixel);
    std::uint8_t* out = nullptr;
    const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                                 : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90, &out);
    std::vector<std::uint8_t> bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

// A profile made with Little CMS, as file bytes.
inline std::vector<std::uint8_t> SaveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB profile from its white point, primaries and one curve for all three.
inline std::vector<std::uint8_t> RgbProfile(cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    std::vector<std::uint8_t> bytes = SaveProfile(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
}

// Display P3 (no package ships one): P3's primaries, D65 and the sRGB curve.
inline const std::vector<std::uint8_t>& DisplayP3() {
    static const std::vector<std::uint8_t> bytes = [] {
        const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        return RgbProfile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}},
                          cmsBuildParametricToneCurve(nullptr, 4, srgbCurve));
    }();
    return bytes;
}

// Adobe RGB (1998): its primaries, D65 and gamma 563 / 256.
inline const std::vector<std::uint8_t>& AdobeRgb() {
    static const std::vector<std::uint8_t> bytes =
        RgbProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, cmsBuildGamma(nullptr, 563.0 / 256.0));
    return bytes;
}

// `count` copies of one pixel's samples.
inline std::vector<std::uint8_t> Flat(std::initializer_list<std::uint8_t> pixel, int count) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), pixel);
    return out;
}

// An asymmetric mark to read orientation by: an edge-by-half red block in
// the top-left corner (8 x 8 at 32 x 16, on the JPEG grid so it stays flat),
// green in the top-right, the rest blue, as samples of `channels` bytes.
inline std::vector<std::uint8_t> MarkedSamples(int width, int height, int channels) {
    std::vector<std::uint8_t> s;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgba c{0, 0, 255, 255};
            if (y < height / 2 && x < width / 4) c = {255, 0, 0, 255};
            if (y < height / 2 && x >= width * 3 / 4) c = {0, 255, 0, 255};
            s.insert(s.end(), c.begin(), c.begin() + channels);
        }
    return s;
}

// The bytes libwebp assembled into `data`, which is freed.
inline std::vector<std::uint8_t> TakeWebPData(WebPData& data) {
    std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return bytes;
}

// `webp` with an ICC profile and / or an EXIF block added.
inline std::vector<std::uint8_t> WithWebPChunks(const std::vector<std::uint8_t>& webp, const std::vector<std::uint8_t>& icc,
                                                 const std::vector<std::uint8_t>& exif) {
    WebPMux* mux = WebPMuxNew();
    const WebPData image{webp.data(), webp.size()}, iccData{icc.data(), icc.size()}, exifData{exif.data(), exif.size()};
    WebPMuxSetImage(mux, &image, 1);
    if (!icc.empty()) WebPMuxSetChunk(mux, "ICCP", &iccData, 1);
    if (!exif.empty()) WebPMuxSetChunk(mux, "EXIF", &exifData, 1);
    WebPData out{};
    WebPMuxAssemble(mux, &out);
    WebPMuxDelete(mux);
    return TakeWebPData(out);
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "preview-images-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The pixel at x, y (y = 0 the top row) of a decoded image.
inline Rgba PixelAt(const engine::DecodedImage& image, int x, int y) {
    const size_t i = (static_cast<size_t>(image.height - 1 - y) * image.width + x) * 4;
    return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

// Each channel of `actual` within `tolerance` of `expected`, naming `where`.
inline void ExpectColorNear(const Rgba& actual, const Rgba& expected, int tolerance, const std::string& where) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
}

// Top half red, bottom half blue, opaque: shows orientation after decoding.
inline Rgba RedOverBlue(int, int y, int height) {
    return y < height / 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
}

}  // namespace testimages
