#include "engine/images/ImageMetadata.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/images/ImageDecoder.h"

namespace engine {
namespace {

bool StartsWith(std::span<const std::uint8_t> data, std::string_view prefix) {
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

// Joins the APP2 chunks of an ICC profile: each says its number (from 1)
// and the count, and every number must come exactly once.
struct IccChunk {
    int number;
    int count;
    std::span<const std::uint8_t> data;
};

std::vector<std::uint8_t> JoinIcc(std::vector<IccChunk>& chunks, std::string& problem) {
    if (chunks.empty()) return {};
    std::sort(chunks.begin(), chunks.end(), [](const IccChunk& a, const IccChunk& b) { return a.number < b.number; });
    const int count = chunks.front().count;
    bool whole = static_cast<int>(chunks.size()) == count;
    for (size_t i = 0; whole && i < chunks.size(); ++i)
        whole = chunks[i].count == count && chunks[i].number == static_cast<int>(i) + 1;
    if (!whole) {
        problem = "damaged colour profile (its " + std::to_string(chunks.size()) +
                  " JPEG chunks do not make one whole profile)";
        return {};
    }
    std::vector<std::uint8_t> icc;
    for (const IccChunk& c : chunks) icc.insert(icc.end(), c.data.begin(), c.data.end());
    return icc;
}

struct ExifDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

JpegMarkers ReadJpegMarkers(std::span<const std::uint8_t> jpeg) {
    JpegMarkers markers;
    std::vector<IccChunk> icc;
    size_t at = 2;  // past the start-of-image marker
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) break;
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        // Start of scan or end of image: the metadata is behind us.
        if (marker == 0xDA || marker == 0xD9) break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            at += 2;
            continue;
        }
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (length < 2 || at + 2 + length > jpeg.size()) break;
        const std::span<const std::uint8_t> data = jpeg.subspan(at + 4, length - 2);
        static constexpr std::string_view kIcc("ICC_PROFILE\0", 12);
        static constexpr std::string_view kExif("Exif\0\0", 6);
        if (marker == 0xE1 && markers.exif.empty() && StartsWith(data, kExif)) {
            markers.exif = data;
        } else if (marker == 0xE2 && StartsWith(data, kIcc) && data.size() >= kIcc.size() + 2) {
            icc.push_back({data[kIcc.size()], data[kIcc.size() + 1], data.subspan(kIcc.size() + 2)});
        } else if (marker == 0xEE && StartsWith(data, "Adobe") && data.size() >= 12) {
            markers.adobeTransform = data[11];
        }
        at += 2 + length;
    }
    markers.icc = JoinIcc(icc, markers.iccProblem);
    return markers;
}

bool PngHasChunk(std::span<const std::uint8_t> png, std::string_view type) {
    size_t at = 8;  // past the signature
    while (at + 8 <= png.size()) {
        const std::span<const std::uint8_t> name = png.subspan(at + 4, 4);
        if (StartsWith(name, type)) return true;
        if (StartsWith(name, "IDAT")) return false;
        const size_t length = static_cast<size_t>(png[at]) << 24 | static_cast<size_t>(png[at + 1]) << 16 |
                              static_cast<size_t>(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size()) return false;
        at += 12 + length;  // length, type, data, checksum
    }
    return false;
}

int ExifOrientation(std::span<const std::uint8_t> exif) {
    static constexpr std::string_view kHeader("Exif\0\0", 6);
    // The reader wants the header; PNG and WebP store the block without it.
    std::vector<std::uint8_t> withHeader;
    if (!StartsWith(exif, kHeader)) {
        withHeader.assign(kHeader.begin(), kHeader.end());
        withHeader.insert(withHeader.end(), exif.begin(), exif.end());
        exif = withHeader;
    }
    if (exif.size() <= kHeader.size() || exif.size() > 0xFFFFFFFFu) return 1;
    std::unique_ptr<ExifData, ExifDeleter> data(exif_data_new());
    if (!data) return 1;
    // Read the block as it is: a new reader starts with its load-time fix-ups
    // on (tags added, reformatted or dropped), so clear every option and turn
    // on only skipping unknown tags and leaving maker notes unparsed.
    for (unsigned bit = 1; bit <= EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE; bit <<= 1)
        exif_data_unset_option(data.get(), static_cast<ExifDataOption>(bit));
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), exif.data(), static_cast<unsigned int>(exif.size()));
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) return 1;
    const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

void Orient(DecodedImage& image, int orientation) {
    if (orientation < 2 || orientation > 8 || image.rgba.empty()) return;
    const int w = image.width, h = image.height;
    const bool swaps = orientation >= 5;
    const int outW = swaps ? h : w, outH = swaps ? w : h;
    std::vector<std::uint8_t> out(image.rgba.size());
    // For each upright pixel (x, y), top row first, the stored pixel it
    // shows, also top row first; rows are kept bottom first in memory.
    const auto source = [&](int x, int y, int& sx, int& sy) {
        switch (orientation) {
            case 2: sx = w - 1 - x, sy = y; break;          // mirrored
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;  // half a turn
            case 4: sx = x, sy = h - 1 - y; break;          // mirrored top to bottom
            case 5: sx = y, sy = x; break;                  // mirrored across the top-left diagonal
            case 6: sx = y, sy = h - 1 - x; break;          // stored a quarter turn anticlockwise
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;  // mirrored across the other diagonal
            default: sx = w - 1 - y, sy = x; break;         // 8: stored a quarter turn clockwise
        }
    };
    for (int y = 0; y < outH; ++y) {
        std::uint8_t* dst = out.data() + static_cast<size_t>(outH - 1 - y) * static_cast<size_t>(outW) * 4u;
        for (int x = 0; x < outW; ++x, dst += 4) {
            int sx = 0, sy = 0;
            source(x, y, sx, sy);
            const size_t from = (static_cast<size_t>(h - 1 - sy) * static_cast<size_t>(w) + static_cast<size_t>(sx)) * 4u;
            std::memcpy(dst, image.rgba.data() + from, 4);
        }
    }
    image.rgba = std::move(out);
    image.width = outW;
    image.height = outH;
}

}  // namespace engine
