#include "render/GlesRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "engine/SkinnedMeshRenderer.h"
#include "engine/TextLabel.h"
#include "engine/Texture.h"
#include "render/gl/Gl.h"
#include "render/gl/Shaders.h"
#include "render/gl/TextRenderer.h"

namespace render {

namespace {

// Alive while the renderer (and so its context) is; attachments check it
// before touching GL, and count what they free.
struct ContextToken {
    uint64_t deleted = 0;
    std::size_t textureBytes = 0;
};

class GlTexture final : public engine::GpuResource {
public:
    std::weak_ptr<ContextToken> token;
    GLuint id = 0;
    std::size_t bytes = 0;
    engine::WrapMode wrap = engine::WrapMode::Clamp;
    int aniso = -1;
    bool srgb = true;
    bool mipmaps = true;
    ~GlTexture() override {
        if (auto t = token.lock()) {
            glDeleteTextures(1, &id);
            t->deleted += 1;
            t->textureBytes -= bytes;
        }
    }
    std::size_t gpuBytes() const override { return bytes; }
};

class GlMesh final : public engine::GpuResource {
public:
    std::weak_ptr<ContextToken> token;
    GLuint vao = 0;
    GLuint vbo[4] = {0, 0, 0, 0};  // position, normal, uv, tangent
    GLuint ibo = 0;
    std::size_t vboBytes[4] = {0, 0, 0, 0};
    std::size_t iboBytes = 0;
    bool enabled[4] = {false, false, false, false};
    uint64_t version = 0;
    int uploads = 0;
    bool dynamic = false;
    struct Range { uint32_t offset, count; };
    std::vector<Range> ranges;  // per sub-mesh, in indices
    uint32_t totalIndices = 0;
    glm::vec3 boundsMin{0.f}, boundsMax{0.f};
    ~GlMesh() override {
        if (auto t = token.lock()) {
            glDeleteBuffers(4, vbo);
            glDeleteBuffers(1, &ibo);
            glDeleteVertexArrays(1, &vao);
            t->deleted += 6;
        }
    }
    std::size_t gpuBytes() const override {
        return vboBytes[0] + vboBytes[1] + vboBytes[2] + vboBytes[3] + iboBytes;
    }
};

float SrgbToLinear(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
glm::vec4 LinearColor(engine::Color c) { return {SrgbToLinear(c.r), SrgbToLinear(c.g), SrgbToLinear(c.b), c.a}; }
glm::vec3 Rgb(engine::Color c, float intensity) { return glm::vec3(c.r, c.g, c.b) * intensity; }

constexpr int kProgramLit = 0, kProgramLitNormalMap = 1, kProgramUnlit = 2, kProgramCount = 3;

// One instance's per-draw data, as the instanced attributes read it.
struct InstanceData {
    float model[16];
    float normal[9];
    float pad[3];
};
static_assert(sizeof(InstanceData) == 112);

struct MeshProgram {
    GLuint id = 0;
    GLint viewProj = -1, shadowMatrix = -1, shadowOffset = -1, keyDir = -1, mainST = -1;
    GLint shadowFilter = -1, color = -1, metallic = -1, smoothness = -1, alpha = -1, bumpScale = -1;
    GLint cameraPos = -1, keyColor = -1, keyRadius = -1, fillDir = -1, fillColor = -1, skyColor = -1,
          groundColor = -1, envSky = -1, envHorizon = -1, envGround = -1, softboxDir = -1,
          softboxColor = -1, softboxShape = -1, exposure = -1, shadowStrength = -1;
    uint64_t frameSet = 0;
};

struct DrawItem {
    GlMesh* mesh;
    uint32_t indexOffset, indexCount;
    const engine::Material* material;
    int program;
    int queue;
    bool transparent, receive, flip;
    float depth;  // view distance, for transparent ordering
    uint32_t order;  // gather order: the last tie-break (std::sort, which does not allocate)
    InstanceData instance;
};

struct ShadowItem {
    GlMesh* mesh;
    bool flip;
    InstanceData instance;
};

struct Batch {
    const DrawItem* item;
    uint32_t firstInstance, count;
};

void FillInstance(InstanceData& d, const glm::mat4& model) {
    std::memcpy(d.model, glm::value_ptr(model), sizeof d.model);
    const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(model)));
    std::memcpy(d.normal, glm::value_ptr(n), sizeof d.normal);
    d.pad[0] = d.pad[1] = d.pad[2] = 0.f;
}

bool IsTransparent(engine::ShaderKind k) {
    return k == engine::ShaderKind::StandardTransparent || k == engine::ShaderKind::UnlitTransparent;
}

}  // namespace

struct GlesRenderer::Impl {
    RendererOptions options;
    std::shared_ptr<ContextToken> token = std::make_shared<ContextToken>();
    std::string error;
    bool ok = false;
    RendererStats stats;
    std::string rendererName, version;
    float maxAniso = 1.f;
    int samples = 4;

    int width = 0, height = 0;
    // Offscreen target: MSAA colour + depth, resolved into a texture.
    GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
    GLuint resolveFbo = 0, resolveTexture = 0, resolveDepth = 0;
    // Shadow map.
    GLuint shadowFbo = 0, shadowTexture = 0;
    int shadowSize = 0;
    int shadowRegion = 0;  // texels of the map drawn this frame (a corner of it)
    // Programs.
    MeshProgram programs[kProgramCount];
    GLuint depthProgram = 0;
    GLint depthLightViewProj = -1;
    GLuint presentProgram = 0, presentVao = 0;
    GLint presentSource = -1;
    // Defaults bound for missing textures.
    GLuint whiteTexture = 0, flatNormalTexture = 0, dummyShadowTexture = 0;
    // Per-instance data of the frame.
    GLuint instanceVbo = 0;
    std::size_t instanceBytes = 0;

