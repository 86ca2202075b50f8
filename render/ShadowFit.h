// FitShadow: where the key light's shadow map and the contact map lie this
// frame.
//
// A pure function of the view, the lighting and the casters' bounds (kept
// by CasterFootprint, so a still frame does not walk every caster): the
// map covers the part of the view within RenderSettings::shadowDistance that
// the casters can shadow. Its texels are sized to the key light's penumbra,
// so a small filter over bilinear comparisons gives a smooth soft edge; a
// fit too large for the map uses the whole map with larger texels instead.
// The map is square, its texels keep their size from frame to frame and its
// centre is snapped to texels, so the shadow does not shimmer as the casters
// move. Only a corner of the map (region x region texels) is drawn; the
// rest is cleared to "lit".
// The contact map is a second depth map of the same casters seen from
// straight above, over their footprint and twice the contact radius around
// it, in a corner of a kContactMapSize square: horizontal receivers have no
// depth slope in it, so a bias of a hundredth of a millimetre tells a 0.1 mm
// print from the table under it. Backends average it into a mip chain each
// time it is drawn; contactLods says which levels the receivers read.
// Backends create the maps themselves; this only says where they lie. Any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
    // x: the map's texels per uv (its size), y: the drawn region's edge in uv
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
    // The level of the averaged contact map read for each of the contact
    // shadow's four scales, from the finest.
    glm::vec4 contactLods{0.f};
};

// How much of the key light's depth bias and normal offset a receiver
// needs: those that are not in the map (the table) cannot shadow
// themselves, so a tenth keeps the shadow of a thin caster on them.
constexpr float kCasterBiasScale = 1.f;
constexpr float kNonCasterBiasScale = 0.1f;

// World -> the key light's basis (x, y across, z along the light): its
// space for CasterFootprint; false for a light without a direction.
bool LightView(glm::vec3 keyDirection, glm::mat4& lightView);

// Four floats worked on at once (SSE2 and NEON lanes alike), for
// CasterFootprint: each lane takes the product, sum or comparison a scalar
// would, so the bits are a scalar's.
using FloatLanes = float __attribute__((vector_size(16)));

// The casters' bounds, in the key light's space (for its map) and in the
// world (for the contact map), each the box of every caster's corners
// widened by a few millionths of their magnitude, so that rounding never
// leaves a corner outside; kept from frame to frame: an update
// projects again only the casters that moved, or all of them when they
// were gathered afresh or the light turned. Frame thread.
class CasterFootprint {
public:
    // Brings the bounds up to date with `casters` lit along `keyDirection`;
    // `moved` lists those whose instance or bounds changed since the last
    // update, `all` says that any may have.
    void Update(std::span<const ShadowCaster> casters, std::span<const uint32_t> moved, bool all,
                glm::vec3 keyDirection);
    bool empty() const { return count_ == 0; }
    glm::vec3 min() const { return min_; }  // light space
    glm::vec3 max() const { return max_; }
    glm::vec3 worldMin() const { return worldMin_; }
    glm::vec3 worldMax() const { return worldMax_; }

private:
    struct Bounds {
        FloatLanes lo, hi;            // light space (the fourth lane unused)
        FloatLanes worldLo, worldHi;  // world space
        FloatLanes scale;             // per world coordinate, the sum of its terms' magnitudes
    };
    std::vector<Bounds> bounds_;  // per caster
    glm::vec3 min_{0.f}, max_{0.f};
    glm::vec3 worldMin_{0.f}, worldMax_{0.f};
    glm::vec3 direction_{0.f};
    size_t count_ = 0;
};

// `projection` and `view` are the camera's, `farClipPlane` its far plane;
// `maxMapSize` caps Lighting::shadowMapSize. `casters` was last updated
// for the settings' key direction.
ShadowFit FitShadow(const engine::RenderSettings& settings, const glm::mat4& projection, const glm::mat4& view,
                    float farClipPlane, const CasterFootprint& casters, int maxMapSize);
// The same, the casters' footprint worked out afresh.
ShadowFit FitShadow(const engine::RenderSettings& settings, const glm::mat4& projection, const glm::mat4& view,
                    float farClipPlane, std::span<const ShadowCaster> casters, int maxMapSize);

}  // namespace render
