// The key light's shadow fit as a pure function: where the map lies, when
// there is none, and that it holds still as the casters move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/Scene.h"
#include "render/ShadowFit.h"

namespace {

using render::FitShadow;
using render::ShadowCaster;

// A view from above and in front of the origin (right-handed, looking down -z).
const glm::mat4 kProjection = glm::perspective(glm::radians(40.f), 1.f, 0.01f, 50.f);
const glm::mat4 kView = glm::lookAt(glm::vec3(0.f, 0.6f, -0.6f), glm::vec3(0.f), glm::vec3(0, 1, 0));

// A caster points at its instance, as a draw list's do at theirs: these
// stay for the whole run.
const render::InstanceData* Placed(const glm::mat4& model) {
    static std::deque<render::InstanceData> instances;
    render::InstanceData& d = instances.emplace_back();
    for (int c = 0; c < 4; ++c) std::memcpy(d.model + 3 * c, glm::value_ptr(model[c]), 3 * sizeof(float));
    return &d;
}

ShadowCaster Box(glm::vec3 centre, glm::vec3 halfSize) {
    ShadowCaster c{};
    c.boundsMin = -halfSize;
    c.boundsMax = halfSize;
    c.instance = Placed(glm::translate(glm::mat4(1.f), centre));
    return c;
}

render::ShadowFit Fit(const engine::RenderSettings& rs, const std::vector<ShadowCaster>& casters, int maxMap = 2048) {
    return FitShadow(rs, kProjection, kView, 50.f, casters, maxMap);
}

glm::vec3 MapCoordinates(const render::ShadowFit& fit, glm::vec3 world) {
    const glm::vec4 p = fit.shadowMatrix * glm::vec4(world, 1.f);
    return glm::vec3(p) / p.w;
}

TEST(ShadowFitTest, CastersInViewLandInTheDrawnCornerOfTheMap) {
    const engine::RenderSettings rs;
    const std::vector<ShadowCaster> casters = {Box({0.f, 0.05f, 0.f}, {0.1f, 0.05f, 0.1f})};
    const render::ShadowFit fit = Fit(rs, casters);
    ASSERT_TRUE(fit.valid);
    EXPECT_GE(fit.region, 32);
    EXPECT_LE(fit.region, fit.mapSize);
    EXPECT_GT(fit.worldSize, 0.2f) << "the caster's footprint is covered";
    EXPECT_GT(fit.normalOffset, 0.f);
    const float corner = static_cast<float>(fit.region) / static_cast<float>(fit.mapSize);
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 p((i & 1) ? 0.1f : -0.1f, (i & 2) ? 0.1f : 0.f, (i & 4) ? 0.1f : -0.1f);
        const glm::vec3 m = MapCoordinates(fit, p);
        EXPECT_GE(m.x, 0.f) << i;
        EXPECT_LE(m.x, corner) << i;
        EXPECT_GE(m.y, 0.f) << i;
        EXPECT_LE(m.y, corner) << i;
        EXPECT_GE(m.z, 0.f) << i;
        EXPECT_LE(m.z, 1.f) << i;
    }
}

