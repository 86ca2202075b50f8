#include "products/PrintsController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Log.h"
#include "engine/MeshRenderer.h"
#include "geometry/CubicBezierLookup.h"
#include "paging/PagedAnimationController.h"
#include "textures/TextureManager.h"

namespace preview {
namespace {

constexpr float kLayerStep = 0.00015f;
constexpr char kDiscoveredKey[] = "discoveredTouchPrints";

float Blend(float x, float y, float t) { return x + (y - x) * t; }

// The hint marker's text form, as the creation log line carries it.
std::string Describe(const engine::Transform* t) {
    return t ? t->object().name() + " (Transform)" : std::string("null");
}

}  // namespace

void PrintController::Prepare() {
    renderer_ = object().GetComponent<engine::MeshRenderer>();
    if (renderer_) {
        topMaterial = renderer_->material(0);
        bottomMaterial = renderer_->material(1);
    }
    Tick();
}

void PrintController::Tick() { transform().localScale = {width, thickness, height}; }

void PrintController::SetDrawn(bool drawn) {
    if (renderer_) renderer_->enabled = drawn;
}

PrintsController::PrintsController() = default;
PrintsController::~PrintsController() = default;

void PrintsController::Prepare(const ProductConfig& productConfig) {
    _pagedAnimationController = object().GetComponent<PagedAnimationController>();
    if (_pagedAnimationController) _pagedAnimationController->Prepare();

    if (auto* collider = object().GetComponentInChildren<engine::BoxCollider>()) colliderTransform = &collider->transform();

    engine::Object& container = scene().CreateObject("Prints", &object());
    printsContainer_ = &container.transform();

    RetireHintIfDiscovered(scene().preferences(), kDiscoveredKey);
    LoadData(productConfig, false);
}

void PrintsController::LoadData(const ProductConfig& productConfig, bool animated) {
    const int oldNumberOfPrints = numberOfPrints;
    numberOfPrints = productConfig.numberOfElements;
    printDimensions = {productConfig.productWidth, productConfig.productHeight};
    // The last print is never dealt. No prints at all means no steps (not -1,
    // which would let the target run below zero).
    if (_pagedAnimationController) _pagedAnimationController->numberOfSteps = std::max(0, numberOfPrints - 1);
    // The prints size the element list themselves, so a first product of
    // loose prints gets its images without a book having sized it before.
    if (_textureManager) {
        _textureManager->SetNumberOfElements(numberOfPrints);
        // The list never shrinks: elements past the prints are let go here, so
        // their textures are freed and a refetch asks for no print that is gone.
        _textureManager->LetGoElementsFrom(numberOfPrints);
    }

    if (!animated) {
        _width = printDimensions.x;
        _height = printDimensions.y;
    }

    if (numberOfPrints != oldNumberOfPrints && printsContainer_) {
        // The hint rides on print 0; keep it out of the objects being removed.
        if (_hintTransform) _hintTransform->object().SetParent(&object());
        for (engine::Object* child : printsContainer_->object().children()) child->Destroy();
        prints_.clear();
        prints_.reserve(static_cast<size_t>(std::max(0, numberOfPrints)));
        // The marker keeps its name while the prints are built: one text for every line.
        const std::string hintLine = Describe(_hintTransform);
        for (int i = 0; i < numberOfPrints; ++i) {
            engine::Object& print =
                scene().Instantiate(printTemplate, &printsContainer_->object(), glm::vec3(0.f), glm::quat(1, 0, 0, 0));
            print.SetName(std::to_string(i));
            auto* controller = print.GetComponent<PrintController>();
            if (!controller) {
                engine::Log("Print template has no PrintController");
                print.Destroy();
                break;
            }
            controller->width = _width;
            controller->height = _height;
            prints_.push_back(controller);
            controller->Prepare();
            engine::Log(hintLine);
            if (i == 0 && _hintTransform) {
                _hintTransform->object().SetParent(&print);
                _hintTransform->localPosition = {0.f, 0.6f, 0.f};
                _hintTransform->localRotation = glm::quat(1.f, 0.f, 0.f, 0.f);
            }
        }
        reams_[0] = reams_[1] = nullptr;
        reamSides_[0] = reamSides_[1] = nullptr;
        if (reamTemplate.build)
            for (int k = 0; k < 2; ++k) {
                engine::Object& o = scene().Instantiate(reamTemplate, &printsContainer_->object(), glm::vec3(0.f),
                                                        glm::quat(1, 0, 0, 0));
                o.SetName("Ream");
                reams_[k] = &o.transform();
                if (auto* renderer = o.GetComponent<engine::MeshRenderer>()) reamSides_[k] = renderer->material(1);
                if (reamSides_[k]) reamLayerScale_ = reamSides_[k]->GetTextureScale("_MainTex");
            }
        layoutNeeded = true;
        shownAll_ = true;
    }

    const bool glossy = productConfig.finishType == "gloss";
    const float v = glossy ? 0.95f : 0.85f;
    // Resolved once: thousands of prints take the same three.
    static const engine::MaterialProperty color = engine::MaterialProperty::Of("_Color");
    static const engine::MaterialProperty metallic = engine::MaterialProperty::Of("_Metallic");
    static const engine::MaterialProperty gloss = engine::MaterialProperty::Of("_GlossMapScale");
    for (PrintController* print : prints_) {
        if (!print->topMaterial) continue;
        print->topMaterial->SetColor(color, engine::HSVToRGB(0.f, 0.f, v));
        print->topMaterial->SetFloat(metallic, glossy ? 0.85f : 0.633f);
        print->topMaterial->SetFloat(gloss, glossy ? 0.93f : 0.776f);
    }
    texturesNeedLoad = true;
    allTexturesNeedAssigning_ = true;
}

float PrintsController::Fract(float value) { return value - std::floor(value); }

void PrintsController::LayOutPrints(float a, int first, int last) {
    PagedAnimationController& paging = *_pagedAnimationController;
    const int n = static_cast<int>(prints_.size());
    for (int i = std::max(0, first); i <= std::min(n - 1, last); ++i) {
        PrintController& print = *prints_[i];
        print.width = _width;
        print.height = _height;
        const float c = paging.ProgressForSheet(i);
        const float firstPileY = static_cast<float>(n - 1 - i) * kLayerStep;
        const float dealtY = static_cast<float>(i) * kLayerStep;
        glm::vec3 position;
        if (c == 1.f) {
            position = {a, firstPileY, 0.f};
        } else if (c == 0.f) {
            position = {-a, dealtY, 0.f};
        } else {
            std::unique_ptr<CubicBezierLookup>& lookup = bezierLookups[i];
            if (!lookup) lookup = std::make_unique<CubicBezierLookup>(50u);
            const glm::vec2 start(a, firstPileY);
            const glm::vec2 control1(0.4f * a, firstPileY * 2.f + 0.05f);
            const glm::vec2 control2(-0.3f * a, dealtY * 2.f + 0.05f);
            const glm::vec2 end(-a, dealtY);
            // The arc is covered whole: its length never exceeds the control
            // polygon's, so wide prints (an arc over 1 m) still land on the
            // dealt pile instead of stopping short and jumping.
            const float polygon = glm::length(control1 - start) + glm::length(control2 - control1) +
                                  glm::length(end - control2);
            lookup->Recalculate(std::fmax(1.f, polygon), start, control1, control2, end, false, 0.f, false);
            const glm::vec2 p = lookup->InterpolatedPointByD(1.f - c).position;
            position = {p.x, p.y, 0.f};
        }
        const float fi = static_cast<float>(i);
        auto h = [](float x) { return Fract(std::sin(x) * 43758.547f); };
        const float g = h(fi / 100.f / 6.2831855f);
        const float k = h(fi + 0.04822877f);
        const float r = h(fi + 0.14468631f);
        print.transform().localPosition = position + glm::vec3(g / 1000.f, 0.f, k / 1000.f);
        print.transform().SetLocalEulerAngles({0.f, r, 0.f});
        print.Tick();
    }
}

void PrintsController::ShowPrints(int first, int last) {
    const int L = _pagedAnimationController->currentState.leadingStepIndex;
    const int T = _pagedAnimationController->currentState.trailingStepIndex;
    const bool reams = reams_[0] != nullptr;
    for (int i = std::max(0, first); i <= std::min(static_cast<int>(prints_.size()) - 1, last); ++i)
        prints_[i]->SetDrawn(!reams || (i > L - kVisibleOnPile && i < T + kVisibleOnPile));
}

void PrintsController::PlaceReams(float a) {
    if (!reams_[0]) return;
    const int n = static_cast<int>(prints_.size());
    const int L = _pagedAnimationController->currentState.leadingStepIndex;
    const int T = _pagedAnimationController->currentState.trailingStepIndex;
    // Layers covered: the first pile's lowest n - T - kVisibleOnPile, the
    // dealt pile's lowest L + 1 - kVisibleOnPile.
    const int layers[2] = {std::max(0, n - T - kVisibleOnPile), std::max(0, L + 1 - kVisibleOnPile)};
    const float x[2] = {a, -a};
    // The prints lie up to a millimetre off their pile's centre (towards +x
    // and +z): the ream covers their spread.
    constexpr float kSpread = 0.001f;
    for (int k = 0; k < 2; ++k) {
        engine::Transform& ream = *reams_[k];
        const bool shown = layers[k] > 0;
        if (ream.object().activeSelf() != shown) ream.object().SetActive(shown);
        if (!shown) continue;
        // From the lowest print's underside to the covered top print's upper face.
        const float thick = static_cast<float>(layers[k] - 1) * kLayerStep + prints_[0]->paperThickness();
        ream.localPosition = {x[k] + kSpread * 0.5f, static_cast<float>(layers[k] - 1) * kLayerStep * 0.5f,
                              kSpread * 0.5f};
        ream.localScale = {_width + kSpread, thick, _height + kSpread};
        const glm::vec2 scale{reamLayerScale_.x, reamLayerScale_.y * static_cast<float>(layers[k])};
        if (reamSides_[k] && reamSides_[k]->GetTextureScale("_MainTex") != scale)
            reamSides_[k]->SetTextureScale("_MainTex", scale);
    }
}

void PrintsController::StateTextureDemand(int first, int last) {
    if (!_textureManager) return;
    const int L = _pagedAnimationController->currentState.leadingStepIndex;
    const int T = _pagedAnimationController->currentState.trailingStepIndex;
    for (int i = std::max(0, first); i <= std::min(numberOfPrints - 1, last); ++i) {
        ElementNeededState state = ElementNeededState::Never;
        if (L - 3 <= i && i <= T + 2)
            state = ElementNeededState::Immediate;
        else if (L - 5 <= i && i <= T + 4)
            state = ElementNeededState::Soon;
        _textureManager->SetElementNeededState(i, state);
    }
}

void PrintsController::AssignTextures(int first, int last) {
    for (int i = std::max(0, first); i <= std::min(static_cast<int>(prints_.size()) - 1, last); ++i)
        if (prints_[i]->topMaterial) prints_[i]->topMaterial->SetMainTexture(_textureManager->GetElementTexture(i));
}

void PrintsController::Tick() {
    if (!_pagedAnimationController || !printsContainer_) return;
    PagedAnimationController& paging = *_pagedAnimationController;
    paging.Tick();
    const int L = paging.currentState.leadingStepIndex;
    const int T = paging.currentState.trailingStepIndex;

    const float oldWidth = _width, oldHeight = _height;
    _width = Blend(_width, printDimensions.x, 0.6f);
    _height = Blend(_height, printDimensions.y, 0.6f);
    const float a = pileOffset();

    // A print's place depends on its index, the pile's size and its own
    // progress, which is 0 up to the leading index and 1 from the trailing
    // one: a step changes only the prints between the indices before and
    // after it.
    const int n = static_cast<int>(prints_.size());
    if (_width != oldWidth || _height != oldHeight || firstTick || layoutNeeded) {
        LayOutPrints(a, 0, n - 1);
        layoutNeeded = false;
        laidOut_ = {L, T};
    } else if (paging.stateHasChangedThisTick) {
        LayOutPrints(a, std::min(laidOut_.leading, L), std::max(laidOut_.trailing, T));
        laidOut_ = {L, T};
    }

    if (reams_[0]) {
        if (shownAll_) {
            ShowPrints(0, n - 1);
        } else if (paging.stateHasChangedThisTick) {
            ShowPrints(std::min(shown_.leading, L) - kVisibleOnPile, std::max(shown_.leading, L) + 1);
            ShowPrints(std::min(shown_.trailing, T) - 1, std::max(shown_.trailing, T) + kVisibleOnPile);
        }
        shown_ = {L, T};
        shownAll_ = false;
        PlaceReams(a);
    }

    const float p0 = paging.ProgressForSheet(0);
    printsContainer_->localPosition = {-(a * (1.f - (1.f - p0))), 0.f, 0.f};

    if (colliderTransform) {
        float t = 1.f - p0;
        t = t < 0.f ? 0.f : (t > 1.f ? 1.f : t);
        colliderTransform->localScale = {Blend(_width + 0.08f, 2.f * a + _width + 0.08f, t), 0.01f, _height + 0.08f};
    }

    // Demand is Never outside [L - 5, T + 4]; only Immediate elements
    // ([L - 3, T + 2]) hold textures, so only those and the ones that have
    // left them since the last pass can change.
    if (texturesNeedLoad) {
        texturesNeedLoad = false;
        StateTextureDemand(0, numberOfPrints - 1);
        demanded_ = {L, T};
    } else if (paging.stateHasChangedThisTick) {
        StateTextureDemand(std::min(demanded_.leading, L) - 5, std::max(demanded_.trailing, T) + 4);
        demanded_ = {L, T};
    }
    if (_textureManager) {
        if (allTexturesNeedAssigning_)
            AssignTextures(0, n - 1);
        else
            AssignTextures(std::min(assigned_.leading, L) - 3, std::max(assigned_.trailing, T) + 2);
        allTexturesNeedAssigning_ = false;
        assigned_ = {L, T};
    }

    firstTick = false;
}

void PrintsController::ReceiveRaycastHit(const RaycastHit& raycastHit) {
    if (!_pagedAnimationController) return;
    const float x = raycastHit.point.x;
    const float scaleX = colliderTransform ? colliderTransform->localScale.x : 0.f;
    const float threshold = _pagedAnimationController->ProgressForSheet(0) * scaleX * -0.5f;
    const int targetBefore = _pagedAnimationController->targetTrailingStepIndex;
    if (x > threshold)
        _pagedAnimationController->StepForwards();
    else
        _pagedAnimationController->StepBack();

    // The hint goes, for good, once a tap has moved a print: a tap on a
    // single print (no steps) has not shown what a tap does.
    if (_pagedAnimationController->targetTrailingStepIndex != targetBefore)
        RetireHint(scene().preferences(), kDiscoveredKey);
}

void PrintsController::DestroyGameObject() { object().Destroy(); }

}  // namespace preview
