// SkinnedMeshRenderer: a mesh renderer whose vertices follow bones.
//
// `mesh` (inherited) is the shared mesh in its bind pose, with one
// BoneWeight per vertex and one bind pose per bone (Mesh::boneWeights,
// Mesh::bindposes). `bones[i]` is the transform that bone i follows; the
// cover and box rigs animate those transforms, and a mesh scaler may rewrite
// the shared mesh's vertices (MarkChanged) at any time.
//
// Skinning runs on the CPU, when a backend draws (BakeSkin): every vertex
// becomes the weighted sum of its bones' current pose times bind pose, in
// this object's local space, written into an output mesh that this renderer
// owns and refills in place (no allocation once its arrays have grown).
// Without bones or weights the shared mesh is drawn as it is.
// Enabled flag, materials and shadows behave as for MeshRenderer.
// Frame thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/MeshRenderer.h"

namespace engine {

class SkinnedMeshRenderer : public MeshRenderer {
public:
    std::vector<Transform*> bones;
    Transform* rootBone = nullptr;  // informational; skinning uses `bones`

    // The shared (bind-pose) mesh; the same pointer as `mesh`.
    const std::shared_ptr<Mesh>& sharedMesh() const { return mesh; }

    // Skins the shared mesh by the bones' current poses and returns the
    // result (valid until the next call), or the shared mesh itself when
    // there is nothing to skin, or nullptr without a mesh.
    const Mesh* BakeSkin();
    // Writes the current skinned pose into `out` (positions, normals,
    // tangents, and copies of everything else), in this object's local space.
    void BakeMesh(Mesh& out) const;

private:
    void Skin(const Mesh& src, Mesh& out) const;
    std::shared_ptr<Mesh> baked_;
    mutable std::vector<glm::mat4> boneMatrices_;
    mutable std::vector<glm::mat3> normalMatrices_;
};

}  // namespace engine
