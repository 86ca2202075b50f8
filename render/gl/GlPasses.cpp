/*
 * Turns a DrawList into OpenGL ES calls: the casters into the two depth maps, then opaque and
 * transparent surfaces shaded with those maps, then a finished texture copied to the bound target.
 * Build has to succeed before any drawing, and the shadow maps have to be up to date before the
 * surfaces that read them. The passes share the programs, whose uniforms keep their values between
 * draws, and a record of the last casters drawn, which lets an unchanged frame keep its maps.
 * Texture units are fixed: 0 and 1 for the material, 2 and 3 for the shadow maps, and one more for
 * the bend table.
 */
#include "render/gl/GlPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/Scene.h"
#include "render/gl/GlResources.h"
#include "render/gl/Shaders.h"
#include "render/gl/TextRenderer.h"

namespace render {

namespace {

// Decodes one sRGB channel. The straight segment near black also takes any negative input, so pow
// gets a positive base. For example 0.5 becomes (0.555 / 1.055) to the power 2.4, about 0.214.
float SrgbToLinear(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
// Scales a light's colour as it stands, without the sRGB decoding that LinearColor applies to
// surface and backdrop colours; alpha is dropped.
glm::vec3 Rgb(engine::Color c, float intensity) { return glm::vec3(c.r, c.g, c.b) * intensity; }

}  // namespace

// Alpha is coverage, not light, so it passes through undecoded.
glm::vec4 LinearColor(engine::Color c) { return {SrgbToLinear(c.r), SrgbToLinear(c.g), SrgbToLinear(c.b), c.a}; }

// Compiles every program and looks up its uniforms, with the GL context current. It stops at the
// first failure; the programs built until then keep their ids, which Release deletes.
bool GlPasses::Build(std::string& error) {
    const bool debugShadow = std::getenv("PREVIEW_DEBUG_SHADOW") != nullptr;
    const std::string extra = debugShadow ? "#define DEBUG_SHADOW 1\n" : "";
    // Indexed by ProgramKind, so the order has to follow that enum: the entry with NORMALMAP must
    // be the kind whose bump map SetMaterial binds.
    const std::string defines[kProgramKindCount] = {extra, extra + "#define NORMALMAP 1\n", extra};
    const std::string bent = "#define BEND 1\n";
    // The first index is 0 for straight meshes and 1 for those compiled with BEND; the draw passes
    // pick it by whether a call has a bend.
    for (int b = 0; b < 2; ++b)
    for (int i = 0; i < kProgramKindCount; ++i) {
        const char* fragment = i == static_cast<int>(ProgramKind::Unlit) ? shaders::kUnlitFragment : shaders::kLitFragment;
        MeshProgram& p = programs_[b][i];
        p.id = BuildProgram(shaders::kMeshVertex, fragment, ((b ? bent : "") + defines[i]).c_str(), &error);
        if (!p.id) return false;
        // A uniform that a variant does not use gives location -1, which glUniform calls ignore,
        // so one list of lookups serves all variants.
        auto loc = [&](const char* n) { return glGetUniformLocation(p.id, n); };
        p.viewProj = loc("u_viewProj");
        p.shadowMatrix = loc("u_shadowMatrix");
        p.shadowOffset = loc("u_shadowOffset");
        p.keyDir = loc("u_keyDir");
        p.mainST = loc("u_mainST");
        p.shadowFilter = loc("u_shadowFilter");
        p.color = loc("u_color");
        p.metallic = loc("u_metallic");
        p.smoothness = loc("u_smoothness");
        p.alpha = loc("u_alpha");
        p.bumpScale = loc("u_bumpScale");
        p.cameraPos = loc("u_cameraPos");
        p.keyColor = loc("u_keyColor");
        p.keyRadius = loc("u_keyRadius");
        p.fillDir = loc("u_fillDir");
        p.fillColor = loc("u_fillColor");
        p.skyColor = loc("u_skyColor");
        p.groundColor = loc("u_groundColor");
        p.envSky = loc("u_envSky");
        p.envHorizon = loc("u_envHorizon");
        p.envGround = loc("u_envGround");
        p.softboxDir = loc("u_softboxDir");
        p.softboxColor = loc("u_softboxColor");
        p.softboxShape = loc("u_softboxShape");
        p.exposure = loc("u_exposure");
        p.shadowStrength = loc("u_shadowStrength");
        p.sweep = loc("u_sweep");
        p.contactMatrix = loc("u_contactMatrix");
        p.contactFilter = loc("u_contactFilter");
        p.contactLods = loc("u_contactLods");
        p.softboxRight = loc("u_softboxRight");
        p.bendTableWidth = loc("u_bendTableWidth");
        // glUniform writes to the program in use, so it is selected first. Sampler units are kept
        // by the program and need setting just once; they have to match the units that SetMaterial
        // (0 and 1) and SetFrameUniforms (2 and 3) bind to.
        glUseProgram(p.id);
        glUniform1i(loc("u_mainTex"), 0);
        glUniform1i(loc("u_bumpMap"), 1);
        glUniform1i(loc("u_shadowMap"), 2);
        glUniform1i(loc("u_contactMap"), 3);
        glUniform1i(loc("u_bendTable"), shaders::kBendTableUnit);
    }
    // Both depth variants serve both maps: DrawShadows gives them the key light's matrix or the
    // contact map's as it goes.
    for (int b = 0; b < 2; ++b) {
        DepthProgram& p = depthPrograms_[b];
        p.id = BuildProgram(shaders::kDepthVertex, shaders::kDepthFragment, b ? bent.c_str() : nullptr, &error);
        if (!p.id) return false;
        p.lightViewProj = glGetUniformLocation(p.id, "u_lightViewProj");
        p.bendTableWidth = glGetUniformLocation(p.id, "u_bendTableWidth");
        glUseProgram(p.id);
        glUniform1i(glGetUniformLocation(p.id, "u_bendTable"), shaders::kBendTableUnit);
    }
    presentProgram_ = BuildProgram(shaders::kPresentVertex, shaders::kPresentFragment, nullptr, &error);
    if (!presentProgram_) return false;
    presentSource_ = glGetUniformLocation(presentProgram_, "u_source");
    contactAverageProgram_ = BuildProgram(shaders::kPresentVertex, shaders::kContactAverageFragment, nullptr, &error);
    if (!contactAverageProgram_) return false;
    // Both contact programs read from unit 0, where AverageContactMap binds the depth map or the
    // finer level.
    glUseProgram(contactAverageProgram_);
    glUniform1i(glGetUniformLocation(contactAverageProgram_, "u_depth"), 0);
    contactDownsampleProgram_ =
        BuildProgram(shaders::kPresentVertex, shaders::kContactDownsampleFragment, nullptr, &error);
    if (!contactDownsampleProgram_) return false;
    glUseProgram(contactDownsampleProgram_);
    glUniform1i(glGetUniformLocation(contactDownsampleProgram_, "u_finer"), 0);
    glUseProgram(0);
    return true;
}

// Needs the GL context that Build ran in to be current, as program ids mean nothing in another
// one.
void GlPasses::Release() {
    for (auto& variants : programs_)
        for (MeshProgram& p : variants) if (p.id) glDeleteProgram(p.id);
    for (DepthProgram& p : depthPrograms_) if (p.id) glDeleteProgram(p.id);
    if (presentProgram_) glDeleteProgram(presentProgram_);
    if (contactAverageProgram_) glDeleteProgram(contactAverageProgram_);
    if (contactDownsampleProgram_) glDeleteProgram(contactDownsampleProgram_);
}

// Tells whether the maps still hold what this frame would draw, by comparing the target, both fits
// and each caster with the record from RememberDrawnShadows. Matrices are compared exactly: a
// difference in the last bit costs a redraw, not a wrong shadow.
bool GlPasses::SameShadowsAsDrawn(const GlResources& res, const DrawList& list, const ShadowFit& shadow) const {
    if (!shadowsDrawn_ || drawnShadowTexture_ != res.shadowTexture || drawnRegion_ != shadow.region ||
        drawnContactRegion_ != shadow.contactRegion || drawnLightViewProj_ != shadow.lightViewProj ||
        drawnContactViewProj_ != shadow.contactViewProj)
        return false;
    const std::span<const DrawCall> calls = list.calls(DrawPass::Shadow);
    if (calls.size() != drawnCasters_.size()) return false;
    size_t instance = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const DrawCall& c = calls[i];
        // The pointers alone would miss a mesh or bend edited in place, so their versions are
        // compared too.
        if (!(DrawnCaster{c.mesh, c.mesh->version(), c.bend ? c.bend->version() : 0, c.indexCount, c.instanceCount} ==
              drawnCasters_[i]))
            return false;
        // The record packs instances in call order, so a call may move within the list's instances
        // without forcing a redraw: calls of 3 and 2 instances are compared with records 0 to 2
        // and 3 to 4, wherever firstInstance points. The size test comes first to keep memcmp
        // inside the record.
        if (instance + c.instanceCount > drawnInstances_.size() ||
            std::memcmp(&list.instances()[c.firstInstance], &drawnInstances_[instance],
                        c.instanceCount * sizeof(InstanceData)) != 0)
            return false;
        instance += c.instanceCount;
    }
    return instance == drawnInstances_.size();
}

// Copies the instances rather than pointing into the list, so the next frame's comparison does not
// depend on this list staying unchanged.
void GlPasses::RememberDrawnShadows(const GlResources& res, const DrawList& list, const ShadowFit& shadow) {
    shadowsDrawn_ = true;
    drawnShadowTexture_ = res.shadowTexture;
    drawnRegion_ = shadow.region;
    drawnContactRegion_ = shadow.contactRegion;
    drawnLightViewProj_ = shadow.lightViewProj;
    drawnContactViewProj_ = shadow.contactViewProj;
    drawnCasters_.clear();
    drawnInstances_.clear();
    for (const DrawCall& c : list.calls(DrawPass::Shadow)) {
        drawnCasters_.push_back({c.mesh, c.mesh->version(), c.bend ? c.bend->version() : 0, c.indexCount, c.instanceCount});
        const auto first = list.instances().begin() + c.firstInstance;
        drawnInstances_.insert(drawnInstances_.end(), first, first + c.instanceCount);
    }
}

// Returns false, with no GL state touched, when the maps can be kept. After true, the framebuffer,
// viewport, depth test and culling are those of the last map work, so the caller has to set its
// own before drawing surfaces.
bool GlPasses::DrawShadows(GlResources& res, const DrawList& list, const ShadowFit& shadow, RendererStats& stats) {
    if (SameShadowsAsDrawn(res, list, shadow)) return false;
    RememberDrawnShadows(res, list, shadow);
    // glClear obeys the depth mask and the scissor test, so both are set before the maps are
    // cleared in the loop.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glClearDepthf(1.f);
    // Both faces: thin paper and open meshes cast from either side.
    glDisable(GL_CULL_FACE);
    // The contact map sees horizontal casters without slope: no offset, so
    // that a tenth of a millimetre between a print and the table survives.
    int map = -1, program = -1;
    // The calls have to come grouped by map, because each change of map clears the one it turns
    // to: maps 0, 0, 1, 1 clear each once, while 0, 1, 0 would wipe the first casters.
    for (const DrawCall& c : list.calls(DrawPass::Shadow)) {
        const bool key = c.shadowMap == 0;
        const int wanted = c.bend ? 1 : 0;
        DepthProgram& p = depthPrograms_[wanted];
        // The matrix is stored in the program, so it is sent again when either the program or the
        // map changes; otherwise a variant last used for the key map would draw into the contact
        // map with the key light's matrix.
        if (wanted != program || c.shadowMap != map) {
            program = wanted;
            glUseProgram(p.id);
            glUniformMatrix4fv(p.lightViewProj, 1, GL_FALSE,
                               glm::value_ptr(key ? shadow.lightViewProj : shadow.contactViewProj));
        }
        if (c.shadowMap != map) {
            map = c.shadowMap;
            glBindFramebuffer(GL_FRAMEBUFFER, key ? res.shadowFbo : res.contactFbo);
            glClear(GL_DEPTH_BUFFER_BIT);  // the whole map: outside the region reads as lit
            const int region = key ? shadow.region : shadow.contactRegion;
            glViewport(0, 0, region, region);
            if (key) {
                glEnable(GL_POLYGON_OFFSET_FILL);
                // Moves depths away from the light by 1.5 times the triangle's slope plus two of
                // the smallest depth steps: a face whose depth changes by 0.001 per texel is
                // pushed back 0.0015 and those two steps.
                glPolygonOffset(1.5f, 2.f);
            } else {
                glDisable(GL_POLYGON_OFFSET_FILL);
            }
        }
        if (c.bend) glUniform1i(p.bendTableWidth, res.BindBendTable(*c.bend));
        glBindVertexArray(res.EnsureMesh(*c.mesh, list.ChangesOf(*c.mesh))->vao);
        // ES 3.0 draws take no first instance, so the instance attributes have to be pointed at
        // firstInstance instead. Those pointers belong to the bound vertex array, hence after
        // glBindVertexArray.
        res.BindInstances(c.firstInstance);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(c.instanceCount));
        ++stats.drawCalls;
        ++stats.shadowDrawCalls;
    }
    // When the last map drawn is the key light's, the offset is still on here and would shift the
    // surfaces drawn later.
    glDisable(GL_POLYGON_OFFSET_FILL);
    AverageContactMap(res, shadow);
    return true;
}

