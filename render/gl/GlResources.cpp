/*
 * Makes and fills the GL objects the renderer draws with: offscreen targets, shadow and contact
 * maps, default textures, and the GPU copies of engine meshes, textures and bend tables. Those
 * copies hang on the engine object's gpu pointer and hold a weak reference to the context token; a
 * copy whose token is not the current one is not used. Version numbers decide what is sent again.
 * CreateDefaults has to run before the first mesh upload, because each mesh's vertex array records
 * the shared instance buffer; UploadInstances then fills that buffer and BindInstances aims the
 * bound vertex array at one batch.
 */
#include "render/gl/GlResources.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Mesh.h"
#include "render/ShadowFit.h"
#include "render/gl/Shaders.h"

namespace render {

// An expired token means the context went and took its names with it; the same number could by
// then belong to another object in a newer context, so nothing is deleted. The bytes subtracted
// are the amount TextureAttachment added, which keeps the running total balanced.
GlTexture::~GlTexture() {
    if (auto t = token.lock()) {
        glDeleteTextures(1, &id);
        t->deleted += 1;
        t->textureBytes -= bytes;
    }
}

// Six names go at once, four vertex buffers, the index buffer and the vertex array, matching the
// Created(6) in UploadMesh. A mesh that only had its layout built still holds zeros here, which GL
// ignores on deletion.
GlMesh::~GlMesh() {
    if (auto t = token.lock()) {
        glDeleteBuffers(4, vbo);
        glDeleteBuffers(1, &ibo);
        glDeleteVertexArrays(1, &vao);
        t->deleted += 6;
    }
}

GlBendTable::~GlBendTable() {
    if (auto t = token.lock()) {
        glDeleteTextures(1, &id);
        t->deleted += 1;
    }
}

// Counts storage held, not bytes in use: a mesh that shrank or lost an attribute can keep its
// larger buffers.
std::size_t GlMesh::gpuBytes() const { return vboBytes[0] + vboBytes[1] + vboBytes[2] + vboBytes[3] + iboBytes; }

bool GlResources::CreateDefaults(std::string& error) {
    // The nearest filter is required, not just cheap: GL's default minification filter expects a
    // mip chain, and a texture with a single level would be incomplete under it.
    auto solid = [&](GLuint& tex, GLenum internal, const uint8_t rgba[4]) {
        glGenTextures(1, &tex);
        Created();
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    };
    const uint8_t white[4] = {255, 255, 255, 255}, flat[4] = {128, 128, 255, 255};
    // White is stored as sRGB, and full white stays 1.0 when decoded; the normal is stored as
    // plain RGBA8 so that its bytes are read without a colour curve.
    solid(whiteTexture, GL_SRGB8_ALPHA8, white);
    solid(flatNormalTexture, GL_RGBA8, flat);
    // A 1x1 depth texture that compares as lit, bound when there is no shadow map.
    glGenTextures(1, &dummyShadowTexture);
    Created();
    glBindTexture(GL_TEXTURE_2D, dummyShadowTexture);
    // With "less or equal", a stored depth of 1.0 passes for a receiver at 0.7, since 0.7 <= 1.0,
    // and so for the whole depth range. GLES 3.0 takes float depth data only for the 32F format.
    const float one = 1.f;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);

    // Only the name is made here; storage comes with the first UploadInstances.
    glGenBuffers(1, &instanceVbo);
    Created();
    glGenVertexArrays(1, &presentVao);
    Created();
    // glGetError reports a flag left by an earlier call too, so an error raised before this
    // function and not yet read also fails the set-up.
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        error = "GL error during set-up: " + std::to_string(e);
        return false;
    }
    return true;
}

