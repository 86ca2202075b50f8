/*
 * Collects calls from any thread in one queue and plays them back on the frame thread. Post,
 * Touch, Key, MouseButton and Resize each fill a Pending for Enqueue; RunFrame swaps the queue out
 * and gives each entry to Deliver, which routes it to the scene coordinator, the input or the view
 * size. ContextLost and Snapshot skip the queue and act at once. The constructor settles view size
 * and density before the scene's parts are built, and the destructor takes down parts, scene and
 * backend in that order.
 */
#include "api/Preview.h"

#include <cmath>
#include <filesystem>

#include "content/PreviewScene.h"
#include "engine/Camera.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace preview {
namespace {

// The rig's answers name files inside the asset folder, and the image loader
// takes absolute paths only: a folder given relative to the working
// directory is made absolute once, here, for every embedding. URLs and
// absolute paths pass unchanged.
std::string AbsoluteAssetFolder(const std::string& folder) {
    if (folder.empty() || folder.front() == '/' || folder.find("://") != std::string::npos) return folder;
    std::error_code ec;
    // The error_code overload reports failure without throwing, and the folder is then used as
    // given. Normalising only edits the text: from /data/app, "art/../pages" becomes
    // "/data/app/pages".
    const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    return ec ? folder : absolute.lexically_normal().string();
}

}  // namespace

// Members are initialised in the order the header declares them. options_ must stay ahead of
// scene_, whose initialiser reads the preferences path from it after the move. The backend may be
// null; its uses in this file check for that.
Preview::Preview(PreviewOptions options, std::unique_ptr<engine::RenderBackend> backend)
    : options_(std::move(options)),
      scene_(std::make_unique<engine::Scene>(options_.preferencesPath)),
      backend_(std::move(backend)) {
    // The two vectors trade places every frame, so both get room in advance.
    pending_.reserve(64);
    delivering_.reserve(64);
    scene_->SetViewSize(options_.width, options_.height);
    const float density = options_.pixelsPerInch;
    scene_->gestures().pixelsPerInch =
        std::isfinite(density) && density > 0.f ? density : PreviewOptions::kDefaultPixelsPerInch;
    if (backend_) backend_->Resize(options_.width, options_.height);

    content::PreviewSceneOptions sceneOptions;
    // Written back to options_ too, so options() reports the same folder the scene was built with.
    options_.assetFolder = AbsoluteAssetFolder(options_.assetFolder);
    sceneOptions.assetFolder = options_.assetFolder;
    sceneOptions.testRig = options_.testRig;
    sceneOptions.testRigConfiguration = options_.testRigConfiguration;
    sceneOptions.hostBridge = options_.hostBridge;
    parts_ = std::make_unique<content::PreviewSceneParts>(content::BuildPreviewScene(*scene_, sceneOptions));
}

Preview::~Preview() {
    // The scene's textures and meshes release their GPU attachments while the
    // backend (and its context) still exists.
    parts_.reset();
    scene_.reset();
    backend_.reset();
}

SceneCoordinator& Preview::coordinator() { return *parts_->coordinator; }

void Preview::Enqueue(Pending pending) {
    std::lock_guard lock(pendingMutex_);
    pending_.push_back(std::move(pending));
}

void Preview::Post(InboundOperation operation, std::string argument) {
    Pending p(Pending::Kind::Operation);
    p.operation = operation;
    p.argument = std::move(argument);
    Enqueue(std::move(p));
}

void Preview::Touch(int id, engine::TouchPhase phase, float x, float y) {
    Pending p(Pending::Kind::Touch);
    p.id = id;
    p.phase = phase;
    p.x = x;
    p.y = y;
    Enqueue(std::move(p));
}

void Preview::Key(engine::Key key, bool down) {
    Pending p(Pending::Kind::Key);
    p.key = key;
    p.down = down;
    Enqueue(std::move(p));
}

void Preview::MouseButton(int button, bool down, float x, float y) {
    Pending p(Pending::Kind::Mouse);
    p.id = button;
    p.down = down;
    p.x = x;
    p.y = y;
    Enqueue(std::move(p));
}

// The size is checked before queuing, since the caller can no longer be told later. True means
// queued; the view changes when the next frame delivers it.
bool Preview::Resize(int width, int height) {
    if (!IsViewSize(width, height)) return false;
    Pending p(Pending::Kind::Resize);
    p.width = width;
    p.height = height;
    Enqueue(std::move(p));
    return true;
}

// Called without the queue's lock held. An entry can be delivered only once, because LoadConfig
// moves its text out.
void Preview::Deliver(Pending& p) {
    SceneCoordinator& c = coordinator();
    engine::Input& input = scene_->input();
    switch (p.kind) {
        case Pending::Kind::Operation:
            switch (p.operation) {
                case InboundOperation::LoadConfig: c.LoadConfig(std::move(p.argument)); break;
                case InboundOperation::NotifyTextureForPage: c.NotifyTextureForPage(p.argument); break;
                case InboundOperation::NotifyTexturesForBookCover: c.NotifyTexturesForBookCover(p.argument); break;
                case InboundOperation::SetCameraBehaviour: c.SetCameraBehaviour(p.argument); break;
            }
            break;
        case Pending::Kind::Touch: input.SetTouch(p.id, p.phase, {p.x, p.y}); break;
        case Pending::Kind::Key: input.SetKey(p.key, p.down); break;
        case Pending::Kind::Mouse:
            // The position is set first, so the button changes at the place where it was pressed
            // or released.
            input.SetMousePosition({p.x, p.y});
            input.SetMouseButton(p.id, p.down);
            break;
        case Pending::Kind::Resize:
            // Scene and backend take the new size in the same step, so the frame that follows is
            // laid out and drawn for one size.
            scene_->SetViewSize(p.width, p.height);
            if (backend_) backend_->Resize(p.width, p.height);
            break;
    }
}

// The backend drops its dead objects before the textures are reloaded, so that the reload does not
// meet the old context's state. The texture manager may be absent, and is then skipped.
void Preview::ContextLost() {
    if (backend_) backend_->ContextLost();
    if (TextureManager* textures = coordinator().textureManager()) textures->ReloadTextures();
}

// Queued operations and input are not delivered first, so the picture shows the scene as the last
// frame left it.
engine::SnapshotStatus Preview::Snapshot(int width, int height, engine::Image& out) {
    if (!backend_) return engine::SnapshotStatus::Unavailable;
    return backend_->Snapshot(*scene_, width, height, out);
}

void Preview::RunFrame(float deltaTime) {
    {
        std::lock_guard lock(pendingMutex_);
        // The lock covers only the swap. Calls made while entries are being delivered, even from
        // this same thread, go into pending_ without blocking and wait for the next frame.
        delivering_.swap(pending_);
    }
    for (Pending& p : delivering_) Deliver(p);
    delivering_.clear();

    scene_->RunFrame(deltaTime);
    // Without a backend the scene is not asked whether to render, and the frame counts as not
    // drawn.
    renderedLastFrame_ = backend_ && scene_->ShouldRender();
    if (renderedLastFrame_) backend_->Render(*scene_);
    // Runs whether or not the frame was drawn, and after drawing, so objects marked for
    // destruction are still there for Render.
    scene_->EndFrame();
}

}  // namespace preview
