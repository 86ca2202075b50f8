// GlResources: the GL objects behind a GlesRenderer (internal to render/).
//
// Meshes and textures get a GpuResource attachment on first draw. A mesh
// whose version changed is re-uploaded into its existing buffers (no GL
// object is created or destroyed for it after its first upload); its second
// upload switches it to dynamic storage. A draw list's merged mesh is
// dynamic from the first, and after that takes only the vertex ranges (and
// the indices, when they changed) its last update rewrote, unless its
// layout changed. A texture is uploaded once with
// its mip chain (its CPU pixels are then released): the levels made on the
// CPU when it has them for the format drawn (sRGB colour, linear data),
// else level 0 and glGenerateMipmap. Its CPU pixels are released then,
// except those of a streamed texture: the image loader has those freed on
// its workers. The upload goes in pieces of at most
// kUploadPieceBytes (the storage first, then bands of rows, level by
// level), so the texture streamer can spread it over frames; a texture
// drawn before its upload is complete is finished at once. The pieces are
// copied from client memory: a pixel buffer object would add a copy on the
// frame thread (into the buffer) without taking one off it on the software
// renderer, and no GPU at hand shows it paying for itself.
// Texture::Destroy deletes the GL texture at once. Attachments check the renderer's context token
// before touching GL, so those outliving the renderer skip their GL calls.
//
// When the context is lost, Forget() drops every name without a GL call
// (they died with the context) and hands out a new token, so the old
// attachments let go of theirs silently and the next draw makes new ones.
//
// It also owns the offscreen targets, the shadow map (created here at the
// size the shadow fit asks for), the default textures bound for missing
// ones and the per-instance buffer. Every object created is counted in the
// renderer's stats; deletions are counted on the token. Needs the
// renderer's current GLES 3.0 context. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/GpuResource.h"
#include "engine/Texture.h"
#include "render/DrawList.h"
#include "render/GlesRenderer.h"
#include "render/TextureStreamer.h"
#include "render/gl/Gl.h"

namespace engine {
class Mesh;
}

namespace render {

// Alive while the renderer (and so its context) is; attachments check it
// before touching GL, and count what they free.
struct ContextToken {
    uint64_t deleted = 0;
    std::size_t textureBytes = 0;
};

// The attachments delete their GL objects only while they hold the token;
// moving one moves the token (a moved-from weak_ptr is empty), so exactly
// one of the two deletes. Copies, which would delete twice, do not exist.
class GlTexture final : public engine::GpuResource {
public:
    GlTexture() = default;
    GlTexture(GlTexture&&) noexcept = default;
    std::weak_ptr<ContextToken> token;
    GLuint id = 0;
    std::size_t bytes = 0;
    engine::WrapMode wrap = engine::WrapMode::Clamp;
    int aniso = -1;
    bool srgb = true;
    bool mipmaps = true;
    // The upload: levels in the storage, whether the CPU made them (else
    // the GPU makes them from level 0), and the next piece to upload.
    int levels = 1;
    bool cpuLevels = false;
    int nextLevel = 0, nextRow = 0;
    bool complete() const { return nextLevel >= (cpuLevels ? levels : 1); }
    ~GlTexture() override;
    std::size_t gpuBytes() const override { return bytes; }
};

class GlMesh final : public engine::GpuResource {
public:
    GlMesh() = default;
    GlMesh(GlMesh&&) noexcept = default;
    std::weak_ptr<ContextToken> token;
    GLuint vao = 0;
    GLuint vbo[4] = {0, 0, 0, 0};  // position, normal, uv, tangent
    GLuint ibo = 0;
    std::size_t vboBytes[4] = {0, 0, 0, 0};
    std::size_t iboBytes = 0;
    bool enabled[4] = {false, false, false, false};
    uint64_t version = 0;        // uploaded
    uint64_t layoutVersion = 0;  // laid out
    int uploads = 0;
    bool dynamic = false;
    MeshLayout layout;  // of the mesh's index buffer, uploaded or not
    ~GlMesh() override;
    std::size_t gpuBytes() const override;
};

// A bend table as a float texture, one texel per rest vertex, rows of
// `width` (kBendTableWidth at most).
class GlBendTable final : public engine::GpuResource {
public:
    GlBendTable() = default;
    GlBendTable(GlBendTable&&) noexcept = default;
    std::weak_ptr<ContextToken> token;
    GLuint id = 0;
    int width = 0, height = 0;
    uint64_t version = 0;  // uploaded
    ~GlBendTable() override;
    std::size_t gpuBytes() const override { return static_cast<std::size_t>(width) * height * 16; }
};

template <class Attachment>
constexpr bool kMoveOnly = std::is_move_constructible_v<Attachment> && !std::is_copy_constructible_v<Attachment> &&
                           !std::is_copy_assignable_v<Attachment> && !std::is_move_assignable_v<Attachment>;
static_assert(kMoveOnly<GlTexture> && kMoveOnly<GlMesh> && kMoveOnly<GlBendTable>,
              "a copy would delete the GL objects twice");

// An offscreen target: MSAA colour + depth (when samples > 1), resolved into
// a single-sample sRGB texture with its own depth for the single-sample path.
struct RenderTarget {
    GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
    GLuint resolveFbo = 0, resolveTexture = 0, resolveDepth = 0;
    int width = 0, height = 0;
    // Where a frame draws: the MSAA framebuffer, or the resolve one without MSAA.
    GLuint drawFbo() const { return msaaFbo ? msaaFbo : resolveFbo; }
};

class GlResources final : public MeshLayoutSource, public UploadSink {
public:
    // The most bytes one upload piece copies: small against a frame's
    // upload budget, large enough that a piece's call overhead is nothing.
    static constexpr std::size_t kUploadPieceBytes = 256u << 10;