// Deletes what this object owns itself, and so needs the context current. Copies attached to
// meshes, textures and bend tables are not touched: their own destructors delete them for as long
// as the token lives.
void GlResources::Release() {
    DestroyTarget(screen);
    if (shadowTexture) { glDeleteTextures(1, &shadowTexture); ++token->deleted; }
    if (shadowFbo) { glDeleteFramebuffers(1, &shadowFbo); ++token->deleted; }
    if (contactTexture) { glDeleteTextures(1, &contactTexture); ++token->deleted; }
    if (contactFbo) { glDeleteFramebuffers(1, &contactFbo); ++token->deleted; }
    if (contactAverageTexture) { glDeleteTextures(1, &contactAverageTexture); ++token->deleted; }
    if (contactAverageFbo) { glDeleteFramebuffers(1, &contactAverageFbo); ++token->deleted; }
    GLuint textures[3] = {whiteTexture, flatNormalTexture, dummyShadowTexture};
    glDeleteTextures(3, textures);
    glDeleteBuffers(1, &instanceVbo);
    glDeleteVertexArrays(1, &presentVao);
}

// For a context that is already lost, so no GL call is made. The new token disowns the attached
// copies: lookups no longer match them and they are rebuilt when next asked for. Zeroed names and
// sizes make the Ensure calls and UploadInstances start over, but the default textures, instance
// buffer and present vertex array need CreateDefaults again.
void GlResources::Forget() {
    token = std::make_shared<ContextToken>();
    screen = RenderTarget{};
    shadowFbo = shadowTexture = 0;
    shadowSize = 0;
    contactFbo = contactTexture = 0;
    contactAverageFbo = contactAverageTexture = 0;
    whiteTexture = flatNormalTexture = dummyShadowTexture = 0;
    instanceVbo = presentVao = 0;
    instanceBytes_ = 0;
}

// --- targets ---

void GlResources::DestroyTarget(RenderTarget& t) {
    // A target has either the multisample objects or its own resolve depth, so some names are zero
    // and must not be counted as deleted. Resetting the struct at the end makes a second call do
    // nothing.
    GLuint fbos[2] = {t.msaaFbo, t.resolveFbo};
    GLuint rbs[3] = {t.msaaColor, t.msaaDepth, t.resolveDepth};
    for (GLuint f : fbos) if (f) { glDeleteFramebuffers(1, &f); ++token->deleted; }
    for (GLuint rb : rbs) if (rb) { glDeleteRenderbuffers(1, &rb); ++token->deleted; }
    if (t.resolveTexture) { glDeleteTextures(1, &t.resolveTexture); ++token->deleted; }
    t = RenderTarget{};
}

// The old target is dropped first, even when the new size is empty; that case returns false
// without setting a message. After an incomplete framebuffer the names stay in the struct, and the
// next DestroyTarget removes them.
bool GlResources::CreateTarget(RenderTarget& t, int width, int height, int samples, std::string& error) {
    DestroyTarget(t);
    if (width <= 0 || height <= 0) return false;
    t.width = width;
    t.height = height;
    // Resolve target: an sRGB texture (Present samples it) with its own depth
    // for the single-sample path.
    glGenTextures(1, &t.resolveTexture);
    glBindTexture(GL_TEXTURE_2D, t.resolveTexture);
    // Storage made this way can't be resized, which is why a new size means a new texture and not
    // a new allocation on the old one.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_SRGB8_ALPHA8, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &t.resolveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.resolveFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.resolveTexture, 0);
    Created(2);
    bool complete = true;
    if (samples <= 1) {
        glGenRenderbuffers(1, &t.resolveDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, t.resolveDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.resolveDepth);
        Created();
    } else {
        // The resolve framebuffer is still bound here and has to be tested now: the common check
        // further down sees only the framebuffer bound last, which on this path is the
        // multisampled one.
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glGenFramebuffers(1, &t.msaaFbo);
        glGenRenderbuffers(1, &t.msaaColor);
        glGenRenderbuffers(1, &t.msaaDepth);
        Created(3);
        glBindFramebuffer(GL_FRAMEBUFFER, t.msaaFbo);
        glBindRenderbuffer(GL_RENDERBUFFER, t.msaaColor);
        // Same colour format as the resolve texture, because GLES 3.0 refuses a multisample
        // resolve blit between differing formats.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_SRGB8_ALPHA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.msaaColor);
        glBindRenderbuffer(GL_RENDERBUFFER, t.msaaDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.msaaDepth);
    }
    complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        error = "offscreen framebuffer incomplete";
        engine::Log("Renderer: " + error);
    }
    return complete;
}

