/*
 * Brings up a GLES 3.0 context that needs no window and hands it to the base class, whose renderer
 * does the drawing. Creation goes through display, API, config, context and surface in that order
 * and stores each handle in the object once it exists, so after an early return the destructor
 * finds what it has to undo. The renderer comes last because it queries GL while it is
 * constructed.
 */
#include "render/EglHeadlessBackend.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "engine/Log.h"

namespace render {

namespace {
// eglGetError also resets the stored code, so this has to run before the next EGL call, including
// those the destructor makes after a failure.
std::string EglError(const char* what) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " (EGL error 0x%x)", eglGetError());
    return std::string(what) + buf;
}
}  // namespace

std::unique_ptr<EglHeadlessBackend> EglHeadlessBackend::Create(int width, int height, RendererOptions options,
                                                               std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<EglHeadlessBackend> {
        if (error) *error = why;
        engine::Log("Headless GL: " + why);
        return nullptr;
    };
    std::unique_ptr<EglHeadlessBackend> b(new EglHeadlessBackend());
    EGLDisplay display = EGL_NO_DISPLAY;
    const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    bool surfaceless = false;
    if (clientExt && std::strstr(clientExt, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            surfaceless = display != EGL_NO_DISPLAY;
        }
    }
    EGLint major = 0, minor = 0;
    // A surfaceless display that will not initialise counts as missing; clearing the flag too
    // makes the fallback ask for pbuffer configs and create a surface.
    if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor)) {
        display = EGL_NO_DISPLAY;
        surfaceless = false;
    }
    if (display == EGL_NO_DISPLAY) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
            return fail(EglError("no EGL display (surfaceless or default)"));
    }
    b->display_ = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail(EglError("eglBindAPI(GLES) failed"));
    // The surface type is spelled out even as 0, because leaving it out means EGL_WINDOW_BIT,
    // which would rule out configs without window support.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                    surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig succeeds with a count of 0 when nothing matches. Going on without a config
    // works only when surfaceless, since a pbuffer needs a real one.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count == 0) {
        const char* ext = eglQueryString(display, EGL_EXTENSIONS);
        if (!(surfaceless && ext && std::strstr(ext, "EGL_KHR_no_config_context")))
            return fail(EglError("no EGL config for GLES 3"));
        config = EGL_NO_CONFIG_KHR;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) return fail(EglError("cannot create a GLES 3.0 context"));
    b->context_ = context;
    EGLSurface surface = EGL_NO_SURFACE;
    if (!surfaceless) {
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
        if (surface == EGL_NO_SURFACE) return fail(EglError("cannot create a pbuffer"));
        b->surface_ = surface;
    }
    // Without a current context the renderer would put off its set-up and still report ok, so a
    // failure has to stop here.
    if (!eglMakeCurrent(display, surface, surface, context)) return fail(EglError("eglMakeCurrent failed"));
    b->Init(width, height, false, std::move(options));
    if (!b->ok()) return fail("renderer: " + b->renderer_->error());
    return b;
}

bool EglHeadlessBackend::MakeCurrent() {
    return display_ && eglMakeCurrent(static_cast<EGLDisplay>(display_), static_cast<EGLSurface>(surface_ ? surface_ : EGL_NO_SURFACE),
                                      static_cast<EGLSurface>(surface_ ? surface_ : EGL_NO_SURFACE),
                                      static_cast<EGLContext>(context_));
}

// renderer_ belongs to the base class and would outlive this body, so it is reset by hand before
// the context goes. The context is released first because EGL defers destroying one that is still
// current.
EglHeadlessBackend::~EglHeadlessBackend() {
    if (!display_) return;
    EGLDisplay display = static_cast<EGLDisplay>(display_);
    if (context_) {
        MakeCurrent();
        renderer_.reset();  // frees GL objects while the context is current
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, static_cast<EGLContext>(context_));
    }
    if (surface_) eglDestroySurface(display, static_cast<EGLSurface>(surface_));
    // The display stays initialised: EGL displays are shared per process and
    // other backends (or tests) may still use it.
}

}  // namespace render
