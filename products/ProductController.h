// The product contract: what the scene coordinator and the camera know of a
// product.
//
// The camera's half, ICameraControllerTarget, lives with the camera
// (camera/CameraControllerTarget.h): the product's footprint, two size
// figures for its styles, and the touch-hint marker. IProductController adds
// what the coordinator drives.
//
// Calling order (the coordinator's, for each product it creates):
//   created from its template -> textureManager set -> cover images requested
//   if productTypeHasCover -> Prepare(config) -> Tick() every frame ->
//   LoadData(config, true) for each later configuration of the same type ->
//   ProductDidAppear() at each fade-in (may repeat) -> ReceiveRaycastHit() on
//   taps -> DestroyGameObject() when another type arrives.
// The camera reads the target members every frame once it points at the
// product, which is before Prepare: answers must be safe before preparation.
//
// A product controller is a component on its product's root object; the
// scene owns it. DestroyGameObject() removes the product at the end of the
// frame and the controller stays readable until then.
// Frame thread only.
#pragma once

#include <memory>

#include "camera/CameraControllerTarget.h"
#include "engine/Object.h"
#include "engine/Physics.h"
#include "engine/Preferences.h"
#include "engine/Texture.h"
#include "messages/HostMessages.h"

namespace preview {

class TextureManager;
class PagedAnimationController;

// What a tap on a product's collider hands the product.
using RaycastHit = engine::RaycastHit;

class IProductController : public ICameraControllerTarget {
public:
    virtual bool productTypeHasCover() const = 0;
    virtual TextureManager* textureManager() const = 0;
    virtual void SetTextureManager(TextureManager* manager) = 0;
    virtual PagedAnimationController* pagedAnimationController() const = 0;
    virtual void SetPagedAnimationController(PagedAnimationController* controller) = 0;

    virtual void Prepare(const ProductConfig& productConfig) = 0;
    virtual void LoadData(const ProductConfig& productConfig, bool animated) = 0;
    virtual void ProductDidAppear() = 0;
    virtual void Tick() = 0;
    virtual void ReceiveRaycastHit(const RaycastHit& raycastHit) = 0;
    virtual void DestroyGameObject() = 0;
};

// What the products that page their own elements (loose prints, the book,
// the booklet) keep alike: the links the coordinator hands them, the touch
// hint set in their template, and a tap area that is the footprint of their
// collider (found at preparation; zero before it).
class PagedProductController : public IProductController {
public:
    // --- set in the product template ---
    engine::Transform* _hintTransform = nullptr;
    // --- found at preparation ---
    engine::Transform* colliderTransform = nullptr;

    glm::vec2 visibleSymmetricalBounds() const override {
        if (!colliderTransform) return glm::vec2(0.f);
        return {colliderTransform->localScale.x * 0.5f, colliderTransform->localScale.z * 0.5f};
    }
    engine::Transform* hintTransform() const override { return _hintTransform; }
    TextureManager* textureManager() const override { return _textureManager; }
    void SetTextureManager(TextureManager* manager) override { _textureManager = manager; }
    PagedAnimationController* pagedAnimationController() const override { return _pagedAnimationController; }
    void SetPagedAnimationController(PagedAnimationController* c) override { _pagedAnimationController = c; }

protected:
    // The touch hint goes for good once the user knows what a tap does: at
    // preparation when `discoveredKey` is already stored, and at the first
    // tap that moves a page or a print, which stores it.
    void RetireHintIfDiscovered(engine::Preferences& preferences, const char* discoveredKey) {
        if (_hintTransform && preferences.GetInt(discoveredKey, 0) == 1) DestroyHint();
    }
    void RetireHint(engine::Preferences& preferences, const char* discoveredKey) {
        if (!_hintTransform) return;
        DestroyHint();
        preferences.SetInt(discoveredKey, 1);
    }

    TextureManager* _textureManager = nullptr;
    PagedAnimationController* _pagedAnimationController = nullptr;

private:
    void DestroyHint() {
        _hintTransform->object().Destroy();
        _hintTransform = nullptr;
    }
};

// A product that shows the cover images itself (the bound book) takes the
// textures of each completed cover chain from the coordinator this way.
class ICoverTexturesReceiver {
public:
    virtual ~ICoverTexturesReceiver() = default;
    virtual void ReceiveCoverTextures(std::shared_ptr<engine::Texture> frontTex,
                                      std::shared_ptr<engine::Texture> spineTex,
                                      std::shared_ptr<engine::Texture> backTex) = 0;
};

}  // namespace preview
