// BookController: the bound book, hardback or softcover.
//
// Built from the "hardbackBook" template (content/) for both bindings: the
// rigged cover (BookCoverController), two page blocks (PageMassController:
// the right one holds the pages still to turn, the left one, lying upside
// down, those already turned), a template for one turning sheet
// (PageSheetController), a collider for taps, a touch-hint marker and, on the
// root, the book's PagedAnimationController. A softcover hides the cover's
// renderer; its covers are drawn by the blocks and by a turning sheet.
//
// Two passes a frame:
//  - Tick(), from the scene coordinator's per-frame call: steps the paging,
//    eases the shown size towards the configured one, and sets the cover's
//    size, opening (the clip time) and place, and the collider's size.
//  - the page layout, in the after-animation call (LateUpdate), once the
//    cover's clip is posed at the time Tick set and its bones are scaled
//    (bone scaling runs first, see PostAnimScale): it states which page
//    images are needed, textures the blocks, creates and destroys turning
//    sheets, lays the blocks along the opened cover and lands the sheets on
//    them.
//
// Pages and keys. Page e is the texture manager's element e. Inner leaf s
// carries page 2s on top and 2s + 1 underneath. Paging sheet 0 is the front
// cover, sheet i >= 1 inner leaf i - 1. Turning sheets are kept by key: on a
// hardback key k is inner leaf k (the front cover is the rig, never a
// sheet), on a softcover key 0 is the front cover drawn as a sheet and key
// k >= 1 inner leaf k - 1. A sheet object exists exactly while its key is in
// flight; one left above a smaller page count by a later configuration is
// destroyed in the same pass.
//
// An empty book (no pages) has one step, the cover. The block shares are
// then worked out as for one leaf (a divisor of 1 instead of N - 1 = 0), so
// the closed block is one share thick, a hardback's cover opens onto that
// single blank share and a softcover's onto its blank back cover; nothing
// is ever divided by zero.
//
// A component on the book's root object, owned by the scene. It borrows
// the texture manager's textures and owns its sheet objects (children of
// its root). A steady frame allocates nothing; a turning frame allocates
// only when it creates a sheet object. Frame thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/Material.h"
#include "engine/Scene.h"
#include "engine/Texture.h"
#include "products/ProductController.h"

namespace preview {

class BookCoverController;
class PageMassController;
class PageSheetController;

class BookController : public engine::Component, public PagedProductController, public ICoverTexturesReceiver {
public:
    enum class BookCoverType { Hardback = 0, Softcover = 1 };

    BookController();
    ~BookController() override;

    int numberOfPages = 0;
    float width = 0.27f;
    float height = 0.21f;
    float thickness = 0.0095f;
    bool isGlossy = false;
    BookCoverType bookCoverType = BookCoverType::Hardback;

    // --- set in the template ---
    engine::ObjectTemplate pageSheetTemplate;
    std::shared_ptr<engine::Texture> softcoverNormalMap;
    BookCoverController* bookCoverController = nullptr;
    PageMassController* rightPageMassController = nullptr;
    PageMassController* leftPageMassController = nullptr;

    // --- ICameraControllerTarget ---
    float largestExpectedWidthForSizeComparison() const override { return 0.7f; }
    float cameraDistanceFactorForStyleComparison() const override { return 0.4f; }

    // --- IProductController ---
    bool productTypeHasCover() const override { return true; }
    void Prepare(const ProductConfig& productConfig) override;
    void LoadData(const ProductConfig& productConfig, bool animated) override;
    void ProductDidAppear() override {}
    void Tick() override;
    void ReceiveRaycastHit(const RaycastHit& raycastHit) override;
    void DestroyGameObject() override;

    // --- ICoverTexturesReceiver: the cover chain's images go onto the rig ---
    void ReceiveCoverTextures(std::shared_ptr<engine::Texture> frontTex, std::shared_ptr<engine::Texture> spineTex,
                              std::shared_ptr<engine::Texture> backTex) override;

    // The after-animation page layout; LateUpdate runs it every frame once
    // the book is prepared.
    void LayOutPages();

    // --- read access for tools and tests ---
    int numberOfInnerPageSheets() const { return _numberOfInnerPageSheets; }
    float frontCoverAnimProgress() const { return _frontCoverAnimProgress; }
    float currentWidth() const { return _width; }
    float currentHeight() const { return _height; }
    // The sheet objects by key; an entry is null when that key has no live object.
    const std::vector<PageSheetController*>& sheets() const { return _sheets; }
    // The highest key this configuration can put in flight (K).
    int highestSheetKey() const;
    // The texture shown for a page, or null: the texture manager's element.
    std::shared_ptr<engine::Texture> PageTexture(int page) const;

protected:
    void LateUpdate() override;

private:
    void StateTextureDemand(int leading, int trailing);
    void TextureBlocks(int leading, int trailing);
    void SpawnAndRetireSheets(int lowKey, int highKey);
    void LayOutSheet(PageSheetController& sheet, int key, float q, float dockRange, glm::vec2 p15, glm::vec2 p85,
                     float pageLength);
    void ApplyPaperFinish(engine::Material* material) const;
    bool IsLive(const PageSheetController* sheet) const;

    int _numberOfInnerPageSheets = 0;
    float _width = 0.27f;
    float _height = 0.21f;
    float _frontCoverAnimProgress = 0.f;
    std::vector<PageSheetController*> _sheets;
    bool prepared_ = false;
};

}  // namespace preview
