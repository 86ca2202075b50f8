// MipChain: the smaller levels of a texture, made on the CPU beside the
// decoder so that the frame thread only copies them to the GPU.
//
// The levels have the sizes of a GPU's full chain (MipLevelCount and
// MipEdge in engine/Texture.h). A level pixel
// is the area-weighted box average of the pixels it covers in the level
// above (an odd edge gives fractional weights), made from that level's
// bytes as a GPU makes its chain. Colour images are averaged as light: sRGB-encoded values
// are decoded to linear, averaged and encoded again, as a GPU filters an
// sRGB texture, so that a page seen small keeps its brightness. Linear
// data (normal maps) and alpha are averaged as stored.
// Threads: any; it keeps no state besides its constant tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/Texture.h"

namespace engine {

// Levels 1 and up of an RGBA8 image of `width` x `height` pixels (rows in
// any order, kept), each of its level's width * height * 4 bytes. Empty for
// a 1 x 1 image, or when `rgba` does not hold width * height * 4 bytes.
std::vector<std::vector<std::uint8_t>> BuildMipChain(int width, int height, std::span<const std::uint8_t> rgba,
                                                     TextureEncoding encoding);

}  // namespace engine