// Builds the averaged contact map from the depth map just drawn: level 0 from the depths, each
// coarser level from the one before it, so the levels have to be drawn in rising order.
void GlPasses::AverageContactMap(GlResources& res, const ShadowFit& shadow) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(res.presentVao);
    // Levels coarser than any receiver reads are not built: scales reading levels 0, 1, 2 and 3
    // make four passes.
    const int coarsest = static_cast<int>(std::max({shadow.contactLods.x, shadow.contactLods.y, shadow.contactLods.z,
                                                    shadow.contactLods.w}));
    glBindFramebuffer(GL_FRAMEBUFFER, res.contactAverageFbo);
    for (int level = 0; level <= coarsest; ++level) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, res.contactAverageTexture, level);
        // Beyond the region nothing casts: cleared, so that each level
        // averages the region's edge with empty table.
        glClear(GL_COLOR_BUFFER_BIT);
        // A texel's mean reaches a finer texel beyond the finer level's
        // drawn part, so each level draws one texel more than half of it.
        const int drawn = std::min((shadow.contactRegion >> level) + (level > 0 ? 1 : 0), kContactMapSize >> level);
        // For a region of 600 texels the levels draw 600, 301 and 151 texels. For the full 1024
        // the limit holds level 1 at its own 512, where the extra texel would give 513.
        glViewport(0, 0, drawn, drawn);
        if (level == 0) {
            glUseProgram(contactAverageProgram_);
            glBindTexture(GL_TEXTURE_2D, res.contactTexture);
        } else {
            // Read only the finer level, so that the one drawn is not read.
            glUseProgram(contactDownsampleProgram_);
            glBindTexture(GL_TEXTURE_2D, res.contactAverageTexture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level - 1);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
        }
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glBindTexture(GL_TEXTURE_2D, res.contactAverageTexture);
    // The loop leaves the texture limited to a single level, so the range is opened again for the
    // receivers. It ends at the coarsest level drawn, since nothing beyond that was written for
    // these casters.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, coarsest);
    // Unbound so that a later index buffer binding is not recorded in presentVao.
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