TEST(ShadowFitTest, TheShadersStopAtTheDrawnRegionsWhereNoShadowFalls) {
    // The fragment programs take no tap beyond each map's drawn region
    // (filter.y, contactFilter.w): the shadow a caster throws on the table
    // and its contact reach must lie inside it.
    const engine::RenderSettings rs;
    const glm::vec3 centre(0.05f, 0.03f, -0.02f), half(0.1f, 0.03f, 0.075f);
    const render::ShadowFit fit = Fit(rs, {Box(centre, half)});
    ASSERT_TRUE(fit.valid);
    EXPECT_FLOAT_EQ(fit.filter.y, static_cast<float>(fit.region) / static_cast<float>(fit.mapSize));
    EXPECT_FLOAT_EQ(fit.contactFilter.w,
                    static_cast<float>(fit.contactRegion) / static_cast<float>(render::kContactMapSize));
    const glm::vec3 light = glm::normalize(rs.lighting.keyDirection);
    for (int i = 0; i < 4; ++i) {
        const glm::vec3 top = centre + glm::vec3((i & 1) ? half.x : -half.x, half.y, (i & 2) ? half.z : -half.z);
        const glm::vec3 onTable = top + light * (top.y / -light.y);
        const glm::vec3 m = MapCoordinates(fit, onTable);
        EXPECT_GT(m.x, 0.f) << i;
        EXPECT_LT(m.x, fit.filter.y) << i;
        EXPECT_GT(m.y, 0.f) << i;
        EXPECT_LT(m.y, fit.filter.y) << i;
        // 4.9 cm out from the footprint's corner: the widest level of the
        // averaged contact map gathers casters from about twice the 2.5 cm
        // contact radius, so the region must hold that much round them.
        const glm::vec3 out = top + glm::vec3((i & 1) ? 0.049f : -0.049f, -top.y, (i & 2) ? 0.049f : -0.049f);
        const glm::vec4 c = fit.contactMatrix * glm::vec4(out, 1.f);
        EXPECT_GT(c.x, 0.f) << i;
        EXPECT_LT(c.x, fit.contactFilter.w) << i;
        EXPECT_GT(c.y, 0.f) << i;
        EXPECT_LT(c.y, fit.contactFilter.w) << i;
    }
}

TEST(ShadowFitTest, NothingToShadowGivesNoMap) {
    struct Case {
        const char* what;
        float shadowDistance;
        glm::vec3 keyDirection;
        std::vector<ShadowCaster> casters;
    };
    const glm::vec3 key = engine::Lighting{}.keyDirection;
    const Case cases[] = {
        {"no casters", 3.f, key, {}},
        {"no shadow distance", 0.f, key, {Box({0.f, 0.05f, 0.f}, glm::vec3(0.1f))}},
        {"no key direction", 3.f, glm::vec3(0.f), {Box({0.f, 0.05f, 0.f}, glm::vec3(0.1f))}},
        {"caster far beyond the shadow distance", 3.f, key, {Box({0.f, 0.05f, 30.f}, glm::vec3(0.1f))}},
    };
    for (const Case& c : cases) {
        engine::RenderSettings rs;
        rs.shadowDistance = c.shadowDistance;
        rs.lighting.keyDirection = c.keyDirection;
        EXPECT_FALSE(Fit(rs, c.casters).valid) << c.what;
    }
}

TEST(ShadowFitTest, TexelsKeepTheirSizeAndTheMapMovesInWholeTexels) {
    // A shadow that shimmers shows as a map moved by part of a texel; a
    // fixed point of the world must land on the same texel fraction.
    const engine::RenderSettings rs;
    const render::ShadowFit a = Fit(rs, {Box({0.f, 0.05f, 0.f}, glm::vec3(0.1f, 0.05f, 0.1f))});
    const glm::vec3 probe(0.05f, 0.f, 0.02f);
    for (float shift : {0.0003f, 0.0011f, 0.0042f}) {
        const render::ShadowFit b = Fit(rs, {Box({shift, 0.05f, 0.f}, glm::vec3(0.1f, 0.05f, 0.1f))});
        ASSERT_TRUE(a.valid && b.valid);
        const float texelA = a.worldSize / static_cast<float>(a.region);
        const float texelB = b.worldSize / static_cast<float>(b.region);
        EXPECT_FLOAT_EQ(texelA, texelB) << shift;
        const glm::vec2 moved =
            (glm::vec2(MapCoordinates(b, probe)) - glm::vec2(MapCoordinates(a, probe))) * static_cast<float>(a.mapSize);
        EXPECT_NEAR(moved.x, std::round(moved.x), 0.02f) << shift;
        EXPECT_NEAR(moved.y, std::round(moved.y), 0.02f) << shift;
    }
}

