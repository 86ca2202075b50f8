// Mesh: vertex data and triangles split into sub-meshes by material slot.
//
// The arrays are public and written in place; whoever changes them calls
// MarkChanged() so a backend re-uploads into its existing buffers (the paper
// deformers rewrite positions and normals every tick without reallocating).
// Meshes are shared through std::shared_ptr: a shared mesh changed by one
// object shows on every object that uses it; Clone() gives an independent
// copy (vertices, triangles, first texture coordinates, normals, colours,
// tangents, and the skinning data). Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ChangeStamp.h"
#include "engine/GpuResource.h"
#include "engine/Math.h"

namespace engine {

// Up to four bones influencing one vertex of a skinned mesh; the weights
// of a vertex add up to 1 (unused entries weigh 0).
struct BoneWeight {
    uint32_t boneIndex[4] = {0, 0, 0, 0};
    float weight[4] = {0.f, 0.f, 0.f, 0.f};
};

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
    // Skinning data (SkinnedMeshRenderer): one entry per vertex, and per
    // bone the matrix from mesh space into the bone's space at bind time.
    std::vector<BoneWeight> boneWeights;
    std::vector<glm::mat4> bindposes;

    // Gives the mesh a new version (engine/ChangeStamp.h) so backends refresh
    // their copy. Cheap; no allocation.
    void MarkChanged() { version_ = trianglesVersion_ = NextChangeStamp(); }
    // The same for a mesh whose vertices were rewritten in place while its
    // vertex count and triangles stayed as they were (a deformer's tick):
    // backends refresh the vertices and keep what they worked out from the
    // triangles (a thick booklet bends thousands of meshes a frame).
    void MarkMoved() { version_ = NextChangeStamp(); }
    uint64_t version() const { return version_; }
    // The version at which the vertex count or triangles last changed.
    uint64_t trianglesVersion() const { return trianglesVersion_; }

    // Works out `bounds` from the vertices. Called after MarkChanged or
    // MarkMoved, it also keeps the corners it found for this version, so a
    // backend laying the mesh out takes them instead of another pass over
    // the vertices (ExactBounds).
    void RecalculateBounds();
    // The lowest and highest corner of the vertices, as RecalculateBounds
    // found them at the current version; false when it has not run since
    // the mesh last changed.
    bool ExactBounds(glm::vec3& lo, glm::vec3& hi) const {
        if (boundsVersion_ != version_) return false;
        lo = boundsMin_;
        hi = boundsMax_;
        return true;
    }
    // Smooth per-vertex normals from the triangles of every sub-mesh.
    void RecalculateNormals();
    std::shared_ptr<Mesh> Clone() const;
    // Takes another mesh's vertex arrays and sub-meshes (what a backend
    // draws), into this mesh's own storage; name, bounds, skinning data and
    // version are left to the caller.
    void CopyDrawnArrays(const Mesh& src);
    size_t triangleCount() const;

    std::unique_ptr<GpuResource> gpu;

private:
    uint64_t version_ = NextChangeStamp();
    uint64_t trianglesVersion_ = version_;
    uint64_t boundsVersion_ = 0;  // the version boundsMin_ and boundsMax_ hold the corners of
    glm::vec3 boundsMin_{0.f}, boundsMax_{0.f};
};

}  // namespace engine
