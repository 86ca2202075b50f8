// PageSheetController: turns a turning sheet's progress into the four
// control points of its curve, and holds the sheet's two page materials.
//
// The curve runs from startControlPoint at the spine to an end point on a
// circle of radius sheetLength about the plane's origin, raised by
// totalPageMassThickness x sheetLength: at progress 0 it lies flat towards
// +x (unturned), at 0.5 it stands up, at 1 it lies flat towards -x
// (turned). Values outside 0 ... 1 are used as they are (the curve just
// keeps going round); a progress that is not a number lays the sheet
// unturned, so a broken animation value never makes NaN geometry.
//
// On the sheet's object, beside its PaperSim (paperComponent, set by the
// object template) and a MeshRenderer with at least four material slots:
// slot 3 is the top face (up while the sheet lies unturned), slot 2 the
// bottom face. The bound book's page layout creates the object, calls
// Prepare() once, then sets the inputs and calls Tick() every frame after
// animation. Without a paperComponent the setters and the hand-over do
// nothing. Frame thread only.
#pragma once

#include <glm/vec2.hpp>

#include "engine/Material.h"
#include "engine/Object.h"

namespace preview {

class CubicBezierLookup;
class PaperSim;

class PageSheetController : public engine::Component {
public:
    PaperSim* paperComponent = nullptr;
    // 0 = lying on the unturned side (+x), 1 = lying on the turned side (-x).
    float pageTurnProgress = 0.f;
    float sheetLength = 1.f;                 // metres
    float totalPageMassThickness = 0.01f;    // lift of the curve, as a fraction of sheetLength
    glm::vec2 spineNormal{0.f, 1.f};         // unit, perpendicular to the spine, up out of the book
    glm::vec2 startControlPoint{0.f, 0.f};   // where the sheet is bound into the spine
    // The renderer's own material instances in slots 3 and 2, set by Prepare().
    engine::Material* topMaterial = nullptr;
    engine::Material* bottomMaterial = nullptr;

    // Forwarded into paperComponent's fields of the same names.
    void SetDockToMassFactor(float value);
    void SetLeftMassBezierLookup(const CubicBezierLookup* lookup);
    void SetRightMassBezierLookup(const CubicBezierLookup* lookup);

    // Takes the two materials, then prepares the paper component.
    void Prepare();
    // Works out the control points, hands them over and ticks the paper component.
    void Tick();
};

}  // namespace preview
