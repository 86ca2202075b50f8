/*
 * Holds an image's pixels until they are released and keeps process-wide totals of live textures.
 * Construction adds a texture's byteSize() to the totals and Destroy() subtracts it once, so
 * whatever changes the size or mip flag in between must correct the total, as Restore() does. The
 * counters are atomic because Create may run on any thread.
 */
#include "engine/Texture.h"

#include <algorithm>
#include <atomic>

namespace engine {
namespace {
std::atomic<std::size_t> gResidentCount{0};
std::atomic<std::size_t> gResidentBytes{0};
std::atomic<uint64_t> gDestroyed{0};
}  // namespace

int MipLevelCount(int width, int height) {
    int levels = 1;
    // Halves the longer edge until it is 1: for 5 x 3, s goes 5, 2, 1, giving 3 levels.
    for (int s = std::max(width, height); s > 1; s >>= 1) ++levels;
    return levels;
}

std::shared_ptr<Texture> Texture::Create(int width, int height, std::vector<uint8_t> rgba, bool mipmaps) {
    if (width <= 0 || height <= 0) return nullptr;
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u) return nullptr;
    return std::shared_ptr<Texture>(new Texture(width, height, std::move(rgba), mipmaps));
}

std::shared_ptr<Texture> Texture::Create(int width, int height, std::vector<uint8_t> rgba,
                                         std::vector<std::vector<uint8_t>> mipLevels, TextureEncoding encoding) {
    if (width <= 0 || height <= 0 || mipLevels.size() != static_cast<std::size_t>(MipLevelCount(width, height) - 1))
        return nullptr;
    for (std::size_t i = 0; i < mipLevels.size(); ++i) {
        const int level = static_cast<int>(i) + 1;
        const std::size_t w = static_cast<std::size_t>(MipEdge(width, level));
        const std::size_t h = static_cast<std::size_t>(MipEdge(height, level));
        if (mipLevels[i].size() != w * h * 4u) return nullptr;
    }
    // Level 0 is checked in this call, which returns null on a wrong size.
    std::shared_ptr<Texture> texture = Create(width, height, std::move(rgba), true);
    if (texture) {
        texture->mipLevels_ = std::move(mipLevels);
        texture->mipEncoding_ = encoding;
    }
    return texture;
}

Texture::Texture(int w, int h, std::vector<uint8_t> rgba, bool mipmaps)
    : width_(w), height_(h), mipmaps_(mipmaps), pixels_(std::move(rgba)) {
    gResidentCount += 1;
    gResidentBytes += byteSize();
}

Texture::~Texture() { Destroy(); }

void Texture::Destroy() {
    // The destructor also comes here, so an explicit Destroy() must not be counted twice.
    if (destroyed_) return;
    // Must be set before ReleasePixels(), which otherwise holds on to the pixels when keepPixels
    // is set.
    destroyed_ = true;
    gpu.reset();
    ReleasePixels();
    gResidentCount -= 1;
    gResidentBytes -= byteSize();
    gDestroyed += 1;
}

void Texture::ReleasePixels() {
    if (keepPixels && !destroyed_) return;
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(pixels_);
    std::vector<std::vector<uint8_t>>().swap(mipLevels_);
}

std::vector<std::vector<uint8_t>> Texture::TakePixels() {
    std::vector<std::vector<uint8_t>> levels;
    levels.reserve(mipLevels_.size() + 1);
    levels.push_back(std::move(pixels_));
    for (std::vector<uint8_t>& level : mipLevels_) levels.push_back(std::move(level));
    ReleasePixels();
    return levels;
}

bool Texture::Restore(Texture& decoded) {
    if (destroyed_ || decoded.destroyed_ || &decoded == this) return false;
    gpu = std::move(decoded.gpu);
    // Subtract while the old size is still in place; the new size is added after the fields
    // change.
    gResidentBytes -= byteSize();
    width_ = decoded.width_;
    height_ = decoded.height_;
    mipmaps_ = decoded.mipmaps_;
    mipEncoding_ = decoded.mipEncoding_;
    pixels_ = std::move(decoded.pixels_);
    mipLevels_ = std::move(decoded.mipLevels_);
    gResidentBytes += byteSize();
    // Its size fields were copied, not moved, so this subtracts exactly what its construction
    // added. The GPU copy has already moved here and survives.
    decoded.Destroy();
    return true;
}

std::size_t Texture::byteSize() const {
    const std::size_t base = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4u;
    // Each level has about a quarter of the previous one's pixels, and 1/4 + 1/16 + ... approaches
    // 1/3. A 4 x 4 texture counts 64 + 21 = 85 bytes, against 84 summed level by level.
    return mipmaps_ ? base + base / 3u : base;
}

std::size_t Texture::ResidentCount() { return gResidentCount.load(); }
std::size_t Texture::ResidentBytes() { return gResidentBytes.load(); }
uint64_t Texture::DestroyedCount() { return gDestroyed.load(std::memory_order_relaxed); }

}  // namespace engine