    std::unique_ptr<TextRenderer> text;

    // Frame scratch (kept to avoid allocating every frame).
    std::vector<DrawItem> opaque, transparent;
    std::vector<ShadowItem> shadowItems;
    std::vector<InstanceData> instances;
    std::vector<Batch> opaqueBatches, shadowBatches;
    std::vector<uint32_t> indexScratch;
    std::vector<engine::TextLabel*> labels;
    uint64_t frame = 0;

    // Frame state.
    glm::mat4 viewProj{1.f}, lightViewProj{1.f}, shadowMatrix{1.f};
    glm::vec3 cameraPos{0.f};
    glm::vec4 shadowFilter{0.f};
    float normalOffset = 0.f;
    bool shadowValid = false;

    void Created(uint64_t n = 1) { stats.glObjectsCreated += n; }

    bool Init();
    void Release();
    bool BuildPrograms();
    void CreateTargets();
    void DestroyTargets();
    void EnsureShadowMap(int size);
    GlMesh* EnsureMesh(const engine::Mesh& mesh);
    void UploadMesh(GlMesh& g, const engine::Mesh& m);
    GLuint EnsureTexture(engine::Texture* t, bool srgb);
    void ApplySampler(GlTexture& g, const engine::Texture& t);
    void Gather(engine::Scene& scene, const engine::Camera& camera);
    bool FitShadow(engine::Scene& scene, const engine::Camera& camera);
    void BuildBatches();
    void UploadInstances();
    void BindInstances(uint32_t firstInstance);
    void DrawShadows();
    void SetFrameUniforms(MeshProgram& p, engine::Scene& scene);
    void SetMaterial(MeshProgram& p, const engine::Material& m, int program, bool receive);
    void DrawOpaque(engine::Scene& scene);
    void DrawTransparent(engine::Scene& scene);
};

bool GlesRenderer::Impl::Init() {
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!r || !v) {
        error = "no current GL context";
        return false;
    }
    rendererName = r;
    version = v;
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    if (major < 3) {
        error = "OpenGL ES 3.0 required, context is " + version;
        return false;
    }
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (ext && std::strstr(ext, "GL_EXT_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
    }
    GLint maxSamples = 0;
    glGetInternalformativ(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, GL_SAMPLES, 1, &maxSamples);
    if (maxSamples <= 0) glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    samples = options.msaaSamples <= 1 ? 1 : std::min(options.msaaSamples, std::max(1, maxSamples));
    while (glGetError() != GL_NO_ERROR) {}

    if (!BuildPrograms()) return false;

    auto solid = [&](GLuint& tex, GLenum internal, const uint8_t rgba[4]) {
        glGenTextures(1, &tex);
        Created();
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    };
    const uint8_t white[4] = {255, 255, 255, 255}, flat[4] = {128, 128, 255, 255};
    solid(whiteTexture, GL_SRGB8_ALPHA8, white);
    solid(flatNormalTexture, GL_RGBA8, flat);
    // A 1x1 depth texture that compares as lit, bound when there is no shadow map.
    glGenTextures(1, &dummyShadowTexture);
    Created();
    glBindTexture(GL_TEXTURE_2D, dummyShadowTexture);
    const float one = 1.f;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);

    glGenBuffers(1, &instanceVbo);
    Created();
    glGenVertexArrays(1, &presentVao);
    Created();
    text = std::make_unique<TextRenderer>(options.fontPath);
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        error = "GL error during set-up: " + std::to_string(e);
        return false;
    }
    return true;
}

bool GlesRenderer::Impl::BuildPrograms() {
    const bool debugShadow = std::getenv("PREVIEW_DEBUG_SHADOW") != nullptr;
    const std::string extra = debugShadow ? "#define DEBUG_SHADOW 1\n" : "";
    const std::string definesS[kProgramCount] = {extra, extra + "#define NORMALMAP 1\n", extra};
    const char* defines[kProgramCount] = {definesS[0].c_str(), definesS[1].c_str(), definesS[2].c_str()};
    for (int i = 0; i < kProgramCount; ++i) {
        const char* fragment = i == kProgramUnlit ? shaders::kUnlitFragment : shaders::kLitFragment;
        MeshProgram& p = programs[i];
        p.id = BuildProgram(shaders::kMeshVertex, fragment, defines[i], &error);
        if (!p.id) return false;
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
        glUseProgram(p.id);
        glUniform1i(loc("u_mainTex"), 0);
        glUniform1i(loc("u_bumpMap"), 1);
        glUniform1i(loc("u_shadowMap"), 2);
    }
    depthProgram = BuildProgram(shaders::kDepthVertex, shaders::kDepthFragment, nullptr, &error);
    if (!depthProgram) return false;
    depthLightViewProj = glGetUniformLocation(depthProgram, "u_lightViewProj");
    presentProgram = BuildProgram(shaders::kPresentVertex, shaders::kPresentFragment, nullptr, &error);
    if (!presentProgram) return false;
    presentSource = glGetUniformLocation(presentProgram, "u_source");
    glUseProgram(0);
    return true;
}

