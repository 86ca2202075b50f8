#include "render/GlesRenderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/TextLabel.h"
#include "engine/images/ImageLoader.h"
#include "render/DrawList.h"
#include "render/ShadowFit.h"
#include "render/TextureStreamer.h"
#include "render/gl/GlPasses.h"
#include "render/gl/GlResources.h"
#include "render/gl/Shaders.h"
#include "render/gl/TextRenderer.h"

namespace render {

// The renderer's parts: GL objects, programs and passes, the CPU draw list,
// and the state of the frame in flight.
struct GlesRenderer::Impl {
    RendererOptions options;
    std::string error;
    bool ok = false;
    // Whether the GL objects below live in the current context.
    bool live = false;
    RendererStats stats;
    std::string rendererName, version;
    int samples = 4;
    int maxTarget = 0;
    int width = 0, height = 0;

    GlResources resources{stats};
    TextureStreamer streamer;
    GlPasses passes;
    std::unique_ptr<TextRenderer> text;
    DrawList list;
    CasterFootprint footprint;
    // The last fit; a frame without a valid one draws unshadowed.
    ShadowFit shadow;
    FrameView view;

    // Sets everything up in the current context; false without one (error
    // empty) or when it lacks what the renderer needs (error says why).
    bool Init();
    // Init once after a loss; true when the objects are live.
    bool EnsureLive();
    void Release();
    // One frame of `scene` into `target`, through `projection`; `stream`
    // spends the frame's upload budget on the loader's textures first.
    void Draw(engine::Scene& scene, const RenderTarget& target, const glm::mat4* projection, bool stream);
};

bool GlesRenderer::Impl::Init() {
    error.clear();
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!r || !v) return false;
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
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &resources.maxAniso);
    }
    GLint minor = 0;
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    resources.halfFloatTargets = options.halfFloatTargets && ((major == 3 && minor >= 2) || major > 3 ||
                                 (ext && (std::strstr(ext, "GL_EXT_color_buffer_half_float") ||
                                          std::strstr(ext, "GL_EXT_color_buffer_float"))));
    GLint maxSamples = 0;
    glGetInternalformativ(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, GL_SAMPLES, 1, &maxSamples);
    if (maxSamples <= 0) glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    samples = options.msaaSamples <= 1 ? 1 : std::min(options.msaaSamples, std::max(1, maxSamples));
    GLint maxTexture = 0, maxRenderbuffer = 0, maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    maxTarget = std::min({maxTexture, maxRenderbuffer, maxViewport[0], maxViewport[1]});
    while (glGetError() != GL_NO_ERROR) {}

    if (!passes.Build(error)) return false;
    text = std::make_unique<TextRenderer>(options.fontPath);
    if (!resources.CreateDefaults(error)) return false;
    live = true;
    if (width > 0 && height > 0) resources.CreateTarget(resources.screen, width, height, samples, error);
    return true;
}

bool GlesRenderer::Impl::EnsureLive() {
    if (live) return true;
    if (!ok) return false;
    if (Init()) {
        engine::Log("Renderer: set up on " + rendererName);
        return true;
    }
    if (!error.empty()) {
        ok = false;
        engine::Log("Renderer: " + error);
    }
    // Without a context nothing was made; the next frame tries again.
    passes.Forget();
    resources.Forget();
    text.reset();
    return false;
}

void GlesRenderer::Impl::Release() {
    passes.Release();
    resources.Release();
    if (text) {
        text->Release(resources.token->deleted);
        text.reset();
    }
}

// --- GlesRenderer ---

GlesRenderer::GlesRenderer(RendererOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.options = std::move(options);
    d.ok = d.Init();
    if (d.ok) return;
    if (!d.error.empty()) {
        engine::Log("Renderer: " + d.error);
        return;
    }
    // No context yet (a phone view before its surface exists): wait for one.
    d.ok = true;
    d.resources.Forget();
    engine::Log("Renderer: no GL context yet; setting up in the first frame that has one");
}

GlesRenderer::~GlesRenderer() {
    // The merged meshes are the renderer's own: their buffers go while the context is current.
    impl_->list = DrawList();
    // A set-up that failed part way leaves names to delete as well.
    if (impl_->live || (!impl_->ok && !impl_->rendererName.empty())) impl_->Release();
    impl_->resources.token.reset();  // attachments left in the scene skip their GL calls from now on
}

