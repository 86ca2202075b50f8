/*
 * Converts Euler degrees to quaternions and back in one fixed order, z then x then y, and builds
 * transform matrices and 2D directions.
 */
#include "engine/Math.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace engine {

glm::quat EulerDegrees(glm::vec3 d) {
    const glm::vec3 r = d * kDegToRad;
    const glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return qy * qx * qz;
}

glm::vec3 ToEulerDegrees(glm::quat q) {
    // Inverse of R = Ry * Rx * Rz, read off the rotation matrix.
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // m[col][row]
    const float sx = -m[2][1];
    float x, y, z;
    if (std::fabs(sx) < 0.99999f) {
        x = std::asin(sx);
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Near a pitch of 90 degrees the y and z turns share an axis, so y takes both and z
        // becomes 0: (90, 30, 10) comes back as (90, 20, 0).
        x = sx > 0 ? 1.5707964f : -1.5707964f;
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.f;
    }
    auto wrap = [](float deg) {
        deg = std::fmod(deg, 360.f);
        return deg < 0.f ? deg + 360.f : deg;
    };
    return {x * kRadToDeg, wrap(y * kRadToDeg), wrap(z * kRadToDeg)};
}

glm::mat4 TRS(glm::vec3 p, glm::quat r, glm::vec3 s) {
    // Scaling the columns applies the scale first, along the object's own axes.
    glm::mat4 m = glm::mat4_cast(r);
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = glm::vec4(p, 1.f);
    return m;
}

glm::vec2 SafeNormalize(glm::vec2 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    return len > 0.00001f ? v / len : glm::vec2(0.f);
}

}  // namespace engine
