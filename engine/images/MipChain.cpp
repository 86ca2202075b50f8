#include "engine/images/MipChain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace engine {
namespace {

using Level16 = std::vector<std::uint16_t>;

// sRGB code -> linear light in 1/65535 steps, and back (indexed by the
// 16-bit linear value, so nothing is lost near black, where the curve is
// steepest).
const std::array<std::uint16_t, 256>& DecodeTable() {
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const double v = c / 255.0;
            const double l = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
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

std::vector<Taps> AxisTaps(int source, int dest) {
    std::vector<Taps> taps(static_cast<std::size_t>(dest));
    const double ratio = static_cast<double>(source) / dest;
    for (int i = 0; i < dest; ++i) {
        const double begin = i * ratio, end = (i + 1) * ratio;
        Taps& t = taps[static_cast<std::size_t>(i)];
        t.first = static_cast<int>(std::floor(begin));
        for (int s = t.first; s < source && s < end && t.count < 4; ++s)
            t.weight[t.count++] = static_cast<float>((std::min<double>(s + 1, end) - std::max<double>(s, begin)) / ratio);
    }
    return taps;
}

// One level down. Both edges even (the common case): exact 2 x 2 means in
// integers. Otherwise the separable area weights.
void Downsample(const Level16& src, int sw, int sh, Level16& dst, int dw, int dh) {
    dst.resize(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) * 4u);
    const std::size_t srow = static_cast<std::size_t>(sw) * 4u;
    if (sw == dw * 2 && sh == dh * 2) {
        for (int y = 0; y < dh; ++y) {
            const std::uint16_t* a = &src[static_cast<std::size_t>(2 * y) * srow];
            const std::uint16_t* b = a + srow;
            std::uint16_t* out = &dst[static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) * 4u];
            for (int x = 0; x < dw; ++x, a += 8, b += 8, out += 4)
                for (int c = 0; c < 4; ++c)
                    out[c] = static_cast<std::uint16_t>((static_cast<std::uint32_t>(a[c]) + a[c + 4] + b[c] + b[c + 4] + 2u) >> 2);
        }
        return;
    }
    const std::vector<Taps> xs = AxisTaps(sw, dw), ys = AxisTaps(sh, dh);
    for (int y = 0; y < dh; ++y) {
        const Taps& ty = ys[static_cast<std::size_t>(y)];
        for (int x = 0; x < dw; ++x) {
            const Taps& tx = xs[static_cast<std::size_t>(x)];
            float sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < ty.count; ++j) {
                const std::uint16_t* row = &src[static_cast<std::size_t>(ty.first + j) * srow];
                for (int i = 0; i < tx.count; ++i) {
                    const float w = ty.weight[j] * tx.weight[i];
                    const std::uint16_t* p = row + static_cast<std::size_t>(tx.first + i) * 4u;
                    for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
                }
            }
            std::uint16_t* out = &dst[(static_cast<std::size_t>(y) * static_cast<std::size_t>(dw) + static_cast<std::size_t>(x)) * 4u];
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint16_t>(std::clamp(std::lround(sum[c]), 0L, 65535L));
        }
    }
}

}  // namespace

std::vector<std::vector<std::uint8_t>> BuildMipChain(int width, int height, std::span<const std::uint8_t> rgba,
                                                     TextureEncoding encoding) {
    std::vector<std::vector<std::uint8_t>> levels;
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u)
        return levels;
    const bool light = encoding == TextureEncoding::Srgb;
    const auto& decode = DecodeTable();
    const auto& encode = EncodeTable();
    // Colour channels to linear light when the values are sRGB; alpha and
    // linear data widened as they are (x 257 maps 255 to 65535).
    Level16 current(rgba.size()), next;
    for (std::size_t i = 0; i < rgba.size(); ++i)
        current[i] = light && i % 4 != 3 ? decode[rgba[i]] : static_cast<std::uint16_t>(rgba[i] * 257u);
    int w = width, h = height;
    for (int level = 1; level < MipLevelCount(width, height); ++level) {
        const int nw = MipEdge(width, level), nh = MipEdge(height, level);
        Downsample(current, w, h, next, nw, nh);
        std::vector<std::uint8_t>& out = levels.emplace_back(next.size());
        for (std::size_t i = 0; i < next.size(); ++i)
            out[i] = light && i % 4 != 3 ? encode[next[i]] : static_cast<std::uint8_t>((next[i] + 128u) / 257u);
        std::swap(current, next);
        w = nw;
        h = nh;
    }
    return levels;
}

}  // namespace engine
