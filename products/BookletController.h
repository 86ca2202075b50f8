// BookletController: the booklet product, a saddle-stitched brochure of
// folded sheets (spreads) nested at the spine and turned leaf by leaf.
//
// Spread k (its layerIndex) is the k-th from the inside: 0 is the centre
// spread, numberOfSpreads - 1 the cover. With d = numberOfSpreads - 1 - k
// (its depth from the outside), its left leaf is paging sheet d and its right
// leaf sheet numberOfSheets - 1 - d. Faces, by element index of the texture
// manager (e = numberOfSheets - 1 - d):
//   cover (d = 0): left bottom frontTex, left and right top plain baseColor,
//                  right bottom backTex;
//   d >= 1:        left bottom 2d - 2, left top 2d - 1, right top 2e - 2,
//                  right bottom 2e - 1.
// A booklet has numberOfElements + 4 pages (the four cover pages), and the
// texture manager is sized to that count although faces use only elements 0
// to numberOfElements - 1: the host relies on being asked for the rest.
//
// Layout (the booklet's own axes, metres): x across the open booklet, y up,
// z along the spine. The "Spreads" container slides so that what is visible
// stays centred (half a page left while closed on the front cover, centred
// when open, half a page right when closed on the back) and is raised by the
// stack's thickness; the collider (the tap area and the camera's bounds)
// widens from one page to two as the booklet opens. A tap right of the
// visible centre turns forwards, at or left of it back.
//
// A component on the booklet's root object; the product template (content/)
// builds it with the paging controller, the collider and the hint. It owns
// its spread objects and the container, and borrows the textures. The scene
// coordinator drives it through the product contract, on the frame thread.
// A settled frame, and a frame while leaves turn, allocate nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Color.h"
#include "engine/Scene.h"
#include "products/ProductController.h"

namespace preview {

class SpreadSim;

class BookletController : public engine::Component, public PagedProductController {
public:
    int numberOfPages = 0;    // numberOfElements + 4
    int numberOfSheets = 0;   // leaves: ceil(numberOfPages / 2)
    int numberOfSteps = 0;    // = numberOfSheets
    int numberOfSpreads = 0;  // numberOfSheets / 2
    float width = 0.27f;      // target page width, from the configuration
    float height = 0.21f;     // target page height
    float pageThicknessMM = 0.5f;  // handed to every spread
    engine::Color baseColor{1.f, 1.f, 1.f, 1.f};  // the plain inside covers
    float _width = 0.27f;     // displayed, easing towards width
    float _height = 0.21f;
    bool geometryNeedsUpdate = true;
    // --- set in the product template ---
    engine::ObjectTemplate bookletSpreadTemplate;
    // Spreads deeper than fullDetailSpreads from the outside are built from
    // this one when it has a builder: a thick booklet's inner spreads lie
    // hidden under the outer ones, and a coarser mesh keeps building and
    // bending thousands of them quick.
    engine::ObjectTemplate bookletInnerSpreadTemplate;
    int fullDetailSpreads = 40;
    // --- found or created at preparation ---
    engine::Transform* spreadsContainer = nullptr;
    // The spread deformers by spread number (layerIndex).
    std::vector<SpreadSim*> spreads;

    BookletController();
    ~BookletController() override;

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

    // Spread k's depth from the outside (0 for the cover).
    int DepthOfSpread(int layerIndex) const { return numberOfSpreads - 1 - layerIndex; }
    // Geometry passes that re-bent spread k since it was built (tools and tests).
    int SpreadTicks(int layerIndex) const;

private:
    // The inputs of a spread's last bend: the same inputs bend it the same.
    struct SpreadPose {
        glm::vec2 size{-1.f};
        float left = -1.f, right = -1.f, bow = -1.f, closedBow = -1.f;
        int ticks = 0;
        bool operator==(const SpreadPose& o) const {
            return size == o.size && left == o.left && right == o.right && bow == o.bow && closedBow == o.closedBow;
        }
    };
    // The textures an inner spread's faces were last given (left bottom,
    // left top, right top, right bottom). Only ApplyFaces sets these faces,
    // and a material keeps the texture it holds alive, so a texture at the
    // same address is the one the face still shows: a face whose texture is
    // unchanged is not read at all, which spares a cache miss per material.
    struct ShownFaces {
        const engine::Texture* textures[4] = {nullptr, nullptr, nullptr, nullptr};
        bool set = false;  // false until the spread's faces were first given theirs
    };

    void RebuildSpreads();
    void UpdateGeometry(float front, float back);
    void StateTextureDemand();
    void ApplyFaces();
    // front = 1 - progress of sheet 0; back = progress of the last sheet.
    float Front() const;
    float Back() const;

    std::vector<SpreadPose> lastPoses_;
    std::vector<ShownFaces> shownFaces_;  // by spread number
    std::vector<SpreadSim*> ticked_;      // the block of spreads a geometry pass ticks next
    // What the last demand pass stated with nothing left to do: the steps,
    // the page count and the manager's version (none after a pass that took a step).
    struct Demand {
        int leading = 0, trailing = 0, pages = -1;
        uint64_t version = 0;
        bool operator==(const Demand&) const = default;
    };
    Demand settledDemand_;
    uint64_t shownVersion_ = 0;  // the manager's version the inner faces last showed
};

}  // namespace preview
