// ContinuousGestureRecognizer: the state machine shared by pan, rotate and
// scale.
//
// While Possible it waits for between minimumNumberOfTouches and
// maximumNumberOfTouches touches and for them to move past the subclass's
// threshold, measured from where they were when the set of touches last
// changed. Once past it, and once every required recogniser has failed and
// no executing recogniser forbids it, the state goes to Began and, in the
// same frame, to Executing with the movement of this frame only: the slop
// before the threshold is never delivered, so nothing jumps. Every later
// frame in which the touches move is one more Executing update. A touch
// landing or lifting while the count stays in range re-measures from the new
// set without a delta; a count leaving the range ends the gesture, and a
// cancelled touch cancels it. More touches than the maximum before it began,
// or a required recogniser that succeeds, makes it Failed.
//
// Subclasses measure: Rebase() takes the current touches as reference,
// PastThreshold() compares them with the start reference, Measure() turns the
// change since the previous reference into the gesture's deltas.
#pragma once

#include "engine/gestures/GestureRecognizer.h"

namespace engine {

class ContinuousGestureRecognizer : public GestureRecognizer {
protected:
    // The current touches become the previous reference; with `restart` also
    // the start reference the threshold is measured from.
    virtual void Rebase(bool restart) = 0;
    virtual bool PastThreshold(float pixelsPerInch) const = 0;
    // Deltas from the previous reference to the current touches, which then
    // become the previous reference; false if nothing changed.
    virtual bool Measure() = 0;
    virtual void ClearDeltas() = 0;

private:
    void OnTouches(const TouchFrame& frame, const TouchChange& change) final;
};

}  // namespace engine