namespace {
// A depth texture and the framebuffer that draws it: one that compares
// (bilinear, "less or equal" is lit), or one read as plain depth values.
void MakeDepthMap(int size, bool compare, GLuint& texture, GLuint& fbo) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT24, size, size);
    // In GLES 3.0 a depth texture that doesn't compare can't be filtered linearly; it would count
    // as incomplete. With comparison on, linear blends the results of neighbouring tests and so
    // softens the edge.
    const GLint filter = compare ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (compare) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
    // There is no colour attachment, so colour drawing and reading are both switched off.
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    // A failure is only logged; texture and framebuffer names are kept and handed back to the
    // caller either way.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) engine::Log("Renderer: shadow framebuffer incomplete");
}
}  // namespace

// Immutable storage means a new size needs a new texture, whose contents are undefined until
// drawn. When it rebuilds, the new framebuffer stays bound, so a caller must bind its own target
// afterwards; when the size matches, no binding changes.
void GlResources::EnsureShadowMap(int size) {
    if (shadowTexture && shadowSize == size) return;
    if (shadowTexture) { glDeleteTextures(1, &shadowTexture); ++token->deleted; }
    if (shadowFbo) { glDeleteFramebuffers(1, &shadowFbo); ++token->deleted; }
    shadowSize = size;
    MakeDepthMap(size, true, shadowTexture, shadowFbo);
    Created(2);
}

// Built once, as its size is a constant. Two textures and two framebuffers come out of it, hence
// the Created(4). Like EnsureShadowMap, it leaves a framebuffer bound when it builds.
void GlResources::EnsureContactMap() {
    if (contactTexture) return;
    MakeDepthMap(kContactMapSize, false, contactTexture, contactFbo);
    glGenTextures(1, &contactAverageTexture);
    glBindTexture(GL_TEXTURE_2D, contactAverageTexture);
    // Counts the full chain down to one texel: a size of 8 gives 8, 4, 2, 1, so four levels.
    int levels = 1;
    while ((kContactMapSize >> levels) > 0) ++levels;
    // Eight bits hold heights to a 255th of the map's depth range, too
    // coarse for a print's tenth of a millimetre, so half floats wherever
    // the context can draw into them.
    glTexStorage2D(GL_TEXTURE_2D, levels, halfFloatTargets ? GL_RG16F : GL_RG8, kContactMapSize, kContactMapSize);
    // Each receiver reads one whole level per scale, bilinear within it;
    // the levels are drawn by the shadow pass.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &contactAverageFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, contactAverageFbo);
    // Level 0 alone is attached, which is enough to find out whether the chosen format can be
    // drawn into.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, contactAverageTexture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        engine::Log("Renderer: contact map framebuffer incomplete");
    Created(4);
}

// --- meshes ---

GlMesh& GlResources::Attachment(const engine::Mesh& mesh) {
    // The cast gives null both for a mesh with nothing attached and for an attachment of another
    // type, so both lead to a fresh one.
    auto* g = dynamic_cast<GlMesh*>(mesh.gpu.get());
    if (g && g->token.lock() != token) g = nullptr;  // another renderer's
    if (!g) {
        auto fresh = std::make_unique<GlMesh>();
        fresh->token = token;
        g = fresh.get();
        // The mesh is const to callers, but the attachment is a cache and not part of its content.
        // The assignment destroys any earlier attachment.
        const_cast<engine::Mesh&>(mesh).gpu = std::move(fresh);
    }
    return *g;
}

