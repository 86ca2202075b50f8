#include "engine/images/ColorManagement.h"

#include <lcms2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// How a profile's conversion runs, all built from Little CMS's own answers
// when the profile is first met:
// - MatrixShaper (RGB profiles made of curves and a matrix, as phone and
//   camera profiles are): each channel to linear light and through the
//   matrix to sRGB's primaries by one table, a table back to sRGB's curve.
// - SharedPrimary: a MatrixShaper whose profile has sRGB's white and one of
//   its primaries (Display P3 has its blue, Adobe RGB its red and blue).
//   That channel then feeds its own output alone, so the other two outputs
//   depend on the other two channels only: one table by both their values
//   gives those two outputs' bytes, and the third output takes one more
//   lookup and its encode, half the loads of the general kernel.
// - Cmyk: Little CMS's answers on a grid of kCmykGrid points a side,
//   interpolated between the five corners of the grid simplex each pixel
//   falls in (the 4-D form of tetrahedral interpolation).
// - Grey: the sRGB colour of each of the 256 grey levels; it keeps alpha
//   and reads one channel of pixels that carry grey in all three.
// - Lcms: any other RGB profile (lookup-table ones), through Little CMS.
// Little CMS's general transforms take several times as long as the JPEG
// decode on these sizes; the tables keep the conversion a small share of it.
struct ColorConverter::Transform {
    enum class Kind { MatrixShaper, SharedPrimary, Cmyk, Grey, Lcms } kind = Kind::Lcms;
    cmsHTRANSFORM handle = nullptr;
    // MatrixShaper: for each input channel and value, its share of the three
    // outputs in linear light, packed (see ApplyMatrixShaper).
    std::array<std::array<std::uint64_t, 256>, 3> shares{};
    std::vector<std::uint8_t> encode;  // both matrix kinds: Q14 linear light, offset, to sRGB
    // SharedPrimary (see BuildSharedPrimary): the channel whose primary is
    // sRGB's, the table by the other two channels' values and that channel's
    // own share of its output. The table is 256 KB whatever the profile; with
    // the widest encode table such a matrix allows (512 KB) a transform stays
    // under a megabyte, as the cache counts on.
    int sharedPrimary = 0;
    std::vector<std::uint32_t> pairs;
    std::array<std::uint32_t, 256> ownShare{};
    std::vector<std::uint64_t> grid;  // Cmyk: R, G, B at bits 0, 16 and 32 of each node
    std::array<std::uint8_t, 256 * 3> grey{};

    Transform() = default;
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    ~Transform() {
        if (handle) cmsDeleteTransform(handle);
    }
};

namespace {

using TransformPtr = std::shared_ptr<const ColorConverter::Transform>;

// Profiles above this are refused; real ones, CMYK press profiles
// included, stay well below.
constexpr std::size_t kMaxProfileBytes = 8u << 20;
// Transforms kept; a CMYK one holds a table of two thirds of a megabyte.
constexpr std::size_t kMaxCachedTransforms = 16;
constexpr const char* kDefaultPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

struct ProfileDeleter {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;

const char* LayoutName(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Rgba: return "RGB";
        case PixelLayout::Gray: return "grey";
        case PixelLayout::Cmyk:
        case PixelLayout::InvertedCmyk: return "CMYK";
    }
    return "RGB";
}

// Signatures are read as plain numbers: a profile may hold any four bytes
// there, and most of them are no value of Little CMS's enumerations.
const char* SpaceName(std::uint32_t space) {
    switch (space) {
        case cmsSigRgbData: return "RGB";
        case cmsSigGrayData: return "grey";
        case cmsSigCmykData: return "CMYK";
        case cmsSigLabData: return "Lab";
        case cmsSigXYZData: return "XYZ";
        default: return "another colour space's";
    }
}

std::uint32_t SpaceOf(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Rgba: return cmsSigRgbData;
        case PixelLayout::Gray: return cmsSigGrayData;
        case PixelLayout::Cmyk:
        case PixelLayout::InvertedCmyk: return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

constexpr int kQ14 = 1 << 14;
constexpr int kCmykGrid = 17;  // points a side: 16 cells of 255 / 16 levels

// The matrix of an RGB profile's colorants (columns red, green, blue; rows
// X, Y, Z, adapted to D50 as profiles store them); false without them.
bool Colorants(cmsHPROFILE profile, double m[9]) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
        if (!xyz) return false;
        m[c] = xyz->X, m[3 + c] = xyz->Y, m[6 + c] = xyz->Z;
    }
    return true;
}

bool Invert(const double m[9], double out[9]) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-9) return false;
    out[0] = (m[4] * m[8] - m[5] * m[7]) / det, out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / det, out[3] = (m[5] * m[6] - m[3] * m[8]) / det;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / det, out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    out[6] = (m[3] * m[7] - m[4] * m[6]) / det, out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return true;
}

// Fields of the packed linear-light sums, 21 bits each: the widest range
// the matrix bound allows (3 x 8 x 2 x Q14) fits one.
constexpr int kShareBits = 21;
constexpr double kMaxCoefficient = 8;  // beyond this a matrix is no display's
// A matrix entry this small moves its output by less than a sixteenth of a
// level anywhere (sRGB's curve climbs at most 12.92 x 255 levels per unit of
// linear light, at black), so it is taken for the zero it stands for: two
// spaces that share a primary keep only the rounding of the profile's
// stored colorants there, about 1e-5.
constexpr double kNegligibleCoefficient = 1.0 / (16 * 12.92 * 255);
constexpr int kPairShareBits = 16;  // the third output's share in a pairs entry

// Linear light to the nearest sRGB level, clamped to the displayable range.
std::uint8_t SrgbLevel(double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
}

// The SharedPrimary tables, when one channel's input feeds its own output
// alone (its column of `matrix` is zero but on the diagonal); false for any
// other matrix, which keeps the general kernel.
// - The other two outputs come from the other two channels' values alone:
//   each entry of `pairs` holds both their levels, rounded once from the
//   exact sum, where the general kernel rounds Q14 sums twice. The shared
//   channel's negligible entries still move the exact sum by a hair: where
//   that could tip its rounding, the entry keeps the general kernel's level
//   (which those entries, nothing in Q14, do not move either), so a level
//   differs from that kernel's only where it is the nearest to the exact
//   answer whatever the shared channel holds. Entries are indexed by the
//   second channel's value above the first's (the channels in R, G, B
//   order), as the two bytes lie in a pixel's little-endian word when they
//   are neighbours.
// - The shared channel's output keeps the general kernel's Q14 sum, and so
//   its bytes: the pair's part of it sits in the entry's top 16 bits (it
//   is left to the general kernel when its range is wider, no display's),
//   the channel's own part in `ownShare`, which also carries the encode
//   table's offset, so the two add up to the same index into `encode`.
bool BuildSharedPrimary(const double matrix[9], const float linear[3][256], const std::int64_t share[3][256][3],
                        std::int64_t low, ColorConverter::Transform& t) {
    int shared = -1;
    for (int c = 0; c < 3 && shared < 0; ++c) {
        bool alone = true;
        for (int out = 0; out < 3; ++out)
            if (out != c && std::fabs(matrix[out * 3 + c]) >= kNegligibleCoefficient) alone = false;
        if (alone) shared = c;
    }
    if (shared < 0) return false;
    const int first = shared == 0 ? 1 : 0, second = shared == 2 ? 1 : 2;
    std::int64_t pairLow = 0, pairHigh = 0;
    for (int c : {first, second}) {
        const auto byShared = [&](const auto& a, const auto& b) { return a[shared] < b[shared]; };
        const auto [least, most] = std::minmax_element(std::begin(share[c]), std::end(share[c]), byShared);
        pairLow += (*least)[shared], pairHigh += (*most)[shared];
    }
    if (pairHigh - pairLow >= std::int64_t{1} << kPairShareBits) return false;
    const auto [darkest, lightest] = std::minmax_element(std::begin(linear[shared]), std::end(linear[shared]));
    t.pairs.resize(256 * 256);
    for (int v = 0; v < 256; ++v)
        for (int w = 0; w < 256; ++w) {
            const std::int64_t part = share[first][v][shared] + share[second][w][shared] - pairLow;
            std::uint32_t entry = static_cast<std::uint32_t>(part) << kPairShareBits;
            for (int k = 0; k < 2; ++k) {
                const int out = k == 0 ? first : second;
                const double light =
                    matrix[out * 3 + first] * linear[first][v] + matrix[out * 3 + second] * linear[second][w];
                const double fromShared = matrix[out * 3 + shared];
                std::uint8_t level = SrgbLevel(light + fromShared * *darkest);
                if (level != SrgbLevel(light + fromShared * *lightest))
                    level = t.encode[static_cast<size_t>(share[first][v][out] + share[second][w][out] +
                                                         share[shared][0][out] - low)];
                entry |= static_cast<std::uint32_t>(level) << (8 * k);
            }
            t.pairs[static_cast<size_t>(w * 256 + v)] = entry;
        }
    for (int v = 0; v < 256; ++v)
        t.ownShare[static_cast<size_t>(v)] = static_cast<std::uint32_t>(share[shared][v][shared] + pairLow - low);
    t.sharedPrimary = shared;
    return true;
}

