#include "products/BookletController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/Log.h"
#include "engine/Math.h"
#include "geometry/SpreadSim.h"
#include "paging/PagedAnimationController.h"
#include "textures/TextureManager.h"

namespace preview {
namespace {

constexpr char kDiscoveredKey[] = "discoveredTouchBook";
// Spreads fetched ahead of the one being set, and ticked together.
constexpr size_t kAhead = 8;
constexpr size_t kTickedAtOnce = 64;

std::string Describe(const RaycastHit& hit) {
    char text[160];
    std::snprintf(text, sizeof text, "point (%g, %g, %g), distance %g, collider ", hit.point.x, hit.point.y,
                  hit.point.z, hit.distance);
    return text + (hit.collider ? hit.collider->object().name() : std::string("none"));
}

}  // namespace

BookletController::BookletController() = default;
BookletController::~BookletController() = default;

int BookletController::SpreadTicks(int layerIndex) const {
    if (layerIndex < 0 || static_cast<size_t>(layerIndex) >= lastPoses_.size()) return 0;
    return lastPoses_[static_cast<size_t>(layerIndex)].ticks;
}

void BookletController::Prepare(const ProductConfig& productConfig) {
    _pagedAnimationController = object().GetComponent<PagedAnimationController>();
    if (auto* collider = object().GetComponentInChildren<engine::BoxCollider>()) colliderTransform = &collider->transform();

    engine::Object& container = scene().CreateObject("Spreads", &object());
    spreadsContainer = &container.transform();

    if (_pagedAnimationController) _pagedAnimationController->Prepare();
    if (_textureManager) _textureManager->Prepare();

    RetireHintIfDiscovered(scene().preferences(), kDiscoveredKey);
    LoadData(productConfig, false);
}

void BookletController::LoadData(const ProductConfig& productConfig, bool animated) {
    const int oldNumberOfSpreads = numberOfSpreads;
    width = productConfig.productWidth;
    height = productConfig.productHeight;
    if (_hintTransform) _hintTransform->localPosition = {width * 0.5f - 0.04f, 0.01f, 0.f};
    if (!animated) {
        // A size taken at once bends the spreads at the next tick, as an
        // eased one does while it changes.
        if (_width != width || _height != height) geometryNeedsUpdate = true;
        _width = width;
        _height = height;
    }
    baseColor = productConfig.baseColor.color();

    numberOfPages = productConfig.numberOfElements + 4;
    numberOfSheets = numberOfSteps = static_cast<int>(std::ceil(static_cast<float>(numberOfPages) * 0.5f));
    numberOfSpreads = numberOfSheets / 2;
    if (_pagedAnimationController) _pagedAnimationController->numberOfSteps = numberOfSheets;
    if (_textureManager) {
        // The demand states only this booklet's pages; those past them are let go.
        _textureManager->SetNumberOfElements(numberOfPages);
        _textureManager->LetGoElementsFrom(numberOfPages);
    }

    if (numberOfSpreads == oldNumberOfSpreads) return;
    RebuildSpreads();
    geometryNeedsUpdate = true;
}

void BookletController::RebuildSpreads() {
    if (!spreadsContainer) return;
    for (engine::Object* child : spreadsContainer->object().children()) child->Destroy();
    spreads.clear();
    lastPoses_.assign(static_cast<size_t>(std::max(0, numberOfSpreads)), SpreadPose{});
    shownFaces_.assign(lastPoses_.size(), ShownFaces{});
    ticked_.clear();
    ticked_.reserve(kTickedAtOnce);
    shownVersion_ = 0;
    // The spreads of one template share a rest mesh, so they share its
    // arrays (one copy, not thousands) and their folds: in a cover turn all
    // the nested spreads' bows change alike, and the fold is worked out once
    // for them rather than once per spread.
    const auto outerShape = std::make_shared<SpreadShape>(), innerShape = std::make_shared<SpreadShape>();
    for (int i = 0; i < numberOfSpreads; ++i) {
        const bool inner = DepthOfSpread(i) >= fullDetailSpreads && bookletInnerSpreadTemplate.build;
        engine::Object& spread = scene().Instantiate(inner ? bookletInnerSpreadTemplate : bookletSpreadTemplate,
                                                     &spreadsContainer->object(), glm::vec3(0.f),
                                                     glm::quat(1.f, 0.f, 0.f, 0.f));
        spread.SetName(std::to_string(i));
        auto* sim = spread.GetComponent<SpreadSim>();
        if (!sim) {
            engine::Log("Spread template has no SpreadSim");
            spread.Destroy();
            spreads.clear();
            return;
        }
        spreads.push_back(sim);
        engine::Log("Spawn spread: " + std::to_string(i));
        sim->pageThicknessMM = pageThicknessMM;
        sim->layerIndex = i;
        sim->shape = inner ? innerShape : outerShape;
        sim->Prepare();
    }
}

float BookletController::Front() const { return 1.f - _pagedAnimationController->ProgressForSheet(0); }

float BookletController::Back() const { return _pagedAnimationController->ProgressForSheet(numberOfSteps - 1); }

void BookletController::Tick() {
    if (!_pagedAnimationController || !spreadsContainer) return;
    PagedAnimationController& paging = *_pagedAnimationController;
    paging.Tick();

    const float oldWidth = _width, oldHeight = _height;
    _width = engine::Lerp(_width, width, 0.6f);
    _height = engine::Lerp(_height, height, 0.6f);

    if (_width != oldWidth || _height != oldHeight || paging.stateHasChangedThisTick || geometryNeedsUpdate) {
        geometryNeedsUpdate = false;
        UpdateGeometry(Front(), Back());
    }
    StateTextureDemand();
    ApplyFaces();
}

void BookletController::UpdateGeometry(float front, float back) {
    const PagedAnimationController& paging = *_pagedAnimationController;
    const float openness = std::min(front, back);
    ticked_.clear();
    for (size_t k = 0; k < spreads.size(); ++k) {
        // Each spread and its object lie apart in memory: fetched a few
        // spreads ahead, as each costs little beside the wait for its lines
        // (the spread's first, which names its object, and those a tick
        // reads; the object's last, where its flags lie).
        if (k + 2 * kAhead < spreads.size() && spreads[k + 2 * kAhead]) {
            __builtin_prefetch(spreads[k + 2 * kAhead]);
            spreads[k + 2 * kAhead]->FetchForTick();
        }
        if (k + kAhead < spreads.size() && spreads[k + kAhead])
            __builtin_prefetch(reinterpret_cast<const char*>(&spreads[k + kAhead]->object() + 1) - 1);
        SpreadSim* spread = spreads[k];
        if (!spread || spread->object().destroyPending()) continue;
        const int d = DepthOfSpread(static_cast<int>(k));
        SpreadPose pose;
        pose.size = {_width, _height};
        pose.left = paging.ProgressForSheet(d);
        pose.right = 1.f - paging.ProgressForSheet(numberOfSheets - 1 - d);
        pose.bow = 0.005f + openness * 0.022f;
        pose.closedBow = (1.f - openness) * 0.004f;
        spread->sheetDimensions = pose.size;
        spread->leftAnimationProgress = pose.left;
        spread->rightAnimationProgress = pose.right;
        spread->bowFactor = pose.bow;
        spread->bowFactorBookClosedUnderside = pose.closedBow;
        // A spread bends from its rest mesh and these inputs alone, so with
        // the same inputs as its last bend the result is identical: while
        // one leaf turns, only the spread it belongs to is re-bent. Every
        // spread still ticks, which costs nothing then: spreads of a
        // template share their folds, and a tick tells the others this
        // spread still shows its own (SpreadSim.h).
        SpreadPose& last = lastPoses_[k];
        if (!(pose == last)) {
            pose.ticks = last.ticks + 1;
            last = pose;
        }
        // Ticked a block at a time while the block's inputs are at hand,
        // in layer order, so that the nested spreads sharing a fold are
        // neighbours and their bounds are worked out together.
        ticked_.push_back(spread);
        if (ticked_.size() == kTickedAtOnce) {
            SpreadSim::TickAll(ticked_);
            ticked_.clear();
        }
    }
    SpreadSim::TickAll(ticked_);
    spreadsContainer->localPosition = {(back - front) * (_width * -0.5f),
                                       pageThicknessMM * static_cast<float>(numberOfSpreads) * 0.001f, 0.f};
    if (colliderTransform) colliderTransform->localScale = {0.08f + _width * (openness + 1.f), 0.01f, _height + 0.08f};
}

void BookletController::StateTextureDemand() {
    if (!_textureManager) return;
    const int L = _pagedAnimationController->currentState.leadingStepIndex;
    const int T = _pagedAnimationController->currentState.trailingStepIndex;
    // A pass that found every page in its state with no step left leaves
    // nothing to do until the steps, the page count or the manager change.
    const uint64_t before = _textureManager->version();
    const Demand demand{L, T, numberOfPages, before};
    if (demand == settledDemand_) return;
    const int c = (numberOfPages - 1) / 2;
    for (int i = 0; i < numberOfPages; ++i) {
        ElementNeededState state = ElementNeededState::Never;
        if ((2 * L - 3 <= i && i <= 2 * T) || i == c || i == c - 1)
            state = ElementNeededState::Immediate;
        else if (2 * L - 5 <= i && i <= 2 * T + 2)
            state = ElementNeededState::Soon;
        _textureManager->SetElementNeededState(i, state);
    }
    // A step taken (a request, a load) may leave another for the next pass.
    settledDemand_ = _textureManager->version() == before ? demand : Demand{};
}

void BookletController::ApplyFaces() {
    if (!_textureManager) return;
    const TextureManager& tm = *_textureManager;
    // The inner faces show the manager's textures as they were at its
    // version then: while it holds, they still do. The cover is set each
    // frame (it also reads the cover fields).
    const bool innerShown = shownVersion_ == tm.version();
    shownVersion_ = tm.version();
    const auto cover = static_cast<size_t>(std::max(0, numberOfSpreads - 1));  // the last spread
    for (size_t k = innerShown ? cover : 0; k < spreads.size(); ++k) {
        SpreadSim* spread = spreads[k];
        const int d = DepthOfSpread(static_cast<int>(k));
        if (d != 0 && innerShown) continue;
        if (d == 0) {
            if (!spread || spread->object().destroyPending()) continue;
            if (spread->leftBottomMaterial) spread->leftBottomMaterial->SetMainTexture(tm.frontTex);
            if (spread->rightBottomMaterial) spread->rightBottomMaterial->SetMainTexture(tm.backTex);
            for (engine::Material* inside : {spread->leftTopMaterial, spread->rightTopMaterial}) {
                if (!inside) continue;
                inside->SetMainTexture(nullptr);
                // Setting a colour marks the material changed, which makes
                // the renderer gather every spread again: only when it differs.
                if (inside->color() != baseColor) inside->SetColor(baseColor);
            }
            continue;
        }
        const int e = numberOfSheets - 1 - d;
        const TextureManager::TexturePtr* textures[4] = {&tm.GetElementTexture(2 * d - 2),
                                                         &tm.GetElementTexture(2 * d - 1),
                                                         &tm.GetElementTexture(2 * e - 2),
                                                         &tm.GetElementTexture(2 * e - 1)};
        ShownFaces& shown = shownFaces_[k];
        bool same = shown.set;
        for (int f = 0; f < 4 && same; ++f) same = shown.textures[f] == textures[f]->get();
        if (same || !spread || spread->object().destroyPending()) continue;
        engine::Material* faces[4] = {spread->leftBottomMaterial, spread->leftTopMaterial, spread->rightTopMaterial,
                                      spread->rightBottomMaterial};
        for (int f = 0; f < 4; ++f) {
            if (faces[f]) faces[f]->SetMainTexture(*textures[f]);
            shown.textures[f] = textures[f]->get();
        }
        shown.set = true;
    }
}

void BookletController::ReceiveRaycastHit(const RaycastHit& raycastHit) {
    engine::Log("BookletController received raycast hit: " + Describe(raycastHit));
    if (!_pagedAnimationController) return;
    const glm::vec3 p = raycastHit.point;
    if (p.x + (Back() - Front()) * (width * 0.5f) > 0.f) {
        _pagedAnimationController->StepForwards();
        RetireHint(scene().preferences(), kDiscoveredKey);
    } else {
        _pagedAnimationController->StepBack();
    }
}

void BookletController::DestroyGameObject() { object().Destroy(); }

}  // namespace preview
