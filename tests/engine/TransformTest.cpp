// Transforms: the hierarchy, the Euler convention, space conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "VectorNear.h"
#include "engine/Math.h"
#include "engine/Scene.h"

namespace {

using testsupport::ExpectNear;

TEST(Transform, WorldPoseThroughScaledRotatedParent) {
    engine::Scene scene;
    engine::Object& parent = scene.CreateObject("p");
    parent.transform().localPosition = {1, 0, 0};
    parent.transform().localScale = {2, 2, 2};
    parent.transform().SetLocalEulerAngles({0, 90, 0});
    engine::Object& child = scene.CreateObject("c", &parent);
    child.transform().localPosition = {0, 0, 1};

    // Yaw 90 turns +z into +x; scale 2; then the parent's offset.
    ExpectNear(child.transform().position(), {3, 0, 0});
    ExpectNear(child.transform().InverseTransformPoint({3, 0, 0}), {0, 0, 0});
    ExpectNear(parent.transform().InverseTransformPoint({3, 0, 0}), {0, 0, 1});
    ExpectNear(parent.transform().TransformDirection({0, 0, 1}), {1, 0, 0});

    child.transform().SetPosition({1, 5, 0});
    ExpectNear(child.transform().position(), {1, 5, 0});

    // Re-parenting with keepWorldPose leaves the world pose alone.
    child.SetParent(nullptr, true);
    ExpectNear(child.transform().localPosition, {1, 5, 0});
}

TEST(Transform, EulerAnglesRoundTripAndAimTheCamera) {
    const glm::vec3 cases[] = {{30, 45, 0}, {-60, 200, 10}, {10, 0, 350}, {0, 0, 0}};
    for (glm::vec3 e : cases) {
        const glm::quat q = engine::EulerDegrees(e);
        const glm::quat back = engine::EulerDegrees(engine::ToEulerDegrees(q));
        EXPECT_NEAR(std::fabs(glm::dot(q, back)), 1.f, 1e-5f);
    }
    // Positive pitch looks down, as a camera above the table needs.
    const glm::vec3 forward = engine::EulerDegrees({30, 0, 0}) * glm::vec3(0, 0, 1);
    EXPECT_LT(forward.y, 0.f);
    EXPECT_GT(forward.z, 0.f);
}

}  // namespace
