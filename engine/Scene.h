// Scene: the objects of one preview and the loop that runs them.
//
// A frame runs in this order (the driver calls the parts):
//   1. the driver delivers inbound host operations (queued by api/);
//   2. frame time, input, gesture recognisers (once per step of the touch
//      events; touches sent before the first frame are replayed in the second);
//   3. image loads that finished complete, then routines and tweens step;
//   4. Start() for components not yet started, then every Update();
//   5. animation: every Animation component (engine/Animation.h), then the
//      AddAnimationPhase hooks; animation events are delivered here;
//   6. every LateUpdate(), in ascending Component::lateUpdateOrder() (bone
//      scaling before the layouts that read the bones), also for components
//      created earlier in this frame, which get their Start() first;
//   --- the driver renders when ShouldRender() says so ---
//   7. Scene::EndFrame(): objects marked for destruction are deleted.
// RunFrame() does 2 to 6; the driver renders and calls EndFrame().
//
// Objects are created here and owned here. Templates are named builder
// functions; Instantiate() makes a root object named after the template,
// runs the builder on it and places it.
//
// Components created during step 4 get their first Update() next frame but
// take part in this frame's animation (an Animation joins when it is added)
// and after-animation calls, so a product built by a configuration in this
// frame is drawn posed and laid out. Components created during step 6 wait
// for the next frame.
//
// Steady frames allocate nothing, and cost what takes part: the scene keeps
// the components still to start, the started ones that override Update()
// and LateUpdate() (in call order), and per-type lists for ForEachComponent,
// updated as components come and go. End-of-frame destruction is linear
// in the objects and their parents' children.
// Frame thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/Color.h"
#include "engine/Input.h"
#include "engine/Lighting.h"
#include "engine/Object.h"
#include "engine/Preferences.h"
#include "engine/Routine.h"
#include "engine/Tween.h"
#include "engine/gestures/GestureRegistry.h"

namespace engine {

class AnimationPhase;
class Camera;
class ImageLoader;

struct ObjectTemplate {
    std::string name;
    std::function<void(Object& root)> build;
};

struct RenderSettings {
    float shadowDistance = 3.f;  // metres from the camera that shadows reach
    // Draw one frame in this many (0 or 1: every frame); per-frame calls keep running.
    int renderInterval = 0;
    int targetFrameRate = 60;
    // What the view is cleared to, behind everything (linear colour shown as
    // is, like an unlit material). The backdrop keeps it at its own colour.
    Color backgroundColor{0.8f, 0.8f, 0.8f, 1.f};
    // Key, fill and ambient light for GPU backends.
    Lighting lighting;
};

class Scene {
public:
    explicit Scene(std::string preferencesPath = {});
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A new active root (or child of `parent`) with no components.
    Object& CreateObject(std::string name, Object* parent = nullptr);
    // Builds the template under `parent` at a local position and rotation.
    Object& Instantiate(const ObjectTemplate& objectTemplate, Object* parent, glm::vec3 position,
                        glm::quat rotation);
    // First root object with this name (depth-first through children too), or nullptr.
    Object* Find(std::string_view name) const;

    // --- the frame ---
    void RunFrame(float deltaTime);
    bool ShouldRender() const;
    void EndFrame();

    float deltaTime() const { return deltaTime_; }
    float time() const { return time_; }
    uint64_t frameCount() const { return frameCount_; }

    Input& input() { return input_; }
    GestureRegistry& gestures() { return gestures_; }
    Tweener& tweens() { return tweens_; }
    Preferences& preferences() { return preferences_; }
    RenderSettings& renderSettings() { return renderSettings_; }
    // The scene's image loads (engine/images/ImageLoader.h); destroyed,
    // workers stopped, with the scene.
    ImageLoader& images() { return *images_; }

    // Starts a routine owned by `owner`; it runs to its first wait now.
    void StartRoutine(Object& owner, Routine routine);
    size_t routineCount() const { return routines_.size(); }

    // Runs in step 5 of every frame, after the Animation components, in the
    // order added.
    void AddAnimationPhase(std::function<void(float deltaTime)> phase);

    // The camera the view is drawn from and taps are cast through.
    Camera* mainCamera() const { return mainCamera_; }
    void SetMainCamera(Camera* camera) { mainCamera_ = camera; }