// Tries the partial upload when changes are given and falls back to the whole one if it is
// refused. The vertex array test matters because Layout can attach a GlMesh that has never been
// uploaded. Passing changes also makes a whole upload use dynamic storage, so that later partial
// ones are accepted.
GlMesh* GlResources::EnsureMesh(const engine::Mesh& mesh, const MeshChanges* changes) {
    GlMesh& g = Attachment(mesh);
    if (g.version != mesh.version() || g.vao == 0)
        if (!changes || !UploadChanges(g, mesh, *changes)) UploadMesh(g, mesh, changes != nullptr);
    return &g;
}

bool GlResources::UploadChanges(GlMesh& g, const engine::Mesh& m, const MeshChanges& changes) {
    // The ranges must start from exactly the version the buffers hold. With version 5 uploaded and
    // changes counted since 6, the edits between 5 and 6 would be missed, so the whole mesh is
    // sent instead.
    if (g.vao == 0 || changes.relaid || g.version != changes.since || !g.dynamic) return false;
    const size_t n = m.vertices.size();
    const void* data[4] = {m.vertices.data(), m.normals.data(), m.uv.data(), m.tangents.data()};
    // An attribute counts as present only when it has one entry per vertex, the same rule
    // UploadMesh follows.
    const size_t sizes[4] = {m.vertices.size(), m.normals.size(), m.uv.size(), m.tangents.size()};
    const size_t elem[4] = {sizeof(glm::vec3), sizeof(glm::vec3), sizeof(glm::vec2), sizeof(glm::vec4)};
    // Buffers of another size, or an attribute that came or went, need the whole upload.
    for (int k = 0; k < 4; ++k)
        if (g.enabled[k] != (sizes[k] == n && n > 0) || (g.enabled[k] && g.vboBytes[k] != n * elem[k])) return false;
    ++stats_.meshUploads;
    // The index buffer binding is part of the vertex array, so binding this one is what directs
    // the element buffer calls below at this mesh's indices.
    glBindVertexArray(g.vao);
    for (int k = 0; k < 4; ++k) {
        if (!g.enabled[k]) continue;
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo[k]);
        for (const MeshChanges::Range& r : changes.vertices) {
            // Ranges may reach past the end of a mesh that is shorter than they assume. With 100
            // vertices, a range of 20 from 90 is cut to 10, which is 120 bytes of positions; one
            // starting at 100 is skipped.
            if (r.first >= n) continue;
            const size_t bytes = std::min<size_t>(r.count, n - r.first) * elem[k];
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(r.first * elem[k]), static_cast<GLsizeiptr>(bytes),
                            static_cast<const char*>(data[k]) + r.first * elem[k]);
            stats_.meshBytesUploaded += bytes;
        }
    }
    if (changes.indices) {
        BuildMeshLayout(m, g.layout, indexScratch_);
        // Stamped only when the indices were rebuilt. After a change to vertices alone the stamp
        // lags behind, and the next call to Layout rebuilds the ranges.
        g.layoutVersion = m.version();
        const size_t ibytes = indexScratch_.size() * sizeof(uint32_t);
        // The buffer grows but never shrinks here. A shorter index list overwrites the front and
        // leaves old indices behind it, beyond the newly built layout.
        if (ibytes > g.iboBytes) {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ibytes), indexScratch_.data(), GL_DYNAMIC_DRAW);
            g.iboBytes = ibytes;
        } else if (ibytes > 0) {
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes), indexScratch_.data());
        }
        stats_.meshBytesUploaded += ibytes;
    }
    glBindVertexArray(0);
    g.version = m.version();
    ++g.uploads;
    return true;
}

