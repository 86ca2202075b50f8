#include "render/ShadowFit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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
// The contact shadow's scales as fractions of its radius (the receiving
// programs use the same fractions). A level of the averaged map is the mean
// of 4 x 4 texels of the finer one, so a texel gathers casters over a
// spread (standard deviation) of about 0.65 of its width; each scale reads
// the level whose spread is nearest to 1 / 1.3 of it, where the shadow
// falls off away from an edge about as a ring of taps at that distance
// would see it.
constexpr float kContactScales[4] = {0.03f, 0.1f, 0.35f, 1.f};
constexpr float kLevelSpread = 0.65f * 1.3f;  // of a texel, per scale

using Lanes = FloatLanes;

Lanes Splat(float v) { return Lanes{v, v, v, v}; }
Lanes Load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// glm::min and glm::max lane by lane: `v` replaces `kept` only when it is
// beyond it, so a NaN never enters and of -0 and +0 the one kept stays.
// SSE's min and max are exactly that with `v` first; NEON's propagate NaNs
// and order the zeros, so elsewhere the lanes are picked by comparison.
using LaneMask = int32_t __attribute__((vector_size(16)));
#if defined(__SSE__)
Lanes Min(Lanes kept, Lanes v) { return _mm_min_ps(v, kept); }
Lanes Max(Lanes kept, Lanes v) { return _mm_max_ps(v, kept); }
#else
Lanes Select(LaneMask take, Lanes a, Lanes b) {
    return reinterpret_cast<Lanes>((reinterpret_cast<LaneMask>(a) & take) | (reinterpret_cast<LaneMask>(b) & ~take));
}
Lanes Min(Lanes kept, Lanes v) { return Select(v < kept, v, kept); }
Lanes Max(Lanes kept, Lanes v) { return Select(kept < v, v, kept); }
#endif
Lanes Abs(Lanes v) {
    constexpr int32_t kMagnitude = 0x7fffffff;
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(v) & LaneMask{kMagnitude, kMagnitude, kMagnitude, kMagnitude});
}

// How far, as a fraction of the magnitudes the products add up (`scale`;
// the light's takes them through |L|), a caster's box from its centre and
// extents may lie inside the box of its corners as the matrices round them:
// each of the world corners' coordinates rounds by at most 4 units of 2^-24
// of that magnitude and the light's by 8 more; the centre, extents and
// their sum and difference by at most 17 in all, so the two boxes differ by
// less than 25 such units, and 2^-19 is 32.
constexpr float kSlack = 0x1p-19f;
// A fit a rounding's width over a whole number of texels (the casters'
// footprint is widened for rounding, kSlack) takes that number: the
// margins round the casters are centimetres, a texel's 64th is microns.
constexpr float kWholeTexels = 1.f / 64.f;
int TexelsFor(float want, float texel) { return static_cast<int>(std::ceil(want / texel - kWholeTexels)); }

void FitContact(ShadowFit& fit, glm::vec3 worldMin, glm::vec3 worldMax) {
    // The widest level read gathers casters from two and a half spreads
    // (about twice the radius) away at most, so the region keeps that much
    // round the casters: the shadow fades out before its edge.
    const float margin = 2.f * kContactRadius;
    const float x0 = worldMin.x - margin, x1 = worldMax.x + margin;
    const float z0 = worldMin.z - margin, z1 = worldMax.z + margin;
    const float want = std::max(x1 - x0, z1 - z0);
    // Half-millimetre texels where the map allows, larger for large products.
    const float texel = std::max(want / static_cast<float>(kContactMapSize), 0.0005f);
    const int region = std::clamp(TexelsFor(want, texel), 32, kContactMapSize);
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
    for (int i = 0; i < 4; ++i) {
        const float level = std::log2(kContactScales[i] * kContactRadius / (kLevelSpread * texel));
        fit.contactLods[i] = std::max(std::round(level), 0.f);
    }
}

}  // namespace

