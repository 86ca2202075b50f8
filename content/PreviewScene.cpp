/*
 * Builds the object graph of an embedded preview and prepares the configuration text its test rig
 * runs on. BuildPreviewScene creates the camera first, because the backdrop takes it and the
 * coordinator and gestures use its controller. The coordinator is then wired as the hub that holds
 * the templates, camera controller, backdrop renderers and host bridge. The other two functions
 * parse a configuration, falling back to the same default JSON when it is empty: one picks the
 * image folder for the product's shape, the other swaps the product type.
 */
#include "content/PreviewScene.h"

#include <filesystem>

#include "camera/CameraController.h"
#include "camera/GestureController.h"
#include "content/Backdrop.h"
#include "content/ProductTemplates.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "scene/APITestRig.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace content {

// A 20-page hardback in a gloss finish, its 4:3 pages matching the sample
// pages' shape, in a dark red case cloth.
const char* const kDefaultTestRigConfiguration =
    R"({"productType":"hardbackBook","finishType":"gloss","productWidth":0.28,"productHeight":0.21,)"
    R"("numberOfElements":20,"baseColor":{"r":0.55,"g":0.12,"b":0.1},)"
    R"("backdropColor":{"r":0.86,"g":0.84,"b":0.8}})";

const char* const kProductTypes[5] = {"hardbackBook", "softcoverBook", "booklet", "loosePrints", "boxedPrints"};

// Parses the configuration, replaces the type and serialises it again, so the other fields pass
// through ProductConfig instead of being patched as text. It searches the coordinator's template
// list, which must be filled first, as BuildPreviewScene does.
std::string TestRigConfigurationFor(const preview::SceneCoordinator& coordinator, const std::string& configuration,
                                    const std::string& productType) {
    // A softcover has no template of its own: it is looked up under the hardback's name, while the
    // JSON still gets "softcoverBook".
    const std::string templateName = productType == "softcoverBook" ? "hardbackBook" : productType;
    bool available = false;
    for (const engine::ObjectTemplate& t : coordinator.productTemplates) available = available || t.name == templateName;
    if (!available) {
        engine::Log("This build cannot show " + productType + " yet");
        return {};
    }
    std::optional<preview::ProductConfig> config =
        preview::ParseProductConfig(configuration.empty() ? kDefaultTestRigConfiguration : configuration);
    if (!config) return {};
    config->productType = productType;
    return preview::ToJson(*config);
}

std::string AssetFolderForAspect(const std::string& folder, const std::string& configuration) {
    if (folder.empty() || folder.find("://") != std::string::npos) return folder;
    const std::optional<preview::ProductConfig> config =
        preview::ParseProductConfig(configuration.empty() ? kDefaultTestRigConfiguration : configuration);
    // Strictly taller only: square products, and configurations that do not parse, keep the plain
    // folder. The default 0.28 by 0.21 keeps it too; 0.21 by 0.28 would try the portrait one.
    if (!config || !(config->productHeight > config->productWidth)) return folder;
    const std::string portrait = folder + "/portrait";
    std::error_code ec;
    // With the error_code overload a failed lookup counts as false instead of throwing, so the
    // plain folder is the fallback.
    return std::filesystem::is_directory(portrait, ec) ? portrait : folder;
}

PreviewSceneParts BuildPreviewScene(engine::Scene& scene, const PreviewSceneOptions& options) {
    PreviewSceneParts parts;

    engine::Object& cameraObject = scene.CreateObject("Main Camera");
    parts.camera = &cameraObject.AddComponent<engine::Camera>();
    // A phone camera's vertical field of view in portrait. The camera's far
    // zoom limit fits the product's tap area to the view's width at the look-at
    // point; this angle leaves room for the nearer corners, which perspective
    // draws larger, and for a box standing behind its prints.
    parts.camera->fieldOfView = 70.f;
    parts.camera->nearClipPlane = 0.01f;
    parts.camera->farClipPlane = 30.f;
    // Until a product gives the camera controller a target, look at the
    // table's centre from where the orbit starts.
    cameraObject.transform().localPosition = {-0.774f, 0.823f, -0.827f};
    // A yaw of -316.89 is the same heading as 43.11, and atan(0.774 / 0.827) is about 43.1. Over
    // the horizontal distance of 1.133 a pitch of 35.98 drops 0.823, so the view axis meets the
    // origin. Change position and angles together.
    cameraObject.transform().SetLocalEulerAngles({35.98f, -316.89f, 0.f});
    scene.SetMainCamera(parts.camera);
    parts.cameraController = &cameraObject.AddComponent<preview::CameraController>();

    const BackdropParts backdrop = BuildBackdrop(scene, parts.camera);
    parts.backdrop = backdrop.backdropRenderer;
    parts.curtain = backdrop.curtainRenderer;

    engine::Object& coordinatorObject = scene.CreateObject("SceneCoordinator");
    parts.textureManager = &coordinatorObject.AddComponent<preview::TextureManager>();
    parts.coordinator = &coordinatorObject.AddComponent<preview::SceneCoordinator>();
    preview::SceneCoordinator& coordinator = *parts.coordinator;
    coordinator.productTemplates = ProductTemplates();
    coordinator.cameraController = parts.cameraController;
    coordinator.backdropMeshRenderer = parts.backdrop;
    coordinator.backdropCurtainMeshRenderer = parts.curtain;
    coordinator.hostBridge = options.hostBridge;
    // The manager gets the coordinator as its requester, so both components must exist before this
    // call.
    parts.textureManager->SetTextureRequester(&coordinator);

    engine::Object& gestureObject = scene.CreateObject("Gestures");
    parts.gestureController = &gestureObject.AddComponent<preview::GestureController>();
    parts.gestureController->cameraController = parts.cameraController;

    if (options.testRig) {
        engine::Object& rigObject = scene.CreateObject("APITestRig");
        // The folder is chosen from the same text that the rig loads below, and empty means the
        // default in both places, so images and product agree in shape.
        preview::APITestRig& rig = rigObject.AddComponent<preview::APITestRig>(
            AssetFolderForAspect(options.assetFolder, options.testRigConfiguration));
        rig.sceneCoordinator = &coordinator;
        rig.productConfigurationJSON =
            options.testRigConfiguration.empty() ? kDefaultTestRigConfiguration : options.testRigConfiguration;
        rig.textureGenerationArtificalDelay = 0.1f;
        rig.autoLoadOnStart = true;
        coordinator.internalTestRig = &rig;
        parts.testRig = &rig;
    }
    return parts;
}

}  // namespace content
