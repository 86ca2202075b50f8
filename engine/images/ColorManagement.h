// ColorManagement: converts decoded pixels to sRGB, the colour space the
// renderer draws in.
//
// A ColorConverter is made from what a file says about its colours (an
// embedded ICC profile, PNG's gamma and chromaticity chunks, or nothing but
// CMYK data) and then applied to 4-byte pixels; a default-made one leaves
// pixels as they are. The decoders (ImageDecoder) make one per image
// after reading the file's headers; nothing else calls it.
//
// Profiles that cannot be used (damaged, or for another kind of data than
// the image holds) fall back to drawing the values as sRGB, and the reason
// lands in `note`, one line for the loader to log: the image still loads.
// CMYK data without a usable profile of its own is converted with the press
// profile (SetCmykPressProfilePath; by default the generic CMYK profile a
// Debian system ships under /usr/share/color/icc), and without that with a
// plain ink-to-light conversion, noted once per process.
//
// Rendering intent: relative colorimetric with black point compensation,
// what a proof of the print shows.
//
// Conversions run on tables built from Little CMS's answers when a profile
// is first met (see the .cpp), within a level of its exact results for RGB
// profiles and as close as its own fast 8-bit path for CMYK.
//
// Thread safety: any thread. Converters hold shared, immutable transforms
// from a process-wide cache (keyed by the profile's bytes, 16 entries at
// most, each under a megabyte), so the same profile is parsed once however
// many images carry it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// What the 4 bytes of each pixel hold before conversion.
enum class PixelLayout {
    Rgba,          // R, G, B, A
    Gray,          // grey repeated in R, G and B, then A; the profile is a grey one
    Cmyk,          // ink amounts, 0 no ink, 255 full
    InvertedCmyk,  // 255 minus the ink amount, as Adobe's applications write CMYK JPEGs
};

// PNG's colour chunks: gAMA as the encoding exponent (0.45455 for 1 / 2.2)
// and cHRM as white point and red, green, blue primaries, x and y each.
struct PngChromaticity {
    std::optional<double> gamma;
    std::optional<std::array<double, 8>> chrm;
};

class ColorConverter {
public:
    // Leaves pixels unchanged: they are sRGB already.
    ColorConverter() = default;

    // The embedded profile `icc` for pixels in `layout`; without one (empty)
    // RGB and grey are sRGB and CMYK goes to ForCmyk. A damaged or
    // unfitting profile goes to ForUnusableProfile.
    static ColorConverter ForProfile(std::span<const std::uint8_t> icc, PixelLayout layout, std::string& note);
    // What a file whose profile cannot be used gets: sRGB for RGB and grey,
    // the press profile or the plain conversion for CMYK; `note` says
    // `reason` and the fallback.
    static ColorConverter ForUnusableProfile(std::string_view reason, PixelLayout layout, std::string& note);
    // CMYK data that carries no profile: the press profile, or the plain
    // conversion when there is none (noted once per process).
    static ColorConverter ForCmyk(bool inverted, std::string& note);
    // A PNG's gamma and chromaticities; values that describe sRGB (gamma
    // 1 / 2.2 within 1 %, sRGB's primaries or none) convert nothing, nor do
    // values no display could have (a gamma or coordinate that is not a
    // positive finite number, primaries that cannot make a matrix), which
    // are noted.
    static ColorConverter ForPngChunks(const PngChromaticity& chunks, std::string& note);

    // True when Apply changes pixels.
    bool converts() const { return transform_ != nullptr || plainCmyk_; }
    // Converts `count` pixels at `in` to sRGB RGBA at `out`, which is either
    // `in` itself or does not overlap it. Alpha is kept; CMYK pixels come
    // out opaque. Without a conversion nothing is written.
    void Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
    // The same for a converter made for Adobe's inverted CMYK, on pixels of
    // a YCCK JPEG as its decoder leaves them before its last colour step
    // (Y, Cb, Cr, K): that step is taken here, with the same results, where
    // it costs less than in the decoder.
    void ApplyYcck(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;

    struct Transform;  // a cached Little CMS transform; defined in the .cpp

private:
    std::shared_ptr<const Transform> transform_;
    bool plainCmyk_ = false;
    bool invertedCmyk_ = false;
};

// The CMYK profile used for CMYK images without one of their own. An empty
// path restores the default search; a path that cannot be read makes CMYK
// fall back to the plain conversion (noted with the next CMYK image).
// Embedding apps whose system has no such profile set one they ship.
void SetCmykPressProfilePath(std::string path);

}  // namespace engine
