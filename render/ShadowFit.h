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
// rest is cleared to "lit".
// The contact map is a second depth map of the same casters seen from
// straight above, over their footprint and the contact radius around it, in
// a corner of a kContactMapSize square: horizontal receivers have no depth
// slope in it, so a bias of a hundredth of a millimetre tells a 0.1 mm print
// from the table under it.
// Backends create the maps themselves; this only says where they lie. Any
// thread.
#pragma once

#include <span>

#include <glm/glm.hpp>

#include "render/DrawList.h"

namespace engine {
struct RenderSettings;
}

namespace render {

constexpr int kContactMapSize = 1024;

struct ShadowFit {
    bool valid = false;          // false: nothing to shadow, draw without a map
    int mapSize = 0;             // edge of the square map in texels
    int region = 0;              // texels of the map drawn (a corner of it)
    glm::mat4 lightViewProj{1.f};  // world -> the light's clip space
    glm::mat4 shadowMatrix{1.f};   // world -> map uv and depth
    // x: key-light filter radius in uv, y: the drawn region's edge in uv
    // (nothing beyond it is shadowed), z: 1, w: depth bias.
    glm::vec4 filter{0.f};
    float normalOffset = 0.f;    // metres receivers that cast are pushed along their normal
    float worldSize = 0.f;       // edge of the map's square in metres
    // The contact map (valid with the key light's map).
    int contactRegion = 0;            // texels of kContactMapSize drawn
    glm::mat4 contactViewProj{1.f};   // world -> its clip space (depth grows downwards)
    glm::mat4 contactMatrix{1.f};     // world -> its uv and depth
    // x: contact radius in uv, y: the height that occludes at that radius
    // (depth units), z: depth bias, w: the drawn region's edge in uv.
    glm::vec4 contactFilter{0.f};
};

// How much of the key light's depth bias and normal offset a receiver
// needs: those that are not in the map (the table) cannot shadow
// themselves, so a tenth keeps the shadow of a thin caster on them.
constexpr float kCasterBiasScale = 1.f;
constexpr float kNonCasterBiasScale = 0.1f;

// `projection` and `view` are the camera's, `farClipPlane` its far plane;
// `maxMapSize` caps Lighting::shadowMapSize.
ShadowFit FitShadow(const engine::RenderSettings& settings, const glm::mat4& projection, const glm::mat4& view,
                    float farClipPlane, std::span<const ShadowCaster> casters, int maxMapSize);

}  // namespace render
