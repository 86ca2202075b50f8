// Object and Component: the scene graph.
//
// An Object has a name, a Transform, an active flag, an optional parent and
// any number of components. Objects are created and owned by their Scene
// (Scene::CreateObject / Scene::Instantiate) and never deleted directly:
// Destroy() marks the object and its subtree, which stay fully readable until
// the scene's end-of-frame sweep deletes them (a product being replaced is
// still read in the frame that replaces it).
//
// A Component is a class attached to one object for its whole life. The scene
// calls Start() once before the component's first Update(), then Update()
// every frame and LateUpdate() after animation, while the component is
// enabled and its object active in the hierarchy. OnDestroy() runs in the
// sweep, before deletion. Owners may also drive components through their own
// calls (Prepare/Tick) instead of Update.
//
// After-animation calls: every LateUpdate() of a frame runs after that
// frame's animation, also for components created earlier in the same frame
// (a product built by this frame's Update() lays itself out, and its rigs
// are posed, before its first frame is drawn); such a component gets its
// Start() first. Components with a lower `lateUpdateOrder()` are called before
// those with a higher one, whatever their creation order, so pose fix-ups
// such as bone scaling (kPoseLateUpdateOrder) run before the ordinary
// after-animation work that reads the pose (0, the default); equal values
// keep object creation order.
//
// Messages by name: a component registers `name -> handler` in its
// constructor (the earliest moment the engine offers; Start() comes a frame
// late), and Object::SendMessage(name, argument) calls that handler on every
// component of the object that registered the name, in component order.
// Nothing happens, and nothing is logged, when no component answers. The
// argument is borrowed for the call; a handler reads it with As<T>().
//
// Lookups walk the hierarchy and use dynamic_cast; they are meant for
// preparation time, not per-frame loops over many objects (the scene keeps
// per-type lists for those: Scene::ForEachComponent).
//
// Cost: the scene calls Update() and LateUpdate() only on components that
// override them (a component found calling the empty base version once is
// dropped from that call), and activeInHierarchy() is cached, recomputed
// only after SetActive or SetParent changed the object or an ancestor.
// Frame thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <string_view>
#include <vector>

#include "engine/Transform.h"

namespace engine {

class Scene;
class Object;

// The argument of a message sent by name: a borrowed, typed reference (or
// nothing), valid only during the handler call.
class MessageArgument {
public:
    MessageArgument() = default;
    template <class T>
    MessageArgument(const T& value) : value_(&value), type_(&typeid(T)) {}  // NOLINT: implicit on purpose

    // The argument as a T, or nullptr when it is something else or absent.
    template <class T>
    const T* As() const {
        return type_ && *type_ == typeid(T) ? static_cast<const T*>(value_) : nullptr;
    }

private:
    const void* value_ = nullptr;
    const std::type_info* type_ = nullptr;
};

using MessageHandler = std::function<void(const MessageArgument& argument)>;

// After-animation order of pose fix-ups that others read (bone scalers).
constexpr int kPoseLateUpdateOrder = -100;

class Component {
public:
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    bool enabled = true;
    // Lower values get their LateUpdate() first (see the file comment); 0
    // unless set. May be set at any time, in the constructor too.
    int lateUpdateOrder() const { return lateUpdateOrder_; }
    void SetLateUpdateOrder(int order);

    Object& object() const { return *object_; }
    Transform& transform() const;
    Scene& scene() const;
    // Enabled, and the object active in the hierarchy.
    bool isActiveAndEnabled() const;
    // Active and enabled, and its object not marked for destruction: what a
    // frame draws (an object replaced this frame is no longer shown in it).
    bool isDrawn() const;
    // Seconds since the previous frame, as the scene runs it.
    float deltaTime() const;

protected:
    Component() = default;
    virtual void Start() {}
    // The empty defaults tell the scene that this component has no such call.
    virtual void Update() { overridesUpdate_ = false; }
    virtual void LateUpdate() { overridesLateUpdate_ = false; }
    // Once, in the first frame's per-frame pass in which a component that was
    // updated (one with an Update() of its own) is disabled or its object
    // inactive: what it keeps switched on while it runs (a scene setting)
    // goes back here.
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    // Answers SendMessage(name, ...) on this component's object. For the
    // constructor (not from inside a handler); a second handler for the same
    // name is called too.
    void RegisterMessageHandler(std::string name, MessageHandler handler);

private:
    friend class Object;
    friend class Scene;
    // Runs once, right after the component is attached to its object: the
    // engine's own components that take part in a scene-wide phase from the
    // frame they are created in (Animation) register there.
    virtual void Attached() {}

