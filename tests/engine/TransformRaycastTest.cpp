// Transforms (hierarchy, Euler convention, space conversion) and raycasts
// against box colliders through the camera.
#include <gtest/gtest.h>

#include "engine/Camera.h"
#include "engine/Physics.h"
#include "engine/Scene.h"

namespace {

void ExpectNear(glm::vec3 a, glm::vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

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

struct CameraScene {
    engine::Scene scene;
    engine::Camera* camera;
    CameraScene() {
        engine::Object& cam = scene.CreateObject("camera");
        camera = &cam.AddComponent<engine::Camera>();
        scene.SetMainCamera(camera);
        scene.SetViewSize(200, 100);
        cam.transform().localPosition = {0, 0, -5};
    }
};

TEST(Raycast, NearestBoxThroughScreenPointWithHitDetails) {
    CameraScene s;
    engine::Object& nearBox = s.scene.CreateObject("near");
    nearBox.AddComponent<engine::BoxCollider>();
    nearBox.transform().localScale = {2, 2, 0.5f};
    engine::Object& farBox = s.scene.CreateObject("far");
    farBox.AddComponent<engine::BoxCollider>();
    farBox.transform().localPosition = {0, 0, 3};

    auto hit = engine::RaycastFromScreen(s.scene, {100, 50});  // the centre of the view
    ASSERT_TRUE(hit);
    EXPECT_EQ(&hit->collider->object(), &nearBox);
    ExpectNear(hit->point, {0, 0, -0.25f});
    ExpectNear(hit->normal, {0, 0, -1});
    EXPECT_NEAR(hit->distance, 4.74f, 1e-3f);  // from the near plane, 0.01 in front of the camera
    EXPECT_NEAR(hit->textureCoord.x, 0.5f, 1e-3f);
    EXPECT_GE(hit->faceIndex, 8);  // a -z side triangle
    EXPECT_LE(hit->faceIndex, 9);

    // The projection of a world point comes back as the same screen point.
    const glm::vec3 screen = s.camera->WorldToScreenPoint({0.5f, 0.25f, 0});
    auto again = engine::Raycast(s.scene, s.camera->ScreenPointToRay({screen.x, screen.y}));
    ASSERT_TRUE(again);
    // The line from the camera at z = -5 to that point meets the front face at
    // z = -0.25, 95 % of the way along.
    EXPECT_NEAR(again->point.x, 0.475f, 1e-3f);
    EXPECT_NEAR(again->point.y, 0.2375f, 1e-3f);

    // Disabled colliders and inactive objects are not hit; a miss is empty.
    nearBox.GetComponent<engine::BoxCollider>()->enabled = false;
    farBox.SetActive(false);
    EXPECT_FALSE(engine::RaycastFromScreen(s.scene, {100, 50}));
}

TEST(Raycast, ScreenEdgesMissAndNoCameraMeansNoHit) {
    CameraScene s;
    engine::Object& box = s.scene.CreateObject("box");
    box.AddComponent<engine::BoxCollider>();
    EXPECT_FALSE(engine::RaycastFromScreen(s.scene, {0, 0}));
    EXPECT_TRUE(engine::RaycastFromScreen(s.scene, {100, 50}));
    s.scene.SetMainCamera(nullptr);
    EXPECT_FALSE(engine::RaycastFromScreen(s.scene, {100, 50}));
}

}  // namespace
