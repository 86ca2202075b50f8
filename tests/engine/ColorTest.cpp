// Colour conversion.
#include <gtest/gtest.h>

#include "engine/Color.h"

namespace {

// Converts colours to HSV and back, expecting the same channels, then scales only the value by
// 0.8, which must scale red, green and blue alike. Black and grey are included because they have
// no defined hue.
TEST(Color, HsvRoundTripAndValueScaling) {
    const engine::Color cases[] = {{0.5f, 0.25f, 1.f, 1.f}, {1, 0, 0, 1}, {0.2f, 0.9f, 0.4f, 1}, {0, 0, 0, 1}, {0.7f, 0.7f, 0.7f, 1}};
    for (engine::Color c : cases) {
        float h, s, v;
        engine::RGBToHSV(c, h, s, v);
        const engine::Color back = engine::HSVToRGB(h, s, v);
        EXPECT_NEAR(back.r, c.r, 1e-5f);
        EXPECT_NEAR(back.g, c.g, 1e-5f);
        EXPECT_NEAR(back.b, c.b, 1e-5f);
        const engine::Color darker = engine::HSVToRGB(h, s, v * 0.8f);
        EXPECT_NEAR(darker.r, c.r * 0.8f, 1e-5f);
        EXPECT_NEAR(darker.g, c.g * 0.8f, 1e-5f);
        EXPECT_NEAR(darker.b, c.b * 0.8f, 1e-5f);
    }
}

}  // namespace
