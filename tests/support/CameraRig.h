// CameraRig: a real scene with a main camera, its camera controller and a
// fake product to frame, for the camera and gesture controller tests and the
// camera benchmark.
#pragma once

#include <glm/glm.hpp>

#include "camera/CameraController.h"
#include "camera/CameraControllerTarget.h"
#include "engine/Camera.h"
#include "engine/Scene.h"

namespace testsupport {

class FakeCameraTarget : public preview::ICameraControllerTarget {
public:
    glm::vec2 bounds{0.3f, 0.2f};
    float largestWidth = 0.7f;
    float distanceFactor = 0.4f;
    engine::Transform* hint = nullptr;

    glm::vec2 visibleSymmetricalBounds() const override { return bounds; }
    float largestExpectedWidthForSizeComparison() const override { return largestWidth; }
    float cameraDistanceFactorForStyleComparison() const override { return distanceFactor; }
    engine::Transform* hintTransform() const override { return hint; }
};

constexpr float kFrameTime = 1.f / 60.f;

struct CameraRig {
    engine::Scene scene;
    engine::Camera* camera = nullptr;
    preview::CameraController* controller = nullptr;
    FakeCameraTarget target;

    // A 1000 x 2000 pixel portrait view: aspect 0.5.
    CameraRig() {
        scene.SetViewSize(1000, 2000);
        engine::Object& o = scene.CreateObject("Main Camera");
        camera = &o.AddComponent<engine::Camera>();
        scene.SetMainCamera(camera);
        controller = &o.AddComponent<preview::CameraController>();
        controller->target = &target;
    }
    void Frames(int n, float dt = kFrameTime) {
        for (int i = 0; i < n; ++i) {
            scene.RunFrame(dt);
            scene.EndFrame();
        }
    }
    glm::vec3 position() const { return camera->transform().position(); }
};

}  // namespace testsupport
