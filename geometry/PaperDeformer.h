// PaperDeformer: what the page sheet and page block deformers share (and the
// tangent rule the booklet's spreads bend by too): the drawn mesh, untouched copies of its rest positions, normals and
// tangents, and the work arrays that every tick rewrites.
//
// A deformer is a component on an object that carries a MeshRenderer. At
// PrepareMesh() it turns the renderer's mesh into the object's own instance
// (so bending one sheet leaves the template's mesh alone), copies its rest
// arrays, and sizes the work arrays once; CommitMesh() writes the bent
// positions, normals and tangents back in place, recalculates the bounds and
// marks the mesh changed so the renderer refreshes its existing buffers.
// Tangents turn with the faces: a normal-mapped face (the softcover's relief)
// whose tangent stayed at rest while its normal turned would be lit from the
// wrong side, and not at all where the two came to lie along each other.
// Neither allocates after preparation. Without a renderer or a mesh the
// arrays stay empty and CommitMesh() does nothing, so a deformer without a
// mesh still ticks its curve (a page block's curve is read by the sheets
// whether it is drawn or not).
//
// Subclasses own the per-vertex pass; they read verts/normals and write
// newVerts/newNormals. Vertices that share a rest x lie at the same fraction
// along the curve (a slab mesh has a handful per column: both faces, head
// and tail), so a deformer that follows a curve also sorts the distinct
// fractions into columns at preparation:
// a tick asks the curve once per column and then places each vertex from
// its column, which gives the same points as asking per vertex at a fraction
// of the cost. Frame thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/Mesh.h"
#include "engine/Object.h"

namespace preview {

class PaperDeformer : public engine::Component {
public:
    // Tangent t turned about z with a surface whose unit normal is n (the
    // turn that takes (0, 1) to n).
    static glm::vec4 TurnedTangent(glm::vec4 t, glm::vec2 n) {
        return glm::vec4(t.x * n.y + t.y * n.x, t.y * n.y - t.x * n.x, t.z, t.w);
    }

protected:
    PaperDeformer() = default;

    // Takes the object's own mesh, copies its rest vertices, normals and
    // tangents and allocates the bent arrays.
    void PrepareMesh();
    // Sorts the rest vertices into columns, for a deformer that places them
    // along a curve (after PrepareMesh).
    void PrepareColumns();
    // Vertices replaced by newVerts, then normals by newNormals (and
    // tangents by newTangents), then bounds.
    void CommitMesh();
    // Vertex i's bent normal and tangent, on a surface whose unit normal is
    // `surfaceNormal` there. Normals: exact (0, 1, 0) turns with the surface,
    // exact (0, -1, 0) against it, exact (1, 0, 0) (the free or fore edge)
    // becomes `edgeNormal`, anything else stays as it was. Tangents turn
    // about z with the surface (the turn that takes (0, 1) to surfaceNormal),
    // except on the spine and free edges (rest normal x of +-1), whose faces
    // do not turn with it and whose tangents run along y or z.
    void BendFrame(std::size_t i, glm::vec2 surfaceNormal, glm::vec3 edgeNormal) {
        const glm::vec2 n = surfaceNormal;
        const Frame frame = frames[i];
        switch (frame) {
            case Frame::Up: newNormals[i] = glm::vec3(n.x, n.y, 0.f); break;
            case Frame::Down: newNormals[i] = glm::vec3(-n.x, -n.y, 0.f); break;
            case Frame::Edge: newNormals[i] = edgeNormal; break;
            case Frame::Kept:
            case Frame::KeptNormalTurnedTangent: newNormals[i] = normals[i]; break;
            case Frame::None: return;
        }
        if (i < tangents.size()) {
            const glm::vec4 t = tangents[i];
            newTangents[i] = frame == Frame::Edge || frame == Frame::Kept ? t : TurnedTangent(t, n);
        }
    }
    // A point of a bent surface: where it lies and its unit normal (the
    // tangent turned a quarter turn counter-clockwise; zero where the curve
    // has no direction).
    struct SurfacePoint {
        glm::vec2 position{0.f};
        glm::vec2 normal{0.f};
    };

    engine::Mesh* mesh = nullptr;                 // the drawn mesh: this object's own instance
    std::vector<glm::vec3> verts;                 // rest positions
    std::vector<glm::vec3> newVerts;              // bent positions, as many as verts
    std::vector<glm::vec3> normals;               // rest normals
    std::vector<glm::vec3> newNormals;            // bent normals, as many as the drawn mesh has
    std::vector<glm::vec4> tangents;              // rest tangents (none, or one per normal)
    std::vector<glm::vec4> newTangents;           // bent tangents, as many
    // How each vertex's normal and tangent bend, sorted out once from its
    // rest normal (the comparisons are exact): Up (0, 1, 0), Down (0, -1, 0),
    // Edge (1, 0, 0), Kept (the spine edge, x of -1: nothing turns),
    // KeptNormalTurnedTangent (head and tail and any other rest normal),
    // None (a vertex without a normal).
    enum class Frame : std::uint8_t { Up, Down, Edge, Kept, KeptNormalTurnedTangent, None };
    std::vector<Frame> frames;                    // per vertex
    std::vector<float> columnFractions;           // the distinct x + 0.5 of verts, ascending
    std::vector<std::uint32_t> vertexColumns;     // per vertex, its index into columnFractions
};

}  // namespace preview
