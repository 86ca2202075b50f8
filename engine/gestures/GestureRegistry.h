// GestureRegistry: the central instance that feeds recognisers their touches.
//
// The scene owns one and calls Process() once per frame, after Input has
// taken this frame's touches; recognisers are processed in the order they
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
    void Process(const Input& input, float time);

    // Display density that turns thresholds in inches into pixels.
    float pixelsPerInch = kDefaultPixelsPerInch;
    // pixelsPerInch, or the default when it is not a usable density.
    float effectivePixelsPerInch() const;
    const std::vector<GestureRecognizer*>& recognizers() const { return recognizers_; }

private:
    std::vector<GestureRecognizer*> recognizers_;
};

}  // namespace engine
