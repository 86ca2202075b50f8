// GlesRenderer: the OpenGL ES 3.0 forward renderer behind the GL backends.
//
// It draws a Scene from its main camera into its own offscreen target (4x
// MSAA sRGB colour and depth, resolved into a single-sample sRGB texture
// that ReadPixels and Present read), and can then copy that image into a
// window's framebuffer. It needs a current GLES 3.0 context on the calling
// thread for its whole life; the backends (GlesBackend, EglHeadlessBackend)
// own the context. No GL or EGL type appears here.
//
// What a frame draws, in order:
//   1. a shadow map for the key light (depth only, casters = active enabled
//      renderers with castShadows and at least one opaque material), fitted
//      to the part of the view within RenderSettings::shadowDistance that
//      the casters can shadow, texel-snapped so that it does not shimmer;
//   2. opaque surfaces (Standard, Unlit), by program; surfaces that share
//      mesh range, flags and material content (textures and parameters,
//      whichever material instance holds them) are drawn in one instanced
//      draw call, nearest first; adjacent sub-meshes with equal content are
//      merged, and so are meshes bent per object under one model matrix (a
//      booklet's spreads), into one buffer drawn a call per content;
//   3. transparent surfaces (StandardTransparent, UnlitTransparent) by
//      Material::renderQueue, then back to front; a surface whose alpha
//      ("_Color".a x "_Alpha") is 0 is skipped;
//   4. active TextLabels (FreeType, DejaVu Sans) over everything.
//
// Colours. Material colours and RenderSettings::backgroundColor are read as
// sRGB-encoded values, like image pixels: an Unlit surface of colour c shows
// exactly c on screen (before shadows), and the clear colour likewise.
// Lighting colours are linear. Lit surfaces are shaded in linear space
// (GGX specular with a metallic workflow: "_Metallic", smoothness from
// "_GlossMapScale" (else "_Glossiness", else 0.5), base colour "_Color" x
// "_MainTex", normal map "_BumpMap" with keyword "_NORMALMAP" and scale
// "_BumpScale"), tone mapped (Khronos PBR Neutral) and written to the sRGB
// target. Colour textures are sRGB, normal maps linear.
// Unlit surfaces that receive shadows are darkened by
// Lighting::shadowStrength under a shadow (the backdrop's floor).
//
// Geometry. Front faces are clockwise seen from the front in the scene's
// left-handed frame (glFrontFace(GL_CW) after the camera's z-flip), back
// faces are culled, mirrored transforms flip the winding.
//
// GPU resources. Meshes and textures get a GpuResource attachment on first
// draw. A mesh whose version changed is re-uploaded into its existing
// buffers (no GL object is created or destroyed for it after its first
// upload). A texture is uploaded once with its mip chain (its CPU pixels
// are then released); Texture::Destroy deletes the GL texture at once.
// Images the scene's loader brings in are uploaded before they are handed
// out, a few pieces per frame within RendererOptions::textureUploadBudgetMs
// (TextureStreamer.h), with the mip levels the loader made.
// Attachments outliving the renderer skip their GL calls.
//
// Context loss. A phone destroys the GL context, and every object in it,
// when its app goes to the background. ContextLost() forgets every GL name
// without deleting it (a delete would hit whatever context is current next)
// and the next Render sets everything up again in the context then current:
// programs, targets and defaults at once, meshes from their CPU data on
// first draw. A texture whose pixels were released after its upload draws
// untextured until its owner puts pixels back (Texture::Restore). A
// renderer made while no context is current starts in that same lost state
// and sets itself up in the first Render that finds one.
//
// Snapshots. RenderSnapshot draws the current scene once more into a target
// of its own at any size up to maxTargetSize(), freed again afterwards: the
// view's own image, its size and the camera are left as they were. The
// snapshot shows everything the view shows, widened on one axis where its
// aspect differs, so the camera's framing never sees the snapshot's aspect.
//
// Inside, it is split by what changes together: the frame's draw list and
// the shadow fit are computed on the CPU (DrawList.h, ShadowFit.h; the no-GPU
// backend builds the same list), the GL objects live in gl/GlResources.h and
// the passes that draw the list in gl/GlPasses.h.
// Not thread-safe: the frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/RenderBackend.h"