bool LightView(glm::vec3 keyDirection, glm::mat4& lightView) {
    const float dirLen = glm::length(keyDirection);
    if (!(dirLen >= 1e-6f)) return false;
    const glm::vec3 f = keyDirection / dirLen;  // the way light travels
    const glm::vec3 upHint = std::fabs(f.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1);
    const glm::vec3 rx = glm::normalize(glm::cross(upHint, f));
    const glm::vec3 ry = glm::cross(f, rx);
    lightView = glm::mat4(1.f);
    lightView[0] = glm::vec4(rx.x, ry.x, f.x, 0.f);
    lightView[1] = glm::vec4(rx.y, ry.y, f.y, 0.f);
    lightView[2] = glm::vec4(rx.z, ry.z, f.z, 0.f);
    return true;
}

void CasterFootprint::Update(std::span<const ShadowCaster> casters, std::span<const uint32_t> moved, bool all,
                             glm::vec3 keyDirection) {
    glm::mat4 lightView;
    if (!LightView(keyDirection, lightView)) {
        count_ = 0;
        return;
    }
    // A caster's box goes through its model matrix as its centre and half
    // extents: the world box is M c +- |M| e and the light's L M c +- |L M| e,
    // exactly the boxes of its eight corners in real arithmetic, for a
    // fraction of the work (every caster re-projects while a booklet's
    // thousands of spreads slide). A vector's four lanes are a point's
    // coordinates (the fourth is ignored). Rounding can put these a few
    // units in the last place inside the corners as M and L round them, so
    // the union is widened by kSlack of the largest magnitude any term of
    // the products took (`scale`), which bounds every such rounding.
    const Lanes l0 = Load(&lightView[0][0]), l1 = Load(&lightView[1][0]), l2 = Load(&lightView[2][0]),
                l3 = Load(&lightView[3][0]);
    const Lanes half = Splat(0.5f);
    const auto project = [&](size_t i) {
        const ShadowCaster& s = casters[i];
        const float* model = s.instance->model;
        // Each column's fourth lane holds the next one's first value (the
        // last column's, the bend's first): it is ignored, but must be there.
        static_assert(offsetof(InstanceData, bend) == sizeof(InstanceData::model));
        const Lanes m0 = Load(model), m1 = Load(model + 3), m2 = Load(model + 6), m3 = Load(model + 9);
        const Lanes lo = Lanes{s.boundsMin.x, s.boundsMin.y, s.boundsMin.z, 0.f};
        const Lanes hi = Lanes{s.boundsMax.x, s.boundsMax.y, s.boundsMax.z, 0.f};
        const Lanes c = (lo + hi) * half, e = (hi - lo) * half;
        const Lanes v0 = m0 * Splat(c[0]), v1 = m1 * Splat(c[1]), v2 = m2 * Splat(c[2]);
        const Lanes u0 = m0 * Splat(e[0]), u1 = m1 * Splat(e[1]), u2 = m2 * Splat(e[2]);
        const Lanes wc = (v0 + v1) + (v2 + m3);
        const Lanes we = (Abs(u0) + Abs(u1)) + Abs(u2);
        const Lanes scale = ((Abs(v0) + Abs(v1)) + (Abs(v2) + Abs(m3))) + we;
        // The light's L u_j for each scaled axis u_j = M_j e_j of the box.
        const auto light = [&](Lanes w) { return (l0 * Splat(w[0]) + l1 * Splat(w[1])) + l2 * Splat(w[2]); };
        const Lanes lc = light(wc) + l3;
        const Lanes le = (Abs(light(u0)) + Abs(light(u1))) + Abs(light(u2));
        bounds_[i] = {lc - le, lc + le, wc - we, wc + we, scale};
    };
    const bool turned = std::memcmp(&keyDirection, &direction_, sizeof keyDirection) != 0;
    if (all || turned || casters.size() != count_) {
        bounds_.resize(casters.size());
        for (size_t i = 0; i < casters.size(); ++i) project(i);
    } else if (moved.empty()) {
        return;
    } else {
        for (uint32_t i : moved) project(i);
    }
    direction_ = keyDirection;
    count_ = casters.size();
    // Min and Max never keep a NaN: a caster whose matrix holds one adds
    // nothing in the lanes it reaches.
    Lanes lo = Splat(std::numeric_limits<float>::max()), hi = Splat(-std::numeric_limits<float>::max());
    Lanes worldLo = lo, worldHi = hi, scale = Splat(0.f);
    for (size_t i = 0; i < count_; ++i) {
        const Bounds& b = bounds_[i];
        lo = Min(lo, b.lo);
        hi = Max(hi, b.hi);
        worldLo = Min(worldLo, b.worldLo);
        worldHi = Max(worldHi, b.worldHi);
        scale = Max(scale, b.scale);
    }
    const Lanes worldSlack = scale * Splat(kSlack);
    const Lanes lightSlack = ((Abs(l0) * Splat(worldSlack[0]) + Abs(l1) * Splat(worldSlack[1])) +
                              Abs(l2) * Splat(worldSlack[2])) + Abs(l3) * Splat(kSlack);
    lo -= lightSlack;
    hi += lightSlack;
    worldLo -= worldSlack;
    worldHi += worldSlack;
    min_ = {lo[0], lo[1], lo[2]};
    max_ = {hi[0], hi[1], hi[2]};
    worldMin_ = {worldLo[0], worldLo[1], worldLo[2]};
    worldMax_ = {worldHi[0], worldHi[1], worldHi[2]};
}

