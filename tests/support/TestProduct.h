// TestProduct: a product controller that records how the coordinator drives
// it, registered under the real template names, so the coordinator's rules
// can be tested before and beside the real products.
#pragma once

#include <string>
#include <vector>

#include "engine/Physics.h"
#include "engine/Scene.h"
#include "paging/PagedAnimationController.h"
#include "products/ProductController.h"
#include "textures/TextureManager.h"

namespace testsupport {

// Prepare finds the paging component that LoadData and Tick use without a null check, so it has to
// run first unless SetPagedAnimationController has already supplied one.
class TestProduct : public engine::Component, public preview::IProductController {
public:
    bool hasCover = false;
    // Owned by the caller, who must keep it alive as long as a product may record; null turns
    // recording off.
    std::vector<std::string>* calls = nullptr;  // shared trace, survives the product
    int steps = 10;

    // This and the next two are fixed figures, so what a test expects of the coordinator does not
    // depend on a product's meshes or configuration.
    glm::vec2 visibleSymmetricalBounds() const override { return {0.2f, 0.15f}; }
    float largestExpectedWidthForSizeComparison() const override { return 0.55f; }
    float cameraDistanceFactorForStyleComparison() const override { return 0.6f; }
    engine::Transform* hintTransform() const override { return nullptr; }
    bool productTypeHasCover() const override { return hasCover; }
    preview::TextureManager* textureManager() const override { return textureManager_; }
    void SetTextureManager(preview::TextureManager* m) override { textureManager_ = m; }
    preview::PagedAnimationController* pagedAnimationController() const override { return paging_; }
    void SetPagedAnimationController(preview::PagedAnimationController* p) override { paging_ = p; }

    void Prepare(const preview::ProductConfig& c) override {
        Record("Prepare " + c.productType);
        // Looked up here and not at creation, because the template adds the paging component after
        // this one.
        paging_ = object().GetComponent<preview::PagedAnimationController>();
        paging_->Prepare();
        // A configuration of 24 elements gives 24 steps; zero or a negative count falls back to
        // `steps`, 10 unless a test changes it.
        paging_->numberOfSteps = c.numberOfElements > 0 ? c.numberOfElements : steps;
    }
    // Updates the step count without preparing the paging again. The trace line reads, for
    // example, "LoadData booklet animated".
    void LoadData(const preview::ProductConfig& c, bool animated) override {
        Record(std::string("LoadData ") + c.productType + (animated ? " animated" : ""));
        paging_->numberOfSteps = c.numberOfElements > 0 ? c.numberOfElements : steps;
    }
    void ProductDidAppear() override { Record("ProductDidAppear"); }
    // Counted in `ticks` and not traced, so a test can compare the trace exactly however many
    // frames ran.
    void Tick() override {
        ++ticks;
        paging_->Tick();
    }
    void ReceiveRaycastHit(const preview::RaycastHit& hit) override {
        Record("ReceiveRaycastHit " + hit.collider->object().name());
    }
    // Recorded before Destroy, while the object is still there.
    void DestroyGameObject() override {
        Record("DestroyGameObject");
        object().Destroy();
    }

    int ticks = 0;

private:
    void Record(std::string s) {
        if (calls) calls->push_back(std::move(s));
    }
    preview::TextureManager* textureManager_ = nullptr;
    preview::PagedAnimationController* paging_ = nullptr;
};

// Templates under the four names; products with a cover for books and booklets.
inline std::vector<engine::ObjectTemplate> TestProductTemplates(std::vector<std::string>* calls) {
    std::vector<engine::ObjectTemplate> out;
    for (const char* name : {"hardbackBook", "booklet", "loosePrints", "boxedPrints"}) {
        const bool cover = std::string(name) == "hardbackBook" || std::string(name) == "booklet";
        // Captures the trace pointer and the cover flag by value, since the factory runs after
        // this function has returned; the vector behind `calls` must still exist then.
        out.push_back({name, [calls, cover](engine::Object& root) {
                           auto& p = root.AddComponent<TestProduct>();
                           p.hasCover = cover;
                           p.calls = calls;
                           root.AddComponent<preview::PagedAnimationController>();
                           // A child object, so a ray that lands on it is traced as
                           // "ReceiveRaycastHit Collider".
                           engine::Object& collider = root.scene().CreateObject("Collider", &root);
                           collider.AddComponent<engine::BoxCollider>();
                           // Scales the box into a thin slab, far smaller in y than in x and z.
                           collider.transform().localScale = {0.4f, 0.02f, 0.3f};
                       }});
    }
    return out;
}

}  // namespace testsupport