// Curves and a matrix, when the profile is used that way for this intent
// (a lookup table, where present, takes precedence, as Little CMS has it).
bool BuildMatrixShaper(cmsHPROFILE source, cmsHPROFILE srgb, ColorConverter::Transform& t) {
    if (!cmsIsMatrixShaper(source) || cmsIsCLUT(source, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT))
        return false;
    double from[9], to[9], toInverse[9], matrix[9];
    if (!Colorants(source, from) || !Colorants(srgb, to) || !Invert(to, toInverse)) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += toInverse[r * 3 + k] * from[k * 3 + c];
            if (!std::isfinite(sum) || std::fabs(sum) > kMaxCoefficient) return false;
            matrix[r * 3 + c] = sum;
        }
    // Each channel's values in linear light, clamped to the range a display
    // shows.
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    float linear[3][256];
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[c]));
        if (!curve) return false;
        for (int v = 0; v < 256; ++v) {
            const float l = cmsEvalToneCurveFloat(curve, static_cast<float>(v / 255.0));
            if (!std::isfinite(l)) return false;
            linear[c][v] = std::clamp(l, 0.f, 1.f);
        }
    }
    // Each channel's share of each output, in Q14 linear light, and the
    // lowest and highest sum the three can make for any output.
    std::int64_t share[3][256][3];
    std::int64_t low = 0, high = kQ14;
    for (int out = 0; out < 3; ++out) {
        std::int64_t least = 0, most = 0;
        for (int c = 0; c < 3; ++c) {
            std::int64_t channelLeast = 0, channelMost = 0;
            for (int v = 0; v < 256; ++v) {
                const std::int64_t s = std::llround(matrix[out * 3 + c] * linear[c][v] * kQ14);
                share[c][v][out] = s;
                channelLeast = v == 0 ? s : std::min(channelLeast, s);
                channelMost = v == 0 ? s : std::max(channelMost, s);
            }
            least += channelLeast, most += channelMost;
        }
        low = std::min(low, least), high = std::max(high, most);
    }
    // The red share carries -low, so every output's sum is its linear light
    // minus `low`: never negative, and an index into `encode`, which clamps
    // out-of-gamut light itself. The packed words are plain sums of their
    // fields, so a negative share borrows nothing once the three are added.
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            std::uint64_t packed = 0;
            for (int out = 0; out < 3; ++out)
                packed += static_cast<std::uint64_t>(share[c][v][out] - (c == 0 ? low : 0)) << (out * kShareBits);
            t.shares[static_cast<size_t>(c)][static_cast<size_t>(v)] = packed;
        }
    t.encode.resize(static_cast<size_t>(high - low + 1));
    for (std::int64_t i = low; i <= high; ++i)
        t.encode[static_cast<size_t>(i - low)] = SrgbLevel(static_cast<double>(i) / kQ14);
    t.kind = BuildSharedPrimary(matrix, linear, share, low, t) ? ColorConverter::Transform::Kind::SharedPrimary
                                                                : ColorConverter::Transform::Kind::MatrixShaper;
    return true;
}

// Little CMS's answer at every grid node, sampled with 16-bit inputs so the
// nodes sit exactly at n x 255 / 16 of the 8-bit scale.
void BuildCmykGrid(cmsHTRANSFORM cmyk16, ColorConverter::Transform& t) {
    constexpr int n = kCmykGrid;
    std::vector<std::uint16_t> in(static_cast<size_t>(n) * n * n * n * 4), out(static_cast<size_t>(n) * n * n * n * 3);
    size_t i = 0;
    for (int c = 0; c < n; ++c)
        for (int m = 0; m < n; ++m)
            for (int y = 0; y < n; ++y)
                for (int k = 0; k < n; ++k) {
                    for (int v : {c, m, y, k}) in[i++] = static_cast<std::uint16_t>((v * 65535 + (n - 1) / 2) / (n - 1));
                }
    cmsDoTransform(cmyk16, in.data(), out.data(), static_cast<cmsUInt32Number>(n * n * n * n));
    // Three bytes in 16-bit fields: one multiply weighs all three channels,
    // and five corners weighing 255 in all never carry out of a field.
    t.grid.resize(static_cast<size_t>(n) * n * n * n);
    for (size_t node = 0; node < t.grid.size(); ++node)
        for (int ch = 0; ch < 3; ++ch)
            t.grid[node] |= static_cast<std::uint64_t>((out[node * 3 + static_cast<size_t>(ch)] * 255u + 32767u) / 65535u)
                            << (16 * ch);
    t.kind = ColorConverter::Transform::Kind::Cmyk;
}

// Builds the transform from `source` to sRGB; nullptr when Little CMS
// cannot (a profile that parsed but whose tables are unusable).
TransformPtr BuildTransform(cmsHPROFILE source, PixelLayout layout) {
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return nullptr;
    const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;
    auto transform = std::make_shared<ColorConverter::Transform>();
    switch (layout) {
        case PixelLayout::Rgba:
            if (BuildMatrixShaper(source, srgb.get(), *transform)) return transform;
            // No one-pixel cache: it is what would make a shared transform
            // unsafe to run on several workers at once.
            transform->handle = cmsCreateTransform(source, TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8,
                                                   INTENT_RELATIVE_COLORIMETRIC, flags | cmsFLAGS_COPY_ALPHA);
            return transform->handle ? transform : nullptr;
        case PixelLayout::Cmyk:
        case PixelLayout::InvertedCmyk: {
            cmsHTRANSFORM cmyk =
                cmsCreateTransform(source, layout == PixelLayout::Cmyk ? TYPE_CMYK_16 : TYPE_CMYK_16_REV, srgb.get(),
                                   TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, flags);
            if (!cmyk) return nullptr;
            BuildCmykGrid(cmyk, *transform);
            cmsDeleteTransform(cmyk);
            return transform;
        }
        case PixelLayout::Gray: {
            cmsHTRANSFORM grey = cmsCreateTransform(source, TYPE_GRAY_8, srgb.get(), TYPE_RGB_8,
                                                    INTENT_RELATIVE_COLORIMETRIC, flags);
            if (!grey) return nullptr;
            std::uint8_t levels[256];
            for (int i = 0; i < 256; ++i) levels[i] = static_cast<std::uint8_t>(i);
            cmsDoTransform(grey, levels, transform->grey.data(), 256);
            cmsDeleteTransform(grey);
            transform->kind = ColorConverter::Transform::Kind::Grey;
            return transform;
        }
    }
    return nullptr;
}

// Node strides on the CMYK grid: C outermost, K innermost.
constexpr int kCmykStride[4] = {kCmykGrid * kCmykGrid * kCmykGrid, kCmykGrid * kCmykGrid, kCmykGrid, 1};
constexpr int kStrideBits = 13;  // above the largest stride
static_assert(kCmykStride[0] < 1 << kStrideBits);

