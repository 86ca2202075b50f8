// ExpectNear: component-wise closeness of two points, for tests that check
// positions (transforms, raycast hits).
#pragma once

#include <gtest/gtest.h>

#include <glm/glm.hpp>

namespace testsupport {

inline void ExpectNear(glm::vec3 a, glm::vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace testsupport