// Sends what stays the same for the whole frame, once per program: uniforms outlast a change of
// program, so a program already marked with this frame is skipped. The program has to be in use,
// and view.frame has to change whenever the view, settings or fit do, or the old values stay.
void GlPasses::SetFrameUniforms(GlResources& res, MeshProgram& p, const FrameView& view) {
    if (p.frameSet == view.frame) return;
    p.frameSet = view.frame;
    const engine::RenderSettings& rs = *view.settings;
    const engine::Lighting& L = rs.lighting;
    const ShadowFit& shadow = *view.shadow;
    // Settings give the way the light travels, while the shaders get the way towards it: travel
    // (0, -2, 0) becomes (0, 1, 0). A direction of almost no length would divide by zero, so it
    // counts as light from straight above.
    auto towards = [](glm::vec3 travel) {
        const float len = glm::length(travel);
        return len > 1e-6f ? -travel / len : glm::vec3(0, 1, 0);
    };
    const glm::vec3 key = towards(L.keyDirection), fill = towards(L.fillDirection);
    glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(view.viewProj));
    glUniformMatrix4fv(p.shadowMatrix, 1, GL_FALSE, glm::value_ptr(shadow.shadowMatrix));
    glUniform4fv(p.shadowFilter, 1, glm::value_ptr(shadow.filter));
    glUniformMatrix4fv(p.contactMatrix, 1, GL_FALSE, glm::value_ptr(shadow.contactMatrix));
    // Without a valid fit, the radius and the drawn region's edge go up as zero, whatever the fit
    // holds.
    const glm::vec4 contactFilter = shadow.valid ? shadow.contactFilter : glm::vec4(0.f);
    glUniform4fv(p.contactFilter, 1, glm::value_ptr(contactFilter));
    glUniform4fv(p.contactLods, 1, glm::value_ptr(shadow.contactLods));
    glUniform3fv(p.keyDir, 1, glm::value_ptr(key));
    glUniform3fv(p.cameraPos, 1, glm::value_ptr(view.cameraPos));
    const glm::vec3 keyColor = Rgb(L.keyColor, L.keyIntensity), fillColor = Rgb(L.fillColor, L.fillIntensity);
    glUniform3fv(p.keyColor, 1, glm::value_ptr(keyColor));
    glUniform1f(p.keyRadius, L.keyAngularRadius);
    glUniform3fv(p.fillDir, 1, glm::value_ptr(fill));
    glUniform3fv(p.fillColor, 1, glm::value_ptr(fillColor));
    const glm::vec3 sky = Rgb(L.skyColor, L.ambientIntensity), ground = Rgb(L.groundColor, L.ambientIntensity);
    glUniform3fv(p.skyColor, 1, glm::value_ptr(sky));
    glUniform3fv(p.groundColor, 1, glm::value_ptr(ground));
    // The environment: a bright ceiling, walls and floor of the backdrop's colour.
    const glm::vec3 bg = glm::vec3(LinearColor(rs.backgroundColor));
    const glm::vec3 envSky = Rgb(L.skyColor, L.environmentIntensity);
    const glm::vec3 envHorizon = glm::mix(bg, envSky, 0.35f) * L.environmentIntensity;
    const glm::vec3 envGround = bg * 0.6f * L.environmentIntensity;
    glUniform3fv(p.envSky, 1, glm::value_ptr(envSky));
    glUniform3fv(p.envHorizon, 1, glm::value_ptr(envHorizon));
    glUniform3fv(p.envGround, 1, glm::value_ptr(envGround));
    // The softbox hangs above and behind the product, where a camera in front
    // sees it reflected in the pages: a panel half again as wide as it is
    // tall, its long side level.
    const float sbLen = glm::length(L.softboxDirection);
    // Unlike the two lights, this direction already points towards its source, so it is scaled to
    // unit length but not negated.
    const glm::vec3 softbox = sbLen > 1e-6f ? L.softboxDirection / sbLen : glm::vec3(0, 1, 0);
    // The cross product with the vertical is level and at right angles to the softbox's direction:
    // (0, 0.6, -0.8) gives (-0.8, 0, 0), then (-1, 0, 0). It vanishes for a softbox straight
    // overhead, where any level side would do and x is taken.
    const glm::vec3 level = glm::cross(glm::vec3(0, 1, 0), softbox);
    const glm::vec3 right = glm::length(level) > 1e-4f ? glm::normalize(level) : glm::vec3(1, 0, 0);
    glUniform3fv(p.softboxDir, 1, glm::value_ptr(softbox));
    glUniform3fv(p.softboxRight, 1, glm::value_ptr(right));
    const glm::vec3 softboxColor = Rgb(L.keyColor, L.softboxIntensity * L.environmentIntensity);
    glUniform3fv(p.softboxColor, 1, glm::value_ptr(softboxColor));
    // The tangent turns the angle into a half height at unit distance: 0.3 radians gives about
    // 0.309, and a half width of 0.464.
    const float halfHeight = std::tan(L.softboxRadius);
    glUniform2f(p.softboxShape, halfHeight * 1.5f, halfHeight);
    // Exposure relative to what falls on a face looking up (key, fill and the
    // sky's ambient), so that lit paper and the unlit backdrop agree.
    const glm::vec3 up = keyColor * std::max(key.y, 0.f) + fillColor * std::max(fill.y, 0.f) + sky;
    // Weighs the channels by their share of luminance in linear light, so green counts most.
    const float upLight = glm::dot(up, glm::vec3(0.2126f, 0.7152f, 0.0722f));
    // Doubling all lights halves this factor and leaves the picture as bright as before. In near
    // darkness the division would blow up, so the exposure is used undivided.
    glUniform1f(p.exposure, upLight > 1e-4f ? L.exposure / upLight : L.exposure);
    glUniform1f(p.shadowStrength, L.shadowStrength);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, shadow.valid ? res.shadowTexture : res.dummyShadowTexture);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, shadow.valid && res.contactAverageTexture ? res.contactAverageTexture
                                                                           : res.whiteTexture);
}

