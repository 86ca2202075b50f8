#include "paging/PagedAnimationController.h"

#include <cstddef>

namespace preview {
namespace {

// The engine's clamp: below lo gives lo, otherwise above hi gives hi,
// otherwise value. Unlike std::clamp it is defined when lo > hi (a negative
// numberOfSteps), where it gives lo for values below lo and hi for the rest.
int Clamp(int value, int lo, int hi) { return value < lo ? lo : (value > hi ? hi : value); }

}  // namespace

void PagedAnimationController::StepForwards() {
    const int next = targetTrailingStepIndex + 1;
    targetTrailingStepIndex = next < numberOfSteps ? next : numberOfSteps;
}

void PagedAnimationController::StepBack() {
    const int previous = targetTrailingStepIndex - 1;
    targetTrailingStepIndex = previous > 0 ? previous : 0;
}

void PagedAnimationController::Prepare() {
    currentState.numberOfSteps = numberOfSteps;
    currentState.leadingStepIndex = -1;
    currentState.trailingStepIndex = 0;
    auto list = std::make_shared<std::vector<float>>();
    if (maxSimultaneousInflightSheets > 0) list->reserve(static_cast<std::size_t>(maxSimultaneousInflightSheets));
    currentState.animProgressForInflightSheets = std::move(list);
}

void PagedAnimationController::Tick() { Tick(deltaTime()); }

void PagedAnimationController::Tick(float frameTime) {
    PagedAnimationState& state = currentState;
    stateHasChangedThisTick = false;
    const bool stepsShrank = numberOfSteps < state.numberOfSteps;
    state.numberOfSteps = numberOfSteps;
    if (stepsShrank) {
        // Fewer pages or prints than the position had reached: it moves into
        // the new range at once, or taps would first have to undo steps that
        // no longer exist (and the last sheet would lie turned).
        if (state.trailingStepIndex > numberOfSteps) {
            ClampToBounds();
            stateHasChangedThisTick = true;
        } else if (targetTrailingStepIndex > numberOfSteps) {
            targetTrailingStepIndex = numberOfSteps < 0 ? 0 : numberOfSteps;
        }
    }

    // Direction, fixed here; it governs only the launch below.
    const int target = targetTrailingStepIndex;
    bool forwards;
    if (state.trailingStepIndex < target || state.leadingStepIndex < target - 1) {
        forwards = true;
    } else if (state.trailingStepIndex == target && state.leadingStepIndex == target - 1) {
        return;  // settled
    } else {
        forwards = false;
    }

    if (!state.animProgressForInflightSheets) return;  // not prepared
    std::vector<float>& inflight = *state.animProgressForInflightSheets;

    // Advance: sheets below the target turn towards 0, the others back towards 1.
    const float speed = frameTime / sheetTurnAnimationDuration;
    const int firstSheet = state.leadingStepIndex + 1;
    const std::size_t count = inflight.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (firstSheet + static_cast<int>(k) < target)
            inflight[k] -= speed;
        else
            inflight[k] += speed;
        stateHasChangedThisTick = true;
    }

    // Retire: the list never decreases from front to back, so sheets that
    // landed at 0 form a run at the front and those that landed at 1 a run at
    // the back.
    std::size_t landedAtZero = 0;
    while (landedAtZero < count && firstSheet + static_cast<int>(landedAtZero) < target &&
           inflight[landedAtZero] <= 0.f)
        ++landedAtZero;
    std::size_t landedAtOne = 0;
    while (landedAtOne < count - landedAtZero) {
        const std::size_t k = count - 1 - landedAtOne;
        if (!(firstSheet + static_cast<int>(k) >= target && inflight[k] >= 1.f)) break;
        ++landedAtOne;
    }
    if (landedAtZero > 0 || landedAtOne > 0) {
        inflight.erase(inflight.end() - static_cast<std::ptrdiff_t>(landedAtOne), inflight.end());
        inflight.erase(inflight.begin(), inflight.begin() + static_cast<std::ptrdiff_t>(landedAtZero));
        state.leadingStepIndex += static_cast<int>(landedAtZero);
        state.trailingStepIndex -= static_cast<int>(landedAtOne);
        stateHasChangedThisTick = true;
    }

    // Launch at most one sheet.
    const int inflightCount = static_cast<int>(inflight.size());
    if (inflightCount >= maxSimultaneousInflightSheets) return;
    const float spacing = 1.f / static_cast<float>(maxSimultaneousInflightSheets);
    if (forwards) {
        if (state.trailingStepIndex >= target) return;
        const float last = inflight.empty() ? 0.f : inflight.back();
        if (last <= 1.f - spacing || !enforceEvenSpacing) {
            inflight.push_back(1.f);
            ++state.trailingStepIndex;
            stateHasChangedThisTick = true;
        }
    } else {
        if (state.leadingStepIndex <= target - 1) return;
        const float first = inflight.empty() ? 1.f : inflight.front();
        if (first >= spacing || !enforceEvenSpacing) {
            inflight.insert(inflight.begin(), 0.f);
            --state.leadingStepIndex;
            stateHasChangedThisTick = true;
        }
    }
}

void PagedAnimationController::ClampToBounds() {
    currentState.trailingStepIndex = Clamp(currentState.trailingStepIndex, 0, numberOfSteps);
    targetTrailingStepIndex = Clamp(targetTrailingStepIndex, 0, numberOfSteps);
    currentState.leadingStepIndex = currentState.trailingStepIndex - 1;
    if (currentState.animProgressForInflightSheets) currentState.animProgressForInflightSheets->clear();
}

}  // namespace preview