// For each axis and 8-bit value: the offset of its grid cell's low node,
// and its step key, the weight (out of 255) it has towards the cell's far
// side above the axis's stride, so sorting keys sorts the axes by weight
// and carries each one's stride along.
struct GridSteps {
    std::array<std::array<std::uint32_t, 256>, 4> offset{};
    std::array<std::array<int, 256>, 4> key{};
    GridSteps() {
        for (int axis = 0; axis < 4; ++axis)
            for (int v = 0; v < 256; ++v) {
                const int at = v * (kCmykGrid - 1);  // in 255ths of a cell
                const int cell = std::min(at / 255, kCmykGrid - 2);
                offset[static_cast<size_t>(axis)][static_cast<size_t>(v)] =
                    static_cast<std::uint32_t>(cell * kCmykStride[axis]);
                key[static_cast<size_t>(axis)][static_cast<size_t>(v)] =
                    ((at - cell * 255) << kStrideBits) | kCmykStride[axis];
            }
    }
};

// The far corner of every cell, one step along each axis.
constexpr int kFar = kCmykStride[0] + kCmykStride[1] + kCmykStride[2] + kCmykStride[3];

// Weighs the five corners of a pixel's simplex, from its cell's low node `p`
// along the cumulative steps `s1` to `s3` to the far corner, with weights
// (out of 255 in all) `w0` to `w4`, and stores the opaque sRGB result.
inline void BlendSimplex(const std::uint64_t* p, int s1, int s2, int s3, std::uint64_t w0, std::uint64_t w1,
                         std::uint64_t w2, std::uint64_t w3, std::uint64_t w4, std::uint8_t* out) {
    const std::uint64_t sum = p[0] * w0 + p[s1] * w1 + p[s2] * w2 + p[s3] * w3 + p[kFar] * w4;
    // Each field is colour x 255: rounded and divided by 255 in all three
    // at once, as (x + x / 256 + 1) / 256, exact below 65535.
    const std::uint64_t x = sum + 0x007F007F007Fu;
    const std::uint64_t q = (x + ((x >> 8) & 0x00FF00FF00FFu) + 0x000100010001u) >> 8;
    const auto r = static_cast<std::uint8_t>(q), g = static_cast<std::uint8_t>(q >> 16),
               b = static_cast<std::uint8_t>(q >> 32);
    out[0] = r, out[1] = g, out[2] = b, out[3] = 255;
}

// The last colour step of a YCCK JPEG's decoder, as libjpeg takes it (its
// fixed-point factors and rounding, so the results are the same to the
// level): luma and chroma back to the three stored inks; the fourth, K,
// is stored as it is.
constexpr int kYccBits = 16;
constexpr std::int32_t YccFactor(double x) { return static_cast<std::int32_t>(x * (1 << kYccBits) + 0.5); }
constexpr std::int32_t kCrToR = YccFactor(1.40200), kCbToB = YccFactor(1.77200), kCbToG = YccFactor(0.34414),
                       kCrToG = YccFactor(0.71414);
constexpr std::int32_t kYccHalf = 1 << (kYccBits - 1);

inline void YcckToCmyk(const std::uint8_t* in, std::uint8_t* out) {
    const int y = in[0], cb = in[1] - 128, cr = in[2] - 128, k = in[3];
    const int r = (kCrToR * cr + kYccHalf) >> kYccBits, b = (kCbToB * cb + kYccHalf) >> kYccBits;
    const int g = (-kCbToG * cb + kYccHalf - kCrToG * cr) >> kYccBits;
    const auto ink = [y](int chroma) { return static_cast<std::uint8_t>(std::clamp(255 - (y + chroma), 0, 255)); };
    out[0] = ink(r), out[1] = ink(g), out[2] = ink(b), out[3] = static_cast<std::uint8_t>(k);
}

#if defined(__SSE2__)
// A chroma term in 16-bit lanes: first x firstFactor + second x
// secondFactor over 65536, rounded, worked out in 32-bit lanes. Each factor
// fits 16 bits once whole multiples of 65536 are taken out of it.
inline __m128i ChromaTerm(__m128i first, std::int16_t firstFactor, __m128i second, std::int16_t secondFactor) {
    const __m128i factors = _mm_set1_epi32(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(firstFactor)) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(secondFactor)) << 16)));
    const __m128i half = _mm_set1_epi32(kYccHalf);
    const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(first, second), factors), half);
    const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(first, second), factors), half);
    return _mm_packs_epi32(_mm_srai_epi32(low, kYccBits), _mm_srai_epi32(high, kYccBits));
}

// YcckToCmyk on eight pixels in 16-bit lanes, one register per channel.
inline void YcckToCmyk8(__m128i channel[4]) {
    const __m128i centre = _mm_set1_epi16(128), zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    const __m128i y = channel[0], cb = _mm_sub_epi16(channel[1], centre), cr = _mm_sub_epi16(channel[2], centre);
    // 1.402 = 1 + 0.402, 1.772 = 2 - 0.228 and -0.71414 = -1 + 0.28586.
    constexpr int kOne = 1 << kYccBits;
    const __m128i r = _mm_add_epi16(cr, ChromaTerm(cr, static_cast<std::int16_t>(kCrToR - kOne), zero, 0));
    const __m128i b =
        _mm_add_epi16(_mm_add_epi16(cb, cb), ChromaTerm(cb, static_cast<std::int16_t>(kCbToB - 2 * kOne), zero, 0));
    const __m128i g = _mm_sub_epi16(
        ChromaTerm(cb, static_cast<std::int16_t>(-kCbToG), cr, static_cast<std::int16_t>(kOne - kCrToG)), cr);
    const auto stored = [&](__m128i chroma) {
        return _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(full, _mm_add_epi16(y, chroma)), zero), full);
    };
    channel[0] = stored(r), channel[1] = stored(g), channel[2] = stored(b);
}

