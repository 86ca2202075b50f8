/*
 * Builds a JSON snapshot of a running preview. DescribeState starts from the preview's parts and
 * its coordinator, writes the members that do not depend on the product type, then uses dynamic
 * casts on the current product controller to add the sections that fit it, handing each to a
 * helper or to DescribeBook. The helpers read the live scene and return plain values, so the
 * result holds no pointers into it. A missing part becomes null, an empty array or an absent
 * member, depending on the section.
 */
#include "apps/host/HarnessState.h"

#include "api/Preview.h"
#include "apps/host/BookState.h"
#include "camera/CameraController.h"
#include "content/PreviewScene.h"
#include "engine/MeshRenderer.h"
#include "paging/PagedAnimationController.h"
#include "geometry/SpreadSim.h"
#include "products/BookletController.h"
#include "products/BoxedPrintsController.h"
#include "products/BookController.h"
#include "products/PrintsController.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace preview {
namespace {

using Json = nlohmann::ordered_json;

Json Vec2(glm::vec2 v) { return Json::array({v.x, v.y}); }

Json ColourOf(engine::MeshRenderer* r) {
    if (!r || r->sharedMaterials.empty() || !r->sharedMaterials[0]) return nullptr;
    const engine::Color c = r->sharedMaterials[0]->color();
    return Json::array({c.r, c.g, c.b, c.a});
}

const char* ModeName(CameraController::CameraControlMode m) {
    switch (m) {
        case CameraController::CameraControlMode::FullUserControl: return "FullUserControl";
        case CameraController::CameraControlMode::PivotOnlyUserControl: return "PivotOnlyUserControl";
        case CameraController::CameraControlMode::AnimatedTurntable: return "AnimatedTurntable";
    }
    // Reached only for a value outside the enumerators above; with no default case, a compiler can
    // warn when a new enumerator is left out.
    return "unknown";
}

const char* NeededName(ElementNeededState s) {
    switch (s) {
        case ElementNeededState::Never: return "Never";
        case ElementNeededState::Soon: return "Soon";
        case ElementNeededState::Immediate: return "Immediate";
    }
    return "unknown";
}

Json Paging(const PagedAnimationController* p) {
    if (!p) return nullptr;
    Json j;
    j["numberOfSteps"] = p->numberOfSteps;
    j["leadingStepIndex"] = p->currentState.leadingStepIndex;
    j["trailingStepIndex"] = p->currentState.trailingStepIndex;
    j["targetTrailingStepIndex"] = p->targetTrailingStepIndex;
    Json inFlight = Json::array();
    // Tested before it is dereferenced; when unset, inFlight stays an empty array, not null.
    if (p->currentState.animProgressForInflightSheets)
        for (float v : *p->currentState.animProgressForInflightSheets) inFlight.push_back(v);
    j["inFlight"] = inFlight;
    return j;
}

// Each print: where it is (on the first pile, in the air, dealt) and whether
// its image is on it.
Json Prints(const PrintsController& prints) {
    Json out = Json::array();
    const PagedAnimationController* paging = prints.pagedAnimationController();
    for (size_t i = 0; i < prints.prints().size(); ++i) {
        // Without a paging controller each print counts as 1, so they all report the first pile.
        const float c = paging ? paging->ProgressForSheet(static_cast<int>(i)) : 1.f;
        const PrintController* print = prints.prints()[i];
        Json p;
        p["index"] = i;
        // The comparisons are exact: 1 is the first pile, 0 is dealt, and 0.999 or 0.001 still
        // reads as air.
        p["pile"] = c == 1.f ? "first" : (c == 0.f ? "dealt" : "air");
        p["hasImage"] = print->topMaterial && print->topMaterial->mainTexture() != nullptr;
        out.push_back(p);
    }
    return out;
}

const char* BoxStateName(BoxedPrintsController::BoxState s) {
    switch (s) {
        case BoxedPrintsController::BoxState::WaitingForFirstAnimation: return "WaitingForFirstAnimation";
        case BoxedPrintsController::BoxState::Animating: return "Animating";
        case BoxedPrintsController::BoxState::Open: return "Open";
        case BoxedPrintsController::BoxState::Closed: return "Closed";
    }
    return "unknown";
}

Json LocalScale(const engine::Transform* t) {
    if (!t) return nullptr;
    return Json::array({t->localScale.x, t->localScale.y, t->localScale.z});
}

// The box: its state and size, and where the prints ride.
Json Box(const BoxedPrintsController& box) {
    Json j;
    j["boxState"] = BoxStateName(box.boxState());
    j["sizeFactor"] = box.sizeFactor();
    j["outerScale"] = LocalScale(box.outerBox());
    j["innerScale"] = LocalScale(box.innerBox());
    const PrintsController* prints = box.printsController();
    // The prints count as riding with the product only when the box object is their direct parent;
    // any other parent, or none, reads as rig.
    j["printsParent"] = !prints                                          ? Json(nullptr)
                        : prints->object().parent() == &box.object() ? Json("product")
                                                                     : Json("rig");
    const engine::Material* hint = box.hintMaterial();
    j["hintAlpha"] = hint ? Json(hint->GetFloat("_Alpha", 1.f)) : Json(nullptr);
    return j;
}

Json Vec3(glm::vec3 v) { return Json::array({v.x, v.y, v.z}); }

// The image a face shows, named by identity against the texture manager:
// "page:N", "front" or "back"; null when none is bound.
Json FaceName(const engine::Material* m, const TextureManager* tm) {
    const engine::Texture* t = m ? m->mainTexture() : nullptr;
    if (!t) return nullptr;
    if (tm) {
        if (t == tm->frontTex.get()) return "front";
        if (t == tm->backTex.get()) return "back";
        for (size_t i = 0; i < tm->elements().size(); ++i)
            if (t == tm->elements()[i].texture.get()) return "page:" + std::to_string(i);
    }
    // A bound texture that is neither the front, the back nor a page lands here, and so does a
    // spine texture, which is not compared above. Face in BookState.cpp returns null for an
    // unmatched texture instead.
    return "unknown";
}

// The booklet's counts, placement and tap area, and per spread (by
// layerIndex) its progresses as last bent and the images on its four faces;
// the cover spread's insides are "plain" (baseColor, no image).
Json Booklet(const BookletController& b, const TextureManager* tm) {
    Json j;
    j["numberOfPages"] = b.numberOfPages;
    j["numberOfSheets"] = b.numberOfSheets;
    j["numberOfSpreads"] = b.numberOfSpreads;
    j["containerPosition"] = b.spreadsContainer ? Vec3(b.spreadsContainer->localPosition) : Json(nullptr);
    j["collider"] = LocalScale(b.colliderTransform);
    j["hint"] = b.hintTransform() != nullptr;
    Json spreads = Json::array();
    for (size_t k = 0; k < b.spreads.size(); ++k) {
        const SpreadSim* s = b.spreads[k];
        // Empty slots are left out, so a spread's place in the array may differ from k; layerIndex
        // identifies it.
        if (!s) continue;
        // Takes the index k, not layerIndex; depth 0 marks the cover spread, whose inner faces are
        // not looked up.
        const bool cover = b.DepthOfSpread(static_cast<int>(k)) == 0;
        Json e;
        e["layerIndex"] = s->layerIndex;
        e["leftAnimationProgress"] = s->leftAnimationProgress;
        e["rightAnimationProgress"] = s->rightAnimationProgress;
        e["leftBottom"] = FaceName(s->leftBottomMaterial, tm);
        e["leftTop"] = cover ? Json("plain") : FaceName(s->leftTopMaterial, tm);
        e["rightTop"] = cover ? Json("plain") : FaceName(s->rightTopMaterial, tm);
        e["rightBottom"] = FaceName(s->rightBottomMaterial, tm);
        spreads.push_back(e);
    }
    j["spreads"] = spreads;
    return j;
}

}  // namespace

