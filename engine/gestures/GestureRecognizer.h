// GestureRecognizer: the base of the touch-gesture library.
//
// A recogniser watches the touches that the GestureRegistry hands it each
// frame and moves through the states Possible -> Began -> Executing ->
// Ended (continuous gestures), or Possible -> Ended (a tap), or to Failed or
// Cancelled. After Ended, Failed or Cancelled it returns to Possible once all
// touches are lifted. Every state change calls `stateUpdated`; continuous
// gestures also call it on each update while executing.
//
// Relations: a recogniser may require others to fail before it begins, and
// may be allowed to execute simultaneously with others (by default a
// recogniser that executes keeps other non-simultaneous ones from beginning).
//
// Ownership: whoever creates a recogniser owns it and must Remove it from the
// registry before destroying it. Frame thread only.
#pragma once

#include <functional>
#include <glm/glm.hpp>
#include <vector>

#include "engine/Input.h"

namespace engine {

enum class GestureState : uint8_t { Possible, Began, Executing, Ended, Failed, Cancelled };

const char* GestureStateName(GestureState state);

// The touches of one frame, as the registry passes them on.
struct TouchFrame {
    const Touch* touches = nullptr;
    int count = 0;
    float time = 0.f;            // seconds
    float pixelsPerInch = 160.f; // display density
};

class GestureRecognizer {
public:
    virtual ~GestureRecognizer() = default;

    GestureState state() const { return state_; }
    // Centroid of the tracked touches, in pixels (origin bottom-left).
    glm::vec2 focus() const { return focus_; }

    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1;
    std::function<void(GestureRecognizer&)> stateUpdated;

    void AddRequiredGestureRecognizerToFail(GestureRecognizer* other);
    void ClearRequiredGestureRecognizersToFail() { requiredToFail_.clear(); }
    void AllowSimultaneousExecution(GestureRecognizer* other);
    void AllowSimultaneousExecutionWithAllGestures() { simultaneousWithAll_ = true; }
    bool CanExecuteWith(const GestureRecognizer& other) const;

    // Called by the registry with this frame's touches.
    virtual void ProcessTouches(const TouchFrame& frame) = 0;
    // Back to Possible, forgetting tracked touches; no callback.
    virtual void Reset();

protected:
    void SetState(GestureState state);
    // Whether every recogniser this one waits for has failed (or is idle).
    bool RequiredToFailHaveFailed() const;
    void SetFocus(glm::vec2 f) { focus_ = f; }

private:
    friend class GestureRegistry;
    GestureState state_ = GestureState::Possible;
    glm::vec2 focus_{0.f};
    std::vector<GestureRecognizer*> requiredToFail_;
    std::vector<GestureRecognizer*> simultaneous_;
    bool simultaneousWithAll_ = false;
};

}  // namespace engine
