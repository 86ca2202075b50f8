// BoxedPrintsController and AnimationEventForwarder: the box of prints.
//
// A presentation box holds a set of loose prints. When the scene has faded
// in, the box plays its first, full animation ("Take 001"): it opens, the
// prints ride out on an animated point of the rig
// (`printsTransitionAnimationTarget`) and come to rest flat on the table,
// and the box closes. From then on the prints are an ordinary loose-prints
// product (taps deal and take back) and a tap on the box's inner part
// "Inner" opens it ("Take 001 (open)") or closes it ("Take 001 (close)").
// The box's parts are resized between a small box (prints 0.09 wide) and a
// large one (0.105) from the print width.
//
// The controller is a component on the product's root; the product template
// (content/) builds it with the rig `box` (an Animation with the three
// states and an AnimationEventForwarder whose `target` is the root). It
// creates and owns the inner PrintsController product, which it prepares,
// ticks and hands taps to; the camera mostly sees the inner product's
// answers. The clips' end events reach AnimationCompleteHandler through the
// forwarder, by message name. Frame thread only.
#pragma once

#include <string>

#include "engine/Animation.h"
#include "engine/Scene.h"
#include "products/PrintsController.h"
#include "products/ProductController.h"

namespace preview {

// Passes the box animation's end events on to `target`'s components.
class AnimationEventForwarder : public engine::Component {
public:
    engine::Object* target = nullptr;

    AnimationEventForwarder();
    // Sends "AnimationCompleteHandler" with the event to `target`; does
    // nothing without a target, or when the target is this object (which
    // would send the event to itself for ever).
    void AnimationCompleteHandler(const engine::AnimationEvent& animationEvent);
};

class BoxedPrintsController : public engine::Component, public IProductController {
public:
    enum class BoxState { WaitingForFirstAnimation = 0, Animating = 1, Open = 2, Closed = 3 };

    BoxedPrintsController();

    // --- set in the product template ---
    engine::Object* box = nullptr;
    engine::ObjectTemplate printsTemplate;
    engine::Transform* printsTransitionAnimationTarget = nullptr;

    // --- ICameraControllerTarget: the inner product's answers ---
    glm::vec2 visibleSymmetricalBounds() const override;
    // The single-precision value one step below the one nearest 0.36.
    float largestExpectedWidthForSizeComparison() const override { return 0.35999998f; }
    float cameraDistanceFactorForStyleComparison() const override { return 0.6f; }
    engine::Transform* hintTransform() const override;

    // --- IProductController ---
    bool productTypeHasCover() const override { return false; }
    TextureManager* textureManager() const override { return _textureManager; }
    void SetTextureManager(TextureManager* manager) override { _textureManager = manager; }
    // The inner product's: the paging keys and the turntable act on the prints.
    PagedAnimationController* pagedAnimationController() const override;
    // Refused with a log line: the inner product owns its paging.
    void SetPagedAnimationController(PagedAnimationController* controller) override;
    void Prepare(const ProductConfig& productConfig) override;
    void LoadData(const ProductConfig& productConfig, bool animated) override;
    void LoadDataInternal(const ProductConfig& productConfig, bool animated, bool callLoadDataOnPrintsController);
    void ProductDidAppear() override;
    void Tick() override;
    void ReceiveRaycastHit(const RaycastHit& raycastHit) override;
    void DestroyGameObject() override;

    // Reached through the forwarder at the end of each clip.
    void AnimationCompleteHandler(const engine::AnimationEvent& animationEvent);

    // --- read access for tools and tests ---
    BoxState boxState() const { return boxState_; }
    PrintsController* printsController() const { return printsController_; }
    // The raw factor of the last UpdateBoxScale, as logged (not limited).
    float sizeFactor() const { return sizeFactor_; }
    engine::Transform* outerBox() const { return outerBox_; }
    engine::Transform* innerBox() const { return innerBox_; }
    engine::Transform* logo() const { return logo_; }
    engine::Transform* writingArea() const { return writingArea_; }
    // The hint marker's material instance that the fade writes, or nullptr.
    engine::Material* hintMaterial() const;

protected:
    // The start step: finds the clips and adds their end events.
    void Start() override;

private:
    void SetUpClips();
    void StartAnimation(const char* stateName);
    void StartAnimationFull() { StartAnimation(kMainState); }
    void StartAnimationOpen() { StartAnimation(kOpenState); }
    void StartAnimationClose() { StartAnimation(kCloseState); }
    void UpdateBoxScale();

    static constexpr const char* kMainState = "Take 001";
    static constexpr const char* kOpenState = "Take 001 (open)";
    static constexpr const char* kCloseState = "Take 001 (close)";

    PrintsController* printsController_ = nullptr;
    glm::vec2 printDimensions{0.09f, 0.105f};
    float _width = 0.09f;
    float _height = 0.105f;
    engine::Animation* anim = nullptr;
    BoxState boxState_ = BoxState::WaitingForFirstAnimation;
    engine::AnimationClip* mainClip = nullptr;
    engine::AnimationClip* openClip = nullptr;
    engine::AnimationClip* closeClip = nullptr;
    engine::Transform* outerBox_ = nullptr;
    engine::Transform* innerBox_ = nullptr;
    engine::Transform* logo_ = nullptr;
    engine::Transform* writingArea_ = nullptr;
    TextureManager* _textureManager = nullptr;
    float sizeFactor_ = 0.f;
    bool clipsSetUp_ = false;
};

}  // namespace preview
