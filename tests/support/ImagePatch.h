// ImagePatch: the mean colour of a small patch of a rendered image, for
// image tests that check what a person would see at a screen point.
// Test code only.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>

#include "engine/RenderBackend.h"

namespace testsupport {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

// Mean colour (0..1) of the square of pixels within `radius` of a pixel
// given with its origin at the bottom-left, as Camera::WorldToScreenPoint
// gives it, in an image stored top row first. Pixels outside are skipped.
inline Rgb MeanAround(const engine::Image& image, glm::vec2 pixel, int radius) {
    Rgb sum;
    int n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = static_cast<int>(pixel.x) + dx;
            const int yFromBottom = static_cast<int>(pixel.y) + dy;
            const int row = image.height - 1 - yFromBottom;
            if (x < 0 || x >= image.width || row < 0 || row >= image.height) continue;
            const uint8_t* p = &image.rgba[(static_cast<size_t>(row) * image.width + x) * 4];
            sum.r += p[0] / 255.f;
            sum.g += p[1] / 255.f;
            sum.b += p[2] / 255.f;
            ++n;
        }
    if (n > 0) sum = {sum.r / n, sum.g / n, sum.b / n};
    return sum;
}

}  // namespace testsupport
