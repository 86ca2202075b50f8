/*
 * Builds an off-screen GLES context step by step, each step needing the handle from the one
 * before, and reads back what was drawn into it. The handles reach the fields only once the
 * context is current, so ok() vouches for the whole chain. ReadFrame and MaxTargetSize ask
 * whichever context is current on the calling thread, so this one must still be current there.
 */
#include "TestEglContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace testegl {

Context::Context(int width, int height) : width_(width), height_(height) { Make(); }

// gtest's assertions return, which a constructor cannot.
void Context::Make() {
    const int width = width_, height = height_;
    // An extension function, so its address has to be fetched at run time.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    ASSERT_NE(getPlatformDisplay, nullptr);
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_TRUE(display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr));
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
    // EGL_SURFACE_TYPE must be named because its default asks for window surfaces, not pbuffers.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig also succeeds when nothing matches, leaving the count at 0, hence the second
    // test.
    ASSERT_TRUE(eglChooseConfig(display, configAttribs, &config, 1, &count) && count == 1);
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    ASSERT_NE(context, EGL_NO_CONTEXT);
    const EGLint pbufferAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
    ASSERT_NE(surface, EGL_NO_SURFACE);
    ASSERT_TRUE(eglMakeCurrent(display, surface, surface, context));
    display_ = display;
    context_ = context;
    surface_ = surface;
}

Context::~Context() {
    if (!display_) return;
    // Released first, since EGL puts off destroying a context or surface that is still current.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_) eglDestroySurface(display_, surface_);
    if (context_) eglDestroyContext(display_, context_);
}

// GL returns the bottom row first, so the rows are swapped over: with a height of 4, output row 0
// comes from GL row 3.
std::vector<uint8_t> Context::ReadFrame() const {
    const size_t row = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> bottomFirst(row * static_cast<size_t>(height_)), topFirst(bottomFirst.size());
    // Drawing may have left another framebuffer bound for reading; 0 stays bound afterwards.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
    for (int y = 0; y < height_; ++y)
        std::memcpy(&topFirst[static_cast<size_t>(y) * row], &bottomFirst[static_cast<size_t>(height_ - 1 - y) * row], row);
    return topFirst;
}

// A target must fit the texture, renderbuffer and both viewport limits, so the smallest wins:
// 16384, 8192, 16384 and 16384 give 8192.
int Context::MaxTargetSize() const {
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return std::min({texture, renderbuffer, viewport[0], viewport[1]});
}

}  // namespace testegl
