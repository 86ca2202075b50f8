#include "engine/gestures/GestureRecognizer.h"

#include <algorithm>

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

bool GestureRecognizer::CanExecuteWith(const GestureRecognizer& other) const {
    if (simultaneousWithAll_ || other.simultaneousWithAll_) return true;
    return std::find(simultaneous_.begin(), simultaneous_.end(), &other) != simultaneous_.end() ||
           std::find(other.simultaneous_.begin(), other.simultaneous_.end(), this) != other.simultaneous_.end();
}

void GestureRecognizer::Reset() { state_ = GestureState::Possible; }

void GestureRecognizer::SetState(GestureState s) {
    state_ = s;
    if (stateUpdated) stateUpdated(*this);
}

bool GestureRecognizer::RequiredToFailHaveFailed() const {
    for (const GestureRecognizer* r : requiredToFail_)
        if (r->state_ != GestureState::Failed && r->state_ != GestureState::Possible) return false;
    return true;
}

}  // namespace engine
