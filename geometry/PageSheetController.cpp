#include "geometry/PageSheetController.h"

#include <cmath>

#include "engine/MeshRenderer.h"
#include "geometry/PaperSim.h"

namespace preview {

void PageSheetController::SetDockToMassFactor(float value) {
    if (paperComponent) paperComponent->dockToMassFactor = value;
}

void PageSheetController::SetLeftMassBezierLookup(const CubicBezierLookup* lookup) {
    if (paperComponent) paperComponent->leftMassBezierLookup = lookup;
}

void PageSheetController::SetRightMassBezierLookup(const CubicBezierLookup* lookup) {
    if (paperComponent) paperComponent->rightMassBezierLookup = lookup;
}

void PageSheetController::Prepare() {
    if (auto* renderer = object().GetComponent<engine::MeshRenderer>()) {
        topMaterial = renderer->material(3);
        bottomMaterial = renderer->material(2);
    }
    if (paperComponent) paperComponent->Prepare();
}

void PageSheetController::Tick() {
    const float P = std::isnan(pageTurnProgress) ? 0.f : pageTurnProgress;
    const float L = sheetLength;
    const float T = totalPageMassThickness;
    const glm::vec2 S = startControlPoint;
    const glm::vec2 N = spineNormal;

    // a runs 1 -> 0 -> -1 as the sheet turns; (a, c) goes round a half circle.
    const float a = std::sin(((1.f - P) - 0.5f) * 1.5707964f * 2.f);
    const float c = std::sqrt(std::fmax(0.f, 1.f - a * a));
    const glm::vec2 E = glm::vec2(a, c + T) * L;
    const glm::vec2 B = S + N * (T + 0.3f * L);
    const glm::vec2 control1(B.x - 0.05f * E.x, B.y + 0.05f * std::fabs(E.x));
    const float m1 = std::fmax(0.f, -a);
    const float m2 = std::fmax(0.f, a - 0.9f);
    // E.y already carries one factor of L and the whole vector takes another,
    // so the bulge of a turning page grows faster than the book's size.
    const glm::vec2 control2 = glm::vec2(0.25f + 0.75f * a, E.y - 0.25f * (1.f - 10.f * m2) + 0.35f * m1) * L;

    if (paperComponent) {
        paperComponent->sheetLength = L;
        paperComponent->start = S;
        paperComponent->control1 = control1;
        paperComponent->control2 = control2;
        paperComponent->end = E;
        paperComponent->Tick();
    }
}

}  // namespace preview