// Eight pixels' simplexes at once: cells, weights and the order of the axes
// worked out side by side, the corners then weighed one pixel at a time
// (gathering them is slower than plain loads on the processors this runs
// on). The same simplexes as the tables in ApplyCmykGrid find, so the same
// results: axes of equal weight may be walked in another order, but the
// corner between them weighs nothing. With kYcck the pixels are a YCCK
// decoder's, converted to CMYK first. The loops are unrolled: rolled, they
// keep their arrays of registers in memory.
template <bool kYcck>
void ApplyCmykGrid8(const std::uint64_t* grid, const std::uint8_t* in, std::uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    // Pixels to one register per ink, eight 16-bit lanes each.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i t0 = _mm_unpacklo_epi8(a, b), t1 = _mm_unpackhi_epi8(a, b);
    const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
    const __m128i cm = _mm_unpacklo_epi8(u0, u1), yk = _mm_unpackhi_epi8(u0, u1);
    __m128i ink[4] = {_mm_unpacklo_epi8(cm, zero), _mm_unpackhi_epi8(cm, zero), _mm_unpacklo_epi8(yk, zero),
                      _mm_unpackhi_epi8(yk, zero)};
    if constexpr (kYcck) YcckToCmyk8(ink);
    // Per ink, as GridSteps has it: the position in 255ths of a cell, the
    // cell (that position over 255, as (at + 1) x 257 / 65536, exact at
    // these sizes), and the weight towards the cell's far side above the
    // axis number, so sorting keys sorts axes by weight.
    __m128i cell[4], key[4];
#pragma GCC unroll 4
    for (int axis = 0; axis < 4; ++axis) {
        const __m128i at = _mm_slli_epi16(ink[axis], 4);
        cell[axis] = _mm_min_epi16(_mm_mulhi_epu16(_mm_add_epi16(at, _mm_set1_epi16(1)), _mm_set1_epi16(257)),
                                   _mm_set1_epi16(kCmykGrid - 2));
        const __m128i weight = _mm_sub_epi16(at, _mm_mullo_epi16(cell[axis], _mm_set1_epi16(255)));
        key[axis] = _mm_or_si128(_mm_slli_epi16(weight, 2), _mm_set1_epi16(static_cast<short>(axis)));
    }
    const auto order = [](__m128i& x, __m128i& y) {
        const __m128i larger = _mm_max_epi16(x, y);
        y = _mm_min_epi16(x, y);
        x = larger;
    };
    order(key[0], key[1]), order(key[2], key[3]), order(key[0], key[2]), order(key[1], key[3]), order(key[1], key[2]);
    // An axis's stride from its number: 1 + 16 below axis 3, + 272 below
    // axis 2, + 4624 below axis 1 (1, 17, 289, 4913).
    static_assert(kCmykGrid == 17);
    const __m128i three = _mm_set1_epi16(3);
    const auto stride = [&](__m128i k) {
        const __m128i axis = _mm_and_si128(k, three);
        __m128i s = _mm_set1_epi16(1);
        s = _mm_add_epi16(s, _mm_and_si128(_mm_cmplt_epi16(axis, three), _mm_set1_epi16(16)));
        s = _mm_add_epi16(s, _mm_and_si128(_mm_cmplt_epi16(axis, _mm_set1_epi16(2)), _mm_set1_epi16(272)));
        return _mm_add_epi16(s, _mm_and_si128(_mm_cmplt_epi16(axis, _mm_set1_epi16(1)), _mm_set1_epi16(4624)));
    };
    alignas(16) std::int16_t steps[3][8];
    alignas(16) std::uint16_t weights[5][8];
    alignas(16) std::int32_t base[8];
    const __m128i s1 = stride(key[0]), s2 = _mm_add_epi16(s1, stride(key[1])), s3 = _mm_add_epi16(s2, stride(key[2]));
    _mm_store_si128(reinterpret_cast<__m128i*>(steps[0]), s1);
    _mm_store_si128(reinterpret_cast<__m128i*>(steps[1]), s2);
    _mm_store_si128(reinterpret_cast<__m128i*>(steps[2]), s3);
    __m128i w[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) w[i] = _mm_srli_epi16(key[i], 2);
    _mm_store_si128(reinterpret_cast<__m128i*>(weights[0]), _mm_sub_epi16(_mm_set1_epi16(255), w[0]));
#pragma GCC unroll 3
    for (int i = 1; i < 4; ++i)
        _mm_store_si128(reinterpret_cast<__m128i*>(weights[i]), _mm_sub_epi16(w[i - 1], w[i]));
    _mm_store_si128(reinterpret_cast<__m128i*>(weights[4]), w[3]);
    // The cells' low nodes, in 32 bits: C x 4913 + M x 289 and Y x 17 + K
    // by pairs of lanes.
    const __m128i cmStrides = _mm_set_epi16(kCmykStride[1], kCmykStride[0], kCmykStride[1], kCmykStride[0],
                                            kCmykStride[1], kCmykStride[0], kCmykStride[1], kCmykStride[0]);
    const __m128i ykStrides = _mm_set_epi16(1, kCmykStride[2], 1, kCmykStride[2], 1, kCmykStride[2], 1, kCmykStride[2]);
    _mm_store_si128(reinterpret_cast<__m128i*>(base),
                    _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cell[0], cell[1]), cmStrides),
                                  _mm_madd_epi16(_mm_unpacklo_epi16(cell[2], cell[3]), ykStrides)));
    _mm_store_si128(reinterpret_cast<__m128i*>(base + 4),
                    _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cell[0], cell[1]), cmStrides),
                                  _mm_madd_epi16(_mm_unpackhi_epi16(cell[2], cell[3]), ykStrides)));
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
        BlendSimplex(grid + base[j], steps[0][j], steps[1][j], steps[2][j], weights[0][j], weights[1][j],
                     weights[2][j], weights[3][j], weights[4][j], out + 4 * j);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PREVIEW_AVX2_GRID 1
// Sixteen pixels at a time on processors with AVX2, which HasAvx2 finds
// when the conversion runs; the SSE2 and scalar paths serve the rest, with
// the same results. ApplyCmykGrid8's steps run in 256-bit registers, and
// the five corners are then weighed four pixels to a register in 16-bit
// lanes instead of one pixel at a time. The rounding is BlendSimplex's,
// (sum + 127) / 255, taken as the high half of (sum + 128) x 257: the same
// over every sum that five corners weighing 255 in all can make.
// The helpers are inlined into the kernel and carry its target themselves:
// code outside a function with the target, lambdas in it included, cannot
// use these instructions. The loops are unrolled: rolled, they keep their
// arrays of registers in memory, and the kernel takes a fifth longer.
#define AVX2_FN [[gnu::target("avx2"), gnu::always_inline]] inline

// ChromaTerm, sixteen lanes.
AVX2_FN __m256i ChromaTerm16(__m256i first, std::int16_t firstFactor, __m256i second, std::int16_t secondFactor) {
    const __m256i factors = _mm256_set1_epi32(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint16_t>(firstFactor)) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(secondFactor)) << 16)));
    const __m256i half = _mm256_set1_epi32(kYccHalf);
    const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), factors), half);
    const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), factors), half);
    return _mm256_packs_epi32(_mm256_srai_epi32(low, kYccBits), _mm256_srai_epi32(high, kYccBits));
}

// 255 minus luma plus chroma, clamped to a level: a stored ink.
AVX2_FN __m256i StoredInk16(__m256i y, __m256i chroma) {
    const __m256i full = _mm256_set1_epi16(255);
    return _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(full, _mm256_add_epi16(y, chroma)),
                                             _mm256_setzero_si256()),
                            full);
}

// YcckToCmyk8, sixteen pixels.
AVX2_FN void YcckToCmyk16(__m256i channel[4]) {
    const __m256i centre = _mm256_set1_epi16(128), zero = _mm256_setzero_si256();
    const __m256i y = channel[0], cb = _mm256_sub_epi16(channel[1], centre), cr = _mm256_sub_epi16(channel[2], centre);
    constexpr int kOne = 1 << kYccBits;
    const __m256i r = _mm256_add_epi16(cr, ChromaTerm16(cr, static_cast<std::int16_t>(kCrToR - kOne), zero, 0));
    const __m256i b = _mm256_add_epi16(_mm256_add_epi16(cb, cb),
                                       ChromaTerm16(cb, static_cast<std::int16_t>(kCbToB - 2 * kOne), zero, 0));
    const __m256i g = _mm256_sub_epi16(
        ChromaTerm16(cb, static_cast<std::int16_t>(-kCbToG), cr, static_cast<std::int16_t>(kOne - kCrToG)), cr);
    channel[0] = StoredInk16(y, r), channel[1] = StoredInk16(y, g), channel[2] = StoredInk16(y, b);
}

// Larger into x, smaller into y.
AVX2_FN void Order16(__m256i& x, __m256i& y) {
    const __m256i larger = _mm256_max_epi16(x, y);
    y = _mm256_min_epi16(x, y);
    x = larger;
}