void GlesRenderer::Impl::DestroyTargets() {
    GLuint fbos[2] = {msaaFbo, resolveFbo};
    GLuint rbs[3] = {msaaColor, msaaDepth, resolveDepth};
    for (GLuint f : fbos) if (f) { glDeleteFramebuffers(1, &f); ++token->deleted; }
    for (GLuint rb : rbs) if (rb) { glDeleteRenderbuffers(1, &rb); ++token->deleted; }
    if (resolveTexture) { glDeleteTextures(1, &resolveTexture); ++token->deleted; }
    msaaFbo = resolveFbo = msaaColor = msaaDepth = resolveDepth = resolveTexture = 0;
}

void GlesRenderer::Impl::CreateTargets() {
    DestroyTargets();
    if (width <= 0 || height <= 0) return;
    // Resolve target: an sRGB texture (Present samples it) with its own depth
    // for the single-sample path.
    glGenTextures(1, &resolveTexture);
    glBindTexture(GL_TEXTURE_2D, resolveTexture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &resolveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveTexture, 0);
    Created(2);
    if (samples <= 1) {
        glGenRenderbuffers(1, &resolveDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, resolveDepth);
        Created();
    } else {
        glGenFramebuffers(1, &msaaFbo);
        glGenRenderbuffers(1, &msaaColor);
        glGenRenderbuffers(1, &msaaDepth);
        Created(3);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_SRGB8_ALPHA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        error = "offscreen framebuffer incomplete";
        engine::Log("Renderer: " + error);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void GlesRenderer::Impl::EnsureShadowMap(int size) {
    if (shadowTexture && shadowSize == size) return;
    if (shadowTexture) { glDeleteTextures(1, &shadowTexture); ++token->deleted; }
    if (shadowFbo) { glDeleteFramebuffers(1, &shadowFbo); ++token->deleted; }
    shadowSize = size;
    glGenTextures(1, &shadowTexture);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT24, size, size);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    Created(2);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) engine::Log("Renderer: shadow framebuffer incomplete");
}

void GlesRenderer::Impl::Release() {
    DestroyTargets();
    if (shadowTexture) { glDeleteTextures(1, &shadowTexture); ++token->deleted; }
    if (shadowFbo) { glDeleteFramebuffers(1, &shadowFbo); ++token->deleted; }
    for (MeshProgram& p : programs) if (p.id) glDeleteProgram(p.id);
    if (depthProgram) glDeleteProgram(depthProgram);
    if (presentProgram) glDeleteProgram(presentProgram);
    GLuint textures[3] = {whiteTexture, flatNormalTexture, dummyShadowTexture};
    glDeleteTextures(3, textures);
    glDeleteBuffers(1, &instanceVbo);
    glDeleteVertexArrays(1, &presentVao);
    if (text) {
        text->Release(token->deleted);
        text.reset();
    }
}

// --- resources ---

GlMesh* GlesRenderer::Impl::EnsureMesh(const engine::Mesh& mesh) {
    auto* g = dynamic_cast<GlMesh*>(mesh.gpu.get());
    if (g && g->token.lock() != token) g = nullptr;  // another renderer's
    if (!g) {
        auto fresh = std::make_unique<GlMesh>();
        fresh->token = token;
        g = fresh.get();
        const_cast<engine::Mesh&>(mesh).gpu = std::move(fresh);
    }
    if (g->version != mesh.version() || g->vao == 0) UploadMesh(*g, mesh);
    return g;
}

void GlesRenderer::Impl::UploadMesh(GlMesh& g, const engine::Mesh& m) {
    ++stats.meshUploads;
    if (g.vao == 0) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(4, g.vbo);
        glGenBuffers(1, &g.ibo);
        Created(6);
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        for (int c = 0; c < 4; ++c) {
            const GLuint loc = shaders::kModel0 + static_cast<GLuint>(c);
            glEnableVertexAttribArray(loc);
            glVertexAttribPointer(loc, 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                                  reinterpret_cast<void*>(offsetof(InstanceData, model) + sizeof(float) * 4 * static_cast<size_t>(c)));
            glVertexAttribDivisor(loc, 1);
        }
        for (int c = 0; c < 3; ++c) {
            const GLuint loc = shaders::kNormalMat0 + static_cast<GLuint>(c);
            glEnableVertexAttribArray(loc);
            glVertexAttribPointer(loc, 3, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                                  reinterpret_cast<void*>(offsetof(InstanceData, normal) + sizeof(float) * 3 * static_cast<size_t>(c)));
            glVertexAttribDivisor(loc, 1);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    } else {
        glBindVertexArray(g.vao);
    }
    // The second upload shows the mesh is rewritten: switch to dynamic storage.
    const bool becomeDynamic = g.uploads == 1 && !g.dynamic;
    if (becomeDynamic) g.dynamic = true;
    const GLenum usage = g.dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    const size_t n = m.vertices.size();
    const void* data[4] = {m.vertices.data(), m.normals.size() == n ? m.normals.data() : nullptr,
                           m.uv.size() == n ? m.uv.data() : nullptr, m.tangents.size() == n ? m.tangents.data() : nullptr};
    const size_t elem[4] = {sizeof(glm::vec3), sizeof(glm::vec3), sizeof(glm::vec2), sizeof(glm::vec4)};
    const GLint comps[4] = {3, 3, 2, 4};
    const GLuint locs[4] = {shaders::kPosition, shaders::kNormal, shaders::kUV, shaders::kTangent};
    for (int k = 0; k < 4; ++k) {
        const size_t bytes = data[k] ? n * elem[k] : 0;
        if (bytes == 0) {
            if (g.enabled[k]) { glDisableVertexAttribArray(locs[k]); g.enabled[k] = false; }
            continue;
        }
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo[k]);
        if (bytes > g.vboBytes[k] || becomeDynamic) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data[k], usage);
            g.vboBytes[k] = bytes;
        } else {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data[k]);
        }
        if (!g.enabled[k]) {
            glEnableVertexAttribArray(locs[k]);
            glVertexAttribPointer(locs[k], comps[k], GL_FLOAT, GL_FALSE, 0, nullptr);
            g.enabled[k] = true;
        }
    }
    // Indices: all sub-meshes in one buffer, each a range.
    indexScratch.clear();
    g.ranges.resize(m.submeshes.size());
    for (size_t s = 0; s < m.submeshes.size(); ++s) {
        const auto& tris = m.submeshes[s];
        g.ranges[s].offset = static_cast<uint32_t>(indexScratch.size());
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            if (tris[i] >= n || tris[i + 1] >= n || tris[i + 2] >= n) continue;
            indexScratch.insert(indexScratch.end(), {tris[i], tris[i + 1], tris[i + 2]});
        }
        g.ranges[s].count = static_cast<uint32_t>(indexScratch.size()) - g.ranges[s].offset;
    }
    g.totalIndices = static_cast<uint32_t>(indexScratch.size());
    const size_t ibytes = indexScratch.size() * sizeof(uint32_t);
    if (ibytes > 0) {
        if (ibytes > g.iboBytes || becomeDynamic) {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ibytes), indexScratch.data(), usage);
            g.iboBytes = ibytes;
        } else {
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes), indexScratch.data());
        }
    }
    glBindVertexArray(0);
    // Bounds from the vertices themselves (a deformer may not refresh Mesh::bounds).
    if (n > 0) {
        glm::vec3 lo = m.vertices[0], hi = m.vertices[0];
        for (const glm::vec3& v : m.vertices) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
        g.boundsMin = lo;
        g.boundsMax = hi;
    }
    g.version = m.version();
    ++g.uploads;
}

