#include "engine/Object.h"

#include <algorithm>

#include "engine/Scene.h"

namespace engine {

Transform& Component::transform() const { return object_->transform(); }
Scene& Component::scene() const { return object_->scene(); }
bool Component::isActiveAndEnabled() const { return enabled && object_->activeInHierarchy(); }

bool Component::isDrawn() const { return isActiveAndEnabled() && !object_->destroyPending(); }
float Component::deltaTime() const { return object_->scene().deltaTime(); }

void Component::RegisterMessageHandler(std::string name, MessageHandler handler) {
    messageHandlers_.push_back({std::move(name), std::move(handler)});
}

Object::Object(Scene& scene, std::string name) : scene_(scene), name_(std::move(name)), transform_(*this) {}

Object::~Object() = default;

void Object::Attach(std::unique_ptr<Component> component) {
    component->object_ = this;
    components_.push_back(std::move(component));
    components_.back()->Attached();
}

void Object::SetName(std::string name) {
    name_ = std::move(name);
    ++scene_.hierarchyVersion_;
}

void Object::SendMessage(std::string_view name, MessageArgument argument) const {
    // Index loops: a handler may add components or handlers while this runs.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        for (size_t k = 0; k < c.messageHandlers_.size(); ++k)
            if (c.messageHandlers_[k].name == name && c.messageHandlers_[k].handler)
                c.messageHandlers_[k].handler(argument);
    }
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