// Gives the sub-mesh ranges without any GL call, so it works before the mesh is uploaded; hence a
// version of its own. The reference points into the attachment and its content changes when the
// mesh is laid out again.
const MeshLayout& GlResources::Layout(const engine::Mesh& mesh) {
    GlMesh& g = Attachment(mesh);
    if (g.layoutVersion != mesh.version()) {
        BuildMeshLayout(mesh, g.layout);
        g.layoutVersion = mesh.version();
    }
    return g.layout;
}

void GlResources::UploadMesh(GlMesh& g, const engine::Mesh& m, bool dynamic) {
    ++stats_.meshUploads;
    // The instanced attributes and the index buffer are recorded in the vertex array once, at
    // creation; later uploads only bind it.
    if (g.vao == 0) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(4, g.vbo);
        glGenBuffers(1, &g.ibo);
        Created(6);
        glBindVertexArray(g.vao);
        // glVertexAttribPointer stores whichever buffer is bound at the time, so the instance
        // buffer must be bound before the pointers are set.
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        // The model transform is four columns of three floats, 12 bytes apart, so column 2 starts
        // 24 bytes into it.
        for (int c = 0; c < 4; ++c) {
            const GLuint loc = shaders::kModel0 + static_cast<GLuint>(c);
            glEnableVertexAttribArray(loc);
            glVertexAttribPointer(loc, 3, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                                  reinterpret_cast<void*>(offsetof(InstanceData, model) + sizeof(float) * 3 * static_cast<size_t>(c)));
            // A divisor of 1 moves the attribute on once per instance instead of once per vertex.
            glVertexAttribDivisor(loc, 1);
        }
        // The bend data is four floats followed by three, so the second attribute starts 16 bytes
        // in.
        for (int c = 0; c < 2; ++c) {
            const GLuint loc = shaders::kBend0 + static_cast<GLuint>(c);
            glEnableVertexAttribArray(loc);
            glVertexAttribPointer(loc, c == 0 ? 4 : 3, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                                  reinterpret_cast<void*>(offsetof(InstanceData, bend) + sizeof(float) * 4 * static_cast<size_t>(c)));
            glVertexAttribDivisor(loc, 1);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    } else {
        glBindVertexArray(g.vao);
    }
    // The second upload shows the mesh is rewritten: switch to dynamic
    // storage (a merged mesh is rewritten by design: from the first).
    const bool becomeDynamic = (g.uploads == 1 || dynamic) && !g.dynamic;
    if (becomeDynamic) g.dynamic = true;
    const GLenum usage = g.dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    const size_t n = m.vertices.size();
    // An attribute whose count differs from the vertex count is treated as missing; drawing with
    // it could read past the end of its buffer.
    const void* data[4] = {m.vertices.data(), m.normals.size() == n ? m.normals.data() : nullptr,
                           m.uv.size() == n ? m.uv.data() : nullptr, m.tangents.size() == n ? m.tangents.data() : nullptr};
    const size_t elem[4] = {sizeof(glm::vec3), sizeof(glm::vec3), sizeof(glm::vec2), sizeof(glm::vec4)};
    const GLint comps[4] = {3, 3, 2, 4};
    const GLuint locs[4] = {shaders::kPosition, shaders::kNormal, shaders::kUV, shaders::kTangent};
    for (int k = 0; k < 4; ++k) {
        const size_t bytes = data[k] ? n * elem[k] : 0;
        if (bytes == 0) {
            // A disabled attribute gives the shader one constant value. The buffer and its
            // recorded size stay, so the attribute can return without new storage if it still
            // fits.
            if (g.enabled[k]) { glDisableVertexAttribArray(locs[k]); g.enabled[k] = false; }
            continue;
        }
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo[k]);
        // The usage hint can only change with a new allocation, so the switch to dynamic
        // reallocates even when the data fits. A mesh sent three times at one size is thus
        // allocated as static, reallocated as dynamic, then overwritten in place.
        if (bytes > g.vboBytes[k] || becomeDynamic) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data[k], usage);
            g.vboBytes[k] = bytes;
        } else {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data[k]);
        }
        stats_.meshBytesUploaded += bytes;
        // The pointer refers to the buffer object, not to its storage, so it survives a
        // reallocation and needs setting only when the attribute is switched on.
        if (!g.enabled[k]) {
            glEnableVertexAttribArray(locs[k]);
            glVertexAttribPointer(locs[k], comps[k], GL_FLOAT, GL_FALSE, 0, nullptr);
            g.enabled[k] = true;
        }
    }
    // Indices: all sub-meshes in one buffer, each a range.
    BuildMeshLayout(m, g.layout, indexScratch_);
    g.layoutVersion = m.version();
    const size_t ibytes = indexScratch_.size() * sizeof(uint32_t);
    if (ibytes > 0) {
        if (ibytes > g.iboBytes || becomeDynamic) {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ibytes), indexScratch_.data(), usage);
            g.iboBytes = ibytes;
        } else {
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes), indexScratch_.data());
        }
        stats_.meshBytesUploaded += ibytes;
    }
    // Unbound so that a later index buffer binding elsewhere can't replace the one recorded in
    // this mesh's vertex array.
    glBindVertexArray(0);
    g.version = m.version();
    ++g.uploads;
}