ShadowFit FitShadow(const engine::RenderSettings& rs, const glm::mat4& projection, const glm::mat4& view,
                    float farClipPlane, std::span<const ShadowCaster> casters, int maxMapSize) {
    CasterFootprint footprint;
    footprint.Update(casters, {}, true, rs.lighting.keyDirection);
    return FitShadow(rs, projection, view, farClipPlane, footprint, maxMapSize);
}

ShadowFit FitShadow(const engine::RenderSettings& rs, const glm::mat4& projection, const glm::mat4& view,
                    float farClipPlane, const CasterFootprint& casters, int maxMapSize) {
    ShadowFit fit;
    const engine::Lighting& L = rs.lighting;
    if (casters.empty() || rs.shadowDistance <= 0.f) return fit;
    glm::mat4 lightView;
    if (!LightView(L.keyDirection, lightView)) return fit;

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
    const glm::vec3 casterMin = casters.min(), casterMax = casters.max();
    // A caster's shadow falls along +z in light space: only x/y need to meet the slice.
    const float pad = 0.03f;
    const float x0 = std::max(sliceMin.x, casterMin.x - pad), x1 = std::min(sliceMax.x, casterMax.x + pad);
    const float y0 = std::max(sliceMin.y, casterMin.y - pad), y1 = std::min(sliceMax.y, casterMax.y + pad);
    if (x0 >= x1 || y0 >= y1) return fit;
    const int size = std::clamp(std::min(maxMapSize, L.shadowMapSize), 256, 4096);
    const float keyWorld = 0.0015f + L.keyAngularRadius * 0.02f;
    const float want = std::max(x1 - x0, y1 - y0);
    float texel = keyWorld / 2.5f;
    int region = TexelsFor(want, texel);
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
    // A constant depth bias of about one texel's worth of depth slope at 45
    // degrees, for receivers that cast (see kNonCasterBiasScale).
    const float depthBias = 1.5f * texel / std::max(zFar - zNear, 1e-3f);
    fit.filter = glm::vec4(static_cast<float>(size), regionUV, 1.f, depthBias);
    fit.normalOffset = 1.5f * texel;
    fit.worldSize = edge;
    fit.valid = true;
    FitContact(fit, casters.worldMin(), casters.worldMax());
    return fit;
}

}  // namespace render