void GlesRenderer::Impl::ApplySampler(GlTexture& g, const engine::Texture& t) {
    if (g.wrap != t.wrapMode || g.aniso < 0) {
        const GLint wrap = t.wrapMode == engine::WrapMode::Repeat ? GL_REPEAT
                           : t.wrapMode == engine::WrapMode::Mirror ? GL_MIRRORED_REPEAT
                                                                    : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        g.wrap = t.wrapMode;
    }
    if (g.aniso != t.anisoLevel) {
        if (maxAniso > 1.f && g.mipmaps) {
            const float a = std::clamp(static_cast<float>(t.anisoLevel), 1.f, maxAniso);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
        }
        g.aniso = t.anisoLevel;
    }
}

GLuint GlesRenderer::Impl::EnsureTexture(engine::Texture* t, bool srgb) {
    if (!t || t->destroyed()) return 0;
    auto* g = dynamic_cast<GlTexture*>(t->gpu.get());
    if (g && g->token.lock() == token) {
        glBindTexture(GL_TEXTURE_2D, g->id);
        ApplySampler(*g, *t);
        return g->id;
    }
    if (t->pixels().empty()) return 0;  // uploaded by a renderer that is gone
    auto fresh = std::make_unique<GlTexture>();
    fresh->token = token;
    fresh->srgb = srgb;
    fresh->mipmaps = t->mipmaps();
    glGenTextures(1, &fresh->id);
    Created();
    glBindTexture(GL_TEXTURE_2D, fresh->id);
    int levels = 1;
    if (t->mipmaps())
        for (int s = std::max(t->width(), t->height()); s > 1; s >>= 1) ++levels;
    glTexStorage2D(GL_TEXTURE_2D, levels, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, t->width(), t->height());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->width(), t->height(), GL_RGBA, GL_UNSIGNED_BYTE, t->pixels().data());
    if (levels > 1) glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    fresh->bytes = t->byteSize();
    token->textureBytes += fresh->bytes;
    ApplySampler(*fresh, *t);
    const GLuint id = fresh->id;
    t->gpu = std::move(fresh);
    t->ReleasePixels();
    ++stats.textureUploads;
    return id;
}

// --- the frame ---

