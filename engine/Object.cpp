#include "engine/Object.h"

#include <algorithm>

#include "engine/Scene.h"

namespace engine {

Transform& Component::transform() const { return object_->transform(); }
Scene& Component::scene() const { return object_->scene(); }
bool Component::isActiveAndEnabled() const { return enabled && object_->activeInHierarchy(); }
float Component::deltaTime() const { return object_->scene().deltaTime(); }

Object::Object(Scene& scene, std::string name) : scene_(scene), name_(std::move(name)), transform_(*this) {}

Object::~Object() = default;

void Object::Attach(std::unique_ptr<Component> component) {
    component->object_ = this;
    components_.push_back(std::move(component));
}

void Object::SetParent(Object* newParent, bool keepWorldPose) {
    if (newParent == parent_) return;
    for (Object* p = newParent; p; p = p->parent_)
        if (p == this) return;
    const glm::vec3 worldPosition = transform_.position();
    const glm::quat worldRotation = transform_.rotation();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = newParent;
    if (parent_) parent_->children_.push_back(this);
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
        if (c->name_ == descendantName) return c;
        if (Object* d = c->FindDescendant(descendantName)) return d;
    }
    return nullptr;
}

bool Object::activeInHierarchy() const {
    for (const Object* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void Object::Destroy() {
    if (destroyPending_) return;
    destroyPending_ = true;
    scene_.destroyPending_ = true;
    for (Object* c : children_) c->Destroy();
}

}  // namespace engine
