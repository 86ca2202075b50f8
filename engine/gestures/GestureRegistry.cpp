#include "engine/gestures/GestureRegistry.h"

#include <algorithm>
#include <array>

#include "engine/Input.h"

namespace engine {

void GestureRegistry::Add(GestureRecognizer* r) {
    if (r && std::find(recognizers_.begin(), recognizers_.end(), r) == recognizers_.end()) recognizers_.push_back(r);
}

void GestureRegistry::Remove(GestureRecognizer* r) {
    recognizers_.erase(std::remove(recognizers_.begin(), recognizers_.end(), r), recognizers_.end());
}

void GestureRegistry::Process(const Input& input, float time) {
    std::array<Touch, Input::kMaxTouches> touches;
    const int count = input.touchCount();
    for (int i = 0; i < count; ++i) touches[i] = input.touch(i);
    TouchFrame frame{touches.data(), count, time, pixelsPerInch};
    // Index loop: a callback may add recognisers.
    for (size_t i = 0; i < recognizers_.size(); ++i) recognizers_[i]->ProcessTouches(frame);
}

}  // namespace engine