TEST(ShadowFitTest, ALargeFitUsesTheWholeMapCappedByTheRenderer) {
    engine::RenderSettings rs;
    rs.shadowDistance = 20.f;
    const std::vector<ShadowCaster> casters = {Box({0.f, 0.5f, 2.f}, {4.f, 0.5f, 4.f})};
    const render::ShadowFit fit = Fit(rs, casters, 512);
    ASSERT_TRUE(fit.valid);
    EXPECT_EQ(fit.mapSize, 512);
    EXPECT_EQ(fit.region, 512);
}

// A caster's world footprint holds its bounds' eight corners each taken
// through its model matrix, and its light-space footprint those world
// corners taken through the light's basis, both as float arithmetic rounds
// them and exactly; and neither reaches past the exact box by more than a
// few millionths of the magnitudes the products add up.
TEST(ShadowFitTest, TheFootprintHoldsEveryCornerRoundedOrExactAndLittleMore) {
    const glm::mat4 turned = glm::rotate(glm::translate(glm::mat4(1.f), glm::vec3(0.13f, -0.02f, 0.31f)), 0.7f,
                                         glm::normalize(glm::vec3(0.3f, 1.f, -0.2f)));
    glm::mat4 skewed = glm::scale(turned, glm::vec3(1.7f, 0.3f, 0.9f));
    skewed[1][0] = 0.41f;
    const glm::mat4 mirrored = glm::scale(turned, glm::vec3(-1.f, 1.f, 1.f));
    glm::mat4 broken = turned;
    broken[0][1] = std::numeric_limits<float>::quiet_NaN();
    glm::mat4 zeros = glm::scale(glm::mat4(1.f), glm::vec3(-1.f, 1.f, 1.f));
    zeros[3] = glm::vec4(-0.f, 0.f, 0.f, 1.f);
    const glm::mat4 farOut = glm::rotate(glm::translate(glm::mat4(1.f), glm::vec3(1000.3f, -250.7f, 733.1f)), 2.1f,
                                         glm::normalize(glm::vec3(-0.6f, 0.2f, 1.f)));
    struct Case {
        std::string name;
        glm::mat4 model;
        glm::vec3 lo, hi;
    };
    std::vector<Case> cases = {
        {"turned", turned, {-0.05f, -0.001f, -0.07f}, {0.05f, 0.001f, 0.07f}},
        {"skewed, off-centre bounds", skewed, {0.01f, -0.3f, 0.2f}, {0.37f, -0.1f, 0.23f}},
        {"mirrored, flat", mirrored, {-0.2f, 0.f, -0.1f}, {0.3f, 0.f, 0.15f}},
        {"a point at the origin, both zeros", zeros, {0.f, 0.f, 0.f}, {0.f, -0.f, -0.f}},
        // A NaN never becomes an extreme: the lanes it reaches add nothing.
        {"a NaN in the matrix", broken, {-0.05f, -0.001f, -0.07f}, {0.05f, 0.001f, 0.07f}},
        // Far from its origin, the products cancel: rounding is of the terms, not the result.
        {"moved far out and back", farOut, {-1000.35f, 250.6f, -733.2f}, {-1000.25f, 250.8f, -733.f}},
    };
    // Boxes turned, stretched and moved at random, some far from their origin.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    for (int i = 0; i < 300; ++i) {
        const float reach = i % 3 == 0 ? 500.f : 1.f;
        glm::mat4 m = glm::translate(glm::mat4(1.f), reach * glm::vec3(unit(random), unit(random), unit(random)));
        m = glm::rotate(m, 3.f * unit(random), glm::normalize(glm::vec3(unit(random), unit(random), unit(random)) + 0.01f));
        m = glm::scale(m, glm::vec3(1.5f + unit(random), 1.5f + unit(random), 1.5f + unit(random)));
        const glm::vec3 centre = reach * glm::vec3(unit(random), unit(random), unit(random));
        const glm::vec3 half = 0.2f * glm::abs(glm::vec3(unit(random), unit(random), unit(random)));
        cases.push_back({"random " + std::to_string(i), m, centre - half, centre + half});
    }
    const glm::vec3 key = glm::normalize(glm::vec3(0.3f, -1.f, 0.4f));
    glm::mat4 lightView;
    ASSERT_TRUE(render::LightView(key, lightView));
    const glm::dmat4 exactLight(lightView);
    // `got` lies beyond (side -1: below, +1: above) both `rounded` and
    // `exact`, and within 2^-15 of `scale` of `exact`.
    const auto holds = [](glm::vec3 got, glm::vec3 rounded, glm::dvec3 exact, glm::dvec3 scale, double side) {
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(exact[k])) {
                EXPECT_EQ(got[k], rounded[k]) << "coordinate " << k;
                continue;
            }
            EXPECT_GE(side * (got[k] - rounded[k]), 0.) << "coordinate " << k;
            EXPECT_GE(side * (got[k] - exact[k]), 0.) << "coordinate " << k;
            EXPECT_LE(side * (got[k] - exact[k]), 0x1p-15 * scale[k]) << "coordinate " << k;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShadowCaster caster{};
        caster.boundsMin = c.lo;
        caster.boundsMax = c.hi;
        caster.instance = Placed(c.model);
        glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
        glm::vec3 lightLo = lo, lightHi = hi;
        glm::dvec3 exactLo(std::numeric_limits<double>::infinity()), exactHi(-exactLo.x);
        glm::dvec3 exactLightLo = exactLo, exactLightHi = exactHi;
        const glm::dmat4 model(c.model);
        for (int k = 0; k < 8; ++k) {
            const glm::vec3 corner(k & 1 ? c.hi.x : c.lo.x, k & 2 ? c.hi.y : c.lo.y, k & 4 ? c.hi.z : c.lo.z);
            const glm::vec3 w(c.model * glm::vec4(corner, 1.f));
            lo = glm::min(lo, w);
            hi = glm::max(hi, w);
            const glm::vec3 l(lightView * glm::vec4(w, 1.f));
            lightLo = glm::min(lightLo, l);
            lightHi = glm::max(lightHi, l);
            const glm::dvec3 exact(model * glm::dvec4(glm::dvec3(corner), 1.));
            const glm::dvec3 exactLit(exactLight * glm::dvec4(exact, 1.));
            for (int j = 0; j < 3; ++j) {  // NaN wins, so the coordinates it reaches count as unknown
                exactLo[j] = std::isnan(exact[j]) ? exact[j] : std::min(exactLo[j], exact[j]);
                exactHi[j] = std::isnan(exact[j]) ? exact[j] : std::max(exactHi[j], exact[j]);
                exactLightLo[j] = std::isnan(exactLit[j]) ? exactLit[j] : std::min(exactLightLo[j], exactLit[j]);
                exactLightHi[j] = std::isnan(exactLit[j]) ? exactLit[j] : std::max(exactLightHi[j], exactLit[j]);
            }
        }
        glm::dvec3 scale = glm::abs(glm::dvec3(model[3]));
        for (int j = 0; j < 3; ++j)
            scale += glm::abs(glm::dvec3(model[j])) * std::max(std::fabs(double(c.lo[j])), std::fabs(double(c.hi[j])));
        glm::dvec3 lightScale(0.);
        for (int j = 0; j < 3; ++j) lightScale += glm::abs(glm::dvec3(exactLight[j])) * scale[j];

        render::CasterFootprint footprint;
        const std::vector<ShadowCaster> casters{caster};
        footprint.Update(casters, {}, true, key);
        ASSERT_FALSE(footprint.empty());
        holds(footprint.worldMin(), lo, exactLo, scale, -1.);
        holds(footprint.worldMax(), hi, exactHi, scale, 1.);
        holds(footprint.min(), lightLo, exactLightLo, lightScale, -1.);
        holds(footprint.max(), lightHi, exactLightHi, lightScale, 1.);
    }
}

}  // namespace