    struct NamedHandler {
        std::string name;
        MessageHandler handler;
    };
    // Where the component stands in the scene's call order: its object's
    // creation order, then its place among the object's components.
    bool CallsBefore(const Component& other) const;

    Object* object_ = nullptr;
    uint32_t index_ = 0;  // in its object's component list
    int lateUpdateOrder_ = 0;
    bool started_ = false;
    bool updating_ = false;  // Update() ran in the last per-frame pass that reached it
    bool overridesUpdate_ = true;
    bool overridesLateUpdate_ = true;
    std::vector<NamedHandler> messageHandlers_;
};

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object();

    const std::string& name() const { return name_; }
    // Creation order within the scene: unlike the address, never handed to another object.
    uint64_t sequence() const { return sequence_; }
    void SetName(std::string name);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    Scene& scene() const { return scene_; }

    Object* parent() const { return parent_; }
    // Re-parents; with keepWorldPose the world position and rotation stay put.
    // A null parent makes this a root. Does nothing if newParent is this
    // object or one of its descendants.
    void SetParent(Object* newParent, bool keepWorldPose = false);
    const std::vector<Object*>& children() const { return children_; }
    // First direct child with this exact name, or nullptr.
    Object* FindChild(std::string_view childName) const;
    // First object with this exact name in the subtree below (depth first), or nullptr.
    Object* FindDescendant(std::string_view descendantName) const;

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    // Calls every handler registered for `name` on this object's components
    // (not on children or parents). Handlers may send messages, play
    // animations, create, re-parent and destroy objects.
    void SendMessage(std::string_view name, MessageArgument argument = {}) const;

    // Marks this object and its subtree for deletion at the end of the frame.
    void Destroy();
    bool destroyPending() const { return destroyPending_; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        Attach(std::move(component));
        return ref;
    }
    // The first component of kind T on this object, or nullptr.
    template <class T>
    T* GetComponent() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    // On this object, then its descendants depth first; inactive ones included.
    template <class T>
    T* GetComponentInChildren() const {
        if (T* t = GetComponent<T>()) return t;
        for (Object* child : children_)
            if (T* t = child->GetComponentInChildren<T>()) return t;
        return nullptr;
    }
    // On this object, then its nearest ancestor that has one.
    template <class T>
    T* GetComponentInParent() const {
        for (const Object* o = this; o; o = o->parent_)
            if (T* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out) const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (Object* child : children_) child->GetComponentsInChildren(out);
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

private:
    friend class Scene;
    friend class Component;
    Object(Scene& scene, std::string name, uint64_t sequence);
    void Attach(std::unique_ptr<Component> component);
    // Forgets the cached activeInHierarchy of this object and its subtree.
    void InvalidateActiveInHierarchy();
    // Caches activeInHierarchy() from the parents up.
    bool WorkOutActiveInHierarchy() const;

    Scene& scene_;
    const uint64_t sequence_;  // creation order within the scene
    std::string name_;
    Transform transform_;
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool active_ = true;
    bool destroyPending_ = false;
    // Set while the parent's children list still names destroyed children.
    bool childrenToSweep_ = false;
    // -1 unknown, else the cached activeInHierarchy(). A cached object's
    // parent is always cached too, so invalidation stops at unknown ones.
    mutable int8_t activeInHierarchy_ = -1;
};

// Inline: a draw list asks whether each of thousands of renderers is drawn, every frame.
inline bool Object::activeInHierarchy() const {
    return activeInHierarchy_ < 0 ? WorkOutActiveInHierarchy() : activeInHierarchy_ == 1;
}
inline bool Component::isActiveAndEnabled() const { return enabled && object_->activeInHierarchy(); }
inline bool Component::isDrawn() const { return isActiveAndEnabled() && !object_->destroyPending(); }

// Inline: the scene compares call order across thousands of components per frame.
inline bool Component::CallsBefore(const Component& other) const {
    if (object_ != other.object_) return object_->sequence_ < other.object_->sequence_;
    return index_ < other.index_;
}

}  // namespace engine
