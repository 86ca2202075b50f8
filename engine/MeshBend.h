// MeshBend: a mesh drawn bent by the backend, from its rest vertices and a
// table shared by every renderer that bends the same rest mesh alike.
//
// The bend is the paper's: the rest mesh is a sheet, x across it (its sides
// on either side of x = 0), y through it (the upper face at y >= 0.49, the
// lower at y <= -0.49, anything between is edge), z along it. A BendTable
// gives, per rest vertex, the point the sheet's mid-surface takes in the
// x/y plane and its upward unit normal there; one table may hold several
// such bends one after another (a renderer's starts at its `first` entry),
// so that renderers of one rest mesh bent differently still share a draw
// call. A renderer's MeshBend adds
// what is its own: how far each face sits from the mid-surface along that
// normal, how much each side is stretched across, and the scale into
// metres. A vertex of rest position v and rest normal n is drawn at
//   P = point + normal * (upper face: faceOffset.x; lower: -faceOffset.y; edge: 0)
//   m = v.x > 0 ? sideStretch.y : sideStretch.x
//   (P.x * m * scale.x, P.y * scale.x, m * v.z * scale.y)
// with the normal turned by the face its rest normal n marks (N the
// table's): n = (0, -1, z): -N; n.x = 0 with n.z != 0 (the sheet's ends):
// n.xy; n.x = 1: (N.y, -N.x); n.x = -1: (-N.y, N.x); any other: N; then
// n.z kept. Tangents turn with the paper (by N), except where n.x = +-1.
//
// So a stack of thousands of sheets bent alike costs the CPU one table per
// rest mesh, not one pass over every vertex of every sheet, and the GPU
// draws the shared rest mesh instanced. Owners (the booklet's spreads) fill
// the table, call MarkChanged (or MarkRunChanged) on it after writing, and
// set a renderer's MeshBend (with its bounds, which a backend cannot work
// out without bending every vertex) and call its MarkChanged (or
// MarkChangedAt, for many renderers at once). Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/ChangeStamp.h"
#include "engine/GpuResource.h"

namespace engine {

struct BendTable {
    // Per rest vertex: the bent mid-surface point (x, y) and its upward
    // unit normal (z, w).
    std::vector<glm::vec4> frames;
    // Entries per run, for an owner that writes the table a run at a time
    // (one bend each); 0: the table is one run.
    uint32_t runLength = 0;
    // After writing anywhere, or resizing: a backend takes the whole table.
    void MarkChanged() { version_ = wholeVersion_ = NextChangeStamp(); }
    // After writing only run `run`: a backend takes the runs written since
    // its copy.
    void MarkRunChanged(std::size_t run) {
        if (runVersions_.size() <= run) runVersions_.resize(run + 1, 0);
        runVersions_[run] = version_ = NextChangeStamp();
    }
    uint64_t version() const { return version_; }
    // The version at which the whole table was last written.
    uint64_t wholeVersion() const { return wholeVersion_; }
    uint64_t runVersion(std::size_t run) const { return run < runVersions_.size() ? runVersions_[run] : 0; }
    // The backend's copy.
    std::unique_ptr<GpuResource> gpu;

private:
    uint64_t version_ = NextChangeStamp();
    uint64_t wholeVersion_ = version_;
    std::vector<uint64_t> runVersions_;
};

struct MeshBend {
    std::shared_ptr<BendTable> table;  // none: the mesh is drawn as it is
    uint32_t first = 0;                // the table entry of rest vertex 0
    glm::vec2 faceOffset{0.f};   // x: upper face along the normal; y: lower face against it
    glm::vec2 sideStretch{1.f};  // x: the side at x <= 0; y: the side at x > 0
    glm::vec2 scale{1.f};        // x: across and through; y: along
    // The bent vertices' bounds, mesh space.
    glm::vec3 boundsMin{0.f}, boundsMax{0.f};
    void MarkChanged() { version_ = NextChangeStamp(); }
    // The same, for an owner that changes many bends at once: `stamp` is
    // one NextChangeStamp taken for that change and shared by all of them.
    // Each bend's version still names one content of that bend (no stamp
    // is handed out twice) and still grows with every change.
    void MarkChangedAt(uint64_t stamp) { version_ = stamp; }
    uint64_t version() const { return version_; }

private:
    uint64_t version_ = NextChangeStamp();
};

}  // namespace engine
