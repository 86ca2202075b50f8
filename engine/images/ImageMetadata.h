// ImageMetadata: what an image file says about its pixels beside them (the
// JPEG markers that carry a colour profile, Adobe's colour transform and
// EXIF data; which chunks a PNG has; EXIF orientation) and turning decoded
// pixels upright.
//
// Only the decoders (ImageDecoder) call it. Nothing here decodes pixels or
// allocates more than the metadata itself and, for Orient, one image.
// Pure functions: any thread, no shared state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct DecodedImage;

// The metadata markers of a JPEG, read up to its first scan.
struct JpegMarkers {
    // The ICC profile reassembled from its APP2 chunks; empty when there is
    // none or it could not be reassembled (then `iccProblem` says why).
    std::vector<std::uint8_t> icc;
    std::string iccProblem;
    // Adobe's APP14 colour transform byte (0 none, 1 YCbCr, 2 YCCK), or -1
    // without the marker. Its presence means CMYK values are stored inverted.
    int adobeTransform = -1;
    // The first APP1 EXIF block, "Exif\0\0" header included; empty without one.
    std::span<const std::uint8_t> exif;
};
JpegMarkers ReadJpegMarkers(std::span<const std::uint8_t> jpeg);

// Whether the PNG `png` holds a chunk of `type` (four letters) before its
// image data. The PNG decoder drops an ancillary chunk it cannot read
// without saying so; this tells a damaged one from none.
bool PngHasChunk(std::span<const std::uint8_t> png, std::string_view type);

// The EXIF orientation (1 to 8) in an EXIF block, with or without its
// "Exif\0\0" header; 1 when there is none or the block is unreadable.
int ExifOrientation(std::span<const std::uint8_t> exif);

// Turns `image` (rows bottom first) upright for EXIF orientation 1 to 8:
// mirrored and/or turned a quarter, so orientations 5 to 8 swap width and
// height. Does nothing for 1 or an out-of-range value.
void Orient(DecodedImage& image, int orientation);

}  // namespace engine
