/*
 * Advances float animations by frame time and hands the eased values to callbacks. Float() appends
 * a tween, Step() moves it along, and handles reach back into the Tweener by id. Finishing and
 * cancelling both just set cancelled_; the tween itself leaves the list at the end of a Step().
 */
#include "engine/Tween.h"

#include <algorithm>

#include "engine/Object.h"

namespace engine {

float ApplyEase(Ease ease, float t) {
    t = t < 0.f ? 0.f : (t > 1.f ? 1.f : t);
    // Two parabolas meeting at 0.5: t = 0.25 gives 0.125, t = 0.75 gives 0.875.
    if (ease == Ease::InOutQuad) return t < 0.5f ? 2.f * t * t : 1.f - (-2.f * t + 2.f) * (-2.f * t + 2.f) * 0.5f;
    return t;
}

void TweenHandle::Cancel() {
    if (owner_) owner_->Cancel(id_);
}

bool TweenHandle::active() const { return owner_ && owner_->IsActive(id_); }

FloatTween& Tweener::Float(Object& owner, float from, float to, float duration) {
    auto t = std::make_unique<FloatTween>();
    t->owner_ = &owner;
    t->id_ = nextId_++;
    t->handle_ = TweenHandle(this, t->id_);
    t->from_ = from;
    t->to_ = to;
    t->duration_ = duration;
    tweens_.push_back(std::move(t));
    return *tweens_.back();
}

void Tweener::Step(float dt) {
    // Index loop: callbacks may start new tweens, which step from the next frame.
    const size_t count = tweens_.size();
    for (size_t i = 0; i < count && i < tweens_.size(); ++i) {
        // Refers to the heap object, not the vector slot, so it survives a callback that grows
        // tweens_.
        FloatTween& t = *tweens_[i];
        if (t.cancelled_) continue;
        t.elapsed_ += dt;
        bool legDone = t.duration_ <= 0.f || t.elapsed_ >= t.duration_;
        float progress = legDone ? 1.f : t.elapsed_ / t.duration_;
        if (t.reversed_) progress = 1.f - progress;
        const float eased = ApplyEase(t.ease_, progress);
        if (t.onStep_) t.onStep_(t.from_ + (t.to_ - t.from_) * eased);
        // onStep_ may have cancelled this tween; it then ends without onComplete_.
        if (!legDone || t.cancelled_) continue;
        if (t.repeatForever_) {
            // Carries the overshoot into the next leg: 1.1 s elapsed of a 1 s leg restarts at 0.1.
            t.elapsed_ = t.duration_ > 0.f ? t.elapsed_ - t.duration_ : 0.f;
            if (t.pingPong_) t.reversed_ = !t.reversed_;
            continue;
        }
        if (t.pingPong_ && !t.reversed_) {
            // A single ping-pong goes there and back before it completes.
            t.elapsed_ = t.duration_ > 0.f ? t.elapsed_ - t.duration_ : 0.f;
            t.reversed_ = true;
            continue;
        }
        // Marked before the callback, so the handle already reads inactive inside onComplete_.
        t.cancelled_ = true;
        if (t.onComplete_) t.onComplete_();
    }
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(),
                                 [](const std::unique_ptr<FloatTween>& t) { return t->cancelled_; }),
                  tweens_.end());
}

// Reads through the raw owner pointers, so it must run while the objects pending destruction still
// exist.
void Tweener::CancelOwnedByDestroyed() {
    for (auto& t : tweens_)
        if (t->owner_ && t->owner_->destroyPending()) t->cancelled_ = true;
}

void Tweener::Cancel(uint64_t id) {
    for (auto& t : tweens_)
        if (t->id_ == id) t->cancelled_ = true;
}

bool Tweener::IsActive(uint64_t id) const {
    for (const auto& t : tweens_)
        if (t->id_ == id && !t->cancelled_) return true;
    return false;
}

}  // namespace engine
