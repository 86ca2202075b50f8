// Color: linear RGBA floats from 0 to 1, and RGB <-> HSV conversion.
#pragma once

namespace engine {

struct Color {
    float r = 0.f, g = 0.f, b = 0.f, a = 1.f;
    bool operator==(const Color&) const = default;
};

// Hue, saturation and value, each in [0, 1].
void RGBToHSV(Color rgb, float& h, float& s, float& v);
// Alpha 1.
Color HSVToRGB(float h, float s, float v);

}  // namespace engine
