// TestEglContext: a headless GLES 3.0 context standing in for a phone view's,
// with a pbuffer of the view's size as its framebuffer 0, so that what the
// preview presents can be read back. Made current on the calling thread;
// destroying it takes every GL object in it, as a phone does when its app
// goes to the background. Test code: failures fail the test.
#pragma once

#include <cstdint>
#include <vector>

namespace testegl {

class Context {
public:
    Context(int width, int height);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool ok() const { return context_ != nullptr; }
    // Framebuffer 0 (what the preview presented), RGBA8, rows top first.
    std::vector<uint8_t> ReadFrame() const;
    // The largest side this context can draw.
    int MaxTargetSize() const;

private:
    void Make();
    int width_, height_;
    void* display_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;
};

}  // namespace testegl
