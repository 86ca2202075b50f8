/*
 * Turns a book controller and its parts into an ordered JSON object, whose members print in the
 * order they are assigned here. DescribeBook reads the book's own values, then the cover, the
 * collider, the two page blocks and the live sheets. Face gives each material's main texture a
 * name by comparing pointers, for blocks and sheets alike. An absent block or collider is written
 * as null.
 */
#include "apps/host/BookState.h"

#include <string>

#include "engine/Material.h"
#include "engine/SkinnedMeshRenderer.h"
#include "geometry/PageMassController.h"
#include "geometry/PageSheetController.h"
#include "geometry/PaperSim.h"
#include "products/BookController.h"
#include "products/BookCoverController.h"
#include "textures/TextureManager.h"

namespace preview {
namespace {

using Json = nlohmann::ordered_json;

Json Face(const engine::Material* material, const TextureManager* textures) {
    const engine::Texture* bound = material ? material->mainTexture() : nullptr;
    // Returning nullptr makes a JSON null. From here on bound is non-null, so an empty cover or
    // page slot can never match it.
    if (!bound || !textures) return nullptr;
    // The first match wins, so a texture shared by the front cover and a page is reported as
    // front.
    if (bound == textures->frontTex.get()) return "front";
    if (bound == textures->spineTex.get()) return "spine";
    if (bound == textures->backTex.get()) return "back";
    for (size_t i = 0; i < textures->elements().size(); ++i)
        if (bound == textures->elements()[i].texture.get()) return "page:" + std::to_string(i);
    return nullptr;
}

// `upper` is the face a reader sees: the right block's top, the left
// block's bottom (that block lies upside down).
Json Block(const PageMassController* block, bool left, const TextureManager* textures) {
    if (!block) return nullptr;
    Json j;
    // The && yields a plain bool, so a block without a renderer reads false, not null.
    j["visible"] = block->meshRenderer && block->meshRenderer->enabled;
    j["massThickness"] = block->massThickness;
    j["upper"] = Face(left ? block->bottomMaterial : block->topMaterial, textures);
    j["under"] = Face(left ? block->topMaterial : block->bottomMaterial, textures);
    // The left block keeps this member as null, so both blocks have the same shape.
    j["spine"] = left ? Json(nullptr) : Face(block->spineMaterial, textures);
    return j;
}

}  // namespace

nlohmann::ordered_json DescribeBook(const BookController& book, const TextureManager* textures) {
    Json j;
    j["bookCoverType"] = book.bookCoverType == BookController::BookCoverType::Softcover ? "Softcover" : "Hardback";
    j["numberOfPages"] = book.numberOfPages;
    j["numberOfInnerPageSheets"] = book.numberOfInnerPageSheets();
    j["thickness"] = book.thickness;
    j["positionY"] = book.transform().localPosition.y;
    j["frontCoverAnimProgress"] = book.frontCoverAnimProgress();
    const BookCoverController* cover = book.bookCoverController;
    j["coverProgress"] = cover ? Json(cover->progress()) : Json(nullptr);
    const auto* coverRenderer = cover ? cover->object().GetComponent<engine::SkinnedMeshRenderer>() : nullptr;
    // Without a cover or its renderer this is false, while coverProgress is null without a cover.
    j["coverRendererEnabled"] = coverRenderer && coverRenderer->enabled;
    if (book.colliderTransform) {
        const glm::vec3 s = book.colliderTransform->localScale;
        j["collider"] = Json::array({s.x, s.y, s.z});
    } else {
        j["collider"] = nullptr;
    }
    j["hint"] = book.hintTransform() != nullptr;
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    j["blocks"] = {{"left", Block(book.leftPageMassController, true, textures)},
                   {"right", Block(book.rightPageMassController, false, textures)}};
    Json sheets = Json::array();
    for (size_t key = 0; key < book.sheets().size(); ++key) {
        const PageSheetController* sheet = book.sheets()[key];
        // The key is the index in book.sheets(), so skipped entries leave gaps: with sheet 1 about
        // to be destroyed, the keys read 0, 2.
        if (!sheet || sheet->object().destroyPending()) continue;
        Json s;
        s["key"] = key;
        s["pageTurnProgress"] = sheet->pageTurnProgress;
        s["dockToMassFactor"] = sheet->paperComponent ? Json(sheet->paperComponent->dockToMassFactor) : Json(nullptr);
        s["top"] = Face(sheet->topMaterial, textures);
        s["bottom"] = Face(sheet->bottomMaterial, textures);
        sheets.push_back(s);
    }
    j["sheets"] = sheets;
    return j;
}

}  // namespace preview
