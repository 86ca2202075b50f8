// ImageLoader: asynchronous loading of local image files into textures.
//
//   auto request = scene.images().Request("/data/pages/page00007.jpeg");
//   engine::WaitUntil loaded{[request] { return request->done(); }};
//   co_await loaded;  // a named wait: see engine/Routine.h
//   if (request->texture()) ... else engine::Log(request->error());
//
// A location is an absolute file path or a file:// URL of a local file;
// anything else (another scheme, a relative path, a remote host) is refused
// without touching the network or the file system. Files are read and
// decoded (ImageDecoder), and their mip chains built (MipChain), on a small
// pool of worker threads, never on the frame thread; images larger than
// maxTextureEdge() are decoded shrunk to fit. A worker with no load of its
// own helps a decode in progress: it converts the colours of one band of
// rows while the decoding worker decodes the next (DecodeHelpers), so a
// colour-managed image arrives about as soon as a plain one, for somewhat
// more CPU time in all. Queued loads come first, and a help ends with that
// image's conversion at the latest, so it never holds a load up for long.
// The texture is made and the request completed on the frame thread in
// Poll(), which the scene calls at the start of its routine phase, so a
// request always completes in a later frame than the one that made it.
// Textures come with their mip levels; their other settings are the
// texture's defaults. An image that loaded with a compromise (a colour
// profile it could not use) logs one line in that Poll:
// Image "<location>": <why>.
//
// Uploads. A GPU backend may take the upload of loaded textures over, to
// spread it across frames: while it claims them (ClaimUploads, every frame
// it draws), a decoded texture waits in the upload queue (NextUpload) and
// its request completes in the first Poll after the backend has reported it
// on the GPU (Uploaded), so whoever takes it can draw it at once at full
// detail. Without a live claimant, Poll completes decoded textures at once
// and a backend uploads them on first draw. The CPU pixels of a texture
// reported uploaded are freed on a worker: handing an image's 16 MB back
// to the system takes milliseconds, which a frame cannot spare while
// images arrive. Either way, successful
// requests complete in the order they were made; a failure completes as
// soon as it is known.
//
// Ownership: the caller owns the request handle; dropping it cancels the
// load: a queued one is dropped from the queue at the next Request or when
// a worker reaches it, without being read or decoded, and one being decoded
// is thrown away as soon as it is done. So the queue never holds more loads
// than their callers still want. The completed texture belongs to
// whoever takes it from the request. Destroying the loader stops the
// workers: queued loads are dropped, a decode in progress finishes and is
// thrown away, and requests still pending simply never complete.
// Threads: Request, Poll, the upload calls, decodeHelpers and the setters
// on the frame thread only; the request handles are read on the frame
// thread only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/Texture.h"
#include "engine/images/ImageDecoder.h"

namespace engine {

class ImageRequest {
public:
    // The text handed to Request, unchanged.
    const std::string& location() const { return location_; }
    // True once the request has completed, successfully or not.
    bool done() const { return done_; }
    // The texture of a completed, successful request; nullptr otherwise.
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    // Why a completed request failed, one line naming the location; empty otherwise.
    const std::string& error() const { return error_; }

private:
    friend class ImageLoader;
    std::string location_;
    bool done_ = false;
    std::shared_ptr<Texture> texture_;
    std::string error_;
};

// The plain file path for an image location: `location` itself when it is an
// absolute path, the decoded path of a file:// URL whose host is empty or
// "localhost". std::nullopt, with the reason in `reason`, for anything else.
std::optional<std::string> LocalImagePath(std::string_view location, std::string& reason);

class ImageLoader {
public:
    struct Settings {
        int maxTextureEdge = 2048;  // pixels; larger images are shrunk to fit
        int workerThreads = 2;      // started on the first request
    };

    ImageLoader();
    explicit ImageLoader(Settings settings);
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // Starts loading `location`, colour unless `encoding` says the pixels
    // are data (it decides how the mip levels are averaged). Never returns
    // nullptr; a refused location fails like a bad file, in the next Poll.
    std::shared_ptr<ImageRequest> Request(std::string_view location,
                                          TextureEncoding encoding = TextureEncoding::Srgb);
    // Completes every request whose decode (and claimed upload) has
    // finished, keeping the order above. Called by the scene once per
    // frame; does nothing when none has.
    void Poll();

    // For a GPU backend (see "Uploads"): textures decoded from now on wait
    // for `uploader` until it has been destroyed. Call it every frame.
    void ClaimUploads(const std::shared_ptr<const void>& uploader);
    // The texture to upload next, the oldest request's first; nullptr when
    // none waits. The same one until Uploaded() is called.
    Texture* NextUpload();
    // The texture NextUpload() gave is on the GPU: its request completes in
    // the next Poll, and a worker frees its CPU pixels if it still has them.
    void Uploaded();

    // Applies to requests made after the call; values below 1 count as 1.
    void SetMaxTextureEdge(int pixels);
    int maxTextureEdge() const { return settings_.maxTextureEdge; }
    // Requests made and not yet completed (those waiting for their turn or
    // their upload included), with the decodes in progress (cancelled ones
    // included until their decode ends).
    std::size_t pendingCount() const;
    // The workers as helpers for a decode run elsewhere (a benchmark's): a
    // task is taken when a worker is idle and no load is queued for it.
    // Starts the workers. Its TryRun may be called from any thread.
    DecodeHelpers& decodeHelpers();

private:
    // Lends idle workers to decodes, the loader's own and others.
    class IdleWorkers final : public DecodeHelpers {
    public:
        explicit IdleWorkers(ImageLoader& loader) : loader_(loader) {}
        bool TryRun(std::function<void()> task) override;

    private:
        ImageLoader& loader_;
    };
    struct Job {
        std::weak_ptr<ImageRequest> request;
        std::uint64_t sequence = 0;  // the order of the Request calls
        std::string path;   // empty when the location was refused
        std::string reason; // why, when refused
        int maxEdge = 0;
        TextureEncoding encoding = TextureEncoding::Srgb;
    };
    struct Finished {
        std::weak_ptr<ImageRequest> request;
        std::uint64_t sequence = 0;
        DecodedImage image;
        std::vector<std::vector<std::uint8_t>> mipLevels;
        TextureEncoding encoding = TextureEncoding::Srgb;
    };
    // A texture made, waiting for its upload.
    struct Made {
        std::weak_ptr<ImageRequest> request;
        std::shared_ptr<Texture> texture;
    };
    void StartWorkers();
    void WorkerLoop();
    void Complete(ImageRequest& request, std::shared_ptr<Texture> texture);
    bool UploadsClaimed() const { return !uploader_.expired(); }

    Settings settings_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::vector<Finished> finished_, delivering_;
    std::vector<std::vector<std::uint8_t>> spent_;  // uploaded pixels, for a worker to free
    std::deque<std::function<void()>> lent_;         // help accepted by IdleWorkers, for a worker to run
    std::size_t idle_ = 0;                           // workers waiting for something to do
    IdleWorkers idleWorkers_{*this};
    std::size_t decoding_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    // Frame thread only: the order of completions and the upload queue.
    std::uint64_t nextSequence_ = 0;   // given to the next Request
    std::uint64_t nextInOrder_ = 0;    // the oldest request not yet through `held_`
    // Arrived ahead of an older request, by sequence; a failed or dropped
    // one (its request reset) only holds its place.
    std::vector<Finished> held_;
    std::deque<Made> uploads_;         // waiting for their upload, in order
    std::vector<Made> uploaded_;       // on the GPU, to complete in the next Poll
    std::weak_ptr<const void> uploader_;
};

}  // namespace engine
