#include "geometry/PaperDeformer.h"

#include <algorithm>
#include <cmath>

#include "engine/MeshRenderer.h"

namespace preview {

void PaperDeformer::PrepareMesh() {
    auto* renderer = object().GetComponent<engine::MeshRenderer>();
    mesh = renderer ? renderer->meshInstance() : nullptr;
    if (!mesh) return;
    // The instance is still at rest here: its arrays are the rest copy.
    verts = mesh->vertices;
    normals = mesh->normals;
    newVerts.assign(verts.size(), glm::vec3(0.f));
    newNormals.assign(mesh->normals.size(), glm::vec3(0.f));
    // Tangents only where every normal has one, as the renderer reads them.
    if (mesh->tangents.size() == normals.size()) tangents = mesh->tangents;
    newTangents = tangents;

    frames.resize(verts.size());
    for (std::size_t i = 0; i < verts.size(); ++i) {
        if (i >= normals.size() || i >= newNormals.size()) {
            frames[i] = Frame::None;
            continue;
        }
        const glm::vec3 n = normals[i];
        frames[i] = n == glm::vec3(0.f, 1.f, 0.f)    ? Frame::Up
                    : n == glm::vec3(0.f, -1.f, 0.f) ? Frame::Down
                    : n == glm::vec3(1.f, 0.f, 0.f)  ? Frame::Edge
                    : n.x == 1.f || n.x == -1.f      ? Frame::Kept
                                                     : Frame::KeptNormalTurnedTangent;
    }
}

void PaperDeformer::PrepareColumns() {
    if (!mesh) return;
    // A rest x that is not a number would break the sort; such a vertex
    // goes to the spine end, where the curve's lookup would put it anyway.
    const auto fraction = [](const glm::vec3& v) { return std::isnan(v.x) ? 0.f : v.x + 0.5f; };
    columnFractions.clear();
    for (const glm::vec3& v : verts) columnFractions.push_back(fraction(v));
    std::sort(columnFractions.begin(), columnFractions.end());
    columnFractions.erase(std::unique(columnFractions.begin(), columnFractions.end()), columnFractions.end());
    vertexColumns.resize(verts.size());
    for (std::size_t i = 0; i < verts.size(); ++i) {
        const auto at = std::lower_bound(columnFractions.begin(), columnFractions.end(), fraction(verts[i]));
        vertexColumns[i] = static_cast<std::uint32_t>(at - columnFractions.begin());
    }
}

void PaperDeformer::CommitMesh() {
    if (!mesh) return;
    // The drawn mesh keeps its sizes; copy over what both sides hold in case
    // someone resized it after preparation.
    std::copy_n(newVerts.begin(), std::min(newVerts.size(), mesh->vertices.size()), mesh->vertices.begin());
    std::copy_n(newNormals.begin(), std::min(newNormals.size(), mesh->normals.size()), mesh->normals.begin());
    std::copy_n(newTangents.begin(), std::min(newTangents.size(), mesh->tangents.size()), mesh->tangents.begin());
    mesh->MarkMoved();
    mesh->RecalculateBounds();
}

}  // namespace preview
