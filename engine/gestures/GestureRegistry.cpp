/*
 * Passes each step of the frame's touches to the recognisers in the order they were added, along
 * with the density and the registry itself for their simultaneity checks.
 */
#include "engine/gestures/GestureRegistry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/Input.h"

namespace engine {

void GestureRegistry::Add(GestureRecognizer* r) {
    if (r && std::find(recognizers_.begin(), recognizers_.end(), r) == recognizers_.end()) recognizers_.push_back(r);
}

void GestureRegistry::Remove(GestureRecognizer* r) {
    std::erase(recognizers_, r);
    for (GestureRecognizer* other : recognizers_) other->ForgetRelationsWith(r);
}

float GestureRegistry::effectivePixelsPerInch() const {
    // The isfinite test also turns away infinity, which would make every distance threshold
    // unreachable.
    return std::isfinite(pixelsPerInch) && pixelsPerInch > 0.f ? pixelsPerInch : kDefaultPixelsPerInch;
}

void GestureRegistry::Process(const Input& input, float time) {
    std::array<Touch, Input::kMaxTouches> touches;
    const int count = input.touchCount();
    for (int i = 0; i < count; ++i) touches[static_cast<size_t>(i)] = input.touch(i);
    const TouchFrame frame{touches.data(), count, time, effectivePixelsPerInch(), this};
    // Index loop: a callback may add recognisers.
    for (size_t i = 0; i < recognizers_.size(); ++i) recognizers_[i]->ProcessTouches(frame);
}

void GestureRegistry::ProcessFrame(Input& input, float time) {
    // The body runs at least once, so recognisers see frames without touch events too; resets and
    // the tap's time limit depend on that.
    do Process(input, time);
    while (input.NextTouchStep());
}

}  // namespace engine
