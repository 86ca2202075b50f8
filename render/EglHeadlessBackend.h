// EglHeadlessBackend: the GLES 3.0 backend with its own headless context.
//
// EGL on Mesa's surfaceless platform (EGL_PLATFORM_SURFACELESS_MESA): no X
// server, no window; the renderer draws into its offscreen target and
// ReadPixels reads it back. Falls back to the default display with a 1x1
// pbuffer where the surfaceless platform is missing. On a machine without a
// GPU, Mesa serves llvmpipe (set LIBGL_ALWAYS_SOFTWARE=1 to force it).
// Create() returns nullptr with a reason when no context can be had.
// Frame thread only: the context is made current on the creating thread.
#pragma once

#include <memory>
#include <string>

#include "render/GlesBackend.h"

namespace render {

class EglHeadlessBackend final : public GlesBackend {
public:
    static std::unique_ptr<EglHeadlessBackend> Create(int width, int height, RendererOptions options = {},
                                                      std::string* error = nullptr);
    ~EglHeadlessBackend() override;
    const char* name() const override { return "gles3-egl-headless"; }

    // Makes the context current on the calling thread again.
    bool MakeCurrent();

private:
    EglHeadlessBackend() = default;
    void* display_ = nullptr;  // EGLDisplay
    void* context_ = nullptr;  // EGLContext
    void* surface_ = nullptr;  // EGLSurface (pbuffer fallback only)
};

}  // namespace render