void GlesRenderer::Impl::Gather(engine::Scene& scene, const engine::Camera& camera) {
    opaque.clear();
    transparent.clear();
    shadowItems.clear();
    labels.clear();
    const glm::vec3 camPos = camera.transform().position();
    const glm::vec3 camFwd = camera.transform().forward();
    scene.ForEachComponent<engine::MeshRenderer>([&](engine::MeshRenderer& r) {
        if (!r.isActiveAndEnabled() || !r.mesh) return;
        const engine::Mesh* mesh = r.mesh.get();
        if (auto* smr = dynamic_cast<engine::SkinnedMeshRenderer*>(&r)) mesh = smr->BakeSkin();
        if (!mesh || mesh->vertices.empty() || mesh->submeshes.empty()) return;
        GlMesh* g = EnsureMesh(*mesh);
        const glm::mat4 model = r.transform().localToWorldMatrix();
        const bool flip = glm::determinant(glm::mat3(model)) < 0.f;
        InstanceData inst;
        FillInstance(inst, model);
        const glm::vec3 center = glm::vec3(model * glm::vec4((g->boundsMin + g->boundsMax) * 0.5f, 1.f));
        const float depth = glm::dot(center - camPos, camFwd);
        bool anyOpaque = false;
        const size_t slots = std::min(r.sharedMaterials.size(), g->ranges.size());
        for (size_t s = 0; s < slots; ++s) {
            const engine::Material* mat = r.sharedMaterials[s].get();
            if (!mat || g->ranges[s].count == 0) continue;
            const bool transp = IsTransparent(mat->shader);
            const bool unlit = mat->shader == engine::ShaderKind::Unlit || mat->shader == engine::ShaderKind::UnlitTransparent;
            if (transp && mat->color().a * mat->GetFloat("_Alpha", 1.f) <= 0.f) continue;
            int program = kProgramLit;
            if (unlit) program = kProgramUnlit;
            else if (mat->IsKeywordEnabled("_NORMALMAP") && mat->GetTexture("_BumpMap")) program = kProgramLitNormalMap;
            uint32_t offset = g->ranges[s].offset, count = g->ranges[s].count;
            // Merge following sub-meshes drawn with the same material.
            while (!transp && s + 1 < slots && r.sharedMaterials[s + 1].get() == mat &&
                   g->ranges[s + 1].offset == offset + count) {
                ++s;
                count += g->ranges[s].count;
            }
            const uint32_t order = static_cast<uint32_t>(opaque.size() + transparent.size());
            DrawItem item{g, offset, count, mat, program, mat->renderQueue, transp, r.receiveShadows, flip, depth, order, inst};
            if (transp) {
                transparent.push_back(item);
            } else {
                opaque.push_back(item);
                anyOpaque = true;
            }
        }
        if (r.castShadows && anyOpaque) shadowItems.push_back(ShadowItem{g, flip, inst});
    });
    scene.ForEachComponent<engine::TextLabel>([&](engine::TextLabel& l) {
        if (l.isActiveAndEnabled() && !l.text.empty()) labels.push_back(&l);
    });
}

bool GlesRenderer::Impl::FitShadow(engine::Scene& scene, const engine::Camera& camera) {
    const engine::RenderSettings& rs = scene.renderSettings();
    const engine::Lighting& L = rs.lighting;
    if (!options.shadows || shadowItems.empty() || rs.shadowDistance <= 0.f) return false;
    const float dirLen = glm::length(L.keyDirection);
    if (dirLen < 1e-6f) return false;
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
    const glm::mat4 invProj = glm::inverse(camera.projectionMatrix());
    const glm::mat4 invView = glm::inverse(camera.viewMatrix());
    glm::vec3 sliceMin(std::numeric_limits<float>::max()), sliceMax(-std::numeric_limits<float>::max());
    const float farDepth = std::min(rs.shadowDistance, camera.farClipPlane);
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
    // The casters' footprint.
    glm::vec3 casterMin(std::numeric_limits<float>::max()), casterMax(-std::numeric_limits<float>::max());
    for (const ShadowItem& s : shadowItems) {
        glm::mat4 model;
        std::memcpy(glm::value_ptr(model), s.instance.model, sizeof s.instance.model);
        const glm::mat4 m = lightView * model;
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 c((i & 1) ? s.mesh->boundsMax.x : s.mesh->boundsMin.x,
                              (i & 2) ? s.mesh->boundsMax.y : s.mesh->boundsMin.y,
                              (i & 4) ? s.mesh->boundsMax.z : s.mesh->boundsMin.z);
            const glm::vec3 l = glm::vec3(m * glm::vec4(c, 1.f));
            casterMin = glm::min(casterMin, l);
            casterMax = glm::max(casterMax, l);
        }
    }
    // A caster's shadow falls along +z in light space: only x/y need to meet the slice.
    const float pad = 0.03f;
    const float x0 = std::max(sliceMin.x, casterMin.x - pad), x1 = std::min(sliceMax.x, casterMax.x + pad);
    const float y0 = std::max(sliceMin.y, casterMin.y - pad), y1 = std::min(sliceMax.y, casterMax.y + pad);
    if (x0 >= x1 || y0 >= y1) return false;
    const int size = std::clamp(std::min(options.maxShadowMapSize, L.shadowMapSize), 256, 4096);
    // Texels sized to the key light's penumbra, so that a small filter over
    // bilinear comparisons gives a smooth soft edge; a large fit uses the
    // whole map instead. The map is square and its texels stay the same size
    // from frame to frame, and its centre is snapped to texels, so the
    // shadow does not shimmer as the casters move. Only a corner of the map
    // (region x region texels) is drawn; the rest is cleared to "lit".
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
    lightViewProj = ortho * flipZ * lightView;
    const float regionUV = static_cast<float>(region) / static_cast<float>(size);
    const glm::mat4 bias = glm::scale(glm::mat4(1.f), glm::vec3(regionUV, regionUV, 1.f)) *
                           glm::translate(glm::mat4(1.f), glm::vec3(0.5f)) * glm::scale(glm::mat4(1.f), glm::vec3(0.5f));
    shadowMatrix = bias * lightViewProj;
    EnsureShadowMap(size);
    shadowRegion = region;
    const float keyFilter = std::max(1.5f * texel, keyWorld);
    const float wideWorld = std::max(4.f * texel, 0.02f);
    // A constant depth bias of about one texel's worth of depth slope at 45 degrees.
    const float depthBias = 1.5f * texel / std::max(zFar - zNear, 1e-3f);
    const float uvPerMetre = regionUV / edge;
    shadowFilter = glm::vec4(keyFilter * uvPerMetre, wideWorld * uvPerMetre, 1.f, depthBias);
    normalOffset = 1.5f * texel;
    stats.shadowMapWorldSize = edge;
    return true;
}