// An axis's stride from the axis number in a step key, looked up as two
// bytes: number x 2 for the low one, number x 2 + 1 for the high one.
AVX2_FN __m256i Stride16(__m256i key) {
    const __m256i strides = _mm256_setr_epi8(
        kCmykStride[0] & 0xFF, kCmykStride[0] >> 8, kCmykStride[1] & 0xFF, kCmykStride[1] >> 8, kCmykStride[2], 0,
        kCmykStride[3], 0, 0, 0, 0, 0, 0, 0, 0, 0, kCmykStride[0] & 0xFF, kCmykStride[0] >> 8, kCmykStride[1] & 0xFF,
        kCmykStride[1] >> 8, kCmykStride[2], 0, kCmykStride[3], 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i axis = _mm256_and_si256(key, _mm256_set1_epi16(3));
    return _mm256_shuffle_epi8(
        strides, _mm256_add_epi16(_mm256_mullo_epi16(axis, _mm256_set1_epi16(0x202)), _mm256_set1_epi16(0x100)));
}

// One step of sixteen pixels between finding their simplexes and weighing
// their corners: each corner's node index for each pixel, pixels 0-3, 8-11,
// 4-7 and 12-15 (as unpacking 16-bit lanes leaves them), and each corner's
// weight for each pixel, in order.
struct GridStep16 {
    alignas(32) std::int32_t corners[5][16];
    __m256i weights[5];
};

// Four pixels' colours (R, G, B in the 16-bit fields of each 64-bit lane):
// `step`'s corners times their weights, summed, rounded and divided by 255.
// Pixels 0-3 are group 0, 4-7 group 1 and so on.
template <int kGroup>
AVX2_FN __m256i Blend4(const std::uint64_t* grid, const GridStep16& step) {
    constexpr int kAt = (kGroup & 1) * 8 + (kGroup >> 1) * 4;
    // Each pixel's weight in the four fields of its node.
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 4, 5,
                                            6, 7, 6, 7, 6, 7, 6, 7);
    __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j) {
        // Plain loads: a gather of four nodes costs more here than four
        // loads and the moves that pair them.
        const std::int32_t* at = step.corners[j] + kAt;
        const auto node = [grid](std::int32_t i) { return reinterpret_cast<const double*>(grid + i); };
        const __m128i first = _mm_castpd_si128(_mm_loadh_pd(_mm_load_sd(node(at[0])), node(at[1])));
        const __m128i second = _mm_castpd_si128(_mm_loadh_pd(_mm_load_sd(node(at[2])), node(at[3])));
        const __m256i nodes = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        const __m256i w = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(step.weights[j], kGroup * 0x55), spread);
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(nodes, w));
    }
    return _mm256_mulhi_epu16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

template <bool kYcck>
// The cells, corners and weights of sixteen pixels, as ApplyCmykGrid8
// finds them.
AVX2_FN void FindSimplexes16(const std::uint8_t* in, GridStep16& step) {
    // Pixels to one register per ink, sixteen 16-bit lanes each, in order:
    // each half's four pixels by ink, the halves' inks side by side, then
    // the two halves of the sixteen pixels together.
    const __m256i byInk = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                           9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i pairUp = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i a = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), byInk), pairUp);
    const __m256i b = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), byInk), pairUp);
    const __m256i cy = _mm256_unpacklo_epi64(a, b), mk = _mm256_unpackhi_epi64(a, b);
    __m256i ink[4] = {
        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(cy)), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(mk)),
        _mm256_cvtepu8_epi16(_mm256_extracti128_si256(cy, 1)), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(mk, 1))};
    if constexpr (kYcck) YcckToCmyk16(ink);
    __m256i cell[4], key[4];
#pragma GCC unroll 4
    for (int axis = 0; axis < 4; ++axis) {
        const __m256i at = _mm256_slli_epi16(ink[axis], 4);
        cell[axis] = _mm256_min_epi16(
            _mm256_mulhi_epu16(_mm256_add_epi16(at, _mm256_set1_epi16(1)), _mm256_set1_epi16(257)),
            _mm256_set1_epi16(kCmykGrid - 2));
        const __m256i weight = _mm256_sub_epi16(at, _mm256_mullo_epi16(cell[axis], _mm256_set1_epi16(255)));
        key[axis] = _mm256_or_si256(_mm256_slli_epi16(weight, 2), _mm256_set1_epi16(static_cast<short>(axis)));
    }
    Order16(key[0], key[1]), Order16(key[2], key[3]), Order16(key[0], key[2]), Order16(key[1], key[3]);
    Order16(key[1], key[2]);
    const __m256i s1 = Stride16(key[0]), s2 = _mm256_add_epi16(s1, Stride16(key[1])),
                  s3 = _mm256_add_epi16(s2, Stride16(key[2]));
    __m256i w[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) w[i] = _mm256_srli_epi16(key[i], 2);
    step.weights[0] = _mm256_sub_epi16(_mm256_set1_epi16(255), w[0]);
#pragma GCC unroll 3
    for (int i = 1; i < 4; ++i) step.weights[i] = _mm256_sub_epi16(w[i - 1], w[i]);
    step.weights[4] = w[3];
    // Each corner's node for each pixel, in 32 bits: the low node, C x 4913
    // + M x 289 and Y x 17 + K by pairs of lanes, plus the step to the
    // corner. Unpacking 16-bit lanes leaves pixels 0-3 and 8-11 in one
    // register and 4-7 and 12-15 in the other; Blend4 reads them so.
    const __m256i cmStrides = _mm256_set1_epi32(kCmykStride[1] << 16 | kCmykStride[0]);
    const __m256i ykStrides = _mm256_set1_epi32(1 << 16 | kCmykStride[2]);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cell[0], cell[1]), cmStrides),
                                         _mm256_madd_epi16(_mm256_unpacklo_epi16(cell[2], cell[3]), ykStrides));
    const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(cell[0], cell[1]), cmStrides),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi16(cell[2], cell[3]), ykStrides));
    const __m256i toCorner[5] = {zero, s1, s2, s3, _mm256_set1_epi16(kFar)};
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(step.corners[j]),
                           _mm256_add_epi32(low, _mm256_unpacklo_epi16(toCorner[j], zero)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(step.corners[j] + 8),
                           _mm256_add_epi32(high, _mm256_unpackhi_epi16(toCorner[j], zero)));
    }
}

// The sixteen opaque sRGB pixels of `step`.
AVX2_FN void BlendSimplexes16(const std::uint64_t* grid, const GridStep16& step, std::uint8_t* out) {
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // Packing two groups' fields to bytes interleaves their halves; the
    // 64-bit permute puts the eight pixels back in order.
    const __m256i first = _mm256_packus_epi16(Blend4<0>(grid, step), Blend4<1>(grid, step));
    const __m256i second = _mm256_packus_epi16(Blend4<2>(grid, step), Blend4<3>(grid, step));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_or_si256(_mm256_permute4x64_epi64(first, 0xD8), opaque));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_or_si256(_mm256_permute4x64_epi64(second, 0xD8), opaque));
}

// Up to kGridSteps16 steps of sixteen pixels. All their simplexes are found
// before any corner is weighed: finding one step's is a chain of dependent
// instructions longer than the processor looks ahead, so the steps are
// laid side by side for it to overlap.
constexpr std::size_t kGridSteps16 = 4;
template <bool kYcck>
[[gnu::target("avx2")]] void ApplyCmykGrid16(const std::uint64_t* grid, const std::uint8_t* in, std::uint8_t* out,
                                            std::size_t steps) {
    GridStep16 step[kGridSteps16];
    for (std::size_t i = 0; i < steps; ++i) FindSimplexes16<kYcck>(in + 64 * i, step[i]);
    for (std::size_t i = 0; i < steps; ++i) BlendSimplexes16(grid, step[i], out + 64 * i);
}
#undef AVX2_FN

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

#if defined(__aarch64__)
#define PREVIEW_NEON_GRID 1
// Eight pixels at a time on 64-bit ARM, the phones' processor, which always
// has NEON; the scalar path serves the tails of runs, with the same
// results. ApplyCmykGrid8's steps run in NEON's 128-bit registers, with
// its instructions that fit them: pixels split by ink on loading, inks
// clamped by a saturating narrow, and the strides looked up by a table
// shuffle. The five corners are then weighed one pixel to a 64-bit
// register, each a multiply-accumulate by the weight's lane, which needs
// no shuffle to spread the weight. The rounding is the AVX2 kernel's,
// (sum + 128) x 257 / 65536, taken as (x + x / 256) / 256 with x = sum + 128
// (the same for whole numbers, and below 65536 for every sum five corners
// weighing 255 in all can make). The loops are unrolled, so that the arrays
// of registers stay in registers.

// ChromaTerm in NEON's widening multiplies; the rounding shift adds the half.
inline int16x8_t ChromaTermNeon(int16x8_t first, std::int16_t firstFactor, int16x8_t second,
                                std::int16_t secondFactor) {
    const int32x4_t low = vmlal_n_s16(vmull_n_s16(vget_low_s16(first), firstFactor), vget_low_s16(second),
                                      secondFactor);
    const int32x4_t high = vmlal_high_n_s16(vmull_high_n_s16(first, firstFactor), second, secondFactor);
    return vrshrn_high_n_s32(vrshrn_n_s32(low, kYccBits), high, kYccBits);
}

