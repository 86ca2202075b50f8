/*
 * Computes 2D rotation and the hard and soft clamps. The vector overloads work per axis through
 * the scalar helpers; the percentage overload first derives a distance from the range, then takes
 * the vector path.
 */
#include "camera/MathsExtensions.h"

#include <cmath>

namespace preview {
namespace {

// The engine's ordinary clamp: below lo gives lo, otherwise above hi gives
// hi, otherwise value (NaN included).
float OrdinaryClamp(float value, float lo, float hi) { return value < lo ? lo : (value > hi ? hi : value); }

}  // namespace

glm::vec2 MathsExtensions::RotatedBy(glm::vec2 v, float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return glm::vec2(c * v.x - s * v.y, s * v.x + c * v.y);
}

float MathsExtensions::Clamp(float value, float minValue, float maxValue) {
    const float upper = maxValue < value ? maxValue : value;  // min(maxValue, value)
    return minValue > upper ? minValue : upper;               // max(minValue, upper)
}

float MathsExtensions::ResistanceClamp(float value, float minValue, float maxValue, float resistanceDistance) {
    const float r = resistanceDistance;
    if (!(r > 0.f)) return OrdinaryClamp(value, minValue, maxValue);

    const float lo = minValue - r;
    if (value < lo + r) {
        // u is the overshoot in units of r. With minimum 0, r = 2 and value -2: lo = -2, u = 1,
        // and the result is 0 - 1/2 * 2 = -1.
        const float u = 1.f - (value - lo) / r;
        return (lo + r) - u / (u + 1.f) * r;
    }
    const float hi = maxValue + r;
    if (value > hi - r) {
        const float w = (value - hi) / r + 1.f;
        return (hi - r) + w / (w + 1.f) * r;
    }
    // NaN fails both comparisons above and lands here; other values that arrive lie within the
    // range and come back unchanged.
    return OrdinaryClamp(value, lo, hi);
}

glm::vec2 MathsExtensions::Clamp(glm::vec2 value, glm::vec2 minValue, glm::vec2 maxValue) {
    // With reversed limits, minimum 5 and maximum 3, a value of 7 gives 3 here but 5 in the scalar
    // Clamp.
    return glm::vec2(OrdinaryClamp(value.x, minValue.x, maxValue.x), OrdinaryClamp(value.y, minValue.y, maxValue.y));
}

glm::vec2 MathsExtensions::ResistanceClamp(glm::vec2 value, glm::vec2 minValue, glm::vec2 maxValue,
                                           glm::vec2 resistanceDistance) {
    return glm::vec2(ResistanceClamp(value.x, minValue.x, maxValue.x, resistanceDistance.x),
                     ResistanceClamp(value.y, minValue.y, maxValue.y, resistanceDistance.y));
}

glm::vec2 MathsExtensions::ResistanceClamp(glm::vec2 value, glm::vec2 minValue, glm::vec2 maxValue,
                                           float resistanceDistancePercentage) {
    // Equal limits on an axis make its distance zero, which the scalar version treats as a hard
    // clamp.
    return ResistanceClamp(value, minValue, maxValue, (maxValue - minValue) * resistanceDistancePercentage);
}

}  // namespace preview
