/*
 * Derives world values by walking from a transform up to its root, and turns world values back
 * into local ones through the parent. Nothing is cached, so a changed ancestor shows in the next
 * call, and each call costs time in proportion to depth.
 */
#include "engine/Transform.h"

#include "engine/Object.h"

namespace engine {

Transform* Transform::parent() const {
    Object* p = object_.parent();
    return p ? &p->transform() : nullptr;
}

glm::mat4 Transform::localToWorldMatrix() const {
    glm::mat4 m = localMatrix();
    // Ancestors multiply on the left, so the local matrix acts on a point first.
    for (const Transform* p = parent(); p; p = p->parent()) m = p->localMatrix() * m;
    return m;
}

glm::vec3 Transform::position() const {
    const Transform* p = parent();
    return p ? glm::vec3(p->localToWorldMatrix() * glm::vec4(localPosition, 1.f)) : localPosition;
}

void Transform::SetPosition(glm::vec3 world) {
    const Transform* p = parent();
    // The matrix inverse needs non-zero scales in the parent chain.
    localPosition = p ? glm::vec3(p->worldToLocalMatrix() * glm::vec4(world, 1.f)) : world;
}

glm::quat Transform::rotation() const {
    glm::quat q = localRotation;
    for (const Transform* p = parent(); p; p = p->parent()) q = p->localRotation * q;
    return q;
}

void Transform::SetRotation(glm::quat world) {
    const Transform* p = parent();
    // Undoes the parent's turn first: under a parent at 90 degrees, world 120 about the same axis
    // stores 30.
    localRotation = p ? glm::inverse(p->rotation()) * world : world;
}

glm::vec3 Transform::lossyScale() const {
    glm::vec3 s = localScale;
    for (const Transform* p = parent(); p; p = p->parent()) s *= p->localScale;
    return s;
}

glm::vec3 Transform::TransformPoint(glm::vec3 local) const {
    return glm::vec3(localToWorldMatrix() * glm::vec4(local, 1.f));
}

glm::vec3 Transform::InverseTransformPoint(glm::vec3 world) const {
    return glm::vec3(worldToLocalMatrix() * glm::vec4(world, 1.f));
}

glm::vec3 Transform::TransformDirection(glm::vec3 local) const { return rotation() * local; }

glm::vec3 Transform::InverseTransformDirection(glm::vec3 world) const { return glm::inverse(rotation()) * world; }

}  // namespace engine