// 255 minus luma plus chroma, clamped to a level by the narrowing: a stored ink.
inline uint8x8_t StoredInkNeon(int16x8_t y, int16x8_t chroma) {
    return vqmovun_s16(vsubq_s16(vdupq_n_s16(255), vaddq_s16(y, chroma)));
}

// YcckToCmyk on eight pixels, one register per channel.
inline void YcckToCmykNeon(uint8x8_t channel[4]) {
    const uint8x8_t centre = vdup_n_u8(128);
    const int16x8_t zero = vdupq_n_s16(0);
    const int16x8_t y = vreinterpretq_s16_u16(vmovl_u8(channel[0]));
    // Widening subtractions wrap below zero to the signed difference.
    const int16x8_t cb = vreinterpretq_s16_u16(vsubl_u8(channel[1], centre));
    const int16x8_t cr = vreinterpretq_s16_u16(vsubl_u8(channel[2], centre));
    // The factors split as in YcckToCmyk8, to fit 16 bits.
    constexpr int kOne = 1 << kYccBits;
    const int16x8_t r = vaddq_s16(cr, ChromaTermNeon(cr, static_cast<std::int16_t>(kCrToR - kOne), zero, 0));
    const int16x8_t b = vaddq_s16(vaddq_s16(cb, cb),
                                  ChromaTermNeon(cb, static_cast<std::int16_t>(kCbToB - 2 * kOne), zero, 0));
    const int16x8_t g = vsubq_s16(
        ChromaTermNeon(cb, static_cast<std::int16_t>(-kCbToG), cr, static_cast<std::int16_t>(kOne - kCrToG)), cr);
    channel[0] = StoredInkNeon(y, r), channel[1] = StoredInkNeon(y, g), channel[2] = StoredInkNeon(y, b);
}

// Larger into x, smaller into y.
inline void OrderNeon(uint16x8_t& x, uint16x8_t& y) {
    const uint16x8_t larger = vmaxq_u16(x, y);
    y = vminq_u16(x, y);
    x = larger;
}

// An axis's stride from the axis number in a step key, looked up as two
// bytes: number x 2 for the low one, number x 2 + 1 for the high one.
inline uint16x8_t StrideNeon(uint16x8_t key) {
    static constexpr std::uint8_t kStrideBytes[16] = {
        kCmykStride[0] & 0xFF, kCmykStride[0] >> 8, kCmykStride[1] & 0xFF, kCmykStride[1] >> 8, kCmykStride[2], 0,
        kCmykStride[3],        0};
    const uint16x8_t axis = vandq_u16(key, vdupq_n_u16(3));
    const uint16x8_t at = vmlaq_n_u16(vdupq_n_u16(0x100), axis, 0x202);
    return vreinterpretq_u16_u8(vqtbl1q_u8(vld1q_u8(kStrideBytes), vreinterpretq_u8_u16(at)));
}

// One step of eight pixels between finding their simplexes and weighing
// their corners: each corner's node index and weight for each pixel.
struct GridStepNeon {
    std::uint32_t corners[5][8];
    uint16x8_t weights[5];
};

// The cells, corners and weights of eight pixels, as ApplyCmykGrid8 finds
// them.
template <bool kYcck>
inline void FindSimplexesNeon(const std::uint8_t* in, GridStepNeon& step) {
    const uint8x8x4_t pixels = vld4_u8(in);  // one register per ink
    uint8x8_t ink[4] = {pixels.val[0], pixels.val[1], pixels.val[2], pixels.val[3]};
    if constexpr (kYcck) YcckToCmykNeon(ink);
    uint16x8_t cell[4], key[4];
#pragma GCC unroll 4
    for (int axis = 0; axis < 4; ++axis) {
        const uint16x8_t at = vshll_n_u8(ink[axis], 4);
        const uint16x8_t next = vaddq_u16(at, vdupq_n_u16(1));
        cell[axis] = vminq_u16(vshrq_n_u16(vsraq_n_u16(next, next, 8), 8), vdupq_n_u16(kCmykGrid - 2));
        const uint16x8_t weight = vmlsq_n_u16(at, cell[axis], 255);
        key[axis] = vsliq_n_u16(vdupq_n_u16(static_cast<std::uint16_t>(axis)), weight, 2);
    }
    OrderNeon(key[0], key[1]), OrderNeon(key[2], key[3]), OrderNeon(key[0], key[2]), OrderNeon(key[1], key[3]);
    OrderNeon(key[1], key[2]);
    const uint16x8_t s1 = StrideNeon(key[0]), s2 = vaddq_u16(s1, StrideNeon(key[1])),
                     s3 = vaddq_u16(s2, StrideNeon(key[2]));
    uint16x8_t w[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) w[i] = vshrq_n_u16(key[i], 2);
    step.weights[0] = vsubq_u16(vdupq_n_u16(255), w[0]);
#pragma GCC unroll 3
    for (int i = 1; i < 4; ++i) step.weights[i] = vsubq_u16(w[i - 1], w[i]);
    step.weights[4] = w[3];
    // Each corner's node for each pixel, in 32 bits: the low node plus the
    // step to the corner.
    uint32x4_t low = vmull_n_u16(vget_low_u16(cell[0]), kCmykStride[0]);
    uint32x4_t high = vmull_high_n_u16(cell[0], kCmykStride[0]);
#pragma GCC unroll 2
    for (int axis = 1; axis < 3; ++axis) {
        low = vmlal_n_u16(low, vget_low_u16(cell[axis]), kCmykStride[axis]);
        high = vmlal_high_n_u16(high, cell[axis], kCmykStride[axis]);
    }
    low = vaddw_u16(low, vget_low_u16(cell[3]));
    high = vaddw_high_u16(high, cell[3]);
    const uint16x8_t toCorner[5] = {vdupq_n_u16(0), s1, s2, s3, vdupq_n_u16(kFar)};
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j) {
        vst1q_u32(step.corners[j], vaddw_u16(low, vget_low_u16(toCorner[j])));
        vst1q_u32(step.corners[j] + 4, vaddw_high_u16(high, toCorner[j]));
    }
}

// Pixel kPixel's colour (R, G, B in the first three 16-bit lanes), not yet
// rounded: `step`'s corners times their weights, summed.
template <int kPixel>
inline uint16x4_t BlendNeon(const std::uint64_t* grid, const GridStepNeon& step) {
    const auto node = [&](int j) { return vreinterpret_u16_u64(vld1_u64(grid + step.corners[j][kPixel])); };
    uint16x4_t sum = vmul_laneq_u16(node(0), step.weights[0], kPixel);
#pragma GCC unroll 4
    for (int j = 1; j < 5; ++j) sum = vmla_laneq_u16(sum, node(j), step.weights[j], kPixel);
    return sum;
}

// Two pixels' sums rounded and divided by 255, as eight bytes.
inline uint8x8_t RoundedNeon(uint16x4_t first, uint16x4_t second) {
    const uint16x8_t x = vaddq_u16(vcombine_u16(first, second), vdupq_n_u16(128));
    return vshrn_n_u16(vsraq_n_u16(x, x, 8), 8);
}

// The eight opaque sRGB pixels of `step`.
inline void BlendSimplexesNeon(const std::uint64_t* grid, const GridStepNeon& step, std::uint8_t* out) {
    const uint8x16_t opaque = vreinterpretq_u8_u32(vdupq_n_u32(0xFF000000u));
    const uint8x16_t first = vcombine_u8(RoundedNeon(BlendNeon<0>(grid, step), BlendNeon<1>(grid, step)),
                                         RoundedNeon(BlendNeon<2>(grid, step), BlendNeon<3>(grid, step)));
    const uint8x16_t second = vcombine_u8(RoundedNeon(BlendNeon<4>(grid, step), BlendNeon<5>(grid, step)),
                                          RoundedNeon(BlendNeon<6>(grid, step), BlendNeon<7>(grid, step)));
    vst1q_u8(out, vorrq_u8(first, opaque));
    vst1q_u8(out + 16, vorrq_u8(second, opaque));
}

