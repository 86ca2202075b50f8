#include "engine/Texture.h"

#include <atomic>

namespace engine {
namespace {
std::atomic<std::size_t> gResidentCount{0};
std::atomic<std::size_t> gResidentBytes{0};
}  // namespace

std::shared_ptr<Texture> Texture::Create(int width, int height, std::vector<uint8_t> rgba, bool mipmaps) {
    if (width <= 0 || height <= 0) return nullptr;
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u) return nullptr;
    return std::shared_ptr<Texture>(new Texture(width, height, std::move(rgba), mipmaps));
}

Texture::Texture(int w, int h, std::vector<uint8_t> rgba, bool mipmaps)
    : width_(w), height_(h), mipmaps_(mipmaps), pixels_(std::move(rgba)) {
    gResidentCount += 1;
    gResidentBytes += byteSize();
}

Texture::~Texture() { Destroy(); }

void Texture::Destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    gpu.reset();
    ReleasePixels();
    gResidentCount -= 1;
    gResidentBytes -= byteSize();
}

bool Texture::Restore(Texture& decoded) {
    if (destroyed_ || decoded.destroyed_ || &decoded == this) return false;
    gpu.reset();
    gResidentBytes -= byteSize();
    width_ = decoded.width_;
    height_ = decoded.height_;
    mipmaps_ = decoded.mipmaps_;
    pixels_ = std::move(decoded.pixels_);
    gResidentBytes += byteSize();
    decoded.Destroy();
    return true;
}

std::size_t Texture::byteSize() const {
    const std::size_t base = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4u;
    return mipmaps_ ? base + base / 3u : base;
}

std::size_t Texture::ResidentCount() { return gResidentCount.load(); }
std::size_t Texture::ResidentBytes() { return gResidentBytes.load(); }

}  // namespace engine
