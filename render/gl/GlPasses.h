// GlPasses: the GL programs and the passes that draw a DrawList (internal
// to render/).
//
// Shadow: depth only into the corner of the key light's map the fit chose
// and into the contact map, both faces (thin paper casts from either side),
// polygon offset against acne in the key light's map; the contact map is
// then turned into caster cover and height and averaged down its mip chain,
// so that receivers read a few smooth levels instead of many taps. Both are
// drawn only when the casters, their meshes or the fit changed since they
// were last drawn; otherwise the maps are kept.
// Opaque: depth test and write, back faces culled, the winding flipped for
// mirrored transforms; program, frame uniforms and surface content are set
// only when they change. Transparent: blended, depth read but not written, one
// call per surface. Present: a full-screen copy of the resolved image.
// Every draw call is counted in the renderer's stats. Needs the renderer's
// current GLES 3.0 context. Frame thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/Color.h"
#include "render/DrawList.h"
#include "render/GlesRenderer.h"
#include "render/ShadowFit.h"
#include "render/gl/Gl.h"

namespace engine {
class Material;
struct RenderSettings;
}  // namespace engine

namespace render {

class GlResources;

// An sRGB-encoded colour in linear terms (alpha kept): how surfaces and the
// clear read material and background colours.
glm::vec4 LinearColor(engine::Color c);

// What the surface passes read of the frame besides the list.
struct FrameView {
    const engine::RenderSettings* settings = nullptr;
    glm::mat4 viewProj{1.f};
    glm::vec3 cameraPos{0.f};
    // The frame's shadow: when not valid, surfaces are drawn lit.
    const ShadowFit* shadow = nullptr;
    uint64_t frame = 0;  // frame uniforms are set once per program and frame
};

class GlPasses {
public:
    // Compiles and links the programs; false with `error` set on failure.
    bool Build(std::string& error);
    void Release();
    // The context is gone: forgets the programs without deleting them.
    void Forget() { *this = GlPasses(); }

    // False when the maps were kept from an earlier frame.
    bool DrawShadows(GlResources& res, const DrawList& list, const ShadowFit& shadow, RendererStats& stats);
    void DrawOpaque(GlResources& res, const DrawList& list, const FrameView& view, RendererStats& stats);
    void DrawTransparent(GlResources& res, const DrawList& list, const FrameView& view, RendererStats& stats);
    // Copies `source` into the bound framebuffer's viewport.
    void Present(GlResources& res, GLuint source, RendererStats& stats);

private:
    struct MeshProgram {
        GLuint id = 0;
        GLint viewProj = -1, shadowMatrix = -1, shadowOffset = -1, keyDir = -1, mainST = -1;
        GLint shadowFilter = -1, color = -1, metallic = -1, smoothness = -1, alpha = -1, bumpScale = -1;
        GLint contactMatrix = -1, contactFilter = -1, contactLods = -1;
        GLint cameraPos = -1, keyColor = -1, keyRadius = -1, fillDir = -1, fillColor = -1, skyColor = -1,
              groundColor = -1, envSky = -1, envHorizon = -1, envGround = -1, softboxDir = -1, softboxRight = -1,
              softboxColor = -1, softboxShape = -1, exposure = -1, shadowStrength = -1, sweep = -1;
        GLint bendTableWidth = -1;  // the bent variants'
        uint64_t frameSet = 0;
    };
    // The depth program, as drawn or bent.
    struct DepthProgram {
        GLuint id = 0;
        GLint lightViewProj = -1, bendTableWidth = -1;
    };

    void SetFrameUniforms(GlResources& res, MeshProgram& p, const FrameView& view);
    // The surface content and shadow state of `call`.
    void SetMaterial(GlResources& res, MeshProgram& p, const DrawCall& call, const ShadowFit& shadow);
    // What the maps were last drawn from: the fit, and per shadow call its
    // mesh (and version) and instances.
    struct DrawnCaster {
        const engine::Mesh* mesh;
        uint64_t version;
        uint64_t bendVersion;  // its table's, or 0
        uint32_t indexCount, instanceCount;
        bool operator==(const DrawnCaster&) const = default;
    };
    // The contact map's cover and height over its drawn region, averaged
    // down to the coarsest level the receivers read.
    void AverageContactMap(GlResources& res, const ShadowFit& shadow);
    bool SameShadowsAsDrawn(const GlResources& res, const DrawList& list, const ShadowFit& shadow) const;
    void RememberDrawnShadows(const GlResources& res, const DrawList& list, const ShadowFit& shadow);

    // [1]: the variants that draw a mesh bent (DrawCall::bend).
    MeshProgram programs_[2][kProgramKindCount];
    DepthProgram depthPrograms_[2];
    GLuint presentProgram_ = 0;
    GLint presentSource_ = -1;
    GLuint contactAverageProgram_ = 0, contactDownsampleProgram_ = 0;

    bool shadowsDrawn_ = false;
    GLuint drawnShadowTexture_ = 0;
    glm::mat4 drawnLightViewProj_{1.f}, drawnContactViewProj_{1.f};
    int drawnRegion_ = 0, drawnContactRegion_ = 0;
    std::vector<DrawnCaster> drawnCasters_;
    std::vector<InstanceData> drawnInstances_;
};

}  // namespace render
