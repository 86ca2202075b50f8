// TextureStreamer: spreads the upload of loaded textures over frames, so
// that a burst of arriving images never makes one frame long.
//
// A GPU backend owns one and calls Step() once per frame it draws, once
// the frame's draws are submitted (what goes up in a frame is drawn from
// the next one at the earliest). Step claims the image loader's uploads
// (engine/images/ImageLoader.h, "Uploads") and hands the textures waiting
// there to an UploadSink one piece at a time (the sink decides what a piece is: a
// texture's storage, or a band of rows of one mip level), oldest request
// first, until the frame's time budget is spent. A frame uploads at least
// one piece, so a budget too small for any piece still makes progress, and
// a piece that overruns the budget ends the frame's uploading. A texture's
// first piece (its storage, which may cost what several copies do) is
// always the first of its frame, so it never lands on top of another
// texture's last pieces: a frame starts at most one texture.
//
// A texture is reported to the loader once its last piece is in, and only
// then does its request complete: whoever takes it draws it whole from its
// first frame. A partly uploaded texture is never drawn, neither at its
// coarser levels (a page would visibly sharpen as it arrives) nor at all
// (the page keeps what it showed before, as with any load still running).
//
// Destroying the streamer gives the uploads back: the loader then completes
// waiting textures at once and they are uploaded whole on first draw.
// Frame thread only; the clock is read on it.
#pragma once

#include <functional>
#include <memory>

namespace engine {
class ImageLoader;
class Texture;
}  // namespace engine

namespace render {

class UploadSink {
public:
    virtual ~UploadSink() = default;
    // Uploads the next piece of `texture`; true once nothing of it is left
    // to upload (its CPU pixels, if still there, are then the loader's to free).
    virtual bool UploadPiece(engine::Texture& texture) = 0;
};

class TextureStreamer {
public:
    // Seconds on a steady clock; the default reads std::chrono::steady_clock.
    using Clock = std::function<double()>;
    explicit TextureStreamer(Clock clock = {});
    TextureStreamer(const TextureStreamer&) = delete;
    TextureStreamer& operator=(const TextureStreamer&) = delete;

    // One frame's uploading, within `budgetSeconds` (at least one piece when
    // a texture waits). Returns the pieces uploaded.
    int Step(engine::ImageLoader& loader, UploadSink& sink, double budgetSeconds);

private:
    Clock clock_;
    const engine::Texture* current_ = nullptr;  // being uploaded, until complete
    // What the loader sees as the claimant; alive as long as this is.
    std::shared_ptr<const int> claim_ = std::make_shared<const int>(0);
};

}  // namespace render
