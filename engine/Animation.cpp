/*
 * Stores keyframes and events in time order and plays them on the transforms below an object. Each
 * frame, AnimationPhase::Run takes the enabled states one by one: Advance moves the time and
 * queues the events crossed, Bind resolves track paths to transforms, and Pose writes the sampled
 * values. Queued events are sent once this is done for all players. Play and SetTime only set
 * flags and times on a state, which take effect in the next phase.
 */
#include "engine/Animation.h"

#include <algorithm>
#include <cmath>

#include "engine/Log.h"
#include "engine/Scene.h"

namespace engine {

namespace {

bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(glm::quat q) { return std::isfinite(q.w) && Finite(glm::vec3(q.x, q.y, q.z)); }

template <class T>
void InsertKey(std::vector<Keyframe<T>>& keys, float time, T value, const std::string& path) {
    if (!std::isfinite(time) || !Finite(value)) {
        Log("Animation key is not finite, dropped: track \"" + path + "\"");
        return;
    }
    // After keys of equal time, so a key added later at the same time wins past it.
    auto at = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const Keyframe<T>& k) { return t < k.time; });
    keys.insert(at, Keyframe<T>{time, value});
}

// The two keys around `time` and the fraction between them; the caller has
// already handled times outside the keys.
template <class T, class Mix>
T SampleKeys(const std::vector<Keyframe<T>>& keys, float time, Mix mix) {
    if (keys.empty()) return T{};
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // The early returns leave only times strictly inside the keys, so this finds neither the first
    // key nor the end, and the key before it exists. With keys at 0, 1, 1 and 2, time 1 lands on
    // the later of the equal pair, so two keys at one time make a jump.
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](float t, const Keyframe<T>& k) { return t < k.time; });
    const Keyframe<T>& b = *next;
    const Keyframe<T>& a = *(next - 1);
    const float span = b.time - a.time;
    const float f = span > 0.f ? (time - a.time) / span : 1.f;
    return mix(a.value, b.value, f);
}

}  // namespace

// --- tracks and clips ---

AnimationTrack& AnimationTrack::Position(float time, glm::vec3 value) {
    InsertKey(position, time, value, path);
    return *this;
}

AnimationTrack& AnimationTrack::Rotation(float time, glm::quat value) {
    const float len = glm::length(value);
    // A zero quaternion cannot be normalized and is stored as given; a non-finite one passes
    // through unchanged for InsertKey to drop.
    if (len > 0.f && std::isfinite(len)) value /= len;
    InsertKey(rotation, time, value, path);
    return *this;
}

AnimationTrack& AnimationTrack::Scale(float time, glm::vec3 value) {
    InsertKey(scale, time, value, path);
    return *this;
}

AnimationClip::AnimationClip(std::string name, float length)
    : name_(std::move(name)), length_(std::isfinite(length) && length > 0.f ? length : 0.f) {}

AnimationTrack& AnimationClip::AddTrack(std::string path) {
    tracks_.push_back(AnimationTrack{std::move(path), {}, {}, {}});
    return tracks_.back();
}

void AnimationClip::AddEvent(float time, std::string functionName, std::string stringParameter) {
    if (!std::isfinite(time)) {
        Log("Animation event time is not finite, refused: " + functionName + " on clip " + name_);
        return;
    }
    time = std::clamp(time, 0.f, length_);
    auto at = std::upper_bound(events_.begin(), events_.end(), time,
                               [](float t, const AnimationEvent& e) { return t < e.time; });
    // The event keeps this clip's address, so the clip must stay in place and outlive any handler
    // that reads it.
    events_.insert(at, AnimationEvent{time, std::move(functionName), std::move(stringParameter), this});
}

glm::vec3 AnimationClip::Sample(const std::vector<Keyframe<glm::vec3>>& keys, float time) {
    return SampleKeys(keys, time, [](glm::vec3 a, glm::vec3 b, float f) { return a + (b - a) * f; });
}

glm::quat AnimationClip::Sample(const std::vector<Keyframe<glm::quat>>& keys, float time) {
    return SampleKeys(keys, time, SlerpShortest);
}

