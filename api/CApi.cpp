// The C interface over preview::Preview: handles, statuses, and a wall that
// no exception crosses.
#include "api/preview_c.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "api/Preview.h"
#include "api/RendererFactory.h"
#include "engine/Log.h"

namespace {

class CallbackHostBridge final : public preview::HostBridge {
public:
    CallbackHostBridge(preview_callout_fn fn, void* user) : fn_(fn), user_(user) {}
    void CallOut(std::string_view method, std::string_view argument) override {
        if (!fn_) throw std::runtime_error("No call-out handler is set");
        // The views need not end in a null byte, so they are copied into strings first. The
        // handler gets pointers that last only for this call and must copy what it wants to keep.
        const std::string m(method), a(argument);
        const int status = fn_(user_, m.c_str(), a.c_str());
        // A nonzero status is turned into an exception, the one way CallOut, which returns
        // nothing, can report a failed call-out.
        if (status != 0) throw std::runtime_error("Call-out handler returned status " + std::to_string(status));
    }

private:
    preview_callout_fn fn_;
    void* user_;
};

// Runs the body at once and passes its status through unchanged; an exception is logged and
// becomes PREVIEW_ERROR_INTERNAL, because unwinding into a C caller is undefined. Since the body
// finishes before Guard returns, the lambdas below can capture their arguments by reference.
template <class F>
preview_status Guard(F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        engine::Log(std::string("Preview call failed: ") + e.what());
    } catch (...) {
        engine::Log("Preview call failed");
    }
    return PREVIEW_ERROR_INTERNAL;
}

// The log is process-wide and the last preview created sets it. Its sink
// calls into that preview's host, so it must not outlive the preview: the
// owner is remembered, and destroying it returns the log to stdout.
std::mutex logOwnerMutex;
// Compared by address only and never dereferenced. Guarded by logOwnerMutex, together with the
// choice of sink.
const preview_t* logOwner = nullptr;

// A preview without a log function still becomes the owner and sends the log back to stdout. The
// sink captures fn and user by value, so it does not depend on the caller's options struct staying
// alive.
void TakeLog(const preview_t* owner, preview_log_fn fn, void* user) {
    std::lock_guard lock(logOwnerMutex);
    if (fn)
        engine::SetLogSink([fn, user](std::string_view line) { fn(user, std::string(line).c_str()); });
    else
        engine::SetLogSink({});
    logOwner = owner;
}

// Only the current owner may reset the sink. Create A, then B: destroying A finds B as owner and
// changes nothing, and destroying B then returns the log to stdout.
void ReleaseLog(const preview_t* owner) {
    std::lock_guard lock(logOwnerMutex);
    if (logOwner != owner) return;
    engine::SetLogSink({});
    logOwner = nullptr;
}

}  // namespace

struct preview_t {
    std::unique_ptr<CallbackHostBridge> bridge;
    std::unique_ptr<preview::Preview> preview;

    // The preview goes first because its options hold a plain pointer to the bridge. A creation
    // that fails after TakeLog also passes through here when its unique_ptr unwinds, so a failed
    // handle does not stay the log's owner.
    ~preview_t() {
        // The teardown's own lines still reach the host that asked for them.
        preview.reset();
        bridge.reset();
        ReleaseLog(this);
    }
};

