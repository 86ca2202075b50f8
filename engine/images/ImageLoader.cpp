#include "engine/images/ImageLoader.h"

#include <algorithm>
#include <cctype>

#include "engine/Log.h"
#include "engine/images/MipChain.h"

namespace engine {
namespace {

// Locations come from the host: keep a hostile one from breaking the log
// line it ends up in.
std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

std::string FailureLine(std::string_view location, std::string_view reason) {
    return "Could not load image \"" + Printable(location) + "\": " + std::string(reason);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "scheme:" as RFC 3986 has it: a letter, then letters, digits, + - .
std::string_view SchemeOf(std::string_view location) {
    const size_t colon = location.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    if (!std::isalpha(static_cast<unsigned char>(location[0]))) return {};
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(location[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return location.substr(0, colon);
}

}  // namespace

std::optional<std::string> LocalImagePath(std::string_view location, std::string& reason) {
    if (location.empty()) {
        reason = "no location given";
        return std::nullopt;
    }
    if (location.find('\0') != std::string_view::npos) {
        reason = "the location holds a NUL character";
        return std::nullopt;
    }
    if (location.front() == '/') return std::string(location);
    const std::string_view scheme = SchemeOf(location);
    if (scheme.empty()) {
        reason = "not an absolute path or a file:// URL";
        return std::nullopt;
    }
    if (!EqualsIgnoringCase(scheme, "file")) {
        reason = "only local files are loaded, not " + Printable(scheme) + ": URLs";
        return std::nullopt;
    }
    std::string_view rest = location.substr(scheme.size() + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !EqualsIgnoringCase(host, "localhost")) {
            reason = "the file is on another host (" + Printable(host) + ")";
            return std::nullopt;
        }
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (rest.empty() || rest.front() != '/') {
        reason = "the file URL has no absolute path";
        return std::nullopt;
    }
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0 || hi * 16 + lo == 0) {
            reason = "the file URL has a bad percent escape";
            return std::nullopt;
        }
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return path;
}

ImageLoader::ImageLoader() : ImageLoader(Settings{}) {}

ImageLoader::ImageLoader(Settings settings) : settings_(settings) {
    settings_.maxTextureEdge = std::max(settings_.maxTextureEdge, 1);
    settings_.workerThreads = std::max(settings_.workerThreads, 1);
}

ImageLoader::~ImageLoader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        lent_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ImageLoader::SetMaxTextureEdge(int pixels) { settings_.maxTextureEdge = std::max(pixels, 1); }

std::shared_ptr<ImageRequest> ImageLoader::Request(std::string_view location, TextureEncoding encoding) {
    auto request = std::make_shared<ImageRequest>();
    request->location_ = std::string(location);
    Job job{request, nextSequence_++, {}, {}, settings_.maxTextureEdge, encoding};
    if (std::optional<std::string> path = LocalImagePath(location, job.reason)) job.path = std::move(*path);
    {
        std::lock_guard lock(mutex_);
        if (job.path.empty()) {
            // Refused without a worker; still completes only in the next Poll.
            Finished& refused = finished_.emplace_back();
            refused.request = job.request;
            refused.sequence = job.sequence;
            refused.image.error = std::move(job.reason);
            return request;
        }
        // Loads cancelled since the last request leave the queue here, so a
        // caller that keeps replacing its requests cannot make it grow; each
        // keeps only its place in the order of completions.
        std::erase_if(queue_, [this](const Job& queued) {
            if (!queued.request.expired()) return false;
            finished_.emplace_back().sequence = queued.sequence;
            return true;
        });
        queue_.push_back(std::move(job));
    }
    if (workers_.empty()) StartWorkers();
    wake_.notify_one();
    return request;
}

void ImageLoader::StartWorkers() {
    workers_.reserve(static_cast<size_t>(settings_.workerThreads));
    for (int i = 0; i < settings_.workerThreads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

DecodeHelpers& ImageLoader::decodeHelpers() {
    if (workers_.empty()) StartWorkers();
    return idleWorkers_;
}

bool ImageLoader::IdleWorkers::TryRun(std::function<void()> task) {
    {
        std::lock_guard lock(loader_.mutex_);
        // Each queued load, help and batch of pixels to free will take one
        // of the waiting workers; only one beyond those is idle.
        const std::size_t spoken = loader_.queue_.size() + loader_.lent_.size() + (loader_.spent_.empty() ? 0 : 1);
        if (loader_.stopping_ || loader_.idle_ <= spoken) return false;
        loader_.lent_.push_back(std::move(task));
    }
    loader_.wake_.notify_one();
    return true;
}

void ImageLoader::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || !spent_.empty() || !lent_.empty(); });
        --idle_;
        if (stopping_) return;
        // Help first: it shortens a decode already under way, and it ends
        // with that image's conversion at the latest, a few milliseconds.
        if (!lent_.empty()) {
            std::function<void()> help = std::move(lent_.front());
            lent_.pop_front();
            lock.unlock();
            help();
            help = nullptr;
            lock.lock();
            continue;
        }
        if (!spent_.empty()) {
            std::vector<std::vector<std::uint8_t>> spent;
            spent.swap(spent_);
            lock.unlock();
            spent.clear();
            lock.lock();
            continue;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        Finished done;
        done.sequence = job.sequence;
        done.encoding = job.encoding;
        // Nobody waits for it any more: skip the work, keeping only its place
        // in the order of completions.
        if (!job.request.expired()) {
            ++decoding_;
            lock.unlock();
            done.image = DecodeImageFile(job.path, job.maxEdge, &idleWorkers_);
            if (done.image.ok())
                done.mipLevels = BuildMipChain(done.image.width, done.image.height, done.image.rgba, job.encoding);
            // Cancelled while decoding: the pixels go now, not at the next Poll.
            if (job.request.expired()) {
                done.image = {};
                done.mipLevels = {};
            }
            lock.lock();
            --decoding_;
            if (stopping_) return;
            done.request = std::move(job.request);
        }
        finished_.push_back(std::move(done));
    }
}

void ImageLoader::Complete(ImageRequest& request, std::shared_ptr<Texture> texture) {
    request.texture_ = std::move(texture);
    request.done_ = true;
}

void ImageLoader::Poll() {
    {
        std::lock_guard lock(mutex_);
        std::swap(finished_, delivering_);
    }
    // Oldest first: what is on the GPU, then (with nobody left to upload
    // them) what waited for an upload, then what arrives now.
    for (Made& m : uploaded_)
        if (auto request = m.request.lock()) Complete(*request, std::move(m.texture));
    uploaded_.clear();
    if (!UploadsClaimed()) {
        for (Made& m : uploads_)
            if (auto request = m.request.lock()) Complete(*request, std::move(m.texture));
        uploads_.clear();
    }
    // Failures complete now; decoded images wait in `held_` for the requests
    // made before them, where a failed or dropped request only holds its place.
    for (Finished& f : delivering_) {
        if (std::shared_ptr<ImageRequest> request = f.request.lock(); request && !f.image.ok()) {
            request->error_ = FailureLine(request->location_, f.image.error);
            Complete(*request, nullptr);
            f.request.reset();
        }
        const auto earlier = [](const Finished& a, const Finished& b) { return a.sequence < b.sequence; };
        held_.insert(std::upper_bound(held_.begin(), held_.end(), f, earlier), std::move(f));
    }
    delivering_.clear();
    std::size_t released = 0;
    for (; released < held_.size() && held_[released].sequence == nextInOrder_; ++released, ++nextInOrder_) {
        Finished& f = held_[released];
        std::shared_ptr<ImageRequest> request = f.request.lock();
        if (!request) continue;
        DecodedImage& image = f.image;
        std::shared_ptr<Texture> texture =
            Texture::Create(image.width, image.height, std::move(image.rgba), std::move(f.mipLevels), f.encoding);
        if (!texture) {
            request->error_ = FailureLine(request->location_, "the decoded image has no pixels");
            Complete(*request, nullptr);
            continue;
        }
        if (!image.note.empty()) Log("Image \"" + Printable(request->location_) + "\": " + image.note);
        if (UploadsClaimed())
            uploads_.push_back({request, std::move(texture)});
        else
            Complete(*request, std::move(texture));
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(released));
}

void ImageLoader::ClaimUploads(const std::shared_ptr<const void>& uploader) { uploader_ = uploader; }

Texture* ImageLoader::NextUpload() {
    // A request dropped while its texture waited: nobody will draw it.
    while (!uploads_.empty() && uploads_.front().request.expired()) uploads_.pop_front();
    return uploads_.empty() ? nullptr : uploads_.front().texture.get();
}

void ImageLoader::Uploaded() {
    if (uploads_.empty()) return;
    if (Texture& texture = *uploads_.front().texture; !texture.pixels().empty()) {
        {
            std::lock_guard lock(mutex_);
            for (std::vector<std::uint8_t>& level : texture.TakePixels()) spent_.push_back(std::move(level));
        }
        wake_.notify_one();
    }
    uploaded_.push_back(std::move(uploads_.front()));
    uploads_.pop_front();
}

std::size_t ImageLoader::pendingCount() const {
    std::lock_guard lock(mutex_);
    // Cancelled loads still queued, awaiting Poll or waiting for their turn
    // or upload are no longer pending; a decode in progress is, until it ends.
    const auto live = [](const auto& entry) { return entry.request.expired() ? 0u : 1u; };
    std::size_t pending = decoding_;
    for (const Job& job : queue_) pending += live(job);
    for (const Finished& f : finished_) pending += live(f);
    for (const Finished& f : held_) pending += live(f);
    for (const Made& m : uploads_) pending += live(m);
    for (const Made& m : uploaded_) pending += live(m);
    return pending;
}

}  // namespace engine