// --- textures ---

void GlResources::ApplySampler(GlTexture& g, const engine::Texture& t) {
    // Works on the texture bound to the active unit, so the caller binds it first. A negative
    // aniso marks a texture not yet set up: its wrap is then sent even if the stored mode already
    // matches, since GL's own default may differ.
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
            // A level of 16 where the context allows 8 becomes 8, and 0 becomes 1.
            const float a = std::clamp(static_cast<float>(t.anisoLevel), 1.f, maxAniso);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
        }
        // Remembers the level asked for, not the clamped one; otherwise a request above the limit
        // would look changed on every call.
        g.aniso = t.anisoLevel;
    }
}

// Whenever it returns a texture, that texture is bound to the active unit, which UploadNextPiece
// and ApplySampler rely on. The srgb flag counts only at creation: an existing copy keeps its
// format whatever is asked for later.
GlTexture* GlResources::TextureAttachment(engine::Texture& t, bool srgb, bool& created) {
    auto* g = dynamic_cast<GlTexture*>(t.gpu.get());
    created = false;
    if (g && g->token.lock() == token) {
        glBindTexture(GL_TEXTURE_2D, g->id);
        return g;
    }
    // None yet, or one a renderer that is gone made: start over from the
    // CPU pixels, if they are still here.
    if (t.pixels().empty()) return nullptr;
    created = true;
    auto fresh = std::make_unique<GlTexture>();
    fresh->token = token;
    fresh->srgb = srgb;
    fresh->mipmaps = t.mipmaps();
    fresh->levels = t.mipmaps() ? engine::MipLevelCount(t.width(), t.height()) : 1;
    const engine::TextureEncoding encoding = srgb ? engine::TextureEncoding::Srgb : engine::TextureEncoding::Linear;
    // Ready-made mip levels are used only if they were averaged in the encoding the texture is
    // stored in; otherwise UploadNextPiece has GL generate them from level 0.
    fresh->cpuLevels = fresh->levels > 1 && !t.mipLevels().empty() && t.mipEncoding() == encoding;
    glGenTextures(1, &fresh->id);
    Created();
    glBindTexture(GL_TEXTURE_2D, fresh->id);
    glTexStorage2D(GL_TEXTURE_2D, fresh->levels, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, t.width(), t.height());
    fresh->bytes = t.byteSize();
    token->textureBytes += fresh->bytes;
    g = fresh.get();
    t.gpu = std::move(fresh);
    return g;
}

