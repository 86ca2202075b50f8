#include "engine/images/BandConversion.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace engine {
namespace {

struct Band {
    const std::uint8_t* in;
    std::uint8_t* out;
    int rows;
    std::ptrdiff_t outStep;
    int buffer;  // the band buffer `in` lies in, -1 for rows in the image
};

}  // namespace

// What a helper's task shares with the decoder; the task holds it alive, so
// one that starts after the decode has ended still finds it.
struct BandConversion::Shared {
    Shared(const ColorConverter& converter, bool ycck, int width)
        : converter(converter), ycck(ycck), width(static_cast<std::size_t>(width)) {}

    void ConvertBand(const Band& band) const {
        const std::size_t pitch = width * 4u;
        for (int r = 0; r < band.rows; ++r) {
            const std::uint8_t* in = band.in + static_cast<std::size_t>(r) * pitch;
            std::uint8_t* out = band.out + r * band.outStep;
            if (ycck)
                converter.ApplyYcck(in, out, width);
            else
                converter.Apply(in, out, width);
        }
    }

    // Converts the oldest waiting band on the calling thread; there must be one.
    void ConvertOldest(std::unique_lock<std::mutex>& lock) {
        const Band band = waiting.front();
        waiting.pop_front();
        ++converting;
        lock.unlock();
        ConvertBand(band);
        lock.lock();
        --converting;
        if (band.buffer >= 0) busy[static_cast<std::size_t>(band.buffer)] = false;
        bandDone.notify_all();
    }

    // Converts the waiting bands, oldest first, until none waits or the
    // decode is over.
    void Drain(std::unique_lock<std::mutex>& lock) {
        while (!closed && !waiting.empty()) ConvertOldest(lock);
    }

    // The helper's task.
    static void Help(const std::shared_ptr<Shared>& shared) {
        std::unique_lock lock(shared->mutex);
        shared->Drain(lock);
        shared->helperAttached = false;
    }

    const ColorConverter converter;
    const bool ycck;
    const std::size_t width;
    std::mutex mutex;
    std::condition_variable bandDone;
    std::deque<Band> waiting;
    std::vector<bool> busy = std::vector<bool>(kBuffers, false);  // band buffers handed out or waiting
    int converting = 0;           // bands being converted now, by either thread
    bool helperAttached = false;  // a helper task was accepted and has not returned
    bool closed = false;          // the decode is over: a late helper does nothing
};

BandConversion::BandConversion(const ColorConverter& converter, bool ycck, int width, int bandRows,
                               DecodeHelpers* helpers)
    : shared_(std::make_shared<Shared>(converter, ycck, width)), helpers_(helpers) {
    if (bandRows > 0)
        buffers_.assign(kBuffers, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 4u *
                                                            static_cast<std::size_t>(bandRows)));
}

BandConversion::~BandConversion() {
    std::unique_lock lock(shared_->mutex);
    shared_->closed = true;
    shared_->waiting.clear();
    shared_->bandDone.wait(lock, [this] { return shared_->converting == 0; });
}

std::uint8_t* BandConversion::Buffer() {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    for (;;) {
        for (std::size_t i = 0; i < buffers_.size(); ++i)
            if (!s.busy[i]) {
                s.busy[i] = true;
                return buffers_[i].data();
            }
        // The helper has fallen behind, or not started yet: take the oldest
        // band back rather than wait for it.
        if (!s.waiting.empty()) {
            s.ConvertOldest(lock);
            continue;
        }
        // Every buffer is being converted by a helper: one band's wait.
        s.bandDone.wait(lock);
    }
}

void BandConversion::Convert(const std::uint8_t* in, std::uint8_t* out, int rows, std::ptrdiff_t outStep) {
    if (rows <= 0) return;
    int buffer = -1;
    for (std::size_t i = 0; i < buffers_.size(); ++i)
        if (in == buffers_[i].data()) buffer = static_cast<int>(i);
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.waiting.push_back({in, out, rows, outStep, buffer});
    if (!s.helperAttached && helpers_) {
        s.helperAttached = true;
        lock.unlock();
        const bool lent = helpers_->TryRun([shared = shared_] { Shared::Help(shared); });
        lock.lock();
        if (!lent) s.helperAttached = false;
    }
    if (!s.helperAttached) s.Drain(lock);
}

void BandConversion::Finish() {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.Drain(lock);
    s.bandDone.wait(lock, [&s] { return s.converting == 0; });
}

}  // namespace engine