bool GlesRenderer::ok() const { return impl_->ok; }
bool GlesRenderer::hasContext() const { return impl_->live; }
const std::string& GlesRenderer::error() const { return impl_->error; }
int GlesRenderer::width() const { return impl_->width; }
int GlesRenderer::height() const { return impl_->height; }
const RendererStats& GlesRenderer::stats() const {
    impl_->stats.glObjectsDeleted = impl_->resources.token->deleted;
    return impl_->stats;
}
int GlesRenderer::msaaSamples() const { return impl_->samples; }
int GlesRenderer::maxTargetSize() const { return impl_->live ? impl_->maxTarget : 0; }
const std::string& GlesRenderer::glRendererName() const { return impl_->rendererName; }
const std::string& GlesRenderer::glVersion() const { return impl_->version; }
float GlesRenderer::maxAnisotropy() const { return impl_->resources.maxAniso; }
std::size_t GlesRenderer::gpuTextureBytes() const { return impl_->resources.token->textureBytes; }

void GlesRenderer::Resize(int width, int height) {
    Impl& d = *impl_;
    if (!d.ok || width <= 0 || height <= 0 || (width == d.width && height == d.height)) return;
    d.width = width;
    d.height = height;
    // A lost renderer makes its target at this size when it is set up again.
    if (d.live) d.resources.CreateTarget(d.resources.screen, width, height, d.samples, d.error);
}

void GlesRenderer::ContextLost() {
    Impl& d = *impl_;
    if (!d.live) return;
    d.live = false;
    d.passes.Forget();
    d.resources.Forget();  // a new token: every mesh and texture attachment is now a dead one
    d.list.Forget();       // so the next frame lays every mesh out (and uploads it) again
    d.text.reset();
    d.shadow = ShadowFit{};
    engine::Log("Renderer: GL context lost; setting up again in the next frame");
}

bool GlesRenderer::UploadTexture(engine::Texture& texture, bool srgb) {
    if (!impl_->EnsureLive()) return false;
    glActiveTexture(GL_TEXTURE0);
    return impl_->resources.EnsureTexture(&texture, srgb) != 0;
}

void GlesRenderer::Render(engine::Scene& scene) {
    Impl& d = *impl_;
    if (!d.EnsureLive() || d.width <= 0) return;
    d.Draw(scene, d.resources.screen, nullptr, true);
}