// Sends one call's surface to the program in use. SetFrameUniforms leaves another unit active, so
// this selects unit 0 itself, and it ends with unit 0 active again.
void GlPasses::SetMaterial(GlResources& res, MeshProgram& p, const DrawCall& call, const ShadowFit& shadow) {
    const SurfaceContent& m = call.content;
    const glm::vec4 c = LinearColor(engine::Color{m.color.r, m.color.g, m.color.b, m.color.a});
    glUniform4fv(p.color, 1, glm::value_ptr(c));
    glUniform1f(p.alpha, m.alpha);
    const float biasScale = call.castShadows ? kCasterBiasScale : kNonCasterBiasScale;
    // x is the push along the normal in metres, y switches shadows on, z scales the depth bias. An
    // offset of 0.002 m stays 0.002 for a caster and becomes 0.0002 for the table.
    glUniform3f(p.shadowOffset, shadow.normalOffset * biasScale, call.receiveShadows && shadow.valid ? 1.f : 0.f,
                biasScale);
    glUniform4fv(p.mainST, 1, glm::value_ptr(m.mainST));
    glActiveTexture(GL_TEXTURE0);
    // White takes the place of a texture that could not be supplied; otherwise the previous call's
    // texture would still be bound.
    if (!res.EnsureTexture(m.mainTexture, true)) glBindTexture(GL_TEXTURE_2D, res.whiteTexture);
    if (m.program == ProgramKind::Unlit) glUniform1f(p.sweep, m.sweep);
    if (m.program != ProgramKind::Unlit) {
        glUniform1f(p.metallic, m.metallic);
        glUniform1f(p.smoothness, m.smoothness);
    }
    if (m.program == ProgramKind::LitNormalMap) {
        glUniform1f(p.bumpScale, m.bumpScale);
        glActiveTexture(GL_TEXTURE1);
        // Likewise a flat normal map, so the surface does not take on the relief of the one drawn
        // before.
        if (!res.EnsureTexture(m.bumpMap, false)) glBindTexture(GL_TEXTURE_2D, res.flatNormalTexture);
        glActiveTexture(GL_TEXTURE0);
    }
}

