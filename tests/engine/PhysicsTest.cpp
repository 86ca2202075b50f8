// Raycasts against box colliders through the camera.
#include <gtest/gtest.h>

#include "VectorNear.h"
#include "engine/Camera.h"
#include "engine/Physics.h"
#include "engine/Scene.h"

namespace {

using testsupport::ExpectNear;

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
