// SpreadSim: bends one folded sheet of a booklet (a spread of two leaves
// joined at the fold) every time its owner ticks it.
//
// Each leaf lies flat on its own side (progress 0), stands up (0.5) or lies
// folded over onto the other side (1), wrapping round a spine cylinder of
// radius 0.0005 spread units; a turning leaf droops towards its outer edge,
// the spread bows a little, the two paper faces sit half a thickness either
// side of the mid-surface and nested spreads lie 1.71 thicknesses below one
// another with a tiny per-layer stretch so that they never coincide.
//
// The rest mesh fills a unit box: x from -0.5 (left outer edge) through 0
// (the fold; a vertex on it belongs to the right leaf) to +0.5, the top face
// at y >= 0.49, the bottom face at y <= -0.49, z from -0.5 to +0.5 along the
// spine. Exact rest normals mark the faces: (0, +-1, 0) top and bottom,
// (-1, 0, 0) and (1, 0, 0) the outer edges, n.x = 0 with n.z != 0 the head
// and tail. Material slots: 3 left top, 0 left bottom, 2 right top, 4 right
// bottom; slot 1 (the paper's edges) is left alone.
//
// A component on the spread object, driven by the booklet: it sets
// pageThicknessMM and layerIndex (and the shape it shares with the other
// spreads of its template), calls Prepare() once, then sets
// sheetDimensions, the progresses and bow factors and calls Tick() (or
// TickAll for many spreads at once) whenever the geometry must change.
// Prepare() takes the renderer's material instances and leaves it the
// template's rest mesh, shared by every spread of the template: the
// renderer draws it bent (engine/MeshBend.h). The part
// of the bend every spread of a shape shares (the fold: where each rest
// vertex lies in the fold plane and the paper's upward normal there) is the
// shape's bend table, worked out once per pose; what is the spread's own
// (its layer's paper offsets and stretch, the sheet's size) is its
// renderer's MeshBend, with the bounds of the bent vertices. So a tick costs
// a fold per shape and a few numbers per spread, the GPU bends the
// vertices, and a spread holds no arrays of its own. Bent() works out the
// same vertices on the CPU, for tools and tests. Tangents (where the mesh
// has them) turn with the paper, by the paper deformers' rule; normals
// follow the spread's own face rule. Every tick starts again from the rest
// arrays, and allocates nothing.
// Inputs are used unclamped within any pose a booklet
// can reach; NaN counts as 0 and magnitudes are bounded far beyond that
// range, so no input makes a vertex NaN or infinite. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/MeshBend.h"
#include "engine/MeshRenderer.h"
#include "engine/Object.h"
#include "geometry/LineEnvelope.h"

namespace preview {

// The part of a spread's bend that its layer and size leave alone: for each
// rest vertex, where it lies in the fold plane and the paper's upward normal
// there, before the paper's thickness, the layer's stretch and the sheet's
// size are applied (fold i's frames are run i of the shape's table, a run
// as long as the rest mesh, which the renderer reads while drawing). Spreads
// built from one rest mesh and bent with equal progresses and bows have
// equal folds, so they share one: the first of them to tick with new inputs
// works it out, the others read it.
struct SpreadFold {
    float left = 0.f, right = 0.f, bow = 0.f, closedBow = 0.f;  // what it was worked out for
    bool valid = false;
    uint64_t claimed = 0;  // the last frame a spread ticked with it (Scene::frameCount, plus one)
    std::size_t users = 0;  // spreads showing it
    uint64_t version = 0;   // a new change stamp each time it is worked out
    // Its frames of SpreadShape::boundsOrder, one after another, so that a
    // spread's bounds take a short straight pass over each group.
    std::vector<glm::vec4> grouped;
    // For a fold many spreads show: per side, upper and lower face and
    // coordinate (x, y), the envelopes of the group's points moved along
    // their normals by a layer's paper offset, so that the extremes of a
    // run of layers come from the few points leading over their offsets.
    std::vector<LineEnvelope> envelopes;
    bool enveloped = false;  // envelopes holds this fold's
};

// What the spreads built from one rest mesh share: its arrays, copied once
// (a thick booklet nests thousands of spreads of one template), and their
// folds, one per pose the spreads show (a few: the leaves in flight, and
// those lying on either side). The first spread prepared with an empty
// shape fills it; a spread prepared from another mesh, or another version
// of it, than the shape was copied from takes a shape of its own and leaves
// the others theirs. Spreads sharing a shape are ticked in the same frames
// (each frame in which any of them is): a spread may rewrite the fold it
// shows in place when no other spread shows it, or when it is the first of
// its sharers to tick with it in a frame, the others then finding it bent
// for their new inputs or moving to another.
struct SpreadShape {
    const engine::Mesh* source = nullptr;  // copied from this mesh at this version (versions are never reused)
    uint64_t sourceVersion = 0;
    std::vector<glm::vec3> verts;     // rest positions
    std::vector<glm::vec3> normals;   // rest normals, one per vertex
    std::vector<glm::vec4> tangents;  // rest tangents: none, or one per vertex
    // 1 where a rest vertex repeats the previous one's x, y, normal x and y
    // and kind of normal z (the head twin of a tail vertex, as the rest mesh
    // lays them out): it bends identically, so its bend is reused.
    std::vector<uint8_t> sameAsPrevious;
    // The rest vertices that are not repeats, by group: side (x <= 0, then
    // x > 0) and then face (top, bottom, edge); groupEnd[g] ends group g.
    // Within a group every vertex is bent by the same offset and stretch,
    // so a spread's bounds follow from each group's extremes.
    std::vector<uint32_t> boundsOrder;
    uint32_t groupEnd[6] = {0, 0, 0, 0, 0, 0};
    glm::vec2 restZ[2] = {glm::vec2(0.f), glm::vec2(0.f)};  // per side, the lowest and highest rest z
    bool sideUsed[2] = {false, false};
    std::vector<SpreadFold> folds;
    std::vector<glm::vec2> lines;  // scratch for the folds' envelopes
    std::shared_ptr<engine::BendTable> table = std::make_shared<engine::BendTable>();  // every fold's frames

