/*
 * Builds the smaller levels of an RGBA8 image, each one from the bytes of the level just above it.
 * The entry point checks the input size and picks a template instance by encoding; that instance
 * walks the levels and hands each pair to a downsampler, which averages with integers when both
 * edges halve exactly and with fractional weights otherwise. Both routes widen bytes to a 0 to
 * 65535 scale, average there and narrow again. The two lookup tables are the only shared state,
 * built on first use and constant afterwards.
 */
#include "engine/images/MipChain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace engine {
namespace {

// sRGB code -> linear light in 1/65535 steps, and back (indexed by the
// 16-bit linear value, so nothing is lost near black, where the curve is
// steepest).
const std::array<std::uint16_t, 256>& DecodeTable() {
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const double v = c / 255.0;
            const double l = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            // Code 1 gives about 19.9 and is stored as 20; the encoding table turns 20 back into
            // 1. Code 255 gives 65535, the most the type holds.
            t[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(std::lround(l * 65535.0));
        }
        return t;
    }();
    return table;
}

const std::vector<std::uint8_t>& EncodeTable() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> t(65536);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double l = static_cast<double>(i) / 65535.0;
            const double v = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            t[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
        }
        return t;
    }();
    return table;
}

// The source pixels one destination pixel covers along one axis, with the
// share of each: two halves for an even edge, fractions for an odd one.
struct Taps {
    int first = 0;
    int count = 0;
    float weight[4] = {0, 0, 0, 0};
};

// Each destination pixel i covers the source interval from i * ratio to (i + 1) * ratio, and a
// tap's weight is its overlap divided by ratio, so the weights sum to 1 up to rounding. From 5 to
// 2 pixels the ratio is 2.5: the first pixel takes 0.4, 0.4, 0.2 of pixels 0 to 2, the second 0.2,
// 0.4, 0.4 of pixels 2 to 4.
std::vector<Taps> AxisTaps(int source, int dest) {
    std::vector<Taps> taps(static_cast<std::size_t>(dest));
    const double ratio = static_cast<double>(source) / dest;
    for (int i = 0; i < dest; ++i) {
        const double begin = i * ratio, end = (i + 1) * ratio;
        Taps& t = taps[static_cast<std::size_t>(i)];
        t.first = static_cast<int>(std::floor(begin));
        // The bound on `s` keeps taps inside the row even if `end` rounds above `source`; the
        // bound on the count protects the fixed weight array.
        for (int s = t.first; s < source && s < end && t.count < 4; ++s)
            t.weight[t.count++] = static_cast<float>((std::min<double>(s + 1, end) - std::max<double>(s, begin)) / ratio);
    }
    return taps;
}

// One level down, from the level above's bytes: channel values are taken
// as 16-bit numbers (colour through the decoding table when `Light`),
// averaged, and stored as bytes again (colour through the encoding table).
template <bool Light>
class Downsampler {
public:
    Downsampler() : decode_(DecodeTable().data()), encode_(EncodeTable().data()) {}

    void operator()(const std::uint8_t* src, int sw, int sh, std::uint8_t* dst, int dw, int dh) const {
        // Both edges must halve exactly: 6 x 5 to 3 x 2 takes the weighted route for both axes.
        if (sw == dw * 2 && sh == dh * 2)
            Halve(src, sw, dst, dw, dh);
        else
            Weighted(src, sw, sh, dst, dw, dh);
    }

private:
    // Multiplying by 257 spreads 0 to 255 evenly over 0 to 65535. Channel 3, alpha, takes this
    // path even when `Light`.
    std::uint32_t Wide(std::uint8_t v, int c) const { return Light && c < 3 ? decode_[v] : v * 257u; }
    std::uint8_t Narrow(std::uint32_t v, int c) const {
        return Light && c < 3 ? encode_[v] : static_cast<std::uint8_t>((v + 128u) / 257u);
    }

