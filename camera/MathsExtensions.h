// MathsExtensions: the camera's limits. Rotation of a 2D vector, clamps of
// scalars and 2D vectors, and the resistance clamp: a soft limit that lets a
// value run past its range a little way, with growing resistance, instead of
// stopping dead at the edge.
//
// Stateless: static, pure functions of their arguments, no allocation, any
// thread. Single-precision floats evaluated in the order documented (the
// target is built without fused multiply-adds); angles in radians.
// Not here: easing, frame-time decay, anything that remembers a previous value.
#pragma once

#include <glm/vec2.hpp>

namespace preview {

class MathsExtensions {
public:
    MathsExtensions() = delete;

    // v rotated counter-clockwise by radians:
    // (cos r * x - sin r * y, sin r * x + cos r * y).
    static glm::vec2 RotatedBy(glm::vec2 v, float radians);

    // max(minValue, min(maxValue, value)): with minValue > maxValue always
    // minValue; a NaN value comes back NaN.
    static float Clamp(float value, float minValue, float maxValue);

    // Inside [minValue, maxValue] (limits included) value unchanged; a value
    // a distance d beyond the nearer limit comes out at that limit moved
    // outwards by r * d / (d + r), so never more than r past it, with slope 1
    // at the limit. NaN passes through. A resistanceDistance of zero or less
    // (or NaN) has no soft zone: the value is clamped to the range as Clamp
    // does per component below (the limit of the curve as r tends to 0).
    static float ResistanceClamp(float value, float minValue, float maxValue, float resistanceDistance);

    // Per component: below its minimum the minimum, otherwise above its
    // maximum the maximum, otherwise unchanged.
    static glm::vec2 Clamp(glm::vec2 value, glm::vec2 minValue, glm::vec2 maxValue);

    // The scalar ResistanceClamp on x with the x components and on y with the y components.
    static glm::vec2 ResistanceClamp(glm::vec2 value, glm::vec2 minValue, glm::vec2 maxValue,
                                     glm::vec2 resistanceDistance);

    // The scalar ResistanceClamp per axis, with resistance distance
    // (maxValue - minValue) * resistanceDistancePercentage on that axis.
    static glm::vec2 ResistanceClamp(glm::vec2 value, glm::vec2 minValue, glm::vec2 maxValue,
                                     float resistanceDistancePercentage);
};

}  // namespace preview