extern "C" {

// Bad arguments are refused before anything is built. Once the null check has passed, *out is null
// on every failure, so the caller can test either the status or the handle.
preview_status preview_create(const preview_options* options, preview_t** out) {
    if (!options || !out) return PREVIEW_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    // Zero is let through for width, height and density, and means "use the default". The density
    // test is written as a negated >= so that NaN, for which every comparison is false, is refused
    // along with negatives.
    if (options->width < 0 || options->height < 0 || options->width > preview::Preview::kMaxViewSize ||
        options->height > preview::Preview::kMaxViewSize || !(options->pixels_per_inch >= 0.f))
        return PREVIEW_ERROR_INVALID_ARGUMENT;
    return Guard([&] {
        auto handle = std::make_unique<preview_t>();
        // The log is taken before the renderer and the scene are built, so the lines they write
        // while starting up already go to this host's function.
        TakeLog(handle.get(), options->log, options->log_user);
        handle->bridge = std::make_unique<CallbackHostBridge>(options->callout, options->callout_user);
        preview::PreviewOptions o;
        // Null strings are skipped because a std::string cannot be built from a null pointer; the
        // empty default then stands.
        if (options->asset_folder) o.assetFolder = options->asset_folder;
        if (options->preferences_path) o.preferencesPath = options->preferences_path;
        o.testRig = options->test_rig != 0;
        if (options->test_rig_configuration) o.testRigConfiguration = options->test_rig_configuration;
        o.hostBridge = handle->bridge.get();
        // The size is taken only as a pair. With 800 x 0 the test fails and both defaults stay,
        // giving 1080 x 1920 rather than a mix of the two.
        if (options->width > 0 && options->height > 0) {
            o.width = options->width;
            o.height = options->height;
        }
        if (options->pixels_per_inch > 0.f) o.pixelsPerInch = options->pixels_per_inch;
        // Any renderer value other than PREVIEW_RENDERER_GLES_CURRENT selects the backend without
        // a GPU.
        auto backend = preview::CreateRenderer(options->renderer == PREVIEW_RENDERER_GLES_CURRENT
                                                   ? preview::RendererKind::GlesCurrentContext
                                                   : preview::RendererKind::None);
        if (!backend) return PREVIEW_ERROR_INTERNAL;
        // The handle stays in its unique_ptr until the Preview is complete. Ownership passes to
        // the caller only then, and ends with preview_destroy.
        handle->preview = std::make_unique<preview::Preview>(std::move(o), std::move(backend));
        *out = handle.release();
        return PREVIEW_OK;
    });
}

// Nothing here waits for other threads, so the caller must make sure that no other call is using
// the handle or will use it afterwards.
void preview_destroy(preview_t* p) {
    if (!p) return;
    try {
        delete p;
    } catch (...) {
        engine::Log("Preview teardown failed");
    }
}

// PREVIEW_OK means the text was queued, not that it was understood: it is acted on in the next
// preview_run_frame. The text is copied into a std::string, so the caller may free its buffer as
// soon as this returns.
static preview_status PostOperation(preview_t* p, preview::InboundOperation op, const char* text) {
    if (!p || !text) return PREVIEW_ERROR_INVALID_ARGUMENT;
    return Guard([&] {
        p->preview->Post(op, text);
        return PREVIEW_OK;
    });
}

preview_status preview_load_config(preview_t* p, const char* json) {
    return PostOperation(p, preview::InboundOperation::LoadConfig, json);
}
preview_status preview_notify_texture_for_page(preview_t* p, const char* json) {
    return PostOperation(p, preview::InboundOperation::NotifyTextureForPage, json);
}
preview_status preview_notify_textures_for_book_cover(preview_t* p, const char* json) {
    return PostOperation(p, preview::InboundOperation::NotifyTexturesForBookCover, json);
}
preview_status preview_set_camera_behaviour(preview_t* p, const char* behaviour) {
    return PostOperation(p, preview::InboundOperation::SetCameraBehaviour, behaviour);
}

preview_status preview_touch(preview_t* p, int id, int phase, float x, float y) {
    if (!p || !std::isfinite(x) || !std::isfinite(y)) return PREVIEW_ERROR_INVALID_ARGUMENT;
    engine::TouchPhase ph;
    // Each C constant is mapped by name, so the C values and the engine's enum need not share
    // numbers, and an unknown phase is refused instead of being cast.
    switch (phase) {
        case PREVIEW_TOUCH_DOWN: ph = engine::TouchPhase::Began; break;
        case PREVIEW_TOUCH_MOVE: ph = engine::TouchPhase::Moved; break;
        case PREVIEW_TOUCH_UP: ph = engine::TouchPhase::Ended; break;
        case PREVIEW_TOUCH_CANCEL: ph = engine::TouchPhase::Cancelled; break;
        default: return PREVIEW_ERROR_INVALID_ARGUMENT;
    }
    return Guard([&] {
        p->preview->Touch(id, ph, x, y);
        return PREVIEW_OK;
    });
}

preview_status preview_key(preview_t* p, const char* name, int down) {
    if (!p || !name) return PREVIEW_ERROR_INVALID_ARGUMENT;
    const engine::Key key = engine::KeyFromName(name);
    // An unrecognised name is reported to the caller here, because once a key is queued there is
    // no status left to return.
    if (key == engine::Key::Unknown) return PREVIEW_ERROR_INVALID_ARGUMENT;
    return Guard([&] {
        p->preview->Key(key, down != 0);
        return PREVIEW_OK;
    });
}

// Zero is refused here, unlike in preview_create, where it asks for the default. Success means the
// size is queued for the next frame.
preview_status preview_resize(preview_t* p, int width, int height) {
    if (!p || !preview::Preview::IsViewSize(width, height)) return PREVIEW_ERROR_INVALID_ARGUMENT;
    return Guard([&] { return p->preview->Resize(width, height) ? PREVIEW_OK : PREVIEW_ERROR_INVALID_ARGUMENT; });
}

preview_status preview_run_frame(preview_t* p, float dt) {
    if (!p) return PREVIEW_ERROR_INVALID_ARGUMENT;
    if (!(dt >= 0.f)) dt = 0.f;  // NaN and negatives
    // A long pause advances the scene by one second at most: 5 s and infinity both become 1.
    if (dt > 1.f) dt = 1.f;
    return Guard([&] {
        p->preview->RunFrame(dt);
        return PREVIEW_OK;
    });
}

// Acts immediately instead of going through the queue, so it must be called on the frame thread.
preview_status preview_context_lost(preview_t* p) {
    if (!p) return PREVIEW_ERROR_INVALID_ARGUMENT;
    return Guard([&] {
        p->preview->ContextLost();
        return PREVIEW_OK;
    });
}

// The caller's buffer needs four bytes per pixel, so 100 x 50 takes 20000. Like
// preview_context_lost, this runs at once and belongs on the frame thread.
preview_status preview_snapshot(preview_t* p, int width, int height, unsigned char* rgba_out) {
    if (!p || !rgba_out || width <= 0 || height <= 0) return PREVIEW_ERROR_INVALID_ARGUMENT;
    return Guard([&] {
        engine::Image image;
        switch (p->preview->Snapshot(width, height, image)) {
            case engine::SnapshotStatus::Done: break;
            case engine::SnapshotStatus::TooLarge:
                // Too large has its own status, so the caller can tell a size to reduce from a
                // renderer that cannot draw at all.
                engine::Log("Snapshot refused: " + std::to_string(width) + " x " + std::to_string(height) +
                            " is beyond what the GPU can draw");
                return PREVIEW_ERROR_TOO_LARGE;
            case engine::SnapshotStatus::Unavailable:
                engine::Log("Snapshot failed: no GLES renderer and context could draw it");
                return PREVIEW_ERROR_INTERNAL;
        }
        // Reached only for Done; on the other outcomes the caller's buffer is left untouched.
        std::memcpy(rgba_out, image.rgba.data(), image.rgba.size());
        return PREVIEW_OK;
    });
}

}  // extern "C"