    explicit GlResources(RendererStats& stats) : stats_(stats) {}

    // The default textures, the instance buffer and the present pass's
    // vertex array; false on a GL error (`error` says which).
    bool CreateDefaults(std::string& error);
    // Deletes everything above and the targets (the context is current).
    void Release();
    // The context is gone: forgets every name without deleting it.
    void Forget();

    // Uploads the mesh if it is new or changed; returns its GL side. With
    // `changes` (a draw list's merged mesh), a copy at the version they
    // lead from takes only the ranges they name.
    GlMesh* EnsureMesh(const engine::Mesh& mesh, const MeshChanges* changes = nullptr);
    // Lays the mesh out without uploading it: a mesh drawn only as part of
    // a merged one never gets buffers of its own.
    const MeshLayout& Layout(const engine::Mesh& mesh) override;
    // Binds the table to kBendTableUnit, uploading it first if it is new or
    // changed; returns its row width, which the bent programs read.
    int BindBendTable(const engine::BendTable& table);
    // Binds the texture to the active unit, uploading it (or the rest of
    // it) first if needed; 0 when it cannot be drawn (none, destroyed, or no
    // pixels left).
    GLuint EnsureTexture(engine::Texture* texture, bool srgb);
    // For the streamer: one piece of a loaded texture, as an sRGB texture
    // if its pixels are colour. Leaves the texture bound to the active unit.
    bool UploadPiece(engine::Texture& texture) override;

    // (Re)creates a target; false, with `error` set, when incomplete.
    bool CreateTarget(RenderTarget& target, int width, int height, int samples, std::string& error);
    void DestroyTarget(RenderTarget& target);
    void EnsureShadowMap(int size);
    // The contact map (kContactMapSize square) and its averaged mip chain,
    // made on first use.
    void EnsureContactMap();

    // Fills the instance buffer with the frame's instances.
    void UploadInstances(const std::vector<InstanceData>& instances);
    // Points the bound vertex array's instanced attributes at one run.
    void BindInstances(uint32_t firstInstance);

    std::shared_ptr<ContextToken> token = std::make_shared<ContextToken>();
    float maxAniso = 1.f;
    // What the view shows; snapshots draw into targets of their own.
    RenderTarget screen;
    // Shadow map and contact map.
    GLuint shadowFbo = 0, shadowTexture = 0;
    int shadowSize = 0;
    GLuint contactFbo = 0, contactTexture = 0;
    // The contact map averaged: per texel the share covered by casters and
    // that share times their height (1 - depth), RG16F where it can be drawn
    // into (RG8 otherwise), with its whole mip chain.
    GLuint contactAverageFbo = 0, contactAverageTexture = 0;
    bool halfFloatTargets = false;
    // Defaults bound for missing textures.
    GLuint whiteTexture = 0, flatNormalTexture = 0, dummyShadowTexture = 0;
    GLuint instanceVbo = 0;
    GLuint presentVao = 0;

private:
    void Created(uint64_t n = 1) { stats_.glObjectsCreated += n; }
    // The mesh's attachment, made (or made again after a context loss) if needed.
    GlMesh& Attachment(const engine::Mesh& mesh);
    void UploadMesh(GlMesh& g, const engine::Mesh& m, bool dynamic);
    // Rewrites the ranges `changes` name in buffers that hold the mesh at
    // changes.since; false when they cannot (the copy is older, or sizes moved).
    bool UploadChanges(GlMesh& g, const engine::Mesh& m, const MeshChanges& changes);
    void ApplySampler(GlTexture& g, const engine::Texture& t);
    // This renderer's attachment of `t`, or a new one with its storage made
    // (`created` says which), bound to the active unit; nullptr when there
    // is none and no pixels to make one from.
    GlTexture* TextureAttachment(engine::Texture& t, bool srgb, bool& created);
    // Uploads the next piece; once it was the last, sets the texture up for
    // drawing (its CPU pixels are left to the caller).
    void UploadNextPiece(GlTexture& g, engine::Texture& t);

    RendererStats& stats_;
    std::size_t instanceBytes_ = 0;
    std::vector<uint32_t> indexScratch_;
    std::vector<glm::vec4> bendScratch_;  // a table padded to whole rows
};

}  // namespace render
