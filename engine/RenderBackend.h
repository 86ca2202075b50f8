// RenderBackend: draws a scene; the engine's only door to a GPU.
//
// Scene code never calls a graphics API: the frame's driver hands the scene
// to a backend after the after-animation calls. Backends live in render/:
// the no-GPU backend records what would be drawn, the GLES backend draws.
// A backend is created and used on the frame thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Scene;

// An RGBA8 image, rows top first (as image files store them).
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// What a snapshot came to: drawn, refused for a side beyond what the GPU
// can draw, or impossible here (no pixels, no context, a GL failure).
enum class SnapshotStatus { Done, TooLarge, Unavailable };

class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    // Draws one frame of the scene with its main camera into the current target.
    virtual void Render(Scene& scene) = 0;
    // The last frame drawn, or false when the backend has no pixels to give.
    virtual bool ReadPixels(Image& out) { (void)out; return false; }
    // The size of the target; the scene's view size follows it.
    virtual void Resize(int width, int height) { (void)width; (void)height; }
    // The graphics context and every object in it are gone: forget them and
    // set up again in the context current at the next Render.
    virtual void ContextLost() {}
    // Draws the scene as it stands once more, into an image of its own of
    // this size, leaving the view's target, size and camera as they were.
    virtual SnapshotStatus Snapshot(Scene& scene, int width, int height, Image& out) {
        (void)scene; (void)width; (void)height; (void)out;
        return SnapshotStatus::Unavailable;
    }
    virtual const char* name() const = 0;
    // The draw calls of the last frame drawn (what a GPU would be asked for).
    virtual int drawCalls() const = 0;
};

}  // namespace engine
