#include "engine/images/ImageLoader.h"

#include <algorithm>
#include <cctype>

#include "engine/Log.h"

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
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ImageLoader::SetMaxTextureEdge(int pixels) { settings_.maxTextureEdge = std::max(pixels, 1); }

std::shared_ptr<ImageRequest> ImageLoader::Request(std::string_view location) {
    auto request = std::make_shared<ImageRequest>();
    request->location_ = std::string(location);
    Job job{request, {}, {}, settings_.maxTextureEdge};
    if (std::optional<std::string> path = LocalImagePath(location, job.reason)) job.path = std::move(*path);
    {
        std::lock_guard lock(mutex_);
        if (job.path.empty()) {
            // Refused without a worker; still completes only in the next Poll.
            finished_.push_back({job.request, {}});
            finished_.back().image.error = std::move(job.reason);
            return request;
        }
        // Loads cancelled since the last request leave the queue here, so a
        // caller that keeps replacing its requests cannot make it grow.
        std::erase_if(queue_, [](const Job& queued) { return queued.request.expired(); });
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

void ImageLoader::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // Nobody waits for it any more: skip the work.
        if (job.request.expired()) continue;
        ++decoding_;
        lock.unlock();
        DecodedImage image = DecodeImageFile(job.path, job.maxEdge);
        lock.lock();
        --decoding_;
        if (stopping_) return;
        // Cancelled while decoding: the pixels go now, not at the next Poll.
        if (job.request.expired()) continue;
        finished_.push_back({std::move(job.request), std::move(image)});
    }
}

void ImageLoader::Poll() {
    {
        std::lock_guard lock(mutex_);
        if (finished_.empty()) return;
        std::swap(finished_, delivering_);
    }
    for (Finished& f : delivering_) {
        std::shared_ptr<ImageRequest> request = f.request.lock();
        if (!request) continue;
        DecodedImage& image = f.image;
        if (image.ok()) {
            request->texture_ = Texture::Create(image.width, image.height, std::move(image.rgba), true);
            if (!request->texture_) image.error = "the decoded image has no pixels";
        }
        if (!image.ok()) request->error_ = FailureLine(request->location_, image.error);
        else if (!image.note.empty()) Log("Image \"" + Printable(request->location_) + "\": " + image.note);
        request->done_ = true;
    }
    delivering_.clear();
}

std::size_t ImageLoader::pendingCount() const {
    std::lock_guard lock(mutex_);
    // Cancelled loads still queued or awaiting Poll are no longer pending;
    // a decode in progress is, until it ends.
    const auto live = [](const auto& entry) { return !entry.request.expired(); };
    return static_cast<std::size_t>(std::count_if(queue_.begin(), queue_.end(), live)) + decoding_ +
           static_cast<std::size_t>(std::count_if(finished_.begin(), finished_.end(), live));
}

}  // namespace engine