    std::size_t HeldBytes() const;
};

class SpreadSim : public engine::Component {
public:
    // What a tick reads and writes of the spread itself comes first and
    // together, so that ticking thousands of spreads fetches two or three
    // lines of each rather than all of it.
    float pageThicknessMM = 2.f;  // paper thickness; set by the booklet before Prepare
    float leftAnimationProgress = 0.f;   // 0 flat on the left, 1 folded over onto the right
    float rightAnimationProgress = 0.f;  // 0 flat on the right, 1 folded over onto the left
    float bowFactor = 0.015f;
    float bowFactorBookClosedUnderside = 0.f;  // extra bow of the right leaf while closed
    glm::vec2 sheetDimensions{0.3f, 0.2f};     // one leaf's width and height, metres
    int layerIndex = 0;                        // 0 innermost; each further spread lies deeper
    // The drawn mesh: the rest mesh, which the renderer draws bent.
    const engine::Mesh* mesh = nullptr;
    // Shared by the spreads built from one rest mesh; set by the booklet
    // before Prepare, which makes the spread one of its own when none is set.
    std::shared_ptr<SpreadShape> shape;

private:
    engine::MeshRenderer* renderer_ = nullptr;
    // The shape's fold this spread shows, and what its bend was last
    // worked out from (the fold's version, thickness, size).
    std::size_t fold_ = ~std::size_t{0};
    uint64_t foldVersion_ = 0;
    float lastThickness_ = 0.f;
    int lastLayer_ = 0;
    glm::vec2 lastSize_{0.f};
    // What the last Bend left for the bounds to work out.
    enum class BoundsDue : uint8_t { none, fromEnvelopes, fromPoints };
    BoundsDue boundsDue_ = BoundsDue::none;

public:
    engine::Material* leftTopMaterial = nullptr;     // slot 3
    engine::Material* leftBottomMaterial = nullptr;  // slot 0
    engine::Material* rightTopMaterial = nullptr;    // slot 2
    engine::Material* rightBottomMaterial = nullptr; // slot 4

    ~SpreadSim() override;

    // Takes the mesh and materials and the rest arrays (from the shape when
    // it was copied from this mesh). Logs and leaves the spread undeformed
    // when the object has no mesh renderer or mesh, or the mesh has not one
    // normal per vertex. Calling it again starts over from the renderer's
    // current mesh.
    void Prepare();
    // Brings the fold up to date with the inputs, and the renderer's bend
    // with this spread's layer and size, and the bounds of its bent
    // vertices. Does nothing before Prepare.
    void Tick();
    // Ticks each spread (nullptr skipped; all of one scene) in turn, bent
    // to the same bits as its own Tick would. The bounds of neighbours in
    // the list that show one fold are worked out together, four spreads a
    // step: the booklet ticks thousands of nested spreads sharing a fold,
    // in layer order, so their extremes come from the same few points.
    // Bounds from a fold's envelopes hold every vertex, a few millionths of
    // the sheet wider than the vertices' own (and so may differ in their
    // last bits from those of a tick alone); all others are the vertices'
    // own, to the bit.
    static void TickAll(std::span<SpreadSim* const> spreads);
    // Asks for the part of the spread that a tick reads and writes, for a
    // caller about to set and tick many (the wait for it is most of a tick).
    void FetchForTick() const {
        const char* const end = reinterpret_cast<const char*>(&boundsDue_ + 1);
        for (const char* p = reinterpret_cast<const char*>(&pageThicknessMM); p < end; p += 64)
            __builtin_prefetch(p, 1);
        __builtin_prefetch(end - 1, 1);
    }
    // The spread as the last Tick bent it, worked out on the CPU: the mesh
    // the renderer draws, with its vertices, normals and tangents bent and
    // its bounds. Kept by the spread until the next call; empty before Prepare.
    const engine::Mesh& Bent();
    // Where rest vertex j lies, bent as the last Tick bent it.
    glm::vec3 BentPoint(std::size_t j) const;
    // The rest positions and normals (empty before Prepare).
    const std::vector<glm::vec3>& restVerts() const;
    const std::vector<glm::vec3>& restNormals() const;

private:
    std::unique_ptr<engine::Mesh> bent_;  // Bent()'s, made when first asked
    uint64_t bentVersion_ = 0, bentTable_ = 0;  // the renderer's bend and table versions it was made for
    // Stops showing its fold (before Prepare takes another shape, and when destroyed).
    void LeaveFold();
    // Tick up to the bounds: the fold, and the renderer's bend for this
    // spread, in the scene's frame `frame` (its frameCount plus one). Sets
    // boundsDue_.
    void Bend(uint64_t frame);
    // The bounds of those of at most 64 `spreads` whose bounds are due,
    // worked out a few at a time.
    static void BoundsInLanes(std::span<SpreadSim* const> spreads);
};

}  // namespace preview
