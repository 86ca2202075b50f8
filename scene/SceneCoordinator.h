// SceneCoordinator: the one component the host talks to.
//
// It queues the host's configurations and processes one per frame: the
// backdrop is recoloured, the product is kept or replaced by a new one built
// from the template named after its type, then prepared or given the new
// data. It links each product to the texture manager (a component on its own
// object), to the paging carried over from the previous product and to the
// camera; it lifts the black curtain once the first images are in, turns
// completed taps into raycast hits on the product or a backdrop report, and
// makes the call-outs to the host, or hands them to the test rig.
//
// Inbound operations reach it on the frame thread between frames (api/
// queues what the host sends from any thread). It owns the product it
// created; the scene owns everything else it refers to.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "engine/TextLabel.h"
#include "engine/gestures/TapGestureRecognizer.h"
#include "products/ProductController.h"
#include "scene/HostBridge.h"
#include "textures/TextureRequester.h"
#include "messages/HostMessages.h"

namespace preview {

class APITestRig;
class CameraController;
class TextureManager;

class SceneCoordinator : public engine::Component, public ITextureRequester {
public:
    // --- set by the scene ---
    std::vector<engine::ObjectTemplate> productTemplates;
    CameraController* cameraController = nullptr;
    // --- this component's state ---
    IProductController* productController = nullptr;
    bool productControllerNeedsPreparing = true;
    // --- set by the scene ---
    APITestRig* internalTestRig = nullptr;
    std::unique_ptr<engine::TapGestureRecognizer> tapGesture;
    engine::MeshRenderer* backdropMeshRenderer = nullptr;
    engine::MeshRenderer* backdropCurtainMeshRenderer = nullptr;
    engine::TextLabel* debugText = nullptr;
    // --- this component's state ---
    int loadCounter = 0;
    std::optional<ProductConfig> previousProductConfig;
    std::deque<std::string> inboundConfigQueue;
    bool backdropCurtainFadeOutStarted = false;

    // Where call-outs go when no test rig takes them; nullptr drops them
    // (logged like any failed call-out).
    HostBridge* hostBridge = nullptr;

    ~SceneCoordinator() override;

    // --- host operations ---
    void LoadConfig(std::string json);
    void NotifyTextureForPage(std::string_view json);
    void NotifyTexturesForBookCover(std::string_view json);
    void SetCameraBehaviour(std::string_view behaviour);

    // --- called by the texture manager and internally ---
    void RequestTextureForPageAtIndex(int index) override;
    void RequestTexturesForBookCover() override;
    void BackdropTapped();
    void FadeInScene();

    TextureManager* textureManager() const;
    // The productType that built the current product ("" while there is none).
    const std::string& currentProductType() const { return currentProductType_; }

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void ProcessConfig(const std::string& json);
    void TapGestureCallback(engine::GestureRecognizer& gesture);
    void CallOut(std::string_view method, std::string_view argument);
    bool TestRigTakesCalls() const;
    void CarryPagingOver(IProductController* previous);
    void DebugKeys();

    std::string currentProductType_;
};

}  // namespace preview
