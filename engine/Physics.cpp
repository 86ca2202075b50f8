/*
 * Finds where a ray first enters the boxes of a scene. A screen point becomes a ray through the
 * main camera, and each active box tests it in its own local space, where its sides line up with
 * the axes. Hits go back to world space, so distances to differently scaled boxes compare.
 */
#include "engine/Physics.h"

#include <cmath>

#include "engine/Camera.h"
#include "engine/Scene.h"

namespace engine {
namespace {

// The ray enters at the latest of the per-axis entries and leaves at the earliest exit. With half
// 1, a ray from x = -5 along +x gets t1 = 4 and t2 = 6.
std::optional<RaycastHit> HitBox(BoxCollider& box, const Ray& worldRay) {
    const glm::mat4 toWorld = box.transform().localToWorldMatrix();
    const glm::mat4 toLocal = glm::inverse(toWorld);
    const glm::vec3 o = glm::vec3(toLocal * glm::vec4(worldRay.origin, 1.f)) - box.center;
    const glm::vec3 d = glm::vec3(toLocal * glm::vec4(worldRay.direction, 0.f));
    const glm::vec3 half = glm::abs(box.size) * 0.5f;

    float tNear = -1e30f, tFar = 1e30f;
    int nearAxis = -1;
    float nearSign = 0.f;
    for (int axis = 0; axis < 3; ++axis) {
        // Parallel to these two sides: no division, and a miss unless the origin lies between
        // them.
        if (std::fabs(d[axis]) < 1e-12f) {
            if (o[axis] < -half[axis] || o[axis] > half[axis]) return std::nullopt;
            continue;
        }
        float t1 = (-half[axis] - o[axis]) / d[axis];
        float t2 = (half[axis] - o[axis]) / d[axis];
        float sign = -1.f;  // entering through the negative side
        if (t1 > t2) {
            std::swap(t1, t2);
            sign = 1.f;
        }
        if (t1 > tNear) {
            tNear = t1;
            nearAxis = axis;
            nearSign = sign;
        }
        tFar = std::fmin(tFar, t2);
        if (tNear > tFar) return std::nullopt;
    }
    // Box wholly behind the origin, or a zero direction, which leaves nearAxis at -1.
    if (tFar < 0.f || nearAxis < 0) return std::nullopt;
    // A ray starting inside the box hits nothing, as the camera never sits in a product.
    if (tNear < 0.f) return std::nullopt;

    const glm::vec3 localHit = o + d * tNear;
    glm::vec3 localNormal(0.f);
    localNormal[nearAxis] = nearSign;

    RaycastHit hit;
    hit.collider = &box;
    hit.point = glm::vec3(toWorld * glm::vec4(localHit + box.center, 1.f));
    hit.distance = glm::length(hit.point - worldRay.origin);
    // The inverse transpose keeps the normal perpendicular to the side under uneven scale.
    const glm::vec3 n = glm::transpose(glm::mat3(toLocal)) * localNormal;
    hit.normal = glm::length(n) > 0.f ? glm::normalize(n) : localNormal;
    // The +y side gives 1 * 2 + 1 = 3, so triangles 6 and 7.
    const int side = nearAxis * 2 + (nearSign > 0.f ? 1 : 0);
    const int u = (nearAxis + 1) % 3, v = (nearAxis + 2) % 3;
    const float fu = half[u] > 0.f ? (localHit[u] / half[u]) * 0.5f + 0.5f : 0.5f;
    const float fv = half[v] > 0.f ? (localHit[v] / half[v]) * 0.5f + 0.5f : 0.5f;
    hit.textureCoord = {fu, fv};
    hit.faceIndex = side * 2 + (fu + fv > 1.f ? 1 : 0);
    return hit;
}

}  // namespace

std::optional<RaycastHit> Raycast(Scene& scene, const Ray& ray, float maxDistance) {
    std::optional<RaycastHit> best;
    scene.ForEachComponent<BoxCollider>([&](BoxCollider& box) {
        if (!box.isActiveAndEnabled()) return;
        auto hit = HitBox(box, ray);
        // On equal distances the first box visited stays.
        if (hit && hit->distance <= maxDistance && (!best || hit->distance < best->distance)) best = hit;
    });
    return best;
}

std::optional<RaycastHit> RaycastFromScreen(Scene& scene, glm::vec2 pixels) {
    Camera* camera = scene.mainCamera();
    if (!camera) return std::nullopt;
    return Raycast(scene, camera->ScreenPointToRay(pixels));
}

}  // namespace engine
