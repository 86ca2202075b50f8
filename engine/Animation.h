// Animation: keyframed clips played on the transforms below an object.
//
// An AnimationClip has a name, a length in seconds, tracks and events. A
// track animates one transform, found by its path of child names below the
// animated object ("Armature/Spine.L"; "" is the object itself): local
// position, rotation and scale, each with its own keys. Between keys values
// are interpolated linearly (rotations by shortest-path slerp); before the
// first key and after the last the end key holds. Clips are built in code
// (content/) and shared: two states, or two objects, may play one clip.
//
// Events belong to the clip (AddEvent, also at run time): whichever state
// plays the clip fires them. An event fires once each time playback reaches
// or passes its time while the state advances (an event at the clip's length
// fires on the frame the state reaches its end), after that frame's poses
// are written, as SendMessage(functionName, event) on the animated object.
//
// Animation is the component that plays clips: named states, each with a
// clip, a speed, a time and an enabled (playing) flag. Play(name) plays one
// state alone and keeps the time and speed it was given; playback does not
// loop: a state that reaches its end (or its start, playing backwards)
// holds that pose and stops. A state with speed 0 never advances but is
// posed at whatever time is set, every frame.
//
// The scene evaluates every enabled Animation in the animation phase of the
// frame, after every Update() and before every LateUpdate(): a state whose
// time was written since the last phase is posed at exactly that time
// without advancing (so `SetTime(0); Play()` shows the first pose this
// frame); every other playing state advances by frame time x speed. Then all
// poses are written, then the events crossed are delivered in order. An
// Animation takes part from the frame it is added in (not from Start()).
//
// Track paths are bound to transforms when a state is first posed and again
// after the hierarchy changes; a path that finds nothing logs one line at
// binding and the clip's other tracks still play. Steady playback allocates
// nothing. Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"

namespace engine {

template <class T>
struct Keyframe {
    float time = 0.f;  // seconds
    T value{};
};

struct AnimationTrack {
    std::string path;
    std::vector<Keyframe<glm::vec3>> position;
    std::vector<Keyframe<glm::quat>> rotation;
    std::vector<Keyframe<glm::vec3>> scale;

    // Keys are kept in time order whatever order they are added in; a key
    // with a non-finite time or value is dropped with a log line.
    AnimationTrack& Position(float time, glm::vec3 value);
    AnimationTrack& Rotation(float time, glm::quat value);  // normalized on the way in
    AnimationTrack& Scale(float time, glm::vec3 value);
};

class AnimationClip;

struct AnimationEvent {
    float time = 0.f;  // seconds into the clip
    std::string functionName;
    std::string stringParameter;
    const AnimationClip* clip = nullptr;
};

class AnimationClip {
public:
    // A non-finite or negative length is taken as 0.
    AnimationClip(std::string name, float length);

    const std::string& name() const { return name_; }
    float length() const { return length_; }

    // A new track for the transform at `path`; the reference is valid until
    // the next AddTrack.
    AnimationTrack& AddTrack(std::string path);
    const std::vector<AnimationTrack>& tracks() const { return tracks_; }

    // Times are limited to [0, length] so that an event meant for the end
    // cannot miss it by rounding; events at one time fire in the order
    // added. A non-finite time is refused with a log line.
    void AddEvent(float time, std::string functionName, std::string stringParameter);
    const std::vector<AnimationEvent>& events() const { return events_; }

    // The value of a channel at `time` (the first or last key outside them).
    // Empty channels are not sampled by the player.
    static glm::vec3 Sample(const std::vector<Keyframe<glm::vec3>>& keys, float time);
    static glm::quat Sample(const std::vector<Keyframe<glm::quat>>& keys, float time);

private:
    std::string name_;
    float length_;
    std::vector<AnimationTrack> tracks_;
    std::vector<AnimationEvent> events_;
};

// Shortest-path spherical interpolation of unit quaternions, t in [0, 1].
glm::quat SlerpShortest(glm::quat a, glm::quat b, float t);

class AnimationState {
public:
    const std::string& name() const { return name_; }
    const AnimationClip& clip() const { return *clip_; }
    AnimationClip& clip() { return *clip_; }
    float length() const { return clip_->length(); }

    // Playback rate; negative plays backwards. Non-finite values are ignored.
    float speed() const { return speed_; }
    void SetSpeed(float speed);
    // Seconds into the clip. The stored value is kept as written (outside
    // [0, length] only the pose is clamped); the next animation phase poses
    // exactly this time instead of advancing. Non-finite values are ignored.
    float time() const { return time_; }
    void SetTime(float time);

    // Playing: posed, and advanced, in every animation phase.
    bool enabled = false;

private:
    friend class Animation;
    friend class AnimationPhase;
    AnimationState(std::string name, std::shared_ptr<AnimationClip> clip)
        : name_(std::move(name)), clip_(std::move(clip)) {}

    std::string name_;
    std::shared_ptr<AnimationClip> clip_;
    float speed_ = 1.f;
    float time_ = 0.f;
    bool timeWritten_ = false;
    // Set by a time write or Play: the next advance also fires events lying
    // exactly at its starting time (an event at 0 fires when played from 0).
    bool fireAtStart_ = true;
    std::vector<Transform*> bindings_;  // one per track; nullptr when the path found nothing
    uint64_t boundHierarchy_ = 0;
    bool bound_ = false;
};

class Animation : public Component {
public:
    // Adds a state named `stateName` playing `clip` (not playing yet). A
    // state name already in use, or a null clip, is refused with a log line
    // (nullptr).
    AnimationState* AddClip(std::shared_ptr<AnimationClip> clip, std::string stateName);
    // The state of that name, or nullptr.
    AnimationState* GetState(std::string_view stateName) const;
    const std::vector<std::unique_ptr<AnimationState>>& states() const { return states_; }

    // Plays that state alone: every other state stops. An unknown name logs
    // one line and changes nothing.
    void Play(std::string_view stateName);
    bool IsPlaying(std::string_view stateName) const;
    // Stops every state; poses stay where they are.
    void Stop();

private:
    friend class AnimationPhase;
    void Attached() override;
    void Bind(AnimationState& state, uint64_t hierarchy);
    void Pose(AnimationState& state, float time) const;

    std::vector<std::unique_ptr<AnimationState>> states_;
};

// The scene's animation phase: every Animation registers here when it is
// added and is forgotten when its object is deleted. The scene owns one.
class AnimationPhase {
public:
    AnimationPhase();
    void Add(Animation& animation) { players_.push_back(&animation); }
    // Advances, poses, then delivers the events crossed.
    void Run(float deltaTime, uint64_t hierarchy);
    // Drops players whose objects are about to be deleted.
    void ForgetDestroyed();

private:
    void Advance(Animation& animation, AnimationState& state, float deltaTime);
    void Queue(Object& object, const AnimationEvent& event);

    struct Delivery {
        Object* object = nullptr;
        AnimationEvent event;
    };
    std::vector<Animation*> players_;
    // Reused from frame to frame: a copy per crossed event, so a handler
    // may add events to the clip while the others wait.
    std::vector<Delivery> deliveries_;
    size_t deliveryCount_ = 0;
};

}  // namespace engine
