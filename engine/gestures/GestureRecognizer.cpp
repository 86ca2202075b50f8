/*
 * Shared core of the touch gestures: follows touches, keeps their centroid and arbitrates between
 * recognisers. ProcessTouches() drives each step: it resets a finished gesture once its touches
 * are gone, updates the tracked set, then passes the changes to the subclass through OnTouches().
 * Subclasses answer with SetState(), asking CanBegin() first, which reads the live states of the
 * other recognisers. Those processed earlier in the same pass therefore already show their new
 * state.
 */
#include "engine/gestures/GestureRecognizer.h"

#include <algorithm>

#include "engine/gestures/GestureRegistry.h"

namespace engine {

const char* GestureStateName(GestureState s) {
    switch (s) {
        case GestureState::Possible: return "possible";
        case GestureState::Began: return "began";
        case GestureState::Executing: return "executing";
        case GestureState::Ended: return "ended";
        case GestureState::Failed: return "failed";
        case GestureState::Cancelled: return "cancelled";
    }
    return "unknown";
}

void GestureRecognizer::AddRequiredGestureRecognizerToFail(GestureRecognizer* other) {
    if (other && other != this && std::find(requiredToFail_.begin(), requiredToFail_.end(), other) == requiredToFail_.end())
        requiredToFail_.push_back(other);
}

void GestureRecognizer::AllowSimultaneousExecution(GestureRecognizer* other) {
    if (other && std::find(simultaneous_.begin(), simultaneous_.end(), other) == simultaneous_.end())
        simultaneous_.push_back(other);
}

// Permission granted by either side is enough, so the answer is the same whichever of the two
// asks.
bool GestureRecognizer::CanExecuteWith(const GestureRecognizer& other) const {
    if (simultaneousWithAll_ || other.simultaneousWithAll_) return true;
    return std::find(simultaneous_.begin(), simultaneous_.end(), &other) != simultaneous_.end() ||
           std::find(other.simultaneous_.begin(), other.simultaneous_.end(), this) != other.simultaneous_.end();
}

void GestureRecognizer::ForgetRelationsWith(const GestureRecognizer* other) {
    std::erase(requiredToFail_, other);
    std::erase(simultaneous_, other);
}

// focus_ is left alone, so it still tells where the last gesture was.
void GestureRecognizer::Reset() {
    state_ = GestureState::Possible;
    trackedCount_ = 0;
    OnReset();
}

void GestureRecognizer::SetState(GestureState s) {
    state_ = s;
    // Runs synchronously after state_ is stored, so the callback reads the new state.
    if (stateUpdated) stateUpdated(*this);
}

GestureRecognizer::Requirement GestureRecognizer::RequiredToFail() const {
    Requirement result = Requirement::Satisfied;
    for (const GestureRecognizer* r : requiredToFail_) {
        if (r->state_ == GestureState::Failed || r->state_ == GestureState::Cancelled) continue;
        // Idle: it has no touch to succeed with.
        if (r->state_ == GestureState::Possible && r->trackedCount_ == 0) continue;
        // One success outweighs any others still undecided, hence the early return.
        if (r->state_ == GestureState::Ended) return Requirement::Lost;
        // Still undecided: it holds touches without a result, or is Began or Executing. The loop
        // goes on, since a later one may turn this into Lost.
        result = Requirement::Pending;
    }
    return result;
}

bool GestureRecognizer::CanBegin(const TouchFrame& frame) const {
    if (RequiredToFail() != Requirement::Satisfied) return false;
    // Without a registry there are no rivals to check.
    if (!frame.registry) return true;
    for (const GestureRecognizer* other : frame.registry->recognizers())
        if (other != this && IsActive(other->state_) && !CanExecuteWith(*other)) return false;
    return true;
}

GestureRecognizer::TouchChange GestureRecognizer::TrackTouches(const TouchFrame& frame) {
    TouchChange change;
    for (int i = 0; i < frame.count; ++i) {
        const Touch& t = frame.touches[i];
        int slot = -1;
        for (int k = 0; k < trackedCount_; ++k)
            if (tracked_[static_cast<size_t>(k)].id == t.id) slot = k;
        const bool lifting = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled;
        if (slot < 0) {
            // Only a touch seen landing is tracked: one that was already down
            // when this recogniser was added, or that landed and lifted
            // between two frames, is not part of any gesture here.
            if (t.phase != TouchPhase::Began || trackedCount_ >= Input::kMaxTouches) continue;
            tracked_[static_cast<size_t>(trackedCount_++)] = t;
            ++change.began;
            continue;
        }
        Touch& mine = tracked_[static_cast<size_t>(slot)];
        if (lifting) {
            ++change.lifted;
            change.cancelled = change.cancelled || t.phase == TouchPhase::Cancelled;
            // The last touch to lift leaves the focus where it lifted.
            if (trackedCount_ == 1) focus_ = t.position;
            // The last slot fills the gap, so order is not kept: lifting A from A, B, C leaves C,
            // B. Measurements that depend on touch order need a new reference afterwards.
            mine = tracked_[static_cast<size_t>(--trackedCount_)];
            continue;
        }
        if (t.position != mine.position) change.moved = true;
        mine.position = t.position;
        mine.phase = t.phase;
    }
    if (trackedCount_ > 0) {
        glm::vec2 sum(0.f);
        for (int k = 0; k < trackedCount_; ++k) sum += tracked_[static_cast<size_t>(k)].position;
        // With no touch left this is skipped, which avoids dividing by zero and keeps the lift
        // position stored above.
        focus_ = sum / static_cast<float>(trackedCount_);
    }
    return change;
}

void GestureRecognizer::ProcessTouches(const TouchFrame& frame) {
    // A finished gesture whose touches all lifted by the last frame is ready
    // for the next one; a touch landing this very frame can start it.
    if (IsFinished(state_) && trackedCount_ == 0) Reset();
    // Tracking goes on even while finished; otherwise lifts would go uncounted, trackedCount_
    // would never reach zero and the reset above would never happen.
    const TouchChange change = TrackTouches(frame);
    if (IsFinished(state_)) return;
    OnTouches(frame, change);
}

}  // namespace engine
