// Transform: where a scene object is, relative to its parent.
//
// Every Object has exactly one, reached through Object::transform(); it is
// not a component and cannot be removed. Local values are stored; world
// values are derived on demand by walking up the parent chain (scenes here
// hold tens to a few thousand objects, so there is no cache to invalidate).
// Frame thread only.
#pragma once

#include "engine/Math.h"

namespace engine {

class Object;

class Transform {
public:
    explicit Transform(Object& owner) : object_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    Object& object() const { return object_; }
    // The parent object's transform, or nullptr at the root.
    Transform* parent() const;

    glm::vec3 localPosition{0.f};
    glm::quat localRotation{1.f, 0.f, 0.f, 0.f};
    glm::vec3 localScale{1.f};

    glm::vec3 localEulerAngles() const { return ToEulerDegrees(localRotation); }
    void SetLocalEulerAngles(glm::vec3 degrees) { localRotation = EulerDegrees(degrees); }

    glm::mat4 localMatrix() const { return TRS(localPosition, localRotation, localScale); }
    glm::mat4 localToWorldMatrix() const;
    glm::mat4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

    // World-space pose. Setting keeps the parent where it is.
    glm::vec3 position() const;
    void SetPosition(glm::vec3 world);
    glm::quat rotation() const;
    void SetRotation(glm::quat world);
    void SetEulerAngles(glm::vec3 degrees) { SetRotation(EulerDegrees(degrees)); }
    // Product of the scales up the chain (exact without rotated, non-uniform parents).
    glm::vec3 lossyScale() const;

    // Points carry position, rotation and scale; directions only rotation.
    glm::vec3 TransformPoint(glm::vec3 local) const;
    glm::vec3 InverseTransformPoint(glm::vec3 world) const;
    glm::vec3 TransformDirection(glm::vec3 local) const;
    glm::vec3 InverseTransformDirection(glm::vec3 world) const;

    glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }
    glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }

private:
    Object& object_;
};

}  // namespace engine