// Draws in list order and skips program and material changes that repeat the previous call's, so a
// list sorted by them is cheaper but not required. The target, viewport, depth test and culling
// are not set here and have to be in place, also after DrawShadows has changed them.
void GlPasses::DrawOpaque(GlResources& res, const DrawList& list, const FrameView& view, RendererStats& stats) {
    int current = -1;
    const DrawCall* currentCall = nullptr;
    for (const DrawCall& c : list.calls(DrawPass::Opaque)) {
        MeshProgram& p = programs_[c.bend ? 1 : 0][static_cast<int>(c.program)];
        // Numbers the straight and bent variants apart: kind 1 is 1 when straight and
        // kProgramKindCount + 1 when bent.
        const int program = static_cast<int>(c.program) + (c.bend ? kProgramKindCount : 0);
        if (program != current) {
            glUseProgram(p.id);
            SetFrameUniforms(res, p, view);
            current = program;
            // Material uniforms belong to the program, so the new one needs them even if the
            // surface equals the last one drawn.
            currentCall = nullptr;
        }
        if (c.bend) glUniform1i(p.bendTableWidth, res.BindBendTable(*c.bend));
        // The two shadow flags are compared as well as the content, because SetMaterial folds them
        // into the shadow offset.
        if (!currentCall || !(c.content == currentCall->content) || c.receiveShadows != currentCall->receiveShadows ||
            c.castShadows != currentCall->castShadows) {
            SetMaterial(res, p, c, *view.shadow);
            currentCall = &c;
        }
        // Front faces are clockwise here, against GL's default. The setting outlasts the draw, so
        // each call states its own.
        glFrontFace(c.flipWinding ? GL_CCW : GL_CW);
        glBindVertexArray(res.EnsureMesh(*c.mesh, list.ChangesOf(*c.mesh))->vao);
        res.BindInstances(c.firstInstance);
        // The pointer argument is a byte offset into the mesh's index buffer: an indexOffset of
        // 300 starts at byte 1200.
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(static_cast<size_t>(c.indexOffset) * sizeof(uint32_t)),
                                static_cast<GLsizei>(c.instanceCount));
        ++stats.drawCalls;
        ++stats.opaqueDrawCalls;
        stats.instances += static_cast<int>(c.instanceCount);
        // Widened before multiplying, so that many instances of a large mesh do not overflow 32
        // bits.
        stats.triangles += static_cast<size_t>(c.indexCount / 3) * c.instanceCount;
    }
}

