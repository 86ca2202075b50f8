/*
 * Poses a bind-pose mesh on the CPU. Both entry points first test whether the mesh can be skinned,
 * then share one routine: BakeSkin fills a mesh the renderer owns, BakeMesh one the caller passes.
 * That routine builds a position matrix and a normal matrix per bone, then blends up to four of
 * each for a vertex. The matrix arrays are members reused between calls, so two bakes of one
 * renderer must not overlap, even through the const method.
 */
#include "engine/SkinnedMeshRenderer.h"

namespace engine {

namespace {
// Skin() indexes boneWeights by vertex without a check, so the two arrays must have equal length.
bool CanSkin(const Mesh& m, size_t boneCount) {
    return boneCount > 0 && m.boneWeights.size() == m.vertices.size() && !m.vertices.empty();
}
}  // namespace

const Mesh* SkinnedMeshRenderer::BakeSkin() {
    if (!mesh) return nullptr;
    if (!CanSkin(*mesh, bones.size())) return mesh.get();
    if (!baked_) {
        baked_ = std::make_shared<Mesh>();
        baked_->name = mesh->name + " (skinned)";
    }
    Skin(*mesh, *baked_);
    return baked_.get();
}

void SkinnedMeshRenderer::BakeMesh(Mesh& out) const {
    if (!mesh) return;
    if (!CanSkin(*mesh, bones.size())) {
        out.CopyDrawnArrays(*mesh);
        out.RecalculateBounds();
        out.MarkChanged();
        return;
    }
    Skin(*mesh, out);
}

void SkinnedMeshRenderer::Skin(const Mesh& src, Mesh& out) const {
    const size_t n = src.vertices.size();
    // Copy what skinning does not change only when its size differs: the
    // shared mesh's topology and UVs stay put while the rig plays.
    if (out.uv.size() != src.uv.size()) out.uv = src.uv;
    if (out.colors.size() != src.colors.size()) out.colors = src.colors;
    if (out.submeshes.size() != src.submeshes.size()) {
        out.submeshes = src.submeshes;
    } else {
        for (size_t s = 0; s < src.submeshes.size(); ++s)
            if (out.submeshes[s].size() != src.submeshes[s].size()) out.submeshes[s] = src.submeshes[s];
    }
    out.vertices.resize(n);
    // An attribute without one entry per vertex is left empty, which the vertex loop tests before
    // writing.
    out.normals.resize(src.normals.size() == n ? n : 0);
    out.tangents.resize(src.tangents.size() == n ? n : 0);

    const glm::mat4 worldToLocal = transform().worldToLocalMatrix();
    boneMatrices_.resize(bones.size());
    normalMatrices_.resize(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        const glm::mat4 bind = i < src.bindposes.size() ? src.bindposes[i] : glm::mat4(1.f);
        const glm::mat4 boneToWorld = bones[i] ? bones[i]->localToWorldMatrix() : glm::mat4(1.f);
        // Read right to left: bind pose into bone space, bone to world, world into this object's
        // space.
        boneMatrices_[i] = worldToLocal * boneToWorld * bind;
        // The inverse transpose keeps normals perpendicular under uneven scale: scale (2, 1, 1)
        // becomes (0.5, 1, 1).
        normalMatrices_[i] = glm::transpose(glm::inverse(glm::mat3(boneMatrices_[i])));
    }
    const uint32_t boneCount = static_cast<uint32_t>(bones.size());
    for (size_t v = 0; v < n; ++v) {
        const BoneWeight& bw = src.boneWeights[v];
        glm::mat4 m(0.f);
        glm::mat3 nm(0.f);
        float total = 0.f;
        for (int k = 0; k < 4; ++k) {
            const float w = bw.weight[k];
            if (w == 0.f || bw.boneIndex[k] >= boneCount) continue;
            m += boneMatrices_[bw.boneIndex[k]] * w;
            nm += normalMatrices_[bw.boneIndex[k]] * w;
            total += w;
        }
        // With no usable weight the zero matrix would collapse the vertex to the origin; identity
        // leaves it in its bind position.
        if (total <= 0.f) {
            m = glm::mat4(1.f);
            nm = glm::mat3(1.f);
        }
        out.vertices[v] = glm::vec3(m * glm::vec4(src.vertices[v], 1.f));
        if (!out.normals.empty()) {
            const glm::vec3 nn = nm * src.normals[v];
            const float len = glm::length(nn);
            out.normals[v] = len > 1e-12f ? nn / len : src.normals[v];
        }
        if (!out.tangents.empty()) {
            const glm::vec4 t = src.tangents[v];
            // Tangents lie along the surface, so they take the position matrix, not the normal
            // one; w passes through unchanged.
            glm::vec3 tt = glm::mat3(m) * glm::vec3(t);
            const float len = glm::length(tt);
            tt = len > 1e-12f ? tt / len : glm::vec3(t);
            out.tangents[v] = glm::vec4(tt, t.w);
        }
    }
    out.RecalculateBounds();
    out.MarkChanged();
}

}  // namespace engine
