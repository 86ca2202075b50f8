// The mip levels the loader's workers make: sizes of a full GPU chain,
// every level within rounding of a linear-light box filter of the level
// above worked out in doubles, light (not sRGB codes) averaged for colour,
// data and alpha averaged as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/images/MipChain.h"

namespace {

using engine::TextureEncoding;

double ToLight(double code) {
    const double v = code / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double ToCode(double light) {
    const double v = light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return v * 255.0;
}

// The reference: the area-weighted box average of a level's bytes (each
// destination pixel covers `source / dest` source pixels per axis,
// fractions at the ends), in doubles, in linear light for colour.
struct Level {
    int width, height;
    std::vector<double> values;  // per channel, linear light or stored value / 255
};

Level BoxDown(const Level& src, int dw, int dh) {
    Level dst{dw, dh, std::vector<double>(static_cast<size_t>(dw) * dh * 4, 0.0)};
    const double rx = static_cast<double>(src.width) / dw, ry = static_cast<double>(src.height) / dh;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int sy = 0; sy < src.height; ++sy) {
                const double wy = std::max(0.0, std::min(sy + 1.0, (y + 1) * ry) - std::max<double>(sy, y * ry)) / ry;
                if (wy <= 0) continue;
                for (int sx = 0; sx < src.width; ++sx) {
                    const double wx = std::max(0.0, std::min(sx + 1.0, (x + 1) * rx) - std::max<double>(sx, x * rx)) / rx;
                    if (wx <= 0) continue;
                    for (int c = 0; c < 4; ++c)
                        dst.values[(static_cast<size_t>(y) * dw + x) * 4 + c] +=
                            wx * wy * src.values[(static_cast<size_t>(sy) * src.width + sx) * 4 + c];
                }
            }
    return dst;
}

std::vector<uint8_t> Noise(int width, int height, unsigned seed) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (uint8_t& v : px) v = static_cast<uint8_t>(random() & 0xFF);
    return px;
}

// A one-pixel checkerboard of black and white with alpha 0 and 255 crossed.
std::vector<uint8_t> Checks(int width, int height) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            p[0] = p[1] = p[2] = v;
            p[3] = static_cast<uint8_t>(255 - v);
        }
    return px;
}

struct Case {
    const char* name;
    int width, height;
    TextureEncoding encoding;
    bool checks;  // the checkerboard, else noise
};

const Case kCases[] = {
    {"power of two colour", 64, 32, TextureEncoding::Srgb, false},
    {"odd edges colour (fractional weights)", 13, 7, TextureEncoding::Srgb, false},
    {"a page's aspect, colour", 48, 36, TextureEncoding::Srgb, false},
    {"one-pixel-wide strip", 1, 9, TextureEncoding::Srgb, false},
    {"linear data", 20, 12, TextureEncoding::Linear, false},
    {"checks as colour", 16, 16, TextureEncoding::Srgb, true},
    {"checks as data", 16, 16, TextureEncoding::Linear, true},
};

TEST(MipChain, EveryLevelIsALinearLightBoxFilterOfTheOneAbove) {
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> px = k.checks ? Checks(k.width, k.height) : Noise(k.width, k.height, 7);
        const bool light = k.encoding == TextureEncoding::Srgb;
        const auto levels = engine::BuildMipChain(k.width, k.height, px, k.encoding);
        ASSERT_EQ(static_cast<int>(levels.size()), engine::MipLevelCount(k.width, k.height) - 1);

        for (size_t l = 0; l < levels.size(); ++l) {
            const int level = static_cast<int>(l) + 1;
            const std::vector<uint8_t>& above = l == 0 ? px : levels[l - 1];
            Level source{engine::MipEdge(k.width, level - 1), engine::MipEdge(k.height, level - 1), {}};
            for (size_t i = 0; i < above.size(); ++i)
                source.values.push_back(light && i % 4 != 3 ? ToLight(above[i]) : above[i] / 255.0);
            const int w = engine::MipEdge(k.width, level), h = engine::MipEdge(k.height, level);
            const Level reference = BoxDown(source, w, h);
            ASSERT_EQ(levels[l].size(), static_cast<size_t>(w) * h * 4) << "level " << level;
            double worst = 0;
            for (size_t i = 0; i < levels[l].size(); ++i) {
                const double want = light && i % 4 != 3 ? ToCode(reference.values[i]) : reference.values[i] * 255.0;
                worst = std::max(worst, std::abs(levels[l][i] - want));
            }
            // The rounding to bytes (half a step) and the 16-bit linear
            // values in between (a twentieth of a step where the sRGB curve
            // is steepest, near black).
            EXPECT_LE(worst, 0.55) << "level " << level << " of " << w << " x " << h;
        }
    }
}

TEST(MipChain, ColourKeepsItsLightWhereDataKeepsItsValues) {
    // Black and white checks seen from afar are half the light: sRGB 188,
    // not the code halfway between (128), which would darken every page
    // seen small. Data (and alpha) average as stored.
    const std::vector<uint8_t> px = Checks(8, 8);
    const auto colour = engine::BuildMipChain(8, 8, px, TextureEncoding::Srgb);
    const auto data = engine::BuildMipChain(8, 8, px, TextureEncoding::Linear);
    ASSERT_EQ(colour.size(), 3u);
    ASSERT_EQ(data.size(), 3u);
    for (const auto* chain : {&colour, &data})
        for (const auto& level : *chain) EXPECT_EQ(level[3], 128) << "alpha averages as stored";
    EXPECT_EQ(colour.back()[0], 188);
    EXPECT_EQ(data.back()[0], 128);
}

TEST(MipChain, RefusesPixelsThatDoNotMatchTheSize) {
    EXPECT_TRUE(engine::BuildMipChain(4, 4, std::vector<uint8_t>(4 * 4 * 4 - 1), TextureEncoding::Srgb).empty());
    EXPECT_TRUE(engine::BuildMipChain(0, 4, {}, TextureEncoding::Srgb).empty());
    EXPECT_TRUE(engine::BuildMipChain(1, 1, std::vector<uint8_t>(4), TextureEncoding::Srgb).empty());
}

}  // namespace
