#include "render/GlesRenderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/TextLabel.h"
#include "render/DrawList.h"
#include "render/ShadowFit.h"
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
    RendererStats stats;
    std::string rendererName, version;
    int samples = 4;
    int width = 0, height = 0;

    GlResources resources{stats};
    GlPasses passes;
    std::unique_ptr<TextRenderer> text;
    DrawList list;
    // The last fit; a frame without a valid one draws unshadowed.
    ShadowFit shadow;
    FrameView view;

    bool Init();
    void Release();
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
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &resources.maxAniso);
    }
    GLint maxSamples = 0;
    glGetInternalformativ(GL_RENDERBUFFER, GL_SRGB8_ALPHA8, GL_SAMPLES, 1, &maxSamples);
    if (maxSamples <= 0) glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    samples = options.msaaSamples <= 1 ? 1 : std::min(options.msaaSamples, std::max(1, maxSamples));
    while (glGetError() != GL_NO_ERROR) {}

    if (!passes.Build(error)) return false;
    text = std::make_unique<TextRenderer>(options.fontPath);
    return resources.CreateDefaults(error);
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
    impl_->options = std::move(options);
    impl_->ok = impl_->Init();
    if (!impl_->ok) engine::Log("Renderer: " + impl_->error);
}

GlesRenderer::~GlesRenderer() {
    if (impl_->ok || impl_->rendererName.size()) impl_->Release();
    impl_->resources.token.reset();  // attachments left in the scene skip their GL calls from now on
}

bool GlesRenderer::ok() const { return impl_->ok; }
const std::string& GlesRenderer::error() const { return impl_->error; }
int GlesRenderer::width() const { return impl_->width; }
int GlesRenderer::height() const { return impl_->height; }
const RendererStats& GlesRenderer::stats() const {
    impl_->stats.glObjectsDeleted = impl_->resources.token->deleted;
    return impl_->stats;
}
int GlesRenderer::msaaSamples() const { return impl_->samples; }
const std::string& GlesRenderer::glRendererName() const { return impl_->rendererName; }
const std::string& GlesRenderer::glVersion() const { return impl_->version; }
float GlesRenderer::maxAnisotropy() const { return impl_->resources.maxAniso; }
std::size_t GlesRenderer::gpuTextureBytes() const { return impl_->resources.token->textureBytes; }

void GlesRenderer::Resize(int width, int height) {
    if (!impl_->ok || width <= 0 || height <= 0 || (width == impl_->width && height == impl_->height)) return;
    impl_->width = width;
    impl_->height = height;
    impl_->resources.CreateTargets(width, height, impl_->samples, impl_->error);
}

bool GlesRenderer::UploadTexture(engine::Texture& texture, bool srgb) {
    if (!impl_->ok) return false;
    glActiveTexture(GL_TEXTURE0);
    return impl_->resources.EnsureTexture(&texture, srgb) != 0;
}

void GlesRenderer::Render(engine::Scene& scene) {
    Impl& d = *impl_;
    if (!d.ok || d.width <= 0) return;
    GlResources& res = d.resources;
    RendererStats& s = d.stats;
    s.drawCalls = s.shadowDrawCalls = s.opaqueDrawCalls = s.transparentDrawCalls = s.textDrawCalls = 0;
    s.instances = 0;
    s.triangles = 0;
    s.meshUploads = s.textureUploads = 0;
    s.shadowMapUsed = false;
    s.shadowMapWorldSize = 0.f;
    ++s.framesRendered;

    const engine::RenderSettings& settings = scene.renderSettings();
    const glm::vec4 clear = LinearColor(settings.backgroundColor);
    const GLuint target = d.samples > 1 ? res.msaaFbo : res.resolveFbo;
    engine::Camera* camera = scene.mainCamera();

    // Generic attribute values for arrays a mesh lacks.
    glVertexAttrib3f(shaders::kNormal, 0.f, 1.f, 0.f);
    glVertexAttrib2f(shaders::kUV, 0.f, 0.f);
    glVertexAttrib4f(shaders::kTangent, 0.f, 0.f, 0.f, 1.f);

    d.view.settings = &settings;
    d.view.shadow = &d.shadow;
    ++d.view.frame;
    if (camera) {
        d.list.Gather(scene, *camera, res);
        d.view.cameraPos = camera->transform().position();
        d.view.viewProj = camera->projectionMatrix() * camera->viewMatrix();
        const ShadowFit fit = d.options.shadows ? FitShadow(settings, camera->projectionMatrix(), camera->viewMatrix(),
                                                            camera->farClipPlane, d.list.casters(), d.options.maxShadowMapSize)
                                                : ShadowFit{};
        if (fit.valid) {
            d.shadow = fit;
            res.EnsureShadowMap(fit.mapSize);
            s.shadowMapWorldSize = fit.worldSize;
        } else {
            d.shadow.valid = false;
            d.shadow.filter = glm::vec4(0.f);
            d.shadow.shadowMatrix = glm::mat4(1.f);
        }
        d.list.Build(d.shadow.valid);
        res.UploadInstances(d.list.instances());
        if (d.shadow.valid) {
            d.passes.DrawShadows(res, d.list, d.shadow, s);
            s.shadowMapUsed = true;
        }
    } else {
        d.list.GatherLabels(scene);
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
        d.passes.DrawOpaque(res, d.list, d.view, s);
        d.passes.DrawTransparent(res, d.list, d.view, s);
        glBindVertexArray(0);
    }
    if (!d.list.labels().empty() && d.text) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        const int calls = d.text->Draw(d.list.labels(), d.width, d.height, s.glObjectsCreated);
        s.textDrawCalls += calls;
        s.drawCalls += calls;
        glDisable(GL_BLEND);
    }
    if (d.samples > 1) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, res.msaaFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, res.resolveFbo);
        glBlitFramebuffer(0, 0, d.width, d.height, 0, 0, d.width, d.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The multisampled contents are not needed any more (tile memory on phones).
        const GLenum discard[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
        glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, discard);
    }
    if (d.shadow.valid) {
        glBindFramebuffer(GL_FRAMEBUFFER, res.shadowFbo);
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
    if (!d.ok || !d.resources.resolveTexture) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    d.passes.Present(d.resources, d.resources.resolveTexture, d.stats);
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
    if (!d.ok || !d.resources.resolveFbo) return false;
    return ReadBack(d.resources.resolveFbo, d.width, d.height, out);
}

bool GlesRenderer::ReadFramebuffer(unsigned framebuffer, int width, int height, engine::Image& out) {
    if (!impl_->ok) return false;
    return ReadBack(framebuffer, width, height, out);
}

void GlesRenderer::Finish() {
    if (impl_->ok) glFinish();
}

}  // namespace render
