/*
 * Derives bounds and normals from a mesh's public arrays and copies those arrays between meshes. A
 * version stamp links the two derivations: RecalculateNormals takes a new stamp, so corners kept
 * by an earlier RecalculateBounds no longer count for ExactBounds. Running the bounds last keeps
 * them usable.
 */
#include "engine/Mesh.h"

#include <algorithm>

namespace engine {

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = Bounds{};
        return;
    }
    glm::vec3 lo = vertices[0], hi = vertices[0];
    for (const glm::vec3& v : vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    bounds.center = (lo + hi) * 0.5f;
    bounds.extents = (hi - lo) * 0.5f;
    boundsMin_ = lo;
    boundsMax_ = hi;
    boundsVersion_ = version_;
}

void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), glm::vec3(0.f));
    for (const auto& tris : submeshes) {
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            const uint32_t a = tris[i], b = tris[i + 1], c = tris[i + 2];
            if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
            // Clockwise front faces in the left-handed frame.
            const glm::vec3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
            // The cross product's length is twice the triangle's area, so large triangles weigh
            // more in a shared normal.
            normals[a] += n;
            normals[b] += n;
            normals[c] += n;
        }
    }
    for (glm::vec3& n : normals) {
        const float len = glm::length(n);
        // Vertices that no triangle uses, or whose normals cancel out, point straight up.
        n = len > 1e-12f ? n / len : glm::vec3(0.f, 1.f, 0.f);
    }
    MarkChanged();
}

std::shared_ptr<Mesh> Mesh::Clone() const {
    // The new mesh starts with stamps of its own and an empty gpu.
    auto m = std::make_shared<Mesh>();
    m->name = name;
    m->CopyDrawnArrays(*this);
    m->bounds = bounds;
    m->boneWeights = boneWeights;
    m->bindposes = bindposes;
    return m;
}

void Mesh::CopyDrawnArrays(const Mesh& src) {
    vertices = src.vertices;
    normals = src.normals;
    uv = src.uv;
    colors = src.colors;
    tangents = src.tangents;
    submeshes = src.submeshes;
}

size_t Mesh::triangleCount() const {
    size_t n = 0;
    for (const auto& s : submeshes) n += s.size() / 3;
    return n;
}

}  // namespace engine