// Up to kGridStepsNeon steps of eight pixels, all their simplexes found
// before any corner is weighed, as ApplyCmykGrid16 lays them out for the
// processor to overlap.
constexpr std::size_t kGridStepsNeon = 4;
template <bool kYcck>
void ApplyCmykGridNeon(const std::uint64_t* grid, const std::uint8_t* in, std::uint8_t* out, std::size_t steps) {
    GridStepNeon step[kGridStepsNeon];
    for (std::size_t i = 0; i < steps; ++i) FindSimplexesNeon<kYcck>(in + 32 * i, step[i]);
    for (std::size_t i = 0; i < steps; ++i) BlendSimplexesNeon(grid, step[i], out + 32 * i);
}
#endif

// CMYK pixels, or with kYcck a YCCK decoder's pixels before its last step.
template <bool kYcck>
void ApplyCmykGrid(const ColorConverter::Transform& t, const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    const std::uint64_t* grid = t.grid.data();
#if defined(PREVIEW_AVX2_GRID)
    if (HasAvx2())
        for (std::size_t steps; (steps = std::min(count / 16, kGridSteps16)) > 0;
             count -= 16 * steps, in += 64 * steps, out += 64 * steps)
            ApplyCmykGrid16<kYcck>(grid, in, out, steps);
#endif
#if defined(__SSE2__)
    for (; count >= 8; count -= 8, in += 32, out += 32) ApplyCmykGrid8<kYcck>(grid, in, out);
#endif
#if defined(PREVIEW_NEON_GRID)
    for (std::size_t steps; (steps = std::min(count / 8, kGridStepsNeon)) > 0;
         count -= 8 * steps, in += 32 * steps, out += 32 * steps)
        ApplyCmykGridNeon<kYcck>(grid, in, out, steps);
#endif
    static const GridSteps steps;
    const std::uint32_t *offC = steps.offset[0].data(), *offM = steps.offset[1].data(),
                        *offY = steps.offset[2].data(), *offK = steps.offset[3].data();
    const int *keyC = steps.key[0].data(), *keyM = steps.key[1].data(), *keyY = steps.key[2].data(),
              *keyK = steps.key[3].data();
    constexpr int kStrideMask = (1 << kStrideBits) - 1;
    // Larger into x, smaller into y, by arithmetic: compilers turn min and
    // max into branches here, which random photo grain mispredicts.
    const auto order = [](int& x, int& y) {
        const int d = (x - y) & ((x - y) >> 31);  // x - y when negative, else 0
        x -= d, y += d;
    };
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
        std::uint8_t inks[4];
        if constexpr (kYcck)
            YcckToCmyk(in, inks);
        else
            std::memcpy(inks, in, 4);
        const int c = inks[0], m = inks[1], y = inks[2], k = inks[3];
        const std::uint64_t* p = grid + offC[c] + offM[m] + offY[y] + offK[k];
        int k0 = keyC[c], k1 = keyM[m], k2 = keyY[y], k3 = keyK[k];
        order(k0, k1), order(k2, k3), order(k0, k2), order(k1, k3), order(k1, k2);
        // Walk from the cell's low corner towards the pixel, the axis with
        // the largest weight first: the five corners of its simplex. Axes
        // of equal weight tie in any order, as the corner between them
        // weighs nothing.
        const int w0 = k0 >> kStrideBits, w1 = k1 >> kStrideBits, w2 = k2 >> kStrideBits, w3 = k3 >> kStrideBits;
        const int s1 = k0 & kStrideMask, s2 = s1 + (k1 & kStrideMask), s3 = s2 + (k2 & kStrideMask);
        BlendSimplex(p, s1, s2, s3, static_cast<std::uint64_t>(255 - w0), static_cast<std::uint64_t>(w0 - w1),
                     static_cast<std::uint64_t>(w1 - w2), static_cast<std::uint64_t>(w2 - w3),
                     static_cast<std::uint64_t>(w3), out);
    }
}

void ApplyMatrixShaper(const ColorConverter::Transform& t, const std::uint8_t* in, std::uint8_t* out,
                       std::size_t count) {
    // Everything in locals and the three results stored together: a store
    // through a byte pointer may alias anything, and would make the loop
    // reload the tables after each channel.
    const std::uint64_t *red = t.shares[0].data(), *green = t.shares[1].data(), *blue = t.shares[2].data();
    const std::uint8_t* encode = t.encode.data();
    constexpr std::uint64_t kField = (std::uint64_t{1} << kShareBits) - 1;
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
        // The three inputs' shares of all three outputs, added at once.
        const std::uint64_t sum = red[in[0]] + green[in[1]] + blue[in[2]];
        const std::uint8_t r = encode[sum & kField], g = encode[(sum >> kShareBits) & kField],
                           b = encode[sum >> (2 * kShareBits)], a = in[3];
        out[0] = r, out[1] = g, out[2] = b, out[3] = a;
    }
}

// The SharedPrimary kernel for the channel kShared: the entry for the
// other two channels' values, then the shared channel's output by its own
// share and the entry's part of it. Two neighbouring channels are read and
// written as one 16-bit word, which is the entry's index and its output
// bytes as they are: the loop runs out of instructions before loads, and
// unrolled it spends fewer of them on counting.
template <int kShared>
void ApplySharedPrimary(const ColorConverter::Transform& t, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t count) {
    static_assert(std::endian::native == std::endian::little);
    constexpr int kFirst = kShared == 0 ? 1 : 0, kSecond = kShared == 2 ? 1 : 2;
    constexpr bool kNeighbours = kSecond == kFirst + 1;
    const std::uint32_t *pairs = t.pairs.data(), *own = t.ownShare.data();
    const std::uint8_t* encode = t.encode.data();
#pragma GCC unroll 4
    for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
        std::uint16_t index;
        if constexpr (kNeighbours) std::memcpy(&index, in + kFirst, 2);
        else index = static_cast<std::uint16_t>(in[kFirst] | in[kSecond] << 8);
        const std::uint32_t entry = pairs[index];
        const std::uint8_t shared = encode[(entry >> kPairShareBits) + own[in[kShared]]], alpha = in[3];
        const auto both = static_cast<std::uint16_t>(entry);
        if constexpr (kNeighbours) std::memcpy(out + kFirst, &both, 2);
        else out[kFirst] = static_cast<std::uint8_t>(both), out[kSecond] = static_cast<std::uint8_t>(both >> 8);
        out[kShared] = shared, out[3] = alpha;
    }
}