// Sends one band of rows and moves the cursor, nextLevel and nextRow, along. The texture must be
// bound and not yet complete.
void GlResources::UploadNextPiece(GlTexture& g, engine::Texture& t) {
    const int w = engine::MipEdge(t.width(), g.nextLevel), h = engine::MipEdge(t.height(), g.nextLevel);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4u;
    // At least one row goes out even if it is larger than a piece, so the upload always advances.
    // For example, a piece of 64 KiB would hold 16 rows of a texture 1024 wide, at 4096 bytes a
    // row.
    const int rows = std::clamp(static_cast<int>(kUploadPieceBytes / rowBytes), 1, h - g.nextRow);
    // The mip list leaves out the full-size image, so GL level 1 is its entry 0.
    const std::vector<uint8_t>& level =
        g.nextLevel == 0 ? t.pixels() : t.mipLevels()[static_cast<std::size_t>(g.nextLevel) - 1];
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, g.nextLevel, 0, g.nextRow, w, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                    level.data() + static_cast<std::size_t>(g.nextRow) * rowBytes);
    ++stats_.textureUploadPieces;
    g.nextRow += rows;
    if (g.nextRow < h) return;
    g.nextRow = 0;
    ++g.nextLevel;
    if (!g.complete()) return;
    // Has to wait for the last row of level 0, because the smaller levels are computed from what
    // is there at the time.
    if (g.levels > 1 && !g.cpuLevels) glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, g.levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    ApplySampler(g, t);
    ++stats_.textureUploads;
}

// Finishes the upload within this call, including whatever UploadPiece has left over. Returns 0
// when there is nothing to draw with.
GLuint GlResources::EnsureTexture(engine::Texture* t, bool srgb) {
    if (!t || t->destroyed()) return 0;
    bool created = false;
    GlTexture* g = TextureAttachment(*t, srgb, created);
    if (!g) return 0;  // uploaded by a renderer that is gone
    if (!g->complete()) {
        while (!g->complete()) UploadNextPiece(*g, *t);
        // Once the CPU pixels are released, a copy lost with its context can't be made again:
        // TextureAttachment then finds no pixels and returns null.
        t->ReleasePixels();
    }
    ApplySampler(*g, *t);
    return g->id;
}

// Meant to be called until it returns true, which means nothing is left to do and so also covers
// destroyed textures and ones without pixels. A texture of three pieces takes four calls: one
// makes the storage, three copy, and the last of them returns true.
bool GlResources::UploadPiece(engine::Texture& t) {
    if (t.destroyed()) return true;
    bool created = false;
    GlTexture* g = TextureAttachment(t, t.mipEncoding() == engine::TextureEncoding::Srgb, created);
    if (!g) return true;
    // Making the storage is a piece of its own: it may cost what a copy does.
    // The pixels stay for the loader, which has them freed off this thread.
    if (!created && !g->complete()) UploadNextPiece(*g, t);
    return g->complete();
}

// --- instances ---

void GlResources::UploadInstances(const std::vector<InstanceData>& instances) {
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const size_t bytes = instances.size() * sizeof(InstanceData);
    // Grows to at least double, and to no fewer than 64 instances, so a slowly growing scene
    // seldom changes the size. From 64, a need for 65 gives 128, while a need for 200 gives 200.
    if (bytes > instanceBytes_) instanceBytes_ = std::max(bytes, std::max<size_t>(instanceBytes_ * 2, 64 * sizeof(InstanceData)));
    // Orphan last frame's storage (same buffer object), then fill.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceBytes_), nullptr, GL_STREAM_DRAW);
    if (bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), instances.data());
}