void GlesRenderer::Impl::BuildBatches() {
    // Opaque: by program, material, mesh, range and state; equal neighbours
    // become one instanced draw.
    std::sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.program != b.program) return a.program < b.program;
        if (a.material != b.material) return a.material < b.material;
        if (a.mesh != b.mesh) return a.mesh < b.mesh;
        if (a.indexOffset != b.indexOffset) return a.indexOffset < b.indexOffset;
        if (a.indexCount != b.indexCount) return a.indexCount < b.indexCount;
        if (a.receive != b.receive) return a.receive < b.receive;
        if (a.flip != b.flip) return a.flip < b.flip;
        return a.order < b.order;
    });
    std::sort(transparent.begin(), transparent.end(), [](const DrawItem& a, const DrawItem& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.order < b.order;
    });
    std::sort(shadowItems.begin(), shadowItems.end(), [](const ShadowItem& a, const ShadowItem& b) {
        if (a.mesh != b.mesh) return a.mesh < b.mesh;
        return a.flip < b.flip;
    });
    instances.clear();
    opaqueBatches.clear();
    shadowBatches.clear();
    for (size_t i = 0; i < opaque.size(); ++i) {
        const DrawItem& it = opaque[i];
        instances.push_back(it.instance);
        if (!opaqueBatches.empty()) {
            Batch& b = opaqueBatches.back();
            const DrawItem& p = *b.item;
            if (p.program == it.program && p.material == it.material && p.mesh == it.mesh &&
                p.indexOffset == it.indexOffset && p.indexCount == it.indexCount && p.receive == it.receive &&
                p.flip == it.flip) {
                ++b.count;
                continue;
            }
        }
        opaqueBatches.push_back(Batch{&it, static_cast<uint32_t>(instances.size() - 1), 1});
    }
    for (size_t i = 0; i < transparent.size(); ++i) instances.push_back(transparent[i].instance);
    // Shadow batches keep their own instances after those.
    for (size_t i = 0; i < shadowItems.size(); ++i) {
        instances.push_back(shadowItems[i].instance);
        if (!shadowBatches.empty()) {
            Batch& b = shadowBatches.back();
            const ShadowItem& p = shadowItems[i - 1];
            if (p.mesh == shadowItems[i].mesh && p.flip == shadowItems[i].flip) {
                ++b.count;
                continue;
            }
        }
        shadowBatches.push_back(Batch{nullptr, static_cast<uint32_t>(instances.size() - 1), 1});
    }
}

void GlesRenderer::Impl::UploadInstances() {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const size_t bytes = instances.size() * sizeof(InstanceData);
    if (bytes > instanceBytes) instanceBytes = std::max(bytes, std::max<size_t>(instanceBytes * 2, 64 * sizeof(InstanceData)));
    // Orphan last frame's storage (same buffer object), then fill.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceBytes), nullptr, GL_STREAM_DRAW);
    if (bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), instances.data());
}

void GlesRenderer::Impl::BindInstances(uint32_t first) {
    // The VAO is bound; point its instanced attributes at this batch's run.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const size_t base = static_cast<size_t>(first) * sizeof(InstanceData);
    for (int c = 0; c < 4; ++c)
        glVertexAttribPointer(shaders::kModel0 + static_cast<GLuint>(c), 4, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                              reinterpret_cast<void*>(base + offsetof(InstanceData, model) + sizeof(float) * 4 * static_cast<size_t>(c)));
    for (int c = 0; c < 3; ++c)
        glVertexAttribPointer(shaders::kNormalMat0 + static_cast<GLuint>(c), 3, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                              reinterpret_cast<void*>(base + offsetof(InstanceData, normal) + sizeof(float) * 3 * static_cast<size_t>(c)));
}

void GlesRenderer::Impl::DrawShadows() {
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glClearDepthf(1.f);
    glClear(GL_DEPTH_BUFFER_BIT);  // the whole map: outside the region reads as lit
    glViewport(0, 0, shadowRegion, shadowRegion);
    // Both faces: thin paper and open meshes cast from either side.
    glDisable(GL_CULL_FACE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.f);
    glUseProgram(depthProgram);
    glUniformMatrix4fv(depthLightViewProj, 1, GL_FALSE, glm::value_ptr(lightViewProj));
    for (const Batch& b : shadowBatches) {
        GlMesh* mesh = shadowItems[b.firstInstance - (shadowBatches.front().firstInstance)].mesh;
        glBindVertexArray(mesh->vao);
        BindInstances(b.firstInstance);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(mesh->totalIndices), GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(b.count));
        ++stats.drawCalls;
        ++stats.shadowDrawCalls;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
    const GLenum depth = GL_DEPTH_ATTACHMENT;
    (void)depth;
}

void GlesRenderer::Impl::SetFrameUniforms(MeshProgram& p, engine::Scene& scene) {
    if (p.frameSet == frame) return;
    p.frameSet = frame;
    const engine::RenderSettings& rs = scene.renderSettings();
    const engine::Lighting& L = rs.lighting;
    auto towards = [](glm::vec3 travel) {
        const float len = glm::length(travel);
        return len > 1e-6f ? -travel / len : glm::vec3(0, 1, 0);
    };
    const glm::vec3 key = towards(L.keyDirection), fill = towards(L.fillDirection);
    glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniformMatrix4fv(p.shadowMatrix, 1, GL_FALSE, glm::value_ptr(shadowMatrix));
    glUniform4fv(p.shadowFilter, 1, glm::value_ptr(shadowFilter));
    glUniform3fv(p.keyDir, 1, glm::value_ptr(key));
    glUniform3fv(p.cameraPos, 1, glm::value_ptr(cameraPos));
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
    // sees it reflected in the pages.
    const float sbLen = glm::length(L.softboxDirection);
    const glm::vec3 softbox = sbLen > 1e-6f ? L.softboxDirection / sbLen : glm::vec3(0, 1, 0);
    glUniform3fv(p.softboxDir, 1, glm::value_ptr(softbox));
    const glm::vec3 softboxColor = Rgb(L.keyColor, L.softboxIntensity * L.environmentIntensity);
    glUniform3fv(p.softboxColor, 1, glm::value_ptr(softboxColor));
    glUniform2f(p.softboxShape, L.softboxRadius, 0.f);
    glUniform1f(p.exposure, L.exposure);
    glUniform1f(p.shadowStrength, L.shadowStrength);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, shadowValid ? shadowTexture : dummyShadowTexture);
}