// The process-wide cache: transforms by key, oldest dropped first. A
// builder runs under the lock, so two workers meeting a new profile at once
// parse it once.
class TransformCache {
public:
    // nullptr when `build` fails; failures are not cached (they are cheap
    // to find again and rare).
    TransformPtr Find(const std::string& key, const std::function<TransformPtr()>& build) {
        std::lock_guard lock(mutex_);
        for (const auto& [k, t] : entries_)
            if (k == key) return t;
        TransformPtr built = build();
        if (!built) return nullptr;
        if (entries_.size() >= kMaxCachedTransforms) entries_.erase(entries_.begin());
        entries_.emplace_back(key, built);
        return built;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, TransformPtr>> entries_;
};

TransformCache& Cache() {
    static TransformCache cache;
    return cache;
}

// The press profile's bytes, read once per path, and whether its absence
// has been noted yet.
struct PressProfile {
    std::mutex mutex;
    std::string path = kDefaultPressProfile;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // empty when unreadable; null until read
    bool absenceNoted = false;
};

PressProfile& Press() {
    static PressProfile press;
    return press;
}

std::string KeyFor(std::string_view kind, PixelLayout layout, std::span<const std::uint8_t> bytes) {
    // A hash and the size, not the bytes: a profile can be megabytes.
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return std::string(kind) + ":" + std::to_string(static_cast<int>(layout)) + ":" + std::to_string(bytes.size()) +
           ":" + std::to_string(std::hash<std::string_view>{}(view));
}

// The transform of an ICC profile held in memory, or nullptr with the reason
// in `reason`.
TransformPtr ProfileTransform(std::string_view kind, std::span<const std::uint8_t> icc, PixelLayout layout,
                              std::string& reason) {
    if (icc.size() > kMaxProfileBytes) {
        reason = "colour profile larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB";
        return nullptr;
    }
    TransformPtr found = Cache().Find(KeyFor(kind, layout, icc), [&]() -> TransformPtr {
        Profile profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
        if (!profile) {
            reason = "damaged colour profile";
            return nullptr;
        }
        const std::uint32_t space = cmsGetColorSpace(profile.get());
        if (space != SpaceOf(layout)) {
            reason = std::string("colour profile for ") + SpaceName(space) + " data on " + LayoutName(layout) +
                     " pixels";
            return nullptr;
        }
        const std::uint32_t cls = cmsGetDeviceClass(profile.get());
        if (cls == cmsSigLinkClass || cls == cmsSigAbstractClass || cls == cmsSigNamedColorClass) {
            reason = "colour profile of a kind that describes no image (link, abstract or named colours)";
            return nullptr;
        }
        TransformPtr built = BuildTransform(profile.get(), layout);
        if (!built) reason = "damaged colour profile (its tables are unusable)";
        return built;
    });
    return found;
}

bool Positive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

ColorConverter ColorConverter::ForProfile(std::span<const std::uint8_t> icc, PixelLayout layout, std::string& note) {
    const bool cmyk = layout == PixelLayout::Cmyk || layout == PixelLayout::InvertedCmyk;
    if (icc.empty()) return cmyk ? ForCmyk(layout == PixelLayout::InvertedCmyk, note) : ColorConverter{};
    std::string reason;
    ColorConverter converter;
    converter.transform_ = ProfileTransform("icc", icc, layout, reason);
    if (converter.transform_) return converter;
    return ForUnusableProfile(reason, layout, note);
}

ColorConverter ColorConverter::ForUnusableProfile(std::string_view reason, PixelLayout layout, std::string& note) {
    if (layout == PixelLayout::Cmyk || layout == PixelLayout::InvertedCmyk) {
        std::string pressNote;
        ColorConverter converter = ForCmyk(layout == PixelLayout::InvertedCmyk, pressNote);
        note = std::string(reason) + ", CMYK drawn with the " +
               (converter.plainCmyk_ ? "plain conversion" : "press profile");
        if (!pressNote.empty()) note += " (" + pressNote + ")";
        return converter;
    }
    note = std::string(reason) + ", colours drawn as sRGB";
    return ColorConverter{};
}

ColorConverter ColorConverter::ForCmyk(bool inverted, std::string& note) {
    const PixelLayout layout = inverted ? PixelLayout::InvertedCmyk : PixelLayout::Cmyk;
    PressProfile& press = Press();
    std::string path;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    {
        std::lock_guard lock(press.mutex);
        if (!press.bytes) {
            std::vector<std::uint8_t> read;
            std::ifstream file(press.path, std::ios::binary);
            if (file) read.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            press.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(read));
        }
        path = press.path;
        bytes = press.bytes;
    }
    ColorConverter converter;
    std::string reason = "no CMYK press profile at " + path;
    if (!bytes->empty()) {
        std::string profileReason;
        converter.transform_ = ProfileTransform("press:" + path, *bytes, layout, profileReason);
        if (converter.transform_) return converter;
        reason = "the CMYK press profile at " + path + ": " + profileReason;
    }
    converter.plainCmyk_ = true;
    converter.invertedCmyk_ = inverted;
    std::lock_guard lock(press.mutex);
    if (!press.absenceNoted) {
        press.absenceNoted = true;
        note = reason + ", CMYK drawn with a plain conversion";
    }
    return converter;
}

ColorConverter ColorConverter::ForPngChunks(const PngChromaticity& chunks, std::string& note) {
    ColorConverter converter;
    if (!chunks.gamma && !chunks.chrm) return converter;
    if (chunks.gamma && !Positive(*chunks.gamma)) {
        note = "PNG gamma is not a positive number, colours drawn as sRGB";
        return converter;
    }
    static constexpr std::array<double, 8> kSrgb = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    const std::array<double, 8> chrm = chunks.chrm.value_or(kSrgb);
    for (double v : chrm)
        if (!Positive(v) || v > 1.0) {
            note = "PNG chromaticities are out of range, colours drawn as sRGB";
            return converter;
        }
    const bool srgbPrimaries = std::equal(chrm.begin(), chrm.end(), kSrgb.begin(),
                                          [](double a, double b) { return std::fabs(a - b) < 0.001; });
    // Most PNGs that state 1 / 2.2 mean sRGB, whose curve it approximates.
    const bool srgbGamma = !chunks.gamma || std::fabs(1.0 / *chunks.gamma - 2.2) < 0.022;
    if (srgbPrimaries && srgbGamma) return converter;

    std::string key = "png";
    for (double v : chrm) key.append(":").append(std::to_string(v));
    key.append(":").append(chunks.gamma ? std::to_string(*chunks.gamma) : std::string("srgb"));
    converter.transform_ = Cache().Find(key, [&]() -> TransformPtr {
        const cmsCIExyY white = {chrm[0], chrm[1], 1.0};
        const cmsCIExyYTRIPLE primaries = {{chrm[2], chrm[3], 1.0}, {chrm[4], chrm[5], 1.0}, {chrm[6], chrm[7], 1.0}};
        // Without gAMA the values are taken to follow the sRGB curve.
        static constexpr cmsFloat64Number kSrgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* curve = chunks.gamma ? cmsBuildGamma(nullptr, 1.0 / *chunks.gamma)
                                           : cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
        if (!curve) return nullptr;
        cmsToneCurve* curves[3] = {curve, curve, curve};
        Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
        cmsFreeToneCurve(curve);
        return profile ? BuildTransform(profile.get(), PixelLayout::Rgba) : nullptr;
    });
    if (!converter.transform_) note = "PNG chromaticities describe no colour space, colours drawn as sRGB";
    return converter;
}

void ColorConverter::Apply(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    if (plainCmyk_) {
        // Light left after each ink and the black: the colour of ink on
        // white paper with no press in mind.
        for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
            int light[4];
            for (int c = 0; c < 4; ++c) light[c] = invertedCmyk_ ? in[c] : 255 - in[c];
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((light[c] * light[3] + 127) / 255);
            out[3] = 255;
        }
        return;
    }
    if (!transform_) return;
    switch (transform_->kind) {
        case Transform::Kind::MatrixShaper: ApplyMatrixShaper(*transform_, in, out, count); return;
        case Transform::Kind::SharedPrimary:
            switch (transform_->sharedPrimary) {
                case 0: ApplySharedPrimary<0>(*transform_, in, out, count); return;
                case 1: ApplySharedPrimary<1>(*transform_, in, out, count); return;
                default: ApplySharedPrimary<2>(*transform_, in, out, count); return;
            }
        case Transform::Kind::Cmyk: ApplyCmykGrid<false>(*transform_, in, out, count); return;
        case Transform::Kind::Grey:
            for (std::size_t i = 0; i < count; ++i, in += 4, out += 4) {
                const std::uint8_t alpha = in[3];
                std::memcpy(out, &transform_->grey[in[0] * 3u], 3);
                out[3] = alpha;
            }
            return;
        case Transform::Kind::Lcms:
            // Same pixel size in and out: Little CMS reads each pixel before
            // writing it, so the conversion also runs in place.
            cmsDoTransform(transform_->handle, in, out, static_cast<cmsUInt32Number>(count));
            return;
    }
}

void ColorConverter::ApplyYcck(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    if (transform_ && transform_->kind == Transform::Kind::Cmyk) {
        ApplyCmykGrid<true>(*transform_, in, out, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) YcckToCmyk(in + 4 * i, out + 4 * i);
    Apply(out, out, count);
}

void SetCmykPressProfilePath(std::string path) {
    PressProfile& press = Press();
    std::lock_guard lock(press.mutex);
    press.path = path.empty() ? kDefaultPressProfile : std::move(path);
    press.bytes.reset();
    press.absenceNoted = false;
}

}  // namespace engine
