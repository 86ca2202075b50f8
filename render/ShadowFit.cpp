#include "render/ShadowFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/Scene.h"

namespace render {

namespace {

// Metres around a caster that its contact shadow may reach, and the slope
// (height over distance) above which a caster farther than 3 mm occludes a
// point.
constexpr float kContactRadius = 0.025f;
constexpr float kContactSlope = 0.1f;
constexpr float kContactBias = 0.00001f;  // metres, for receivers that do not cast

void FitContact(ShadowFit& fit, glm::vec3 worldMin, glm::vec3 worldMax) {
    const float x0 = worldMin.x - kContactRadius, x1 = worldMax.x + kContactRadius;
    const float z0 = worldMin.z - kContactRadius, z1 = worldMax.z + kContactRadius;
    const float want = std::max(x1 - x0, z1 - z0);
    // Half-millimetre texels where the map allows, larger for large products.
    const float texel = std::max(want / static_cast<float>(kContactMapSize), 0.0005f);
    const int region = std::clamp(static_cast<int>(std::ceil(want / texel)), 32, kContactMapSize);
    const float edge = static_cast<float>(region) * texel;
    const float cx = std::round((x0 + x1) * 0.5f / texel) * texel;
    const float cz = std::round((z0 + z1) * 0.5f / texel) * texel;
    // Depth runs down from above the highest caster to below the table.
    const float top = worldMax.y + 0.01f, bottom = std::min(worldMin.y, 0.f) - 0.01f;
    const float range = top - bottom;
    glm::mat4 m(0.f);
    m[0][0] = 2.f / edge;
    m[3][0] = -cx * 2.f / edge;
    m[2][1] = 2.f / edge;
    m[3][1] = -cz * 2.f / edge;
    m[1][2] = -2.f / range;
    m[3][2] = 2.f * top / range - 1.f;
    m[3][3] = 1.f;
    fit.contactViewProj = m;
    const float regionUV = static_cast<float>(region) / static_cast<float>(kContactMapSize);
    const glm::mat4 bias = glm::scale(glm::mat4(1.f), glm::vec3(regionUV, regionUV, 1.f)) *
                           glm::translate(glm::mat4(1.f), glm::vec3(0.5f)) * glm::scale(glm::mat4(1.f), glm::vec3(0.5f));
    fit.contactMatrix = bias * m;
    fit.contactRegion = region;
    fit.contactFilter = glm::vec4(kContactRadius * regionUV / edge, kContactRadius * kContactSlope / range,
                                  kContactBias / range, regionUV);
}

}  // namespace

ShadowFit FitShadow(const engine::RenderSettings& rs, const glm::mat4& projection, const glm::mat4& view,
                    float farClipPlane, std::span<const ShadowCaster> casters, int maxMapSize) {
    ShadowFit fit;
    const engine::Lighting& L = rs.lighting;
    if (casters.empty() || rs.shadowDistance <= 0.f) return fit;
    const float dirLen = glm::length(L.keyDirection);
    if (dirLen < 1e-6f) return fit;
    const glm::vec3 f = L.keyDirection / dirLen;  // the way light travels
    const glm::vec3 upHint = std::fabs(f.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    const glm::vec3 rx = glm::normalize(glm::cross(upHint, f));
    const glm::vec3 ry = glm::cross(f, rx);
    // World -> light basis (x, y across, z along the light).
    glm::mat4 lightView(1.f);
    lightView[0] = glm::vec4(rx.x, ry.x, f.x, 0.f);
    lightView[1] = glm::vec4(rx.y, ry.y, f.y, 0.f);
    lightView[2] = glm::vec4(rx.z, ry.z, f.z, 0.f);

    // The view's slice from the near plane to the shadow distance.
    const glm::mat4 invProj = glm::inverse(projection);
    const glm::mat4 invView = glm::inverse(view);
    glm::vec3 sliceMin(std::numeric_limits<float>::max()), sliceMax(-std::numeric_limits<float>::max());
    const float farDepth = std::min(rs.shadowDistance, farClipPlane);
    for (int cx = -1; cx <= 1; cx += 2)
        for (int cy = -1; cy <= 1; cy += 2) {
            glm::vec4 pn = invProj * glm::vec4(static_cast<float>(cx), static_cast<float>(cy), -1.f, 1.f);
            glm::vec4 pf = invProj * glm::vec4(static_cast<float>(cx), static_cast<float>(cy), 1.f, 1.f);
            const glm::vec3 n3 = glm::vec3(pn) / pn.w, f3 = glm::vec3(pf) / pf.w;
            const float dn = -n3.z, df = -f3.z;
            const float t = df - dn > 1e-6f ? std::clamp((farDepth - dn) / (df - dn), 0.f, 1.f) : 1.f;
            const glm::vec3 pts[2] = {n3, n3 + (f3 - n3) * t};
            for (const glm::vec3& e : pts) {
                const glm::vec3 w = glm::vec3(invView * glm::vec4(e, 1.f));
                const glm::vec3 l = glm::vec3(lightView * glm::vec4(w, 1.f));
                sliceMin = glm::min(sliceMin, l);
                sliceMax = glm::max(sliceMax, l);
            }
        }
    // The casters' footprint, in the light's space and in the world.
    glm::vec3 casterMin(std::numeric_limits<float>::max()), casterMax(-std::numeric_limits<float>::max());
    glm::vec3 worldMin = casterMin, worldMax = casterMax;
    for (const ShadowCaster& s : casters) {
        glm::mat4 model;
        std::memcpy(glm::value_ptr(model), s.instance.model, sizeof s.instance.model);
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 c((i & 1) ? s.boundsMax.x : s.boundsMin.x, (i & 2) ? s.boundsMax.y : s.boundsMin.y,
                              (i & 4) ? s.boundsMax.z : s.boundsMin.z);
            const glm::vec3 w = glm::vec3(model * glm::vec4(c, 1.f));
            const glm::vec3 l = glm::vec3(lightView * glm::vec4(w, 1.f));
            casterMin = glm::min(casterMin, l);
            casterMax = glm::max(casterMax, l);
            worldMin = glm::min(worldMin, w);
            worldMax = glm::max(worldMax, w);
        }
    }
    // A caster's shadow falls along +z in light space: only x/y need to meet the slice.
    const float pad = 0.03f;
    const float x0 = std::max(sliceMin.x, casterMin.x - pad), x1 = std::min(sliceMax.x, casterMax.x + pad);
    const float y0 = std::max(sliceMin.y, casterMin.y - pad), y1 = std::min(sliceMax.y, casterMax.y + pad);
    if (x0 >= x1 || y0 >= y1) return fit;
    const int size = std::clamp(std::min(maxMapSize, L.shadowMapSize), 256, 4096);
    const float keyWorld = 0.0015f + L.keyAngularRadius * 0.02f;
    const float want = std::max(x1 - x0, y1 - y0);
    float texel = keyWorld / 2.5f;
    int region = static_cast<int>(std::ceil(want / texel));
    if (region > size) {
        region = size;
        texel = std::exp2(std::ceil(std::log2(want / static_cast<float>(size)) * 8.f) / 8.f);
    }
    region = std::max(region, 32);
    const float edge = static_cast<float>(region) * texel;
    const float cx = std::round((x0 + x1) * 0.5f / texel) * texel;
    const float cy = std::round((y0 + y1) * 0.5f / texel) * texel;
    const float zNear = casterMin.z - 0.05f;
    const float zFar = std::max(sliceMax.z, casterMax.z) + 0.05f;
    const glm::mat4 ortho = glm::ortho(cx - edge * 0.5f, cx + edge * 0.5f, cy - edge * 0.5f, cy + edge * 0.5f, zNear, zFar);
    // glm::ortho looks down -z: flip z so that depth grows along the light.
    const glm::mat4 flipZ = glm::scale(glm::mat4(1.f), glm::vec3(1.f, 1.f, -1.f));
    fit.lightViewProj = ortho * flipZ * lightView;
    const float regionUV = static_cast<float>(region) / static_cast<float>(size);
    const glm::mat4 bias = glm::scale(glm::mat4(1.f), glm::vec3(regionUV, regionUV, 1.f)) *
                           glm::translate(glm::mat4(1.f), glm::vec3(0.5f)) * glm::scale(glm::mat4(1.f), glm::vec3(0.5f));
    fit.shadowMatrix = bias * fit.lightViewProj;
    fit.mapSize = size;
    fit.region = region;
    const float keyFilter = std::max(1.5f * texel, keyWorld);
    // A constant depth bias of about one texel's worth of depth slope at 45
    // degrees, for receivers that cast (see kNonCasterBiasScale).
    const float depthBias = 1.5f * texel / std::max(zFar - zNear, 1e-3f);
    const float uvPerMetre = regionUV / edge;
    fit.filter = glm::vec4(keyFilter * uvPerMetre, regionUV, 1.f, depthBias);
    fit.normalOffset = 1.5f * texel;
    fit.worldSize = edge;
    fit.valid = true;
    FitContact(fit, worldMin, worldMax);
    return fit;
}

}  // namespace render
