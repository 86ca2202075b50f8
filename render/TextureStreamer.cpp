/*
 * Step asks the loader for its next texture before each piece, and current_ remembers the
 * unfinished one across frames, so an upload cut short by the budget resumes later.
 */
#include "render/TextureStreamer.h"

#include <chrono>

#include "engine/images/ImageLoader.h"

namespace render {

TextureStreamer::TextureStreamer(Clock clock) : clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

int TextureStreamer::Step(engine::ImageLoader& loader, UploadSink& sink, double budgetSeconds) {
    loader.ClaimUploads(claim_);
    const double start = clock_();
    int pieces = 0;
    // With a 2 ms budget, a texture's second 1.5 ms piece still starts at 1.5 ms, and the frame's
    // uploading stops at 3 ms.
    while (engine::Texture* texture = loader.NextUpload()) {
        // A texture starts with the first piece of a frame.
        if (pieces > 0 && (texture != current_ || clock_() - start >= budgetSeconds)) break;
        current_ = texture;
        ++pieces;
        if (sink.UploadPiece(*texture)) {
            loader.Uploaded();
            current_ = nullptr;
        }
    }
    return pieces;
}

}  // namespace render
