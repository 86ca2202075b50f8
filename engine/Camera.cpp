/*
 * Converts between world space and view pixels, building both matrices afresh on each call, so a
 * moved transform or resized view counts at once. WorldToScreenPoint applies the view matrix and
 * then the projection; ScreenPointToRay inverts that same product, so a replaced projection
 * affects both directions alike.
 */
#include "engine/Camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/Scene.h"

namespace engine {

int Camera::pixelWidth() const { return scene().viewWidth(); }
int Camera::pixelHeight() const { return scene().viewHeight(); }
float Camera::aspect() const {
    return static_cast<float>(pixelWidth()) / static_cast<float>(pixelHeight() > 0 ? pixelHeight() : 1);
}

glm::mat4 Camera::projectionMatrix() const {
    if (customProjection_) return *customProjection_;
    return glm::perspective(fieldOfView * kDegToRad, aspect(), nearClipPlane, farClipPlane);
}

glm::mat4 Camera::viewMatrix() const {
    const Transform& t = transform();
    // Scale is left at 1, so a scaled object does not stretch the view.
    const glm::mat4 world = TRS(t.position(), t.rotation(), glm::vec3(1.f));
    // The inverse leaves points ahead at +z; the flip sends one 5 units ahead to z = -5.
    return glm::scale(glm::mat4(1.f), glm::vec3(1.f, 1.f, -1.f)) * glm::inverse(world);
}

Ray Camera::ScreenPointToRay(glm::vec2 px) const {
    const glm::mat4 invViewProj = glm::inverse(projectionMatrix() * viewMatrix());
    const float w = static_cast<float>(pixelWidth() > 0 ? pixelWidth() : 1);
    const float h = static_cast<float>(pixelHeight() > 0 ? pixelHeight() : 1);
    const glm::vec2 ndc(px.x / w * 2.f - 1.f, px.y / h * 2.f - 1.f);
    glm::vec4 nearPoint = invViewProj * glm::vec4(ndc, -1.f, 1.f);
    glm::vec4 farPoint = invViewProj * glm::vec4(ndc, 1.f, 1.f);
    nearPoint /= nearPoint.w;
    farPoint /= farPoint.w;
    Ray ray;
    ray.origin = glm::vec3(nearPoint);
    const glm::vec3 d = glm::vec3(farPoint) - glm::vec3(nearPoint);
    const float len = glm::length(d);
    // Coinciding near and far points give no direction, so the transform's forward stands in.
    ray.direction = len > 0.f ? d / len : transform().forward();
    return ray;
}

glm::vec3 Camera::WorldToScreenPoint(glm::vec3 world) const {
    const glm::vec4 eye = viewMatrix() * glm::vec4(world, 1.f);
    const glm::vec4 clip = projectionMatrix() * eye;
    const float w = clip.w != 0.f ? clip.w : 1e-20f;
    const glm::vec2 ndc(clip.x / w, clip.y / w);
    return {(ndc.x * 0.5f + 0.5f) * static_cast<float>(pixelWidth()),
            (ndc.y * 0.5f + 0.5f) * static_cast<float>(pixelHeight()), -eye.z};
}

}  // namespace engine
