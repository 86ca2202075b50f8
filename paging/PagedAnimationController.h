// PagedAnimationController: the stepping state machine behind page turns,
// spread turns and print deals.
//
// Sheets are numbered 0 to numberOfSteps - 1; a sheet's progress runs from
// 1 (not turned) to 0 (turned). The controller keeps a target, lets up to
// maxSimultaneousInflightSheets sheets be in the air at once, advances each by
// frame time, launches at most one new sheet per tick (optionally evenly
// spaced), retires landed sheets, and answers each sheet's progress. It knows
// nothing of geometry: the products turn progress into bent pages, folds and
// flips.
//
// A component on the product's root object, found by the product at
// preparation. It has no per-frame call of its own (Update is not used): the
// owning product calls Tick() once at the start of its own tick and then
// reads stateHasChangedThisTick, currentState and ProgressForSheet. Tick(float)
// does the same step with an explicit frame time and needs no scene, so the
// logic is testable on its own.
//
// Ownership: the in-flight list is shared. Copying a PagedAnimationState
// copies the reference to its list, so a state copied from another controller
// (the scene coordinator carries the turn position over between products)
// keeps working on the same list.
// Allocation: Prepare allocates the list with room for
// maxSimultaneousInflightSheets entries; Tick, the steps and the reads
// allocate nothing while that tuning value is not raised.
// A Tick that finds numberOfSteps lowered below the position clamps it
// (ClampToBounds), so every product's paging stays within its steps.
// Failures: none; no operation throws or logs. numberOfSteps 0 pins the target at 0.
// Frame thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/Object.h"

namespace preview {

class PagedAnimationController : public engine::Component {
public:
    // The live state; a value type whose copies share the in-flight list.
    struct PagedAnimationState {
        // Copy of the controller's numberOfSteps, refreshed by Prepare and by every Tick.
        int numberOfSteps = 0;
        // Highest sheet index that is fully turned; -1 when none is.
        int leadingStepIndex = 0;
        // Lowest sheet index that is not turned at all.
        int trailingStepIndex = 0;
        // Progress of each sheet strictly between the two indices, in sheet
        // order (entry k is sheet leadingStepIndex + 1 + k); never decreasing
        // from front to back. Null until Prepare.
        std::shared_ptr<std::vector<float>> animProgressForInflightSheets;
    };

    PagedAnimationState currentState;
    // Number of sheets; set by the owner after Prepare and whenever new data arrives.
    int numberOfSteps = 0;
    // Where the state is to settle: trailingStepIndex equal to it, leadingStepIndex one below.
    int targetTrailingStepIndex = 0;
    // Seconds for one sheet to go all the way from 1 to 0.
    float sheetTurnAnimationDuration = 5.f;
    int maxSimultaneousInflightSheets = 3;
    // Whether a new sheet waits until the previous one has covered
    // 1 / maxSimultaneousInflightSheets of its turn.
    bool enforceEvenSpacing = true;
    // Set by Tick when any progress, index or the list changed in that tick;
    // owners redraw only then.
    bool stateHasChangedThisTick = false;

    PagedAnimationController() = default;

    // targetTrailingStepIndex = min(target + 1, numberOfSteps).
    void StepForwards();
    // targetTrailingStepIndex = max(target - 1, 0).
    void StepBack();
    // 0 for index <= leadingStepIndex (so for any negative index), 1 for
    // index >= trailingStepIndex, otherwise the sheet's in-flight progress.
    // Inline: a booklet asks for two sheets per spread, every frame.
    float ProgressForSheet(int index) const {
        if (index <= currentState.leadingStepIndex) return 0.f;
        if (index >= currentState.trailingStepIndex) return 1.f;
        const std::vector<float>* list = currentState.animProgressForInflightSheets.get();
        const auto k = static_cast<std::size_t>(index - currentState.leadingStepIndex - 1);
        // Only a state that breaks the list invariant (a hand-made one) lacks the entry.
        if (list == nullptr || k >= list->size()) return 1.f;
        return (*list)[k];
    }
    // Rest at the start: leadingStepIndex -1, trailingStepIndex 0, a new empty
    // list, numberOfSteps copied. The target is not touched.
    void Prepare();
    // One step with the owning scene's frame time. Requires an attached component.
    void Tick();
    // One step of the state machine; frameTime in seconds since the previous frame.
    void Tick(float frameTime);
    // Brings trailingStepIndex and the target into [0, numberOfSteps], puts
    // leadingStepIndex just below trailingStepIndex and empties the in-flight
    // list (every sheet in flight lands turned). Does not touch a missing list.
    void ClampToBounds();
};

}  // namespace preview
