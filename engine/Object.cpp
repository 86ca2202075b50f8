/*
 * Keeps the object tree, its components and the cached active state in step as objects are
 * renamed, moved, switched or destroyed. Attaching a component links it to its object before the
 * scene hears of it. Renaming and re-parenting raise the scene's hierarchy version, while
 * switching activity only clears cached answers down the subtree. Destroying frees nothing here;
 * it sets marks on the subtree and the scene.
 */
#include "engine/Object.h"

#include <algorithm>

#include "engine/Scene.h"

namespace engine {

Transform& Component::transform() const { return object_->transform(); }
Scene& Component::scene() const { return object_->scene(); }
float Component::deltaTime() const { return object_->scene().deltaTime(); }

void Component::SetLateUpdateOrder(int order) {
    if (order == lateUpdateOrder_) return;
    lateUpdateOrder_ = order;
    // Before it is attached (a constructor) the scene places it on admission.
    if (object_) object_->scene_.lateUpdatesInOrder_ = false;
}

void Component::RegisterMessageHandler(std::string name, MessageHandler handler) {
    messageHandlers_.push_back({std::move(name), std::move(handler)});
}

Object::Object(Scene& scene, std::string name, uint64_t sequence)
    : scene_(scene), sequence_(sequence), name_(std::move(name)), transform_(*this) {}

Object::~Object() = default;

void Object::Attach(std::unique_ptr<Component> component) {
    // The object and index must be in place first: scene() and CallsBefore read them, and the
    // component is handed to ComponentAttached below.
    component->object_ = this;
    component->index_ = static_cast<uint32_t>(components_.size());
    // Objects carry a few components: one allocation holds them (a product
    // builds thousands of such objects at once).
    if (components_.empty()) components_.reserve(4);
    components_.push_back(std::move(component));
    Component& c = *components_.back();
    scene_.ComponentAttached(c);
    c.Attached();
}

void Object::SetName(std::string name) {
    name_ = std::move(name);
    ++scene_.hierarchyVersion_;
}

void Object::SendMessage(std::string_view name, MessageArgument argument) const {
    // Index loops: a handler may add components or handlers while this runs.
    for (size_t i = 0; i < components_.size(); ++i) {
        // Components are held by pointer, so this reference stays good when a handler's
        // AddComponent makes components_ grow.
        Component& c = *components_[i];
        for (size_t k = 0; k < c.messageHandlers_.size(); ++k)
            if (c.messageHandlers_[k].name == name && c.messageHandlers_[k].handler)
                c.messageHandlers_[k].handler(argument);
    }
}

void Object::SetParent(Object* newParent, bool keepWorldPose) {
    if (newParent == parent_) return;
    // Walks up from the new parent; meeting this object there would close a loop, so the tree is
    // left untouched.
    for (Object* p = newParent; p; p = p->parent_)
        if (p == this) return;
    // Read before parent_ changes, as the world pose depends on the parent.
    const glm::vec3 worldPosition = transform_.position();
    const glm::quat worldRotation = transform_.rotation();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = newParent;
    if (parent_) parent_->children_.push_back(this);
    InvalidateActiveInHierarchy();
    ++scene_.hierarchyVersion_;
    if (keepWorldPose) {
        transform_.SetPosition(worldPosition);
        transform_.SetRotation(worldRotation);
    }
}

Object* Object::FindChild(std::string_view childName) const {
    for (Object* c : children_)
        if (c->name_ == childName) return c;
    return nullptr;
}

Object* Object::FindDescendant(std::string_view descendantName) const {
    for (Object* c : children_) {
        // A child's whole subtree is searched before its next sibling, so a deep match under the
        // first child wins over the second child itself.
        if (c->name_ == descendantName) return c;
        if (Object* d = c->FindDescendant(descendantName)) return d;
    }
    return nullptr;
}

bool Object::WorkOutActiveInHierarchy() const {
    activeInHierarchy_ = active_ && (!parent_ || parent_->activeInHierarchy()) ? 1 : 0;
    return activeInHierarchy_ == 1;
}

void Object::SetActive(bool active) {
    if (active == active_) return;
    active_ = active;
    InvalidateActiveInHierarchy();
}

void Object::InvalidateActiveInHierarchy() {
    // An inactive object caches 0 without asking its parent, so below an unknown object only zeros
    // that stem from such an object can be cached. No change above alters them, so stopping here
    // leaves nothing stale.
    if (activeInHierarchy_ < 0) return;
    activeInHierarchy_ = -1;
    for (Object* c : children_) c->InvalidateActiveInHierarchy();
}

void Object::Destroy() {
    if (destroyPending_) return;
    destroyPending_ = true;
    scene_.destroyPending_ = true;
    for (Object* c : children_) c->Destroy();
}

}  // namespace engine
