// GestureRegistry: the central instance that feeds recognisers their touches.
//
// The scene owns one and calls Process() once per frame, after Input has
// taken this frame's touches; recognisers are processed in the order they
// were added. The registry does not own recognisers.
#pragma once

#include <vector>

#include "engine/gestures/GestureRecognizer.h"

namespace engine {

class Input;

class GestureRegistry {
public:
    void Add(GestureRecognizer* recognizer);
    void Remove(GestureRecognizer* recognizer);
    void Process(const Input& input, float time);

    // Display density used to turn thresholds in inches into pixels.
    float pixelsPerInch = 160.f;
    const std::vector<GestureRecognizer*>& recognizers() const { return recognizers_; }

private:
    std::vector<GestureRecognizer*> recognizers_;
};

}  // namespace engine