// Blends the calls in list order over what is already in the target, so the opaque surfaces have
// to be drawn first and the list has to run from back to front.
void GlPasses::DrawTransparent(GlResources& res, const DrawList& list, const FrameView& view, RendererStats& stats) {
    const std::span<const DrawCall> calls = list.calls(DrawPass::Transparent);
    if (calls.empty()) return;
    glEnable(GL_BLEND);
    // Alpha has its own factors so that it adds up as coverage: 0.5 over an empty target gives
    // 0.5, where the colour factors would give 0.25, and over an opaque target it stays 1.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Surfaces are still tested against the depth buffer but do not write to it, so one
    // transparent surface does not cut out another.
    glDepthMask(GL_FALSE);
    int current = -1;
    for (const DrawCall& c : calls) {
        MeshProgram& p = programs_[c.bend ? 1 : 0][static_cast<int>(c.program)];
        const int program = static_cast<int>(c.program) + (c.bend ? kProgramKindCount : 0);
        if (program != current) {
            glUseProgram(p.id);
            SetFrameUniforms(res, p, view);
            current = program;
        }
        if (c.bend) glUniform1i(p.bendTableWidth, res.BindBendTable(*c.bend));
        SetMaterial(res, p, c, *view.shadow);
        glFrontFace(c.flipWinding ? GL_CCW : GL_CW);
        glBindVertexArray(res.EnsureMesh(*c.mesh, list.ChangesOf(*c.mesh))->vao);
        res.BindInstances(c.firstInstance);
        // One instance per call, the one at firstInstance; the draw is still an instanced one
        // because the vertex shader takes its instance data from attributes.
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(c.indexCount), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(static_cast<size_t>(c.indexOffset) * sizeof(uint32_t)), 1);
        ++stats.drawCalls;
        ++stats.transparentDrawCalls;
        ++stats.instances;
        stats.triangles += c.indexCount / 3;
    }
    // A depth mask left off would make the next depth clear do nothing.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// Copies source over the viewport of the bound framebuffer, both chosen by the caller; source must
// not be attached to that framebuffer, as reading a texture while drawing into it is undefined.
// Depth test and culling stay off afterwards.
void GlPasses::Present(GlResources& res, GLuint source, RendererStats& stats) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(presentProgram_);
    glUniform1i(presentSource_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glBindVertexArray(res.presentVao);
    // A single triangle has to cover the whole viewport, which leaves no diagonal seam through the
    // picture as two would.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    ++stats.drawCalls;
}

}  // namespace render