void GlesRenderer::Impl::SetMaterial(MeshProgram& p, const engine::Material& m, int program, bool receive) {
    const glm::vec4 c = LinearColor(m.color());
    glUniform4fv(p.color, 1, glm::value_ptr(c));
    glUniform1f(p.alpha, m.GetFloat("_Alpha", 1.f));
    glUniform2f(p.shadowOffset, normalOffset, receive && shadowValid ? 1.f : 0.f);
    const glm::vec2 st = m.GetTextureScale("_MainTex"), off = m.GetTextureOffset("_MainTex");
    glUniform4f(p.mainST, st.x, st.y, off.x, off.y);
    glActiveTexture(GL_TEXTURE0);
    if (!EnsureTexture(m.GetTexture("_MainTex"), true)) glBindTexture(GL_TEXTURE_2D, whiteTexture);
    if (program != kProgramUnlit) {
        glUniform1f(p.metallic, m.GetFloat("_Metallic", 0.f));
        glUniform1f(p.smoothness, m.GetFloat("_GlossMapScale", m.GetFloat("_Glossiness", 0.5f)));
    }
    if (program == kProgramLitNormalMap) {
        glUniform1f(p.bumpScale, m.GetFloat("_BumpScale", 1.f));
        glActiveTexture(GL_TEXTURE1);
        if (!EnsureTexture(m.GetTexture("_BumpMap"), false)) glBindTexture(GL_TEXTURE_2D, flatNormalTexture);
        glActiveTexture(GL_TEXTURE0);
    }
}

void GlesRenderer::Impl::DrawOpaque(engine::Scene& scene) {
    int current = -1;
    const engine::Material* currentMaterial = nullptr;
    bool currentReceive = false;
    for (const Batch& b : opaqueBatches) {
        const DrawItem& it = *b.item;
        MeshProgram& p = programs[it.program];
        if (it.program != current) {
            glUseProgram(p.id);
            SetFrameUniforms(p, scene);
            current = it.program;
            currentMaterial = nullptr;
        }
        if (it.material != currentMaterial || it.receive != currentReceive) {
            SetMaterial(p, *it.material, it.program, it.receive);
            currentMaterial = it.material;
            currentReceive = it.receive;
        }
        glFrontFace(it.flip ? GL_CCW : GL_CW);
        glBindVertexArray(it.mesh->vao);
        BindInstances(b.firstInstance);
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(it.indexCount), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(static_cast<size_t>(it.indexOffset) * sizeof(uint32_t)),
                                static_cast<GLsizei>(b.count));
        ++stats.drawCalls;
        ++stats.opaqueDrawCalls;
        stats.instances += static_cast<int>(b.count);
        stats.triangles += static_cast<size_t>(it.indexCount / 3) * b.count;
    }
}

