// GpuResource: what a render backend keeps for a texture or mesh.
//
// Textures and meshes are engine data; a backend attaches its own object to
// each the first time it draws it, and replaces or drops it when the data's
// version changes or the data is destroyed. Deleting the attachment frees the
// GPU memory, so it must happen on the frame thread, where the context lives.
#pragma once

#include <cstddef>

namespace engine {

class GpuResource {
public:
    GpuResource() = default;
    // An attachment owns GPU objects and deletes them once: it may be moved
    // (the moved-from one no longer owns them) but never copied.
    GpuResource(const GpuResource&) = delete;
    GpuResource& operator=(const GpuResource&) = delete;
    GpuResource(GpuResource&&) = default;
    GpuResource& operator=(GpuResource&&) = delete;
    virtual ~GpuResource() = default;
    // Bytes of GPU memory this attachment holds (for residency accounting).
    virtual std::size_t gpuBytes() const { return 0; }
};

}  // namespace engine
