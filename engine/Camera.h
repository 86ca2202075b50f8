// Camera: a perspective view from its object's transform.
//
// The camera looks along its transform's +z with +y up (the scene's
// left-handed frame). Its projection follows the field of view, clip planes
// and the view's pixel size until someone replaces it with
// SetProjectionMatrix (the camera controller shifts the vanishing point that
// way every frame); a change of the view's pixel size drops a replaced
// projection, since its aspect no longer fits.
// viewMatrix() maps world space to the renderer's right-handed eye space
// (looking down -z), so projection matrices are ordinary GL ones.
#pragma once

#include <optional>

#include "engine/Object.h"

namespace engine {

class Camera : public Component {
public:
    float fieldOfView = 40.f;  // vertical, degrees
    float nearClipPlane = 0.01f;
    float farClipPlane = 50.f;

    int pixelWidth() const;
    int pixelHeight() const;
    float aspect() const;

    glm::mat4 projectionMatrix() const;
    void SetProjectionMatrix(const glm::mat4& m) { customProjection_ = m; }
    void ResetProjectionMatrix() { customProjection_.reset(); }
    glm::mat4 viewMatrix() const;

    // Ray from the camera through a screen point in pixels (origin bottom-left).
    Ray ScreenPointToRay(glm::vec2 pixels) const;
    // Pixels (origin bottom-left) and, in z, the distance along the view axis;
    // z <= 0 for points behind the camera.
    glm::vec3 WorldToScreenPoint(glm::vec3 world) const;

private:
    friend class Scene;
    std::optional<glm::mat4> customProjection_;
};

}  // namespace engine
