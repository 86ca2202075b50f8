// Mesh: vertex data and triangles split into sub-meshes by material slot.
//
// The arrays are public and written in place; whoever changes them calls
// MarkChanged() so a backend re-uploads into its existing buffers (the paper
// deformers rewrite positions and normals every tick without reallocating).
// Meshes are shared through std::shared_ptr: a shared mesh changed by one
// object shows on every object that uses it; Clone() gives an independent
// copy (vertices, triangles, first texture coordinates, normals, colours,
// tangents). Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/GpuResource.h"
#include "engine/Math.h"

namespace engine {

class Mesh {
public:
    std::string name;
    std::vector<glm::vec3> vertices;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uv;
    std::vector<glm::vec4> colors;
    std::vector<glm::vec4> tangents;
    // Triangle indices per material slot: submeshes[slot] holds 3 per triangle.
    std::vector<std::vector<uint32_t>> submeshes;
    Bounds bounds;

    // Bumps the version so backends refresh their copy. Cheap; no allocation.
    void MarkChanged() { ++version_; }
    uint64_t version() const { return version_; }

    void RecalculateBounds();
    // Smooth per-vertex normals from the triangles of every sub-mesh.
    void RecalculateNormals();
    std::shared_ptr<Mesh> Clone() const;
    size_t triangleCount() const;

    std::unique_ptr<GpuResource> gpu;

private:
    uint64_t version_ = 1;
};

}  // namespace engine