void GlesRenderer::Impl::DrawTransparent(engine::Scene& scene) {
    if (transparent.empty()) return;
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    const uint32_t first = static_cast<uint32_t>(opaque.size());
    int current = -1;
    for (size_t i = 0; i < transparent.size(); ++i) {
        const DrawItem& it = transparent[i];
        MeshProgram& p = programs[it.program];
        if (it.program != current) {
            glUseProgram(p.id);
            SetFrameUniforms(p, scene);
            current = it.program;
        }
        SetMaterial(p, *it.material, it.program, it.receive);
        glFrontFace(it.flip ? GL_CCW : GL_CW);
        glBindVertexArray(it.mesh->vao);
        BindInstances(first + static_cast<uint32_t>(i));
        glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(it.indexCount), GL_UNSIGNED_INT,
                                reinterpret_cast<void*>(static_cast<size_t>(it.indexOffset) * sizeof(uint32_t)), 1);
        ++stats.drawCalls;
        ++stats.transparentDrawCalls;
        ++stats.instances;
        stats.triangles += it.indexCount / 3;
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

// --- GlesRenderer ---

GlesRenderer::GlesRenderer(RendererOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->ok = impl_->Init();
    if (!impl_->ok) engine::Log("Renderer: " + impl_->error);
}

GlesRenderer::~GlesRenderer() {
    if (impl_->ok || impl_->rendererName.size()) impl_->Release();
    impl_->token.reset();  // attachments left in the scene skip their GL calls from now on
}

bool GlesRenderer::ok() const { return impl_->ok; }
const std::string& GlesRenderer::error() const { return impl_->error; }
int GlesRenderer::width() const { return impl_->width; }
int GlesRenderer::height() const { return impl_->height; }
const RendererStats& GlesRenderer::stats() const {
    impl_->stats.glObjectsDeleted = impl_->token->deleted;
    return impl_->stats;
}
int GlesRenderer::msaaSamples() const { return impl_->samples; }
const std::string& GlesRenderer::glRendererName() const { return impl_->rendererName; }
const std::string& GlesRenderer::glVersion() const { return impl_->version; }
float GlesRenderer::maxAnisotropy() const { return impl_->maxAniso; }
std::size_t GlesRenderer::gpuTextureBytes() const { return impl_->token->textureBytes; }

void GlesRenderer::Resize(int width, int height) {
    if (!impl_->ok || width <= 0 || height <= 0 || (width == impl_->width && height == impl_->height)) return;
    impl_->width = width;
    impl_->height = height;
    impl_->CreateTargets();
}

bool GlesRenderer::UploadTexture(engine::Texture& texture, bool srgb) {
    if (!impl_->ok) return false;
    glActiveTexture(GL_TEXTURE0);
    return impl_->EnsureTexture(&texture, srgb) != 0;
}

void GlesRenderer::Render(engine::Scene& scene) {
    Impl& d = *impl_;
    if (!d.ok || d.width <= 0) return;
    ++d.frame;
    RendererStats& s = d.stats;
    s.drawCalls = s.shadowDrawCalls = s.opaqueDrawCalls = s.transparentDrawCalls = s.textDrawCalls = 0;
    s.instances = 0;
    s.triangles = 0;
    s.meshUploads = s.textureUploads = 0;
    s.shadowMapUsed = false;
    s.shadowMapWorldSize = 0.f;
    ++s.framesRendered;

    const engine::Color bg = scene.renderSettings().backgroundColor;
    const glm::vec4 clear = LinearColor(bg);
    const GLuint target = d.samples > 1 ? d.msaaFbo : d.resolveFbo;
    engine::Camera* camera = scene.mainCamera();

    // Generic attribute values for arrays a mesh lacks.
    glVertexAttrib3f(shaders::kNormal, 0.f, 1.f, 0.f);
    glVertexAttrib2f(shaders::kUV, 0.f, 0.f);
    glVertexAttrib4f(shaders::kTangent, 0.f, 0.f, 0.f, 1.f);

    if (camera) {
        d.Gather(scene, *camera);
        d.cameraPos = camera->transform().position();
        d.viewProj = camera->projectionMatrix() * camera->viewMatrix();
        d.shadowValid = d.FitShadow(scene, *camera);
        if (!d.shadowValid) {
            d.shadowFilter = glm::vec4(0.f);
            d.shadowMatrix = glm::mat4(1.f);
        }
        d.BuildBatches();
        d.UploadInstances();
        if (d.shadowValid) {
            d.DrawShadows();
            s.shadowMapUsed = true;
        }
    } else {
        d.labels.clear();
        scene.ForEachComponent<engine::TextLabel>([&](engine::TextLabel& l) {
            if (l.isActiveAndEnabled() && !l.text.empty()) d.labels.push_back(&l);
        });
    }

    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, d.width, d.height);
    glDepthMask(GL_TRUE);
    glClearColor(clear.r, clear.g, clear.b, 1.f);
    glClearDepthf(1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (camera) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glDisable(GL_BLEND);
        d.DrawOpaque(scene);
        d.DrawTransparent(scene);
        glBindVertexArray(0);
    }
    if (!d.labels.empty() && d.text) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        const int calls = d.text->Draw(d.labels, d.width, d.height, s.glObjectsCreated);
        s.textDrawCalls += calls;
        s.drawCalls += calls;
        glDisable(GL_BLEND);
    }
    if (d.samples > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d.msaaFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.resolveFbo);
        glBlitFramebuffer(0, 0, d.width, d.height, 0, 0, d.width, d.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The multisampled contents are not needed any more (tile memory on phones).
        const GLenum discard[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
        glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, discard);
    }
    if (d.shadowValid) {
        glBindFramebuffer(GL_FRAMEBUFFER, d.shadowFbo);
        const GLenum depth = GL_DEPTH_ATTACHMENT;
        glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, &depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (d.options.checkErrors) {
        while (GLenum e = glGetError()) {
            if (e == GL_NO_ERROR) break;
            ++s.glErrors;
            engine::Log("Renderer: GL error " + std::to_string(e));
        }
    }
}

void GlesRenderer::Present(unsigned framebuffer, int width, int height) {
    Impl& d = *impl_;
    if (!d.ok || !d.resolveTexture) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(d.presentProgram);
    glUniform1i(d.presentSource, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, d.resolveTexture);
    glBindVertexArray(d.presentVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    ++d.stats.drawCalls;
}

namespace {
bool ReadBack(GLuint fbo, int width, int height, engine::Image& out) {
    if (width <= 0 || height <= 0) return false;
    out.width = width;
    out.height = height;
    const size_t row = static_cast<size_t>(width) * 4;
    out.rgba.resize(row * static_cast<size_t>(height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // GL rows run bottom first; images top first.
    std::vector<uint8_t> tmp(row);
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = out.rgba.data() + static_cast<size_t>(y) * row;
        uint8_t* b = out.rgba.data() + static_cast<size_t>(height - 1 - y) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    return glGetError() == GL_NO_ERROR;
}
}  // namespace

bool GlesRenderer::ReadPixels(engine::Image& out) {
    Impl& d = *impl_;
    if (!d.ok || !d.resolveFbo) return false;
    return ReadBack(d.resolveFbo, d.width, d.height, out);
}

bool GlesRenderer::ReadFramebuffer(unsigned framebuffer, int width, int height, engine::Image& out) {
    if (!impl_->ok) return false;
    return ReadBack(framebuffer, width, height, out);
}

void GlesRenderer::Finish() {
    if (impl_->ok) glFinish();
}

}  // namespace render
