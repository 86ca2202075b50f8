/*
 * Passes the backend calls on to one GlesRenderer, which Init builds for both the public
 * constructor and derived classes that first make their own context. Calls that draw or read back
 * check ok() first, so a renderer that failed its set-up is left alone.
 */
#include "render/GlesBackend.h"

namespace render {

GlesBackend::GlesBackend(int width, int height, bool presentToWindow, RendererOptions options) {
    Init(width, height, presentToWindow, std::move(options));
}

GlesBackend::~GlesBackend() = default;

void GlesBackend::Init(int width, int height, bool presentToWindow, RendererOptions options) {
    present_ = presentToWindow;
    renderer_ = std::make_unique<GlesRenderer>(std::move(options));
    renderer_->Resize(width, height);
}

void GlesBackend::Render(engine::Scene& scene) {
    if (!ok()) return;
    renderer_->Render(scene);
    if (present_) {
        // An unset window size falls back to the render size, axis by axis; a 1600 by 1200 window
        // over an 800 by 600 image gets the full 1600 by 1200.
        const int w = windowWidth_ > 0 ? windowWidth_ : renderer_->width();
        const int h = windowHeight_ > 0 ? windowHeight_ : renderer_->height();
        renderer_->Present(0, w, h);
    }
}

bool GlesBackend::ReadPixels(engine::Image& out) { return ok() && renderer_->ReadPixels(out); }

void GlesBackend::Resize(int width, int height) {
    if (renderer_) renderer_->Resize(width, height);
}

void GlesBackend::ContextLost() {
    if (renderer_) renderer_->ContextLost();
}

engine::SnapshotStatus GlesBackend::Snapshot(engine::Scene& scene, int width, int height, engine::Image& out) {
    return ok() ? renderer_->RenderSnapshot(scene, width, height, out) : engine::SnapshotStatus::Unavailable;
}

}  // namespace render
