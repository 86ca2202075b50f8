// TestImages: small image files made on the fly, for loader and texture tests.
//
// EncodeJpeg / EncodePng turn a pixel function into file bytes, and
// EncodePngWith raw samples of any PNG layout with colour and EXIF chunks
// into one; WriteFile puts bytes at a path. TempFolder is a fresh folder
// that is removed with everything in it when the object goes. PixelAt reads a decoded image,
// which stores rows bottom first, by top-first coordinates. Test code only:
// failures abort the test through gtest assertions in the callers.
#pragma once

#include <spng.h>
#include <turbojpeg.h>
#include <unistd.h>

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

inline std::vector<std::uint8_t> EncodePng(int width, int height, const PixelFunction& pixel,
                                           bool interlaced = false) {
    PngSpec spec;
    spec.width = width, spec.height = height, spec.interlaced = interlaced;
    return EncodePngWith(spec, Pixels(width, height, pixel));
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

// Top half red, bottom half blue, opaque: shows orientation after decoding.
inline Rgba RedOverBlue(int, int y, int height) {
    return y < height / 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
}

}  // namespace testimages
