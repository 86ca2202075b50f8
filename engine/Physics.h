// Physics: box colliders and raycasts against them.
//
// A BoxCollider is a box of `size` around `center` in its object's local
// space, so the object's transform (scale included) shapes it. Raycast()
// tests every enabled collider on an active object and returns the nearest
// hit. Colliders on objects waiting for end-of-frame destruction still count,
// as they are still in the scene for that frame.
#pragma once

#include <optional>

#include "engine/Object.h"

namespace engine {

class Camera;

class BoxCollider : public Component {
public:
    glm::vec3 center{0.f};
    glm::vec3 size{1.f};
};

struct RaycastHit {
    glm::vec3 point{0.f};        // world
    glm::vec3 normal{0.f, 1.f, 0.f};  // world, unit
    int faceIndex = -1;          // triangle of the box: 2 per side, sides -x +x -y +y -z +z
    float distance = 0.f;        // world units along the ray
    glm::vec2 textureCoord{0.f}; // 0..1 across the side that was hit
    BoxCollider* collider = nullptr;
    Transform& transform() const { return collider->transform(); }
};

class Scene;

// Nearest hit along the ray within maxDistance, or nothing.
std::optional<RaycastHit> Raycast(Scene& scene, const Ray& ray, float maxDistance = 1e30f);
// Ray through a screen point of the scene's main camera; nothing without one.
std::optional<RaycastHit> RaycastFromScreen(Scene& scene, glm::vec2 pixels);

}  // namespace engine