    // The view's size in pixels. Changing it drops replaced projections.
    void SetViewSize(int width, int height);
    int viewWidth() const { return viewWidth_; }
    int viewHeight() const { return viewHeight_; }

    // Calls f for every component of kind T on every object (active or not),
    // in object creation order. The first call for a kind builds its list,
    // which the scene then keeps as components come and go.
    template <class T, class F>
    void ForEachComponent(F&& f) {
        const std::vector<Component*>& list = ComponentsOfKind(
            typeid(T), [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; });
        for (size_t i = 0; i < list.size(); ++i) {
            if constexpr (std::is_base_of_v<Component, T>)
                f(static_cast<T&>(*list[i]));
            else
                f(dynamic_cast<T&>(*list[i]));
        }
    }
    const std::vector<std::unique_ptr<Object>>& objects() const { return objects_; }

private:
    struct RunningRoutine {
        Object* owner;
        Routine::Handle handle;
        float resumeAt;
        uint64_t startedFrame;
    };
    // The components of one kind, in call order.
    struct KindList {
        const std::type_info* kind;
        bool (*matches)(const Component&);
        std::vector<Component*> components;
    };
    // The kind lists a component's own class belongs to, by index into
    // kinds_; worked out once per class (kinds asked for later are checked
    // when the class is next attached), so attaching thousands of
    // components does not test every kind on each.
    struct ClassKinds {
        const std::type_info* type;  // by address: a class seen twice under two addresses costs one more entry
        size_t kindsChecked = 0;
        std::vector<uint32_t> kinds;
    };
    const std::vector<Component*>& ComponentsOfKind(const std::type_info& kind, bool (*matches)(const Component&));
    static bool InCallOrder(const Component* a, const Component* b);
    // Ascending order value, then call order.
    static bool InLateUpdateOrder(const Component* a, const Component* b);
    // Adds `c` to a list kept in call order.
    static void InsertInCallOrder(std::vector<Component*>& list, Component* c);
    void ComponentAttached(Component& component);
    // Puts a component that has just started into the call lists. Until
    // then it is only in the unstarted list, so components disabled before
    // they ever start (thousands of hidden prints) cost the per-frame and
    // after-animation passes nothing.
    void AdmitStarted(Component* c);
    void StepRoutines();
    // Update() for the started components that are enabled and active,
    // OnDisable() for those that stopped being so.
    void CallUpdates();
    void StartNewComponents();
    void CallLateUpdates();
    void SweepDestroyed();
    bool ResumeRoutine(RunningRoutine& r);  // false when finished

    std::vector<std::unique_ptr<Object>> objects_;
    uint64_t nextObjectSequence_ = 0;
    // Components not yet started; started ones that (as far as known)
    // override Update, LateUpdate.
    std::vector<Component*> unstarted_, updates_, lateUpdates_;
    // False once a component was attached out of call order (to an object
    // older than the last unstarted one's): the list wants a sort.
    bool unstartedInOrder_ = true;
    // False once an order value changed or a component was admitted out of
    // order: the late-update list wants a sort.
    bool lateUpdatesInOrder_ = true;
    std::vector<KindList> kinds_;
    std::vector<ClassKinds> classKinds_;
    std::vector<Object*> sweptParents_;  // EndFrame's scratch
    std::vector<RunningRoutine> routines_;
    std::vector<std::function<void(float)>> animationPhases_;
    Input input_;
    GestureRegistry gestures_;
    Tweener tweens_;
    Preferences preferences_;
    RenderSettings renderSettings_;
    std::unique_ptr<ImageLoader> images_;
    std::unique_ptr<AnimationPhase> animation_;
    // Bumped whenever a parent, a name or the set of objects changes, so
    // animation bindings by path know when to look again.
    uint64_t hierarchyVersion_ = 0;
    Camera* mainCamera_ = nullptr;
    int viewWidth_ = 1080, viewHeight_ = 1920;
    float deltaTime_ = 0.f, time_ = 0.f;
    uint64_t frameCount_ = 0;
    bool destroyPending_ = false;
    friend class Object;
    friend class Component;
    friend class Animation;
};

}  // namespace engine
