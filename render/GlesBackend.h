// GlesBackend: the GLES 3.0 render backend on a context someone else made
// current (the viewer's SDL window, a host app's view); EglHeadlessBackend
// builds on it with a context of its own.
//
// Render() draws the scene into the renderer's offscreen target and, when
// presenting, copies it into framebuffer 0 of the current context (the
// window's back buffer; the caller swaps). ReadPixels reads the offscreen
// image, so screenshots work the same windowed and headless.
// Frame thread only; the context must be current on it.
#pragma once

#include <memory>

#include "engine/RenderBackend.h"
#include "render/GlesRenderer.h"

namespace render {

class GlesBackend : public engine::RenderBackend {
public:
    // Needs a current GLES 3.0 context; check ok() afterwards.
    GlesBackend(int width, int height, bool presentToWindow, RendererOptions options = {});
    ~GlesBackend() override;

    bool ok() const { return renderer_ && renderer_->ok(); }
    const std::string& error() const { return renderer_->error(); }

    void Render(engine::Scene& scene) override;
    bool ReadPixels(engine::Image& out) override;
    void Resize(int width, int height) override;
    void ContextLost() override;
    engine::SnapshotStatus Snapshot(engine::Scene& scene, int width, int height, engine::Image& out) override;
    const char* name() const override { return "gles3"; }
    int drawCalls() const override { return renderer_ ? renderer_->stats().drawCalls : 0; }

    // The window's drawable size when it differs from the render size
    // (high-DPI windows); 0 keeps it equal.
    void SetWindowSize(int width, int height) { windowWidth_ = width; windowHeight_ = height; }

    GlesRenderer& renderer() { return *renderer_; }

protected:
    GlesBackend() = default;
    void Init(int width, int height, bool presentToWindow, RendererOptions options);
    std::unique_ptr<GlesRenderer> renderer_;
    bool present_ = false;
    int windowWidth_ = 0, windowHeight_ = 0;
};

}  // namespace render