    // Both edges even (the common case): exact 2 x 2 means in integers.
    void Halve(const std::uint8_t* src, int sw, std::uint8_t* dst, int dw, int dh) const {
        const std::size_t row = static_cast<std::size_t>(sw) * 4u;
        for (int y = 0; y < dh; ++y) {
            const std::uint8_t* a = src + static_cast<std::size_t>(2 * y) * row;
            const std::uint8_t* b = a + row;
            std::uint8_t* out = dst + static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) * 4u;
            // Eight bytes are two source pixels. Adding 2 before the shift rounds to nearest, and
            // four values of 65535 still give 65535, the last encoding index. Two black and two
            // white sRGB pixels average to 32768, which encodes as 188, not the 128 of a plain
            // byte average.
            for (int x = 0; x < dw; ++x, a += 8, b += 8, out += 4)
                for (int c = 0; c < 4; ++c)
                    out[c] = Narrow((Wide(a[c], c) + Wide(a[c + 4], c) + Wide(b[c], c) + Wide(b[c + 4], c) + 2u) >> 2, c);
        }
    }

    // An odd edge: the separable area weights.
    void Weighted(const std::uint8_t* src, int sw, int sh, std::uint8_t* dst, int dw, int dh) const {
        const std::vector<Taps> xs = AxisTaps(sw, dw), ys = AxisTaps(sh, dh);
        for (int y = 0; y < dh; ++y) {
            const Taps& ty = ys[static_cast<std::size_t>(y)];
            for (int x = 0; x < dw; ++x) {
                const Taps& tx = xs[static_cast<std::size_t>(x)];
                float sum[4] = {0, 0, 0, 0};
                for (int j = 0; j < ty.count; ++j)
                    for (int i = 0; i < tx.count; ++i) {
                        const float w = ty.weight[j] * tx.weight[i];
                        const std::uint8_t* p =
                            src + (static_cast<std::size_t>(ty.first + j) * static_cast<std::size_t>(sw) +
                                   static_cast<std::size_t>(tx.first + i)) * 4u;
                        for (int c = 0; c < 4; ++c) sum[c] += w * static_cast<float>(Wide(p[c], c));
                    }
                std::uint8_t* out = dst + (static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) + static_cast<std::size_t>(x)) * 4u;
                // Float weights may sum to slightly over 1, so the clamp keeps the encoding index
                // inside its 65536 entries.
                for (int c = 0; c < 4; ++c)
                    out[c] = Narrow(static_cast<std::uint32_t>(std::clamp(std::lround(sum[c]), 0L, 65535L)), c);
            }
        }
    }

    const std::uint16_t* decode_;
    const std::uint8_t* encode_;
};

template <bool Light>
std::vector<std::vector<std::uint8_t>> Chain(int width, int height, const std::uint8_t* rgba) {
    std::vector<std::vector<std::uint8_t>> levels;
    const Downsampler<Light> down;
    for (int level = 1; level < MipLevelCount(width, height); ++level) {
        const int dw = MipEdge(width, level), dh = MipEdge(height, level);
        std::vector<std::uint8_t>& out = levels.emplace_back(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) * 4u);
        // Taken after `emplace_back`, which may move the vectors; the new level is last, so its
        // source is the one before it.
        const std::uint8_t* src = level == 1 ? rgba : levels[levels.size() - 2].data();
        down(src, MipEdge(width, level - 1), MipEdge(height, level - 1), out.data(), dw, dh);
    }
    return levels;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> BuildMipChain(int width, int height, std::span<const std::uint8_t> rgba,
                                                     TextureEncoding encoding) {
    // Nothing further down checks bounds, so the exact size must hold here. Widening before
    // multiplying keeps large edges from overflowing `int`, and the sign tests come first because
    // a negative edge would turn into a huge size.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u)
        return {};
    return encoding == TextureEncoding::Srgb ? Chain<true>(width, height, rgba.data())
                                             : Chain<false>(width, height, rgba.data());
}

}  // namespace engine
