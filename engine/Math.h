// Math: the engine's vector, quaternion and matrix vocabulary.
//
// The scene uses a left-handed frame: x right, y up, z forward (away from a
// camera with no rotation). Euler angles are in degrees and apply about z,
// then x, then y (roll, pitch, yaw), so (pitch, yaw, 0) aims a camera.
// Rotations themselves are plain unit quaternions; handedness only matters
// where the renderer turns the view into clip space (Camera).
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.2957763671875f;

// Quaternion from Euler angles in degrees (applied z, then x, then y).
glm::quat EulerDegrees(glm::vec3 degrees);
// Euler angles in degrees (x in [-90, 90], y and z in [0, 360)) of a unit quaternion.
glm::vec3 ToEulerDegrees(glm::quat q);

// Translation * rotation * scale.
glm::mat4 TRS(glm::vec3 position, glm::quat rotation, glm::vec3 scale);

// Normalizes v when its length exceeds 0.00001, else gives (0, 0): the rule
// the paper geometry relies on to survive degenerate curves.
glm::vec2 SafeNormalize(glm::vec2 v);

// a + (b - a) * t with t limited to [0, 1].
inline float Lerp(float a, float b, float t) {
    t = t < 0.f ? 0.f : (t > 1.f ? 1.f : t);
    return a + (b - a) * t;
}
inline glm::vec2 Lerp(glm::vec2 a, glm::vec2 b, float t) { return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t)}; }
inline glm::vec3 Lerp(glm::vec3 a, glm::vec3 b, float t) {
    return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t)};
}

struct Ray {
    glm::vec3 origin{0.f};
    glm::vec3 direction{0.f, 0.f, 1.f};  // unit length
};

struct Bounds {
    glm::vec3 center{0.f};
    glm::vec3 extents{0.f};  // half size
    glm::vec3 min() const { return center - extents; }
    glm::vec3 max() const { return center + extents; }
};

}  // namespace engine
