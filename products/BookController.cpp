/*
 * Drives a book whose cover, two page blocks and loose turning sheets all follow one paging state.
 * Prepare wires up the parts and loads the first configuration; LoadData can run again later and
 * sets sizes, finish, step count and sheet slots. Tick advances the paging and poses the cover,
 * and LateUpdate then reads the same leading and trailing indices to request textures, spawn or
 * retire sheets and shape the blocks. Sheets come last because they are given the blocks' curves
 * and the cover's spine.
 */
#include "products/BookController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/MeshRenderer.h"
#include "engine/Physics.h"
#include "engine/SkinnedMeshRenderer.h"
#include "geometry/PageMassController.h"
#include "geometry/PageSheetController.h"
#include "paging/PagedAnimationController.h"
#include "products/BookCoverController.h"
#include "textures/TextureManager.h"

namespace preview {
namespace {

constexpr char kDiscoveredKey[] = "discoveredTouchBook";

struct PaperFinish {
    engine::Color color;
    float metallic;
    float glossMapScale;
};

PaperFinish FinishFor(bool glossy) {
    const float v = glossy ? 0.95f : 0.85f;
    return {engine::HSVToRGB(0.f, 0.f, v), glossy ? 0.85f : 0.633f, glossy ? 0.93f : 0.776f};
}

void SetMainTexture(engine::Material* m, std::shared_ptr<engine::Texture> texture) {
    if (m) m->SetMainTexture(std::move(texture));
}

// The softcover's printed card: the cover image with its surface relief.
void ShowCoverWithRelief(engine::Material* m, std::shared_ptr<engine::Texture> image,
                         const std::shared_ptr<engine::Texture>& relief) {
    if (!m) return;
    m->SetMainTexture(std::move(image));
    m->SetTexture("_BumpMap", relief);
    m->EnableKeyword("_NORMALMAP");
}

// Also removes the relief that ShowCoverWithRelief sets, because a block's top material can change
// between card and paper as the book opens or its type changes.
void ShowPaper(engine::Material* m, std::shared_ptr<engine::Texture> image) {
    if (!m) return;
    m->SetMainTexture(std::move(image));
    m->SetTexture("_BumpMap", nullptr);
    m->DisableKeyword("_NORMALMAP");
}

}  // namespace

BookController::BookController() = default;
BookController::~BookController() = default;

void BookController::Prepare(const ProductConfig& productConfig) {
    _pagedAnimationController = object().GetComponent<PagedAnimationController>();
    // The first child with a box collider at or below it supplies the tap area, which Tick resizes
    // as the cover opens.
    for (engine::Object* child : object().children())
        if (auto* collider = child->GetComponentInChildren<engine::BoxCollider>()) {
            colliderTransform = &collider->transform();
            break;
        }
    if (_pagedAnimationController) _pagedAnimationController->Prepare();
    if (_textureManager) _textureManager->Prepare();
    if (bookCoverController) bookCoverController->Prepare();
    if (leftPageMassController) {
        // The side is set before the block's own Prepare runs.
        leftPageMassController->isLeftSide = true;
        leftPageMassController->Prepare();
    }
    if (rightPageMassController) rightPageMassController->Prepare();
    RetireHintIfDiscovered(scene().preferences(), kDiscoveredKey);
    // From here on LateUpdate may lay out pages. The first load is not animated, so the book
    // appears at its full size at once.
    prepared_ = true;
    LoadData(productConfig, false);
}

// With animated true only the target size changes, and Tick moves the displayed _width and _height
// towards it; otherwise both jump to the target.
void BookController::LoadData(const ProductConfig& productConfig, bool animated) {
    width = productConfig.productWidth;
    height = productConfig.productHeight;
    if (_hintTransform) _hintTransform->localPosition = {width * 0.5f - 0.04f, 0.01f, 0.f};
    if (!animated) {
        _width = width;
        _height = height;
    }
    numberOfPages = productConfig.numberOfElements;
    // Two pages share a leaf, and an odd last page still needs one: 5 pages give 2.5, rounded up
    // to 3 leaves.
    _numberOfInnerPageSheets = static_cast<int>(std::ceil(static_cast<float>(numberOfPages) * 0.5f));

    bookCoverType = productConfig.productType == "softcoverBook" ? BookCoverType::Softcover : BookCoverType::Hardback;
    if (bookCoverType == BookCoverType::Softcover) {
        if (bookCoverController)
            if (auto* r = bookCoverController->object().GetComponent<engine::SkinnedMeshRenderer>()) r->enabled = false;
        if (leftPageMassController) leftPageMassController->control1Multiplier = 0.15f;
        if (rightPageMassController) rightPageMassController->control1Multiplier = 0.15f;
    }

    isGlossy = productConfig.finishType == "gloss";
    engine::Material* blockMaterials[4] = {
        leftPageMassController ? leftPageMassController->topMaterial : nullptr,
        leftPageMassController ? leftPageMassController->bottomMaterial : nullptr,
        rightPageMassController ? rightPageMassController->topMaterial : nullptr,
        rightPageMassController ? rightPageMassController->bottomMaterial : nullptr,
    };
    for (engine::Material* m : blockMaterials) ApplyPaperFinish(m);
    for (PageSheetController* sheet : _sheets) {
        if (!IsLive(sheet)) continue;
        ApplyPaperFinish(sheet->topMaterial);
        ApplyPaperFinish(sheet->bottomMaterial);
    }

    if (bookCoverController) bookCoverController->SetBaseColor(productConfig.baseColor.color());
    // One step more than there are leaves, because the front cover takes a turn of its own: 3
    // leaves give 4 steps. The paging's next Tick moves a position beyond a lowered count back
    // into range.
    if (_pagedAnimationController) _pagedAnimationController->numberOfSteps = _numberOfInnerPageSheets + 1;
    if (_textureManager) {
        // The layout states only this book's pages; those past them are let go.
        _textureManager->SetNumberOfElements(numberOfPages);
        _textureManager->LetGoElementsFrom(numberOfPages);
    }

    const int sheetsInBlock = _numberOfInnerPageSheets;
    // Thickness goes in bands by leaf count: 26 leaves give 0.007, 27 give 0.01 and 61 give 0.017.
    // The root is raised by half of it plus 0.0025, so the thinnest book sits at 0.006.
    thickness = sheetsInBlock <= 26 ? 0.007f : (sheetsInBlock <= 42 ? 0.01f : (sheetsInBlock <= 60 ? 0.013f : 0.017f));
    transform().localPosition.y = 0.0025f + thickness * 0.5f;

    // Room for every key this configuration can put in flight, so that the
    // layout never grows the list while pages turn.
    if (static_cast<int>(_sheets.size()) < highestSheetKey() + 1) _sheets.resize(highestSheetKey() + 1, nullptr);

    if (bookCoverController && _textureManager)
        bookCoverController->SetTextures(_textureManager->frontTex, _textureManager->spineTex, _textureManager->backTex);
}

// Called for existing materials on every load and for each sheet when it is spawned, so a sheet
// created later matches the current isGlossy. A null material is skipped.
void BookController::ApplyPaperFinish(engine::Material* material) const {
    if (!material) return;
    const PaperFinish finish = FinishFor(isGlossy);
    material->SetColor("_Color", finish.color);
    material->SetFloat("_Metallic", finish.metallic);
    material->SetFloat("_GlossMapScale", finish.glossMapScale);
}

void BookController::Tick() {
    if (!_pagedAnimationController) return;
    PagedAnimationController& paging = *_pagedAnimationController;
    // The paging has to advance before the indices are read, or the cover would be posed from the
    // previous tick's state.
    paging.Tick();
    const int ld = paging.currentState.leadingStepIndex;
    const int tr = paging.currentState.trailingStepIndex;
    const auto& inFlight = paging.currentState.animProgressForInflightSheets;

    // Each tick closes 60 percent of the remaining gap, whatever the frame time: from 0.2 towards
    // 0.3 the first tick gives 0.26.
    _width = engine::Lerp(_width, width, 0.6f);
    _height = engine::Lerp(_height, height, 0.6f);
    if (bookCoverController) {
        bookCoverController->SetWidth(_width);
        bookCoverController->SetHeight(_height);
        bookCoverController->SetThickness(thickness);
    }

    // Cover opening from 0 (closed) to 1 (open). Once sheet 0 has landed, ld is no longer -1 and
    // the cover is open; with tr at 0 it has not started. In between, sheet 0 is the front entry
    // of the list, and its progress runs from 1 to 0, so 0.25 there means 0.75 open.
    float p;
    if (ld != -1)
        p = 1.f;
    else if (tr == 0)
        p = 0.f;
    else
        p = inFlight && !inFlight->empty() ? 1.f - inFlight->front() : 0.f;
    _frontCoverAnimProgress = p;

    if (bookCoverController) {
        engine::Transform& cover = bookCoverController->transform();
        // A closed cover is shifted left by half the width, which centres the book, and slides to
        // x 0 as it opens. The height adds an arc to a small drop: 0 when closed, 0.0045 halfway
        // and -0.005 when open.
        cover.localPosition = {_width * -0.5f * (1.f - p), p * -0.005f + (1.f - std::fabs(p - 0.5f) * 2.f) * 0.007f,
                               cover.localPosition.z};
        // The hidden softcover rig never closes beyond its 0.17 s pose: the
        // blocks lie flatter there, as a card cover's pages do.
        bookCoverController->SetProgress(bookCoverType == BookCoverType::Softcover ? std::max(0.17f, p) : p);
    }
    // The tap area grows from one page width to two, plus a margin of 0.08: a width of 0.2 gives
    // 0.28 closed and 0.48 open.
    if (colliderTransform) colliderTransform->localScale = {0.08f + _width * (p + 1.f), 0.01f, _height + 0.08f};
}

void BookController::ReceiveRaycastHit(const RaycastHit& raycastHit) {
    if (!_pagedAnimationController) return;
    const float x = raycastHit.point.x;
    // The dividing line moves with the cover, from x = -width / 2 when closed to 0 when open. At
    // width 0.2 a tap at x = -0.05 steps forwards on a closed book and back on an open one. Only a
    // forward tap retires the hint.
    if (x + width * 0.5f * (1.f - _frontCoverAnimProgress) > 0.f) {
        _pagedAnimationController->StepForwards();
        RetireHint(scene().preferences(), kDiscoveredKey);
    } else {
        _pagedAnimationController->StepBack();
    }
}

void BookController::DestroyGameObject() {
    if (auto* scaler = object().GetComponentInChildren<MeshScaler>()) scaler->ResetMesh();
    object().Destroy();
}

// Reaches the cover rig only; the blocks and the softcover's card read their cover images from the
// texture manager at each layout.
void BookController::ReceiveCoverTextures(std::shared_ptr<engine::Texture> frontTex,
                                          std::shared_ptr<engine::Texture> spineTex,
                                          std::shared_ptr<engine::Texture> backTex) {
    if (bookCoverController)
        bookCoverController->SetTextures(std::move(frontTex), std::move(spineTex), std::move(backTex));
}

// Softcover keys are shifted up by one because key 0 is the front card. Five leaves give 5 for a
// hardback and 7 for a softcover. The result sizes _sheets and also spreads the sheet roots along
// the spine in LayOutSheet.
int BookController::highestSheetKey() const {
    return bookCoverType == BookCoverType::Softcover ? _numberOfInnerPageSheets + 2 : _numberOfInnerPageSheets;
}

// Null for a page outside the book, so callers can pass computed numbers unchecked, such as -3
// when ld is -1, or the missing back of an odd last page.
std::shared_ptr<engine::Texture> BookController::PageTexture(int page) const {
    if (!_textureManager || page < 0 || page >= numberOfPages) return nullptr;
    return _textureManager->GetElementTexture(page);
}

// A sheet already marked for destruction counts as absent, so its slot can be filled again.
bool BookController::IsLive(const PageSheetController* sheet) const {
    return sheet && !sheet->object().destroyPending();
}

void BookController::LateUpdate() {
    // A book being replaced lays out nothing more: its demand would
    // overwrite what the product replacing it has just asked of the shared
    // texture manager.
    if (prepared_ && !object().destroyPending()) LayOutPages();
}

// Restates the need of every page at each layout, so pages left behind fall back to Never. With ld
// 2 and tr 3, pages 1 to 6 are Immediate, and 0, 7 and 8 are Soon. The Soon range contains the
// Immediate one, so it is tested second. A hardback keeps its first and last page Immediate
// because TextureBlocks puts them on the outer faces of the blocks.
void BookController::StateTextureDemand(int ld, int tr) {
    if (!_textureManager) return;
    const bool hardback = bookCoverType == BookCoverType::Hardback;
    for (int e = 0; e < numberOfPages; ++e) {
        ElementNeededState state = ElementNeededState::Never;
        if ((hardback && (e == 0 || e == numberOfPages - 1)) || (2 * ld - 3 <= e && e <= 2 * tr))
            state = ElementNeededState::Immediate;
        else if (2 * ld - 5 <= e && e <= 2 * tr + 2)
            state = ElementNeededState::Soon;
        _textureManager->SetElementNeededState(e, state);
    }
}

void BookController::TextureBlocks(int ld, int tr) {
    const bool softcover = bookCoverType == BookCoverType::Softcover;
    std::shared_ptr<engine::Texture> front = _textureManager ? _textureManager->frontTex : nullptr;
    // Leaf k carries pages 2k and 2k + 1. With ld 2 and tr 3, leaf 1 is the last one turned and
    // shows page 3 on the left, while leaf 2 shows page 4 on the right.
    const int leftPage = 2 * ld - 1;
    const int rightPage = 2 * tr - 2;
    if (PageMassController* left = leftPageMassController) {
        SetMainTexture(left->bottomMaterial, PageTexture(leftPage));
        if (softcover)
            ShowCoverWithRelief(left->topMaterial, front, softcoverNormalMap);
        else
            ShowPaper(left->topMaterial, PageTexture(0));
    }
    if (PageMassController* right = rightPageMassController) {
        // Past the last page the right block shows blank paper. A negative number means that not
        // even sheet 0 has left the right side, so the front cover image lies on top.
        if (rightPage >= numberOfPages)
            ShowPaper(right->topMaterial, nullptr);
        else if (rightPage >= 0)
            ShowPaper(right->topMaterial, PageTexture(rightPage));
        else
            ShowCoverWithRelief(right->topMaterial, front, softcoverNormalMap);
        SetMainTexture(right->bottomMaterial, softcover ? (_textureManager ? _textureManager->backTex : nullptr)
                                                        : PageTexture(numberOfPages - 1));
        SetMainTexture(right->spineMaterial, _textureManager ? _textureManager->spineTex : nullptr);
    }
}

// Keeps exactly the keys strictly between lowKey and highKey alive. The loop covers all slots, not
// just those up to kMax, and entry refers into _sheets, so the list must not be resized inside it.
void BookController::SpawnAndRetireSheets(int lowKey, int highKey) {
    const int k0 = 0, kMax = highestSheetKey();
    for (int k = k0; k < static_cast<int>(_sheets.size()); ++k) {
        PageSheetController*& entry = _sheets[k];
        const bool inFlight = k <= kMax && lowKey < k && k < highKey;
        if (inFlight && !IsLive(entry)) {
            engine::Object& sheetObject = scene().Instantiate(pageSheetTemplate, &object(), glm::vec3(0.f),
                                                              glm::quat(1.f, 0.f, 0.f, 0.f));
            sheetObject.SetName(std::to_string(k));
            entry = sheetObject.GetComponent<PageSheetController>();
            engine::Log("Spawn sheet: " + std::to_string(k));
            if (!entry) {
                engine::Log("Page sheet template has no PageSheetController");
                sheetObject.Destroy();
                // The slot stays null, so the spawn is tried again at the next layout while the
                // key is in flight.
                continue;
            }
            entry->Prepare();
            ApplyPaperFinish(entry->topMaterial);
            ApplyPaperFinish(entry->bottomMaterial);
        } else if (!inFlight && entry) {
            // Also a sheet left above a smaller page count by a later
            // configuration: nothing else would ever remove it.
            if (IsLive(entry)) entry->object().Destroy();
            entry = nullptr;
        }
    }
}

void BookController::LayOutPages() {
    if (!_pagedAnimationController || !bookCoverController) return;
    const PagedAnimationController& paging = *_pagedAnimationController;
    const int ld = paging.currentState.leadingStepIndex;
    const int tr = paging.currentState.trailingStepIndex;
    const int steps = paging.numberOfSteps;
    const bool softcover = bookCoverType == BookCoverType::Softcover;

    StateTextureDemand(ld, tr);
    TextureBlocks(ld, tr);

    // A hardback's paging sheet 0 is the rigid cover, which needs no page sheet, so its keys lag
    // the paging by one. With ld -1 and tr 1 a hardback has no key in range, while a softcover
    // spawns key 0, its card.
    const int lowKey = softcover ? ld : ld - 1;
    const int highKey = softcover ? tr : tr - 1;
    SpawnAndRetireSheets(lowKey, highKey);

    const BookCoverController& cover = *bookCoverController;
    const glm::vec2 a = cover.spineEdgeLPos();
    const glm::vec2 b = cover.spineEdgeRPos();
    // The paper is rooted in the middle 70 percent of the spine, and span is the length that the
    // block thicknesses are shares of.
    const glm::vec2 p15 = a + (b - a) * 0.15f;
    const glm::vec2 p85 = a + (b - a) * 0.85f;
    const float span = glm::length(p85 - p15);
    const float coverLength = glm::length(b - cover.coverEndRPos());
    const float pageLength = 0.98f * coverLength;
    const glm::vec2 spineNormal = cover.spineNormal();
    const glm::vec3 blockScale{1.f, 1.f, _height - 0.01f};

    // With no leaves (N = 1) the shares are those of a single leaf, so
    // nothing is divided by zero: see the file comment.
    const float n = static_cast<float>(steps);
    // With 6 steps, highKey 2 and lowKey 1, the right block gets 0.8 of the span and the left 0.4.
    // Raising highKey to at least 0 stops a closed hardback, where it is -1, from thickening the
    // right block further.
    const float rightShare =
        steps > 1 ? span * (1.f - (static_cast<float>(std::max(highKey, 0)) - 1.f) / (n - 1.f))
                  : span * (n - static_cast<float>(std::max(highKey, 0)));
    const float leftShare = span * static_cast<float>(lowKey + 1) / std::max(n - 1.f, 1.f);

    if (PageMassController* right = rightPageMassController) {
        right->spineNormal = spineNormal;
        right->start = p85;
        right->end = cover.coverEndRPos() + 0.001f * cover.RootDirection(cover.coverEndR);
        right->pageLength = pageLength;
        right->massThickness = rightShare;
        if (right->isActiveAndEnabled()) right->Tick();
        right->transform().localScale = blockScale;
        // A hardback's right block disappears when no leaf is left on it: with 6 steps that is
        // highKey 5, reached at tr 6. The minimum of 1 keeps the block visible in an open book
        // without leaves, where highKey is 0.
        const int lastShown = softcover ? steps + 1 : std::max(steps - 1, 1);
        if (right->meshRenderer) right->meshRenderer->enabled = highKey < lastShown;
    }
    if (PageMassController* left = leftPageMassController) {
        left->spineNormal = spineNormal;
        left->start = p15;
        left->end = cover.coverEndLPos() + 0.001f * cover.RootDirection(cover.coverEndL);
        left->pageLength = pageLength;
        left->massThickness = leftShare;
        if (left->isActiveAndEnabled()) left->Tick();
        left->transform().localScale = blockScale;
        if (left->meshRenderer) left->meshRenderer->enabled = lowKey >= 0;
    }

    const bool bothBlocks = leftPageMassController && rightPageMassController &&
                            leftPageMassController->isActiveAndEnabled() && rightPageMassController->isActiveAndEnabled();
    // Docking blends a sheet towards the blocks near both ends of its turn, so it needs both of
    // them active; a range of 0 switches it off.
    const float dockRange = bothBlocks ? 0.3f : 0.f;
    const auto& inFlight = paging.currentState.animProgressForInflightSheets;
    const int listSize = inFlight ? static_cast<int>(inFlight->size()) : 0;
    for (int k = std::max(lowKey, 0); k < highKey && k < static_cast<int>(_sheets.size()); ++k) {
        PageSheetController* sheet = _sheets[k];
        if (!IsLive(sheet)) continue;
        // List entry 0 belongs to the first key above lowKey. For a hardback with ld -1, lowKey is
        // -2, so key 0 reads entry 1 and entry 0 remains the cover's. A key without an entry
        // counts as not turned.
        const int entry = k - lowKey - 1;
        const float progress = entry >= 0 && entry < listSize ? (*inFlight)[entry] : 1.f;
        LayOutSheet(*sheet, k, 1.f - progress, dockRange, p15, p85, pageLength);
    }
}

void BookController::LayOutSheet(PageSheetController& sheet, int key, float q, float dockRange, glm::vec2 p15,
                                 glm::vec2 p85, float pageLength) {
    // Runs from 1 at the start of the turn to -1 at the end, and is 0 in the middle. With a range
    // of 0.3, q 0.15 gives 0.5 and q 0.85 gives -0.5. With a range of 0, a q from 0 to 1 enters
    // neither branch, so nothing is divided by zero.
    float dock = 0.f;
    if (q > 1.f - dockRange)
        dock = -(q - (1.f - dockRange)) / dockRange;
    else if (q < dockRange)
        dock = 1.f - q / dockRange;

    // Softcover key 3 is leaf 2, which carries pages 4 and 5; key 0 becomes -1, the card itself.
    const int leaf = bookCoverType == BookCoverType::Softcover ? key - 1 : key;
    if (leaf < 0) {
        ShowCoverWithRelief(sheet.topMaterial, _textureManager ? _textureManager->frontTex : nullptr,
                            softcoverNormalMap);
        SetMainTexture(sheet.bottomMaterial, nullptr);  // the inside of a card cover stays plain
    } else {
        if (sheet.topMaterial) sheet.topMaterial->SetTexture("_BumpMap", nullptr);
        SetMainTexture(sheet.topMaterial, PageTexture(2 * leaf));
        SetMainTexture(sheet.bottomMaterial, PageTexture(2 * leaf + 1));
    }
    sheet.transform().localScale = {1.f, 1.f, _height - 0.01f};
    if (bookCoverController) sheet.spineNormal = bookCoverController->spineNormal();
    // Scaling by the cover's opening holds pages back behind a cover still in motion: a sheet at q
    // 0.5 under a half-open cover is posed at 0.25. Once the cover is open the factor is 1.
    sheet.pageTurnProgress = q * _frontCoverAnimProgress;
    const int kMax = highestSheetKey();
    // Roots are spaced by key from p15 at key 0 to p85 at the highest key. A hardback without
    // pages has a highest key of 0, which must not become the divisor.
    const float along = kMax > 0 ? static_cast<float>(key) / static_cast<float>(kMax) : 0.f;
    sheet.startControlPoint = p15 + (p85 - p15) * along;
    sheet.sheetLength = pageLength;
    sheet.SetDockToMassFactor(dock);
    sheet.SetLeftMassBezierLookup(leftPageMassController ? leftPageMassController->bezierLookup() : nullptr);
    sheet.SetRightMassBezierLookup(rightPageMassController ? rightPageMassController->bezierLookup() : nullptr);
    // Ticked last, after its spine, progress, dock factor and both block curves have been set for
    // this frame.
    if (sheet.isActiveAndEnabled()) sheet.Tick();
}

}  // namespace preview