namespace engine {
class Scene;
class Texture;
}  // namespace engine

namespace render {

struct RendererOptions {
    int msaaSamples = 4;       // clamped to what the GPU offers; 1 or 0 turns MSAA off
    bool shadows = true;
    int maxShadowMapSize = 2048;
    // DejaVu Sans unless set (or $PREVIEW_FONT).
    std::string fontPath;
    // Check glGetError once per frame and count errors in the stats.
    bool checkErrors = false;
    // Time each frame may spend uploading loaded images before it draws
    // (TextureStreamer.h); at least one piece goes up per frame whatever it is.
    double textureUploadBudgetMs = 1.0;
    // Average the contact map in half floats where the context can draw
    // into them; false keeps it in eight bits, as a context that cannot
    // does, so that path can be seen on any GPU.
    bool halfFloatTargets = true;
};

struct RendererStats {
    // This frame.
    int drawCalls = 0;        // every glDraw* call
    int shadowDrawCalls = 0;
    int opaqueDrawCalls = 0;
    int transparentDrawCalls = 0;
    int textDrawCalls = 0;
    int instances = 0;        // renderer x slot draws folded into the calls
    std::size_t triangles = 0;
    int meshUploads = 0;
    std::size_t meshBytesUploaded = 0;  // vertex, index and bend table bytes sent for them
    int textureUploads = 0;       // textures whose upload completed
    int textureUploadPieces = 0;  // glTexSubImage2D calls (bands of rows of one level)
    bool shadowMapUsed = false;
    float shadowMapWorldSize = 0.f;  // edge of the shadow map's square in metres
    // Since construction.
    uint64_t glObjectsCreated = 0;
    uint64_t glObjectsDeleted = 0;
    uint64_t glErrors = 0;
    uint64_t framesRendered = 0;
};

class GlesRenderer {
public:
    explicit GlesRenderer(RendererOptions options = {});
    ~GlesRenderer();
    GlesRenderer(const GlesRenderer&) = delete;
    GlesRenderer& operator=(const GlesRenderer&) = delete;

    // False when the context lacks what the renderer needs; error() says why.
    bool ok() const;
    const std::string& error() const;

    // Size of the offscreen target in pixels.
    void Resize(int width, int height);
    int width() const;
    int height() const;

    // Draws one frame of the scene into the offscreen target.
    void Render(engine::Scene& scene);
    // See "Context loss" above.
    void ContextLost();
    // False after ContextLost (or without a context at construction) until a
    // Render has set the renderer up again.
    bool hasContext() const;
    // See "Snapshots" above: TooLarge for a side beyond maxTargetSize(),
    // Unavailable without a context, for a side below 1 or on a GL failure;
    // `out` is left as it was unless Done.
    engine::SnapshotStatus RenderSnapshot(engine::Scene& scene, int width, int height, engine::Image& out);
    // The largest target side this context can draw (0 without a context).
    int maxTargetSize() const;
    // Copies the last frame into `framebuffer` (0: the window) of that size.
    void Present(unsigned framebuffer, int width, int height);
    // The last frame, rows top first.
    bool ReadPixels(engine::Image& out);
    // Reads `framebuffer` (0: the window's back buffer) of that size, rows top
    // first: what Present wrote there.
    bool ReadFramebuffer(unsigned framebuffer, int width, int height, engine::Image& out);
    // Waits until the GPU has finished everything issued.
    void Finish();

    // Uploads a texture now (normally done on first draw); false if it has
    // no pixels to upload or is destroyed.
    bool UploadTexture(engine::Texture& texture, bool srgb = true);

    const RendererStats& stats() const;
    int msaaSamples() const;
    // GL_RENDERER and GL_VERSION of the context.
    const std::string& glRendererName() const;
    const std::string& glVersion() const;
    float maxAnisotropy() const;
    std::size_t gpuTextureBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace render