nlohmann::ordered_json DescribeState(Preview& preview) {
    const content::PreviewSceneParts& parts = preview.parts();
    // The coordinator must exist: unlike the curtain, the camera controller and the texture
    // manager, it is dereferenced without a test.
    SceneCoordinator& c = *parts.coordinator;
    Json j;
    j["frame"] = preview.scene().frameCount();
    // The type is asked for only while there is a product controller; without one, productType and
    // paging are both null.
    j["productType"] = c.productController ? Json(c.currentProductType()) : Json(nullptr);
    j["backdropColor"] = ColourOf(parts.backdrop);
    const Json curtain = ColourOf(parts.curtain);
    // ColourOf gives null for a curtain without a material, which reads here as alpha 0, so this
    // member is a number either way. Index 3 is the alpha in its r, g, b, a order.
    j["curtainAlpha"] = curtain.is_array() ? curtain[3] : Json(0.f);
    j["queuedConfigs"] = c.inboundConfigQueue.size();
    j["paging"] = c.productController ? Paging(c.productController->pagedAnimationController()) : Json(nullptr);

    // With no camera controller the member is left out, not set to null.
    if (const CameraController* cam = parts.cameraController) {
        Json camera;
        camera["mode"] = ModeName(cam->cameraControlMode);
        camera["pivot"] = Vec2(cam->pivot);
        camera["offset"] = Vec2(cam->offset);
        camera["distance"] = cam->distance;
        j["camera"] = camera;
    }

    Json elements = Json::array();
    // The elements array is created outside this test, so without a texture manager it is still
    // written, empty; coverTextures is then missing.
    if (const TextureManager* tm = parts.textureManager) {
        for (size_t i = 0; i < tm->elements().size(); ++i) {
            const TextureManager::Element& e = tm->elements()[i];
            Json el;
            el["index"] = i;
            el["neededState"] = NeededName(e.neededState);
            el["imageRequested"] = e.imageRequested;
            el["hasTexture"] = e.texture != nullptr;
            el["textureSize"] = e.texture ? Json::array({e.texture->width(), e.texture->height()}) : Json(nullptr);
            elements.push_back(el);
        }
        // Three flags in the order front, spine, back.
        j["coverTextures"] = Json::array({tm->frontTex != nullptr, tm->spineTex != nullptr, tm->backTex != nullptr});
    }
    j["elements"] = elements;
    // A dynamic cast of a null controller gives null, so with no product none of the product
    // sections is added.
    if (const auto* prints = dynamic_cast<const PrintsController*>(c.productController)) j["prints"] = Prints(*prints);
    if (const auto* box = dynamic_cast<const BoxedPrintsController*>(c.productController)) {
        j["box"] = Box(*box);
        // The prints of a box go through the same helper and under the same member as loose
        // prints, so a script reads both alike.
        if (box->printsController()) j["prints"] = Prints(*box->printsController());
    }
    if (const auto* booklet = dynamic_cast<const BookletController*>(c.productController))
        j["booklet"] = Booklet(*booklet, parts.textureManager);
    if (const auto* book = dynamic_cast<const BookController*>(c.productController))
        j["book"] = DescribeBook(*book, parts.textureManager);
    // Asked of the Texture class, not of this preview, so the count is not tied to the elements
    // listed above.
    j["residentTextures"] = engine::Texture::ResidentCount();
    j["drawCalls"] = preview.backend().drawCalls();
    return j;
}

}  // namespace preview
