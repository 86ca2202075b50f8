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

// A level's channel values as 16-bit numbers: level 0 read from its bytes
// (colour through the decoding table when `Light`), the levels below from
// the 16-bit values kept while making them.
template <bool Light>
struct ByteLevel {
    const std::uint8_t* data;
    const std::uint16_t* decode;
    std::uint32_t operator()(std::size_t pixel, int c) const {
        const std::uint8_t v = data[pixel * 4u + static_cast<std::size_t>(c)];
        return Light && c < 3 ? decode[v] : v * 257u;
    }
};

struct WideLevel {
    const std::uint16_t* data;
    std::uint32_t operator()(std::size_t pixel, int c) const { return data[pixel * 4u + static_cast<std::size_t>(c)]; }
};

// A level pixel: kept as 16-bit values for the next level, and as bytes
// (colour through the encoding table when `Light`).
template <bool Light>
struct Store {
    std::uint16_t* wide;
    std::uint8_t* bytes;
    const std::uint8_t* encode;
    void operator()(std::size_t pixel, int c, std::uint32_t v) const {
        const std::size_t i = pixel * 4u + static_cast<std::size_t>(c);
        wide[i] = static_cast<std::uint16_t>(v);
        bytes[i] = Light && c < 3 ? encode[v] : static_cast<std::uint8_t>((v + 128u) / 257u);
    }
};

// One level down. Both edges even (the common case): exact 2 x 2 means in
// integers. Otherwise the separable area weights.
template <class Source, class Sink>
void Downsample(const Source& src, int sw, int sh, const Sink& dst, int dw, int dh) {
    const std::size_t sw_ = static_cast<std::size_t>(sw), dw_ = static_cast<std::size_t>(dw);
    if (sw == dw * 2 && sh == dh * 2) {
        for (int y = 0; y < dh; ++y) {
            const std::size_t a = static_cast<std::size_t>(2 * y) * sw_, b = a + sw_;
            const std::size_t out = static_cast<std::size_t>(y) * dw_;
            for (std::size_t x = 0; x < dw_; ++x)
                for (int c = 0; c < 4; ++c)
                    dst(out + x, c,
                        (src(a + 2 * x, c) + src(a + 2 * x + 1, c) + src(b + 2 * x, c) + src(b + 2 * x + 1, c) + 2u) >> 2);
        }
        return;
    }
    const std::vector<Taps> xs = AxisTaps(sw, dw), ys = AxisTaps(sh, dh);
    for (int y = 0; y < dh; ++y) {
        const Taps& ty = ys[static_cast<std::size_t>(y)];
        for (int x = 0; x < dw; ++x) {
            const Taps& tx = xs[static_cast<std::size_t>(x)];
            float sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < ty.count; ++j)
                for (int i = 0; i < tx.count; ++i) {
                    const float w = ty.weight[j] * tx.weight[i];
                    const std::size_t p = static_cast<std::size_t>(ty.first + j) * sw_ + static_cast<std::size_t>(tx.first + i);
                    for (int c = 0; c < 4; ++c) sum[c] += w * static_cast<float>(src(p, c));
                }
            const std::size_t out = static_cast<std::size_t>(y) * dw_ + static_cast<std::size_t>(x);
            for (int c = 0; c < 4; ++c)
                dst(out, c, static_cast<std::uint32_t>(std::clamp(std::lround(sum[c]), 0L, 65535L)));
        }
    }
}

template <bool Light>
std::vector<std::vector<std::uint8_t>> Chain(int width, int height, const std::uint8_t* rgba) {
    std::vector<std::vector<std::uint8_t>> levels;
    const std::uint8_t* encode = EncodeTable().data();
    Level16 current, next;
    for (int level = 1; level < MipLevelCount(width, height); ++level) {
        const int sw = MipEdge(width, level - 1), sh = MipEdge(height, level - 1);
        const int dw = MipEdge(width, level), dh = MipEdge(height, level);
        const std::size_t size = static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) * 4u;
        next.resize(size);
        std::vector<std::uint8_t>& bytes = levels.emplace_back(size);
        const Store<Light> store{next.data(), bytes.data(), encode};
        if (level == 1)
            Downsample(ByteLevel<Light>{rgba, DecodeTable().data()}, sw, sh, store, dw, dh);
        else
            Downsample(WideLevel{current.data()}, sw, sh, store, dw, dh);
        std::swap(current, next);
    }
    return levels;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> BuildMipChain(int width, int height, std::span<const std::uint8_t> rgba,
                                                     TextureEncoding encoding) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u)
        return {};
    return encoding == TextureEncoding::Srgb ? Chain<true>(width, height, rgba.data())
                                             : Chain<false>(width, height, rgba.data());
}

}  // namespace engine
