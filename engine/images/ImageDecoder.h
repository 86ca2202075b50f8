// ImageDecoder: JPEG, PNG and WebP files to upright sRGB RGBA8 pixels,
// shrunk to fit a texture.
//
// Decodes JPEG (through libjpeg), PNG (through libspng) and WebP (through
// libwebp), telling them apart by their first bytes, not by the file name.
// An image whose longer edge exceeds `maxEdge` comes out scaled to fit,
// aspect kept: JPEGs are decoded at the smallest fast DCT scale (1/2, 1/4,
// 1/8) that still covers the target size and then averaged down; PNGs are
// averaged down row by row as they decode, and still WebPs are scaled by
// their decoder, so none is held at full size (interlaced PNGs and animated
// WebPs excepted, which have to be). Then the pixels are converted to sRGB
// (ColorManagement: embedded ICC profiles, PNG's colour chunks, CMYK and
// Adobe's inverted CMYK and YCCK JPEGs; a full-size JPEG is converted a band
// of rows at a time as it decodes, while the rows are still in cache, or by
// a helper while the next band decodes) and
// turned upright by their EXIF orientation (JPEG, PNG eXIf, WebP), which
// swaps the edges of quarter turns; the texture stays within `maxEdge` either way. Output rows are
// bottom row first, ready for Texture::Create.
//
// It refuses, with a reason in `error` and no pixels: a header claiming more
// than kMaxImagePixels or an edge longer than kMaxImageEdge (JPEG's own
// limit; it keeps a single PNG row small), any decoder error or warning (a
// truncated or corrupt file never yields a half-grey image), a valid file
// using a feature no decoder here has ("unsupported ..."), a file that is
// missing, unreadable, not a regular file, empty or larger than
// kMaxImageFileBytes, and data that is none of the three. A colour profile
// that cannot be used does not refuse the image: it loads drawn as sRGB (or,
// for CMYK, with the press profile) and `note` says why.
//
// It does not know about locations, URLs or textures: ImageLoader turns a
// location into a path and the pixels into a texture.
// Threads: any. The only shared state is ColorManagement's cache of colour
// transforms, which is locked. A decode given DecodeHelpers converts its
// colours a band of rows at a time on a helper while it decodes the next
// (BandConversion); the pixels are the same as without.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace engine {

// The most pixels (width x height) a header may claim: 64 megapixels.
constexpr std::uint64_t kMaxImagePixels = 64'000'000;
// The longest edge, in pixels, of an image decoded at all.
constexpr std::uint32_t kMaxImageEdge = 65535;
// The largest file read at all, in bytes.
constexpr std::size_t kMaxImageFileBytes = 256u << 20;

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, bottom row first
    // Set instead of the pixels when decoding failed: the reason, one line.
    std::string error;
    // Set beside the pixels when they loaded with a compromise worth a log
    // line (a damaged colour profile drawn as sRGB): one line, else empty.
    std::string note;

    bool ok() const { return error.empty(); }
};

// The size an image of `width` x `height` pixels gets when its longer edge
// must not exceed `maxEdge` pixels: unchanged if it fits, otherwise scaled
// so the longer edge is `maxEdge`, each edge at least 1 pixel. A `maxEdge`
// below 1 counts as 1.
struct ImageSize {
    int width = 0;
    int height = 0;
};
ImageSize FitWithin(int width, int height, int maxEdge);

// Threads a decode may borrow for its colour conversion. ImageLoader lends
// its idle workers this way; tests lend threads of their own.
class DecodeHelpers {
public:
    // Hands `task` to another thread and returns true when one is idle now;
    // returns false, dropping `task`, when none is, and the caller does the
    // work itself. An accepted task may start late, or never if the helpers
    // shut down first: nobody may wait for it to start.
    virtual bool TryRun(std::function<void()> task) = 0;

protected:
    ~DecodeHelpers() = default;
};

// Decodes a JPEG, PNG or WebP held in memory; `helpers`, when given, take
// part of the colour conversion.
DecodedImage DecodeImage(std::span<const std::uint8_t> bytes, int maxEdge, DecodeHelpers* helpers = nullptr);
// Reads the regular file at `path` (a plain file system path) and decodes it.
DecodedImage DecodeImageFile(const std::string& path, int maxEdge, DecodeHelpers* helpers = nullptr);

}  // namespace engine
