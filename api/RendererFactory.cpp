/*
 * Builds the backend for the requested kind; when a GLES one cannot be had, it logs the reason and
 * returns null, which callers must check. PREVIEW_HAS_GLES decides at compile time whether the
 * GLES cases create a backend or refuse.
 */
#include "api/RendererFactory.h"

#include "engine/Log.h"
#include "render/NullBackend.h"
#ifdef PREVIEW_HAS_GLES
#include "render/EglHeadlessBackend.h"
#include "render/GlesBackend.h"
#endif

namespace preview {

std::unique_ptr<engine::RenderBackend> CreateRenderer(RendererKind kind) {
#ifdef PREVIEW_HAS_GLES
    // The Preview resizes the backend to its view right after; start small.
    constexpr int kInitialSize = 16;
#endif
    switch (kind) {
        case RendererKind::None: return std::make_unique<render::NullBackend>();
#ifndef PREVIEW_HAS_GLES
        // Both kinds are refused rather than replaced by the null backend, so the caller learns
        // that nothing would be drawn.
        case RendererKind::GlesCurrentContext:
        case RendererKind::GlesHeadless:
            engine::Log("This build has no GLES renderer");
            return nullptr;
#else
        case RendererKind::GlesCurrentContext: {
            auto backend = std::make_unique<render::GlesBackend>(kInitialSize, kInitialSize, /*presentToWindow=*/true);
            // A constructor cannot return null, so failure is read from ok(), and the unusable
            // backend is freed on return.
            if (!backend->ok()) {
                engine::Log("No GLES renderer on the current context: " + backend->error());
                return nullptr;
            }
            return backend;
        }
        case RendererKind::GlesHeadless: {
            std::string error;
            auto backend = render::EglHeadlessBackend::Create(kInitialSize, kInitialSize, {}, &error);
            if (!backend) {
                engine::Log("No headless GLES renderer: " + error);
                return nullptr;
            }
            return backend;
        }
#endif
    }
    return nullptr;
}

}  // namespace preview