// GLES 3.0 has no draw call that starts at a given instance, so the attribute pointers are moved
// instead. They stay moved in the vertex array, so each batch must set its own before drawing.
void GlResources::BindInstances(uint32_t first) {
    // The VAO is bound; point its instanced attributes at this batch's run.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    const size_t base = static_cast<size_t>(first) * sizeof(InstanceData);
    for (int c = 0; c < 4; ++c)
        glVertexAttribPointer(shaders::kModel0 + static_cast<GLuint>(c), 3, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                              reinterpret_cast<void*>(base + offsetof(InstanceData, model) + sizeof(float) * 3 * static_cast<size_t>(c)));
    for (int c = 0; c < 2; ++c)
        glVertexAttribPointer(shaders::kBend0 + static_cast<GLuint>(c), c == 0 ? 4 : 3, GL_FLOAT, GL_FALSE, sizeof(InstanceData),
                              reinterpret_cast<void*>(base + offsetof(InstanceData, bend) + sizeof(float) * 4 * static_cast<size_t>(c)));
}

// Binds the table's texture to its own unit, sending what changed, and returns the row width.
// Frame i lies at column i % width, row i / width, so a reader needs that width to find it.
int GlResources::BindBendTable(const engine::BendTable& table) {
    // Rows no wider than every GLES 3.0 context allows.
    constexpr int kBendTableWidth = 2048;
    auto* g = dynamic_cast<GlBendTable*>(table.gpu.get());
    if (g && g->token.lock() != token) g = nullptr;  // another renderer's
    if (!g) {
        auto fresh = std::make_unique<GlBendTable>();
        fresh->token = token;
        g = fresh.get();
        const_cast<engine::BendTable&>(table).gpu = std::move(fresh);
    }
    glActiveTexture(GL_TEXTURE0 + shaders::kBendTableUnit);
    if (!g->id) {
        glGenTextures(1, &g->id);
        Created();
        glBindTexture(GL_TEXTURE_2D, g->id);
        // GLES 3.0 doesn't filter 32-bit float textures, so anything but nearest would leave this
        // one incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        g->version = 0;
    } else {
        glBindTexture(GL_TEXTURE_2D, g->id);
    }
    if (g->version != table.version()) {
        // A run a row when runs fit one, so that a rewritten run is sent alone.
        const int n = std::max(1, static_cast<int>(table.frames.size()));
        const int run = static_cast<int>(table.runLength);
        const bool rows = run > 0 && run <= kBendTableWidth && static_cast<int>(table.frames.size()) % run == 0;
        // 100 frames in runs of 20 give 20 by 5. 5000 frames without usable runs give 2048 by 3,
        // since the division rounds up.
        const int width = rows ? run : std::min(n, kBendTableWidth), height = (n + width - 1) / width;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Single rows can be sent only if the texture keeps its shape, each row is one run, and
        // the table was not rewritten as a whole after the version held here.
        if (width != g->width || height != g->height || g->version < table.wholeVersion() || !rows) {
            bendScratch_.assign(table.frames.begin(), table.frames.end());
            // The last row is filled up with zeros, because GL reads the full rectangle: 5000
            // frames in 2048 by 3 need 1144 more.
            bendScratch_.resize(static_cast<size_t>(width) * static_cast<size_t>(height), glm::vec4(0.f));
            if (width != g->width || height != g->height)
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, bendScratch_.data());
            else
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, bendScratch_.data());
            g->width = width;
            g->height = height;
            stats_.meshBytesUploaded += bendScratch_.size() * sizeof(glm::vec4);
        } else {
            for (int r = 0; r < height; ++r) {
                // With version 7 uploaded, a run last written at 7 is skipped and one written at 8
                // is sent.
                if (table.runVersion(static_cast<size_t>(r)) <= g->version) continue;
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r, width, 1, GL_RGBA, GL_FLOAT,
                                table.frames.data() + static_cast<size_t>(r) * static_cast<size_t>(width));
                stats_.meshBytesUploaded += static_cast<size_t>(width) * sizeof(glm::vec4);
            }
        }
        g->version = table.version();
    }
    // Back to unit 0, so that texture binds which don't choose a unit don't replace the table.
    glActiveTexture(GL_TEXTURE0);
    return g->width;
}

}  // namespace render