glm::quat SlerpShortest(glm::quat a, glm::quat b, float t) {
    float cosine = glm::dot(a, b);
    // q and -q are the same rotation: go the short way round.
    if (cosine < 0.f) {
        b = -b;
        cosine = -cosine;
    }
    // Close to parallel the sine below nears zero, so a normalized linear blend takes over. This
    // also catches a cosine rounded just above 1, for which acos would give NaN.
    if (cosine > 0.9995f) return glm::normalize(a * (1.f - t) + b * t);
    const float angle = std::acos(cosine);
    const float sine = std::sin(angle);
    // The weights keep unit inputs at unit length: 60 degrees apart at t 0.5, each weight is 0.5 /
    // 0.866 = 0.577, and the sum has length 1.
    return a * (std::sin((1.f - t) * angle) / sine) + b * (std::sin(t * angle) / sine);
}

// --- states ---

void AnimationState::SetSpeed(float speed) {
    if (std::isfinite(speed)) speed_ = speed;
}

void AnimationState::SetTime(float time) {
    if (!std::isfinite(time)) return;
    time_ = time;
    timeWritten_ = true;
    fireAtStart_ = true;
}

// --- the component ---

void Animation::Attached() { scene().animation_->Add(*this); }

AnimationState* Animation::AddClip(std::shared_ptr<AnimationClip> clip, std::string stateName) {
    if (!clip) {
        Log("Animation state without a clip refused: " + stateName);
        return nullptr;
    }
    if (GetState(stateName)) {
        Log("Animation state name already in use: " + stateName);
        return nullptr;
    }
    // Each state is allocated on its own, so pointers handed out earlier stay valid as the list
    // grows. The constructor is private, which rules out make_unique.
    states_.push_back(std::unique_ptr<AnimationState>(new AnimationState(std::move(stateName), std::move(clip))));
    return states_.back().get();
}

AnimationState* Animation::GetState(std::string_view stateName) const {
    for (const auto& s : states_)
        if (s->name_ == stateName) return s.get();
    return nullptr;
}

void Animation::Play(std::string_view stateName) {
    AnimationState* state = GetState(stateName);
    if (!state) {
        Log("Animation state not found: " + std::string(stateName));
        return;
    }
    for (const auto& s : states_) s->enabled = false;
    state->enabled = true;
    // The time is left alone, so a state that ended at its length must have its time set back
    // before it can play forwards again; otherwise the next advance ends it at once and fires
    // events at the length again.
    state->fireAtStart_ = true;
}

bool Animation::IsPlaying(std::string_view stateName) const {
    const AnimationState* state = GetState(stateName);
    return state && state->enabled;
}

void Animation::Stop() {
    for (const auto& s : states_) s->enabled = false;
}

void Animation::Bind(AnimationState& state, uint64_t hierarchy) {
    const auto& tracks = state.clip_->tracks();
    // Runs every frame for each enabled state, so the usual case must return here. The size check
    // catches tracks added to the clip after binding, which do not change the hierarchy number.
    if (state.bound_ && state.boundHierarchy_ == hierarchy && state.bindings_.size() == tracks.size()) return;
    state.bindings_.resize(tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string& path = tracks[i].path;
        Object* target = &object();
        // Walks one name at a time: "Armature/Spine.L" looks up "Armature", then "Spine.L" from
        // index 9, and stops at start 17, past the 16 characters. An empty path skips the loop and
        // stays on the object itself.
        for (size_t start = 0; target && start < path.size();) {
            size_t end = path.find('/', start);
            if (end == std::string::npos) end = path.size();
            target = target->FindChild(std::string_view(path).substr(start, end - start));
            start = end + 1;
        }
        // A failed path still takes its place, because Pose matches bindings to tracks by index.
        state.bindings_[i] = target ? &target->transform() : nullptr;
        if (!target)
            Log("Animation track path not found: \"" + path + "\" in clip " + state.clip_->name() + " on " +
                object().name());
    }
    state.boundHierarchy_ = hierarchy;
    state.bound_ = true;
}

