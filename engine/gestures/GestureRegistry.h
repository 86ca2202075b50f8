// GestureRegistry: the central instance that feeds recognisers their touches.
//
// The scene owns one and calls ProcessFrame() once per frame, after Input has
// begun the frame: Process() runs once for each step of the touch events; recognisers are processed in the order they
// were added, and their callbacks run inside Process(). The registry does
// not own recognisers; Remove() also drops the removed one from the
// required-to-fail and simultaneity lists of the others, so none of them
// keeps a dangling reference. Processing allocates nothing.
// Frame thread only.
#pragma once

#include <vector>

#include "engine/gestures/GestureRecognizer.h"

namespace engine {

class Input;

class GestureRegistry {
public:
    // Density used when the display's is unknown (0, negative or not a number).
    static constexpr float kDefaultPixelsPerInch = 160.f;

    // Does nothing for nullptr or a recogniser already added.
    void Add(GestureRecognizer* recognizer);
    void Remove(GestureRecognizer* recognizer);
    // Hands every recogniser the input's current touch step.
    void Process(const Input& input, float time);
    // Processes the step Input::BeginFrame made, then each further step of
    // the frame's touch events, so every queued event reaches the recognisers.
    void ProcessFrame(Input& input, float time);

    // Display density that turns thresholds in inches into pixels.
    float pixelsPerInch = kDefaultPixelsPerInch;
    // pixelsPerInch, or the default when it is not a usable density.
    float effectivePixelsPerInch() const;
    const std::vector<GestureRecognizer*>& recognizers() const { return recognizers_; }

private:
    std::vector<GestureRecognizer*> recognizers_;
};

}  // namespace engine
