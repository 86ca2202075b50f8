// PrintsController and PrintController: the loose prints product.
//
// A pile of prints lies on the table. A tap on the pile deals the top print
// along a low arc onto a second pile beside it, face up; a tap on the left
// half takes the last dealt print back. Several prints may be in the air at
// once: print i is sheet i of the product's PagedAnimationController, with
// progress 1 on the first pile and 0 dealt. Each print shows its own image,
// asked of the texture manager for the prints near the current position.
//
// Layout (the product's own axes): x runs along the row of the two piles, y
// is up, z is the depth of a print; metres. The first pile's centre sits at
// +a and the dealt pile's at -a in the "Prints" container, a = 0.025 +
// width / 2; the container slides so the undealt pile is centred, and the
// collider (the tap area, and the camera's bounds) grows from one pile to
// both as print 0 is dealt.
//
// Both are components; the product template builds them (content/). The
// prints controller owns its print objects, the "Prints" container and one
// arc lookup per print index (kept across rebuilds). It borrows the
// textures. The scene coordinator (or the boxed prints product) drives it
// through the product contract, on the frame thread. After the arcs exist, a
// tick allocates nothing, settled or dealing.
//
// A tick costs what can change, not the size of the pile: while the size
// and the set of prints stay, only the prints between the paging state's
// indices (before and after the step) are laid out again, only the elements
// around them have their demand restated, and only the prints that may show
// an image (Immediate, now or before the step) take their texture again.
// Prints outside those ranges are where the full pass would leave them.
//
// Below the top kVisibleOnPile prints of each pile, the prints are not drawn:
// a ream made from `reamTemplate` (a unit slab in the colour of paper edges)
// stands in for them, scaled to the layers it covers; the main texture scale
// of its side material (slot 1) is taken as per layer and multiplied by
// them, so lines drawn on its sides keep one sheet's height. Prints 0.1 mm thick
// and 0.05 mm apart would alias into noise at the pile's sides; the ream's
// side is shaded smoothly at any distance, and the prints on top keep their
// ragged edges. Without a ream template every print is drawn.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/Material.h"
#include "engine/Scene.h"
#include "products/ProductController.h"

namespace engine {
class MeshRenderer;
}

namespace preview {

class CubicBezierLookup;

class PrintController : public engine::Component {
public:
    engine::Material* topMaterial = nullptr;     // the image face: material 0 of the renderer
    engine::Material* bottomMaterial = nullptr;  // the back: material 1
    float width = 0.f;                           // metres, set by the prints controller
    float height = 0.f;                          // metres, the z extent

    // Takes the renderer's own material instances and applies the size.
    void Prepare();
    // Applies the size to the local scale: (width, thickness, height).
    void Tick();
    // Draws the print, or leaves it to its pile's ream.
    void SetDrawn(bool drawn);
    float paperThickness() const { return thickness; }  // metres

private:
    float thickness = 0.0001f;
    engine::MeshRenderer* renderer_ = nullptr;
};

class PrintsController : public engine::Component, public PagedProductController {
public:
    PrintsController();
    ~PrintsController() override;

    // --- set in the product template ---
    engine::ObjectTemplate printTemplate;
    // A unit slab that looks like a ream's edge, with its own material
    // instance; may be empty (then every print is drawn).
    engine::ObjectTemplate reamTemplate;
    // --- found at preparation ---
    int numberOfPrints = 0;

    // --- ICameraControllerTarget ---
    float largestExpectedWidthForSizeComparison() const override { return 0.55f; }
    float cameraDistanceFactorForStyleComparison() const override { return 0.6f; }

    // --- IProductController ---
    bool productTypeHasCover() const override { return false; }
    void Prepare(const ProductConfig& productConfig) override;
    void LoadData(const ProductConfig& productConfig, bool animated) override;
    void ProductDidAppear() override {}
    void Tick() override;
    void ReceiveRaycastHit(const RaycastHit& raycastHit) override;
    void DestroyGameObject() override;

    // --- read access for tools and tests ---
    const std::vector<PrintController*>& prints() const { return prints_; }
    engine::Transform* printsContainer() const { return printsContainer_; }
    float currentWidth() const { return _width; }
    float currentHeight() const { return _height; }
    // Centre distance of each pile from the container's origin (metres).
    float pileOffset() const { return 0.025f + _width * 0.5f; }
    // Prints drawn on top of each pile's ream.
    static constexpr int kVisibleOnPile = 3;
    // The reams under the first and the dealt pile (nullptr without a ream template).
    engine::Transform* firstReam() const { return reams_[0]; }
    engine::Transform* dealtReam() const { return reams_[1]; }

private:
    // Lays out prints first..last (clamped to the prints there are).
    void LayOutPrints(float a, int first, int last);
    // States the demand of elements first..last (clamped to the elements there are).
    void StateTextureDemand(int first, int last);
    // Hands prints first..last (clamped) their element's texture.
    void AssignTextures(int first, int last);
    static float Fract(float value);
    // Draws prints first..last (clamped) unless a ream stands in for them.
    void ShowPrints(int first, int last);
    // Sizes the reams to the layers below the prints drawn on each pile.
    void PlaceReams(float a);

    engine::Transform* printsContainer_ = nullptr;
    glm::vec2 printDimensions{0.f};
    float _width = 0.27f;
    float _height = 0.21f;
    std::vector<PrintController*> prints_;
    std::unordered_map<int, std::unique_ptr<CubicBezierLookup>> bezierLookups;
    bool texturesNeedLoad = true;
    bool firstTick = true;
    // Set when the prints were rebuilt: new prints are laid out at the next
    // tick instead of waiting at the container's origin for a size or
    // paging change.
    bool layoutNeeded = false;
    // The paging indices at the last layout, demand and texture pass: the
    // next restricted pass covers them and the current ones.
    struct Indices {
        int leading = 0, trailing = 0;
    };
    Indices laidOut_, demanded_, assigned_, shown_;
    engine::Transform* reams_[2] = {nullptr, nullptr};
    engine::Material* reamSides_[2] = {nullptr, nullptr};  // each ream's own side material
    glm::vec2 reamLayerScale_{1.f};                        // its main texture scale for one layer
    bool shownAll_ = true;  // every print's drawing is to be decided at the next tick
    bool allTexturesNeedAssigning_ = true;
};

}  // namespace preview