namespace {

// The camera's projection for a target of another aspect: the view's
// frustum widened (or heightened) about its centre until it fits, so the
// target shows all that the view shows and nothing is squeezed.
glm::mat4 FitProjection(glm::mat4 p, float viewAspect, float targetAspect) {
    if (!(viewAspect > 0.f) || !(targetAspect > 0.f)) return p;
    // glm is column-major: p[column][row]; x and y scale with 1 / extent.
    if (targetAspect > viewAspect) {
        const float k = targetAspect / viewAspect;
        p[0][0] /= k;
        p[2][0] /= k;
    } else {
        const float k = viewAspect / targetAspect;
        p[1][1] /= k;
        p[2][1] /= k;
    }
    return p;
}

bool ReadPixelsOf(GLuint fbo, int width, int height, engine::Image& out) {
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

engine::SnapshotStatus GlesRenderer::RenderSnapshot(engine::Scene& scene, int width, int height, engine::Image& out) {
    Impl& d = *impl_;
    if (!d.EnsureLive() || width <= 0 || height <= 0) return engine::SnapshotStatus::Unavailable;
    if (width > d.maxTarget || height > d.maxTarget) return engine::SnapshotStatus::TooLarge;
    RenderTarget target;
    std::string error;
    bool done = false;
    if (d.resources.CreateTarget(target, width, height, d.samples, error)) {
        engine::Camera* camera = scene.mainCamera();
        glm::mat4 projection(1.f);
        if (camera)
            projection = FitProjection(camera->projectionMatrix(), camera->aspect(),
                                       static_cast<float>(width) / static_cast<float>(height));
        d.Draw(scene, target, camera ? &projection : nullptr, false);
        engine::Image image;
        done = ReadPixelsOf(target.resolveFbo, width, height, image);
        if (done) out = std::move(image);
    }
    d.resources.DestroyTarget(target);
    return done ? engine::SnapshotStatus::Done : engine::SnapshotStatus::Unavailable;
}

void GlesRenderer::Impl::Draw(engine::Scene& scene, const RenderTarget& target, const glm::mat4* projection,
                              bool stream) {
    GlResources& res = resources;
    RendererStats& s = stats;
    s.drawCalls = s.shadowDrawCalls = s.opaqueDrawCalls = s.transparentDrawCalls = s.textDrawCalls = 0;
    s.instances = 0;
    s.triangles = 0;
    s.meshUploads = s.textureUploads = s.textureUploadPieces = 0;
    s.meshBytesUploaded = 0;
    s.shadowMapUsed = false;
    s.shadowMapWorldSize = 0.f;
    ++s.framesRendered;

    const engine::RenderSettings& settings = scene.renderSettings();
    const glm::vec4 clear = LinearColor(settings.backgroundColor);
    const int w = target.width, h = target.height;
    engine::Camera* camera = scene.mainCamera();

    // Generic attribute values for arrays a mesh lacks.
    glVertexAttrib3f(shaders::kNormal, 0.f, 1.f, 0.f);
    glVertexAttrib2f(shaders::kUV, 0.f, 0.f);
    glVertexAttrib4f(shaders::kTangent, 0.f, 0.f, 0.f, 1.f);

    view.settings = &settings;
    view.shadow = &shadow;
    ++view.frame;
    if (camera) {
        const glm::mat4 proj = projection ? *projection : camera->projectionMatrix();
        list.Gather(scene, *camera, res);
        list.WriteMergedVertices();
        footprint.Update(list.casters(), list.movedCasters(), list.regathered(), settings.lighting.keyDirection);
        view.cameraPos = camera->transform().position();
        view.viewProj = proj * camera->viewMatrix();
        const ShadowFit fit = options.shadows ? FitShadow(settings, proj, camera->viewMatrix(), camera->farClipPlane,
                                                          footprint, options.maxShadowMapSize)
                                              : ShadowFit{};
        if (fit.valid) {
            shadow = fit;
            res.EnsureShadowMap(fit.mapSize);
            res.EnsureContactMap();
            s.shadowMapWorldSize = fit.worldSize;
        } else {
            shadow.valid = false;
            shadow.filter = glm::vec4(0.f);
            shadow.shadowMatrix = glm::mat4(1.f);
        }
        list.Build(shadow.valid);
        res.UploadInstances(list.instances());
        if (shadow.valid) {
            passes.DrawShadows(res, list, shadow, s);
            s.shadowMapUsed = true;
        }
    } else {
        list.GatherLabels(scene);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, target.drawFbo());
    glViewport(0, 0, w, h);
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
        passes.DrawOpaque(res, list, view, s);
        passes.DrawTransparent(res, list, view, s);
        glBindVertexArray(0);
    }
    if (!list.labels().empty() && text) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        const int calls = text->Draw(list.labels(), w, h, s.glObjectsCreated);
        s.textDrawCalls += calls;
        s.drawCalls += calls;
        glDisable(GL_BLEND);
    }
    // Uploads go once the frame's draws are on their way to the GPU, so that
    // the copies, and the storage a new texture needs (which a driver may
    // have to clear, page by page, first), overlap the drawing instead of
    // delaying it. Nothing uploaded here could be drawn before the next
    // frame anyway: a texture is handed out only once it is whole.
    if (stream) {
        if (scene.images().NextUpload()) glFlush();
        glActiveTexture(GL_TEXTURE0);
        streamer.Step(scene.images(), res, options.textureUploadBudgetMs * 1e-3);
    }
    if (target.msaaFbo) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.msaaFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The multisampled contents are not needed any more (tile memory on phones).
        const GLenum discard[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
        glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, discard);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (options.checkErrors) {
        while (GLenum e = glGetError()) {
            if (e == GL_NO_ERROR) break;
            ++s.glErrors;
            engine::Log("Renderer: GL error " + std::to_string(e));
        }
    }
}

void GlesRenderer::Present(unsigned framebuffer, int width, int height) {
    Impl& d = *impl_;
    if (!d.live || !d.resources.screen.resolveTexture) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    d.passes.Present(d.resources, d.resources.screen.resolveTexture, d.stats);
}

bool GlesRenderer::ReadPixels(engine::Image& out) {
    Impl& d = *impl_;
    if (!d.live || !d.resources.screen.resolveFbo) return false;
    return ReadPixelsOf(d.resources.screen.resolveFbo, d.width, d.height, out);
}

bool GlesRenderer::ReadFramebuffer(unsigned framebuffer, int width, int height, engine::Image& out) {
    if (!impl_->live) return false;
    return ReadPixelsOf(framebuffer, width, height, out);
}

void GlesRenderer::Finish() {
    if (impl_->live) glFinish();
}

}  // namespace render
