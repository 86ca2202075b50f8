/*
 * Converts colours between RGB and HSV, treating hue as a circle of six sectors.
 */
#include "engine/Color.h"

#include <algorithm>
#include <cmath>

namespace engine {

void RGBToHSV(Color c, float& h, float& s, float& v) {
    const float maxC = std::max({c.r, c.g, c.b});
    const float minC = std::min({c.r, c.g, c.b});
    const float delta = maxC - minC;
    v = maxC;
    s = maxC > 0.f ? delta / maxC : 0.f;
    // Greys have no hue; returning here also avoids dividing by zero.
    if (delta <= 0.f) {
        h = 0.f;
        return;
    }
    float hue;
    // For (1, 0, 0.5) the quotient is -0.5; adding 6 gives 5.5, so h is about 0.917.
    if (maxC == c.r)
        hue = (c.g - c.b) / delta + (c.g < c.b ? 6.f : 0.f);
    else if (maxC == c.g)
        hue = (c.b - c.r) / delta + 2.f;
    else
        hue = (c.r - c.g) / delta + 4.f;
    h = hue / 6.f;
}

Color HSVToRGB(float h, float s, float v) {
    if (s <= 0.f) return {v, v, v, 1.f};
    const float scaled = (h - std::floor(h)) * 6.f;
    // A tiny negative h can round scaled up to 6, which the remainder brings back to sector 0.
    const int sector = static_cast<int>(scaled) % 6;
    const float f = scaled - std::floor(scaled);
    const float p = v * (1.f - s), q = v * (1.f - s * f), t = v * (1.f - s * (1.f - f));
    switch (sector) {
        case 0: return {v, t, p, 1.f};
        case 1: return {q, v, p, 1.f};
        case 2: return {p, v, t, 1.f};
        case 3: return {p, q, v, 1.f};
        case 4: return {t, p, v, 1.f};
        default: return {v, p, q, 1.f};
    }
}

}  // namespace engine
