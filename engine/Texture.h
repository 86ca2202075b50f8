// Texture: an RGBA8 image that materials show.
//
// Created from decoded pixels (Texture::Create), it keeps its pixels in CPU
// memory only until a backend has uploaded them (ReleasePixels), so each
// image is held once. The pixels may come with their smaller mip levels
// already made (the image loader builds them on its workers); otherwise a
// backend makes them on the GPU. Destroy() frees everything at once, CPU and GPU; a
// material still pointing at a destroyed texture draws as untextured.
// When a backend's copy is lost with its context, the owner can put decoded
// pixels back (Restore) and the texture is uploaded again, keeping its
// identity, so every material that shows it shows it again. A texture that
// is already on the GPU can hand that copy over the same way.
// Textures are shared through std::shared_ptr: the owner (the texture
// manager) destroys explicitly, borrowers just hold the pointer.
//
// Residency: ResidentCount()/ResidentBytes() count textures that are created
// and not destroyed, with the bytes of their full mip chain, wherever those
// bytes live. Tests and benchmarks read them; they are process-wide.
// Frame thread only, except that Create may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/GpuResource.h"

namespace engine {

enum class WrapMode : uint8_t { Repeat, Clamp, Mirror };

// What the pixel values are: sRGB-encoded colour (images, sampled through
// sRGB formats) or data stored as is (normal maps). Decides how the smaller
// mip levels are averaged.
enum class TextureEncoding : uint8_t { Srgb, Linear };

// A full mip chain: every level halves the previous one's edges, rounded
// down and at least 1 pixel, down to 1 x 1. The levels of a
// `width` x `height` texture, level 0 included; the edge of `level`.
int MipLevelCount(int width, int height);
inline int MipEdge(int edge, int level) { return edge >> level > 1 ? edge >> level : 1; }

class Texture {
public:
    // Pixels are rows of RGBA8, bottom row first (the GL convention), and
    // must hold width * height * 4 bytes; returns nullptr otherwise or for a
    // size of 0.
    static std::shared_ptr<Texture> Create(int width, int height, std::vector<uint8_t> rgba,
                                           bool mipmaps = true);
    // The same with mip levels 1 and up made already for `encoding`, each
    // its level's size (engine/images/MipChain.h); nullptr, as above, when
    // a level's size is wrong or levels are missing.
    static std::shared_ptr<Texture> Create(int width, int height, std::vector<uint8_t> rgba,
                                           std::vector<std::vector<uint8_t>> mipLevels, TextureEncoding encoding);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    bool mipmaps() const { return mipmaps_; }
    bool destroyed() const { return destroyed_; }

    WrapMode wrapMode = WrapMode::Clamp;
    int anisoLevel = 1;
    // Pixels the program made itself (no file to load them from again):
    // kept after upload, so that a backend whose copy was lost with its
    // context uploads them again unasked. For small textures only.
    bool keepPixels = false;

    // Frees pixels and GPU memory now. Does nothing if already destroyed.
    void Destroy();
    // Takes the pixels, mip levels and size of `decoded`, which is
    // destroyed, with its GPU attachment if it has one (none otherwise, so
    // a backend uploads the pixels again). False, changing nothing, when
    // either texture is destroyed.
    bool Restore(Texture& decoded);

    // For backends: the pixels until uploaded, then empty (unless kept).
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Levels 1 and up when they were made on the CPU, until uploaded; empty
    // when the GPU has to make them. Averaged for mipEncoding().
    const std::vector<std::vector<uint8_t>>& mipLevels() const { return mipLevels_; }
    TextureEncoding mipEncoding() const { return mipEncoding_; }
    void ReleasePixels();
    // Leaves the texture as ReleasePixels does, handing the pixels and the
    // mip levels (level 0 first) to a caller that frees them elsewhere.
    std::vector<std::vector<uint8_t>> TakePixels();
    std::unique_ptr<GpuResource> gpu;

    // Bytes of this texture with its mip chain.
    std::size_t byteSize() const;
    static std::size_t ResidentCount();
    static std::size_t ResidentBytes();
    // Destructions so far, process-wide: when it moves, a material may show
    // a texture that went blank without the material itself changing.
    static uint64_t DestroyedCount();

private:
    Texture(int w, int h, std::vector<uint8_t> rgba, bool mipmaps);
    int width_ = 0, height_ = 0;
    bool mipmaps_ = true;
    bool destroyed_ = false;
    TextureEncoding mipEncoding_ = TextureEncoding::Srgb;
    std::vector<uint8_t> pixels_;
    std::vector<std::vector<uint8_t>> mipLevels_;
};

}  // namespace engine