// Needs Bind first. Channels without keys leave the transform's own value alone, and where two
// enabled states drive the same channel, the one added later wins.
void Animation::Pose(AnimationState& state, float time) const {
    const auto& tracks = state.clip_->tracks();
    time = std::clamp(time, 0.f, state.clip_->length());
    for (size_t i = 0; i < tracks.size(); ++i) {
        Transform* t = state.bindings_[i];
        if (!t) continue;
        const AnimationTrack& track = tracks[i];
        if (!track.position.empty()) t->localPosition = AnimationClip::Sample(track.position, time);
        if (!track.rotation.empty()) t->localRotation = AnimationClip::Sample(track.rotation, time);
        if (!track.scale.empty()) t->localScale = AnimationClip::Sample(track.scale, time);
    }
}

// --- the phase ---

AnimationPhase::AnimationPhase() {
    players_.reserve(16);
    deliveries_.reserve(8);
}

void AnimationPhase::Run(float deltaTime, uint64_t hierarchy) {
    // Only the count is reset; the entries stay so that their string storage can be reused, and
    // those past the count are stale.
    deliveryCount_ = 0;
    for (Animation* animation : players_) {
        if (!animation->isActiveAndEnabled()) continue;
        for (const auto& state : animation->states_) {
            if (!state->enabled) continue;
            // Advance may switch the state off at its end, yet the two calls below still run, so
            // the final pose is written.
            Advance(*animation, *state, deltaTime);
            animation->Bind(*state, hierarchy);
            animation->Pose(*state, state->time_);
        }
    }
    // Handlers run after every pose of the frame is in place; they may play,
    // add players or events, and send messages: none of that touches this list.
    for (size_t i = 0; i < deliveryCount_; ++i) {
        const Delivery& d = deliveries_[i];
        d.object->SendMessage(d.event.functionName, d.event);
    }
}

void AnimationPhase::Advance(Animation& animation, AnimationState& state, float deltaTime) {
    // This return leaves fireAtStart_ set. After SetTime(0.5), the first phase only poses 0.5, and
    // an event at 0.5 fires in the next phase, when the state moves on.
    if (state.timeWritten_) {
        state.timeWritten_ = false;
        return;
    }
    if (state.speed_ == 0.f) return;
    const float length = state.clip_->length();
    const float from = state.time_;
    float to = from + deltaTime * state.speed_;
    bool ended = false;
    if (state.speed_ > 0.f && to >= length) {
        // A time already past the end is kept, not pulled back: with length 2 and time 3, it stays
        // 3 and crosses no events.
        to = std::max(from, length);
        ended = true;
    } else if (state.speed_ < 0.f && to <= 0.f) {
        to = std::min(from, 0.f);
        ended = true;
    }
    // Read and cleared together, so only the first real advance includes its starting time.
    const bool fireAtStart = state.fireAtStart_;
    state.fireAtStart_ = false;
    state.time_ = to;
    if (ended) state.enabled = false;  // posed at its end this phase, then stopped

    const auto& events = state.clip_->events();
    if (state.speed_ > 0.f) {
        // The range leaves out from and includes to, so consecutive frames share no event: one at
        // 0.5 fires on the step from 0.48 to 0.5 and not on the step from 0.5 to 0.52.
        for (const AnimationEvent& e : events)
            if ((e.time > from || (fireAtStart && e.time == from)) && e.time <= to) Queue(animation.object(), e);
    } else {
        // Backwards, the list is walked from its end so that later times, which are reached first,
        // are queued first.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if ((it->time < from || (fireAtStart && it->time == from)) && it->time >= to)
                Queue(animation.object(), *it);
    }
}

void AnimationPhase::Queue(Object& object, const AnimationEvent& event) {
    // Assigning into a kept element reuses its strings' storage.
    if (deliveryCount_ < deliveries_.size()) {
        deliveries_[deliveryCount_].object = &object;
        deliveries_[deliveryCount_].event = event;
    } else {
        deliveries_.push_back(Delivery{&object, event});
    }
    ++deliveryCount_;
}

void AnimationPhase::ForgetDestroyed() {
    // Must run while the objects still exist, since it asks each one; a player left in the list
    // would be a dangling pointer in the next Run.
    std::erase_if(players_, [](const Animation* a) { return a->object().destroyPending(); });
}

}  // namespace engine
