// Preview: one embedded preview, the C++ core behind the C API.
//
// It owns a Scene built with the standard set-up (camera, backdrop, curtain,
// scene coordinator with its texture manager, gesture controller, product
// templates, and optionally the test rig) and the render backend it draws
// with, and runs frames:
//   1. inbound host operations and queued input are delivered, in the order
//      they were sent;
//   2. the scene runs (input, gestures, routines and tweens, per-frame calls,
//      animation, after-animation calls);
//   3. the backend draws, when the render interval says so;
//   4. objects marked for destruction are deleted.
//
// Thread safety: the inbound operations and the input calls may come from
// any thread; they are queued under a lock. RunFrame() and the accessors
// belong to one thread, the frame thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/RenderBackend.h"
#include "engine/Scene.h"
#include "scene/HostBridge.h"

namespace content {
struct PreviewSceneParts;
}

namespace preview {

class SceneCoordinator;

struct PreviewOptions {
    // Read-only folder of images shipped with the app (the test rig's pages):
    // a path (a relative one is taken from the working directory) or a URL.
    std::string assetFolder;
    // File for the persistent preferences; empty keeps them in memory.
    std::string preferencesPath;
    // Build the scene with the test rig, which loads its own configuration
    // and answers image requests from assetFolder.
    bool testRig = false;
    // The rig's configuration document; empty uses the built-in one.
    std::string testRigConfiguration;
    // Where call-outs go (not owned; must outlive the preview). nullptr
    // drops them, each logged as a failed call-out.
    HostBridge* hostBridge = nullptr;
    int width = 1080;
    int height = 1920;
    // Display density for gesture thresholds; one that is not a positive
    // number means the default.
    static constexpr float kDefaultPixelsPerInch = 400.f;
    float pixelsPerInch = kDefaultPixelsPerInch;
};

enum class InboundOperation { LoadConfig, NotifyTextureForPage, NotifyTexturesForBookCover, SetCameraBehaviour };

class Preview {
public:
    // The largest view side, in pixels, that a GL surface can be asked for.
    static constexpr int kMaxViewSize = 16384;
    static bool IsViewSize(int width, int height) {
        return width >= 1 && height >= 1 && width <= kMaxViewSize && height <= kMaxViewSize;
    }

    Preview(PreviewOptions options, std::unique_ptr<engine::RenderBackend> backend);
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // --- any thread ---
    void Post(InboundOperation operation, std::string argument);
    void Touch(int id, engine::TouchPhase phase, float x, float y);
    void Key(engine::Key key, bool down);
    void MouseButton(int button, bool down, float x, float y);
    // False, and nothing changes, for a side below 1 or above kMaxViewSize.
    bool Resize(int width, int height);

    // --- frame thread ---
    // Runs one frame of `deltaTime` seconds (negative counts as 0).
    void RunFrame(float deltaTime);
    // The GL context and every object in it are gone: the backend forgets
    // its objects and sets up again in the context current at the next
    // frame, and the textures are loaded again from their files (nothing is
    // asked of the host).
    void ContextLost();
    // The scene as it stands, drawn offscreen at this size; the view's
    // picture, size and camera framing stay as they were.
    engine::SnapshotStatus Snapshot(int width, int height, engine::Image& out);
    // Whether the last RunFrame drew.
    bool renderedLastFrame() const { return renderedLastFrame_; }

    engine::Scene& scene() { return *scene_; }
    engine::RenderBackend& backend() { return *backend_; }
    SceneCoordinator& coordinator();
    const content::PreviewSceneParts& parts() const { return *parts_; }
    const PreviewOptions& options() const { return options_; }

private:
    struct Pending {
        enum class Kind { Operation, Touch, Key, Mouse, Resize } kind;
        explicit Pending(Kind k) : kind(k) {}
        InboundOperation operation{};
        std::string argument;
        int id = 0;
        int width = 0, height = 0;
        engine::TouchPhase phase{};
        engine::Key key{};
        bool down = false;
        float x = 0.f, y = 0.f;
    };
    void Enqueue(Pending pending);
    void Deliver(Pending& p);

    PreviewOptions options_;
    std::unique_ptr<engine::Scene> scene_;
    std::unique_ptr<engine::RenderBackend> backend_;
    std::unique_ptr<content::PreviewSceneParts> parts_;
    std::mutex pendingMutex_;
    std::vector<Pending> pending_, delivering_;
    bool renderedLastFrame_ = false;
};

}  // namespace preview
