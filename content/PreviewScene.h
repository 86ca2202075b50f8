// PreviewScene: the standard scene of an embedded preview.
//
// BuildPreviewScene() sets up, in an empty Scene: the camera with its camera
// controller (the main camera), the gesture controller, the backdrop and the
// black curtain that covers the view until the first images are in, the
// scene coordinator's object with the coordinator and the texture manager,
// the product templates ("hardbackBook", "booklet", "loosePrints",
// "boxedPrints" as far as this build has them), and optionally the test rig.
// Everything it creates belongs to the scene; the parts are returned so the
// embedding and the tools can reach them.
#pragma once

#include <string>

#include "engine/Scene.h"

namespace engine {
class Camera;
class MeshRenderer;
class TextLabel;
}  // namespace engine

namespace preview {
class APITestRig;
class CameraController;
class GestureController;
class HostBridge;
class SceneCoordinator;
class TextureManager;
}  // namespace content

namespace content {

struct PreviewSceneOptions {
    std::string assetFolder;
    bool testRig = false;
    // Empty: the rig's built-in configuration.
    std::string testRigConfiguration;
    preview::HostBridge* hostBridge = nullptr;
};

struct PreviewSceneParts {
    engine::Camera* camera = nullptr;
    preview::CameraController* cameraController = nullptr;
    preview::GestureController* gestureController = nullptr;
    preview::SceneCoordinator* coordinator = nullptr;
    preview::TextureManager* textureManager = nullptr;
    preview::APITestRig* testRig = nullptr;  // nullptr without a rig
    engine::MeshRenderer* backdrop = nullptr;
    engine::MeshRenderer* curtain = nullptr;
};

// The configuration the test rig loads when none is given.
extern const char* const kDefaultTestRigConfiguration;

PreviewSceneParts BuildPreviewScene(engine::Scene& scene, const PreviewSceneOptions& options);

// The rig's asset folder for a configuration (the built-in one when empty):
// `folder` + "/portrait" when the product is taller than it is wide and that
// folder exists (the sample pages ship in both shapes, under the same
// names), otherwise `folder`. URLs are left as they are.
std::string AssetFolderForAspect(const std::string& folder, const std::string& configuration);

// The product types a person can switch the rig between, in key order (1 to 5).
extern const char* const kProductTypes[5];

// The test rig's configuration (`configuration`, or the built-in one when
// empty) with its productType replaced; empty when the scene has no
// template for that type (a build without that product yet), with a log line.
std::string TestRigConfigurationFor(const preview::SceneCoordinator& coordinator, const std::string& configuration,
                                    const std::string& productType);

}  // namespace content
