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
// Lookups walk the hierarchy and use dynamic_cast; they are meant for
// preparation time, not per-frame loops over many objects.
// Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Transform.h"

namespace engine {

class Scene;
class Object;

class Component {
public:
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    bool enabled = true;

    Object& object() const { return *object_; }
    Transform& transform() const;
    Scene& scene() const;
    // Enabled, and the object active in the hierarchy.
    bool isActiveAndEnabled() const;
    // Seconds since the previous frame, as the scene runs it.
    float deltaTime() const;

protected:
    Component() = default;
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDestroy() {}

private:
    friend class Object;
    friend class Scene;
    Object* object_ = nullptr;
    bool started_ = false;
};

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object();

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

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
    void SetActive(bool active) { active_ = active; }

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
    Object(Scene& scene, std::string name);
    void Attach(std::unique_ptr<Component> component);

    Scene& scene_;
    std::string name_;
    Transform transform_;
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool active_ = true;
    bool destroyPending_ = false;
};

}  // namespace engine
