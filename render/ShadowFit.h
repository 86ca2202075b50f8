// FitShadow: where the key light's shadow map lies this frame.
//
// A pure function of the view, the lighting and the casters' bounds: the
// map covers the part of the view within RenderSettings::shadowDistance that
// the casters can shadow. Its texels are sized to the key light's penumbra,
// so a small filter over bilinear comparisons gives a smooth soft edge; a
// fit too large for the map uses the whole map with larger texels instead.
// The map is square, its texels keep their size from frame to frame and its
// centre is snapped to texels, so the shadow does not shimmer as the casters
// move. Only a corner of the map (region x region texels) is drawn; the
// rest is cleared to "lit". Backends create the map itself; this only says
// where it lies. Any thread.
#pragma once

#include <span>

#include <glm/glm.hpp>

#include "render/DrawList.h"

namespace engine {
struct RenderSettings;
}

namespace render {

struct ShadowFit {
    bool valid = false;          // false: nothing to shadow, draw without a map
    int mapSize = 0;             // edge of the square map in texels
    int region = 0;              // texels of the map drawn (a corner of it)
    glm::mat4 lightViewProj{1.f};  // world -> the light's clip space
    glm::mat4 shadowMatrix{1.f};   // world -> map uv and depth
    // x: key-light filter radius in uv, y: wide filter radius in uv, z: 1, w: depth bias.
    glm::vec4 filter{0.f};
    float normalOffset = 0.f;    // metres receivers are pushed along their normal
    float worldSize = 0.f;       // edge of the map's square in metres
};

// `projection` and `view` are the camera's, `farClipPlane` its far plane;
// `maxMapSize` caps Lighting::shadowMapSize.
ShadowFit FitShadow(const engine::RenderSettings& settings, const glm::mat4& projection, const glm::mat4& view,
                    float farClipPlane, std::span<const ShadowCaster> casters, int maxMapSize);

}  // namespace render
