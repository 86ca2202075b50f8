// GestureRecognizer: the base of the touch-gesture library.
//
// A recogniser watches the touches that the GestureRegistry hands it each
// frame and moves through the states
//   continuous gestures (pan, rotate, scale):
//       Possible -> Began -> Executing (repeated) -> Ended | Cancelled
//   discrete gestures (tap): Possible -> Ended
// or from Possible to Failed when the touches cannot be its gesture. After
// Ended, Failed or Cancelled it waits until every touch it saw has lifted and
// then quietly returns to Possible (no callback), so lifting the fingers of a
// pinch one by one never starts a one-finger gesture. Every state change
// calls `stateUpdated`; a continuous gesture also calls it for each update
// while executing.
//
// The base keeps the touches the recogniser tracks (every live touch since
// the first one landed; at most Input::kMaxTouches) and their centroid,
// `focus`. Distance thresholds are in inches and become pixels through the
// display density the registry passes on.
//
// Relations: a recogniser may require others to fail before it begins (it
// fails itself when one of them succeeds), and may be allowed to execute
// simultaneously with others; by default one that is executing keeps
// non-simultaneous ones from beginning.
//
// Ownership: whoever creates a recogniser owns it and must Remove it from the
// registry before destroying it. Frame thread only; nothing allocates while
// touches are processed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <vector>

#include "engine/Input.h"

namespace engine {

class GestureRegistry;

enum class GestureState : uint8_t { Possible, Began, Executing, Ended, Failed, Cancelled };

const char* GestureStateName(GestureState state);

// The touches of one frame, as the registry passes them on.
struct TouchFrame {
    const Touch* touches = nullptr;
    int count = 0;
    float time = 0.f;             // seconds
    float pixelsPerInch = 160.f;  // display density, always positive
    // The recognisers processed this frame, for the simultaneity rule; may be null.
    const GestureRegistry* registry = nullptr;
};

class GestureRecognizer {
public:
    virtual ~GestureRecognizer() = default;

    GestureState state() const { return state_; }
    // Centroid of the tracked touches, in pixels (origin bottom-left).
    glm::vec2 focus() const { return focus_; }
    // Touches tracked now (landed and not yet lifted).
    int trackedTouchCount() const { return trackedCount_; }

    // The gesture needs at least / at most this many touches at once.
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 1;
    // Called on every state change and every executing update.
    std::function<void(GestureRecognizer&)> stateUpdated;

    // Does nothing for nullptr, this recogniser, or one already required.
    void AddRequiredGestureRecognizerToFail(GestureRecognizer* other);
    void ClearRequiredGestureRecognizersToFail() { requiredToFail_.clear(); }
    void AllowSimultaneousExecution(GestureRecognizer* other);
    void AllowSimultaneousExecutionWithAllGestures() { simultaneousWithAll_ = true; }
    bool CanExecuteWith(const GestureRecognizer& other) const;

    // Called by the registry with this frame's touches.
    void ProcessTouches(const TouchFrame& frame);
    // Back to Possible, forgetting tracked touches; no callback.
    void Reset();

protected:
    // What changed in the tracked touches this frame.
    struct TouchChange {
        int began = 0;
        int lifted = 0;  // ended or cancelled
        bool cancelled = false;
        bool moved = false;
    };
    enum class Requirement { Satisfied, Pending, Lost };

    // This frame's touches, once the base has tracked them; not called while
    // the recogniser waits for the touches of a finished gesture to lift.
    virtual void OnTouches(const TouchFrame& frame, const TouchChange& change) = 0;
    virtual void OnReset() {}

    void SetState(GestureState state);
    // Satisfied when every recogniser this one waits for has failed or is
    // idle; Lost when one of them succeeded.
    Requirement RequiredToFail() const;
    // Required ones satisfied, and no executing recogniser that may not
    // execute alongside this one.
    bool CanBegin(const TouchFrame& frame) const;
    const Touch& trackedTouch(int i) const { return tracked_[static_cast<size_t>(i)]; }
    static bool IsFinished(GestureState s) {
        return s == GestureState::Ended || s == GestureState::Failed || s == GestureState::Cancelled;
    }
    static bool IsActive(GestureState s) { return s == GestureState::Began || s == GestureState::Executing; }

private:
    friend class GestureRegistry;
    TouchChange TrackTouches(const TouchFrame& frame);
    void ForgetRelationsWith(const GestureRecognizer* other);

    GestureState state_ = GestureState::Possible;
    glm::vec2 focus_{0.f};
    std::array<Touch, Input::kMaxTouches> tracked_{};
    int trackedCount_ = 0;
    std::vector<GestureRecognizer*> requiredToFail_;
    std::vector<GestureRecognizer*> simultaneous_;
    bool simultaneousWithAll_ = false;
};

}  // namespace engine
