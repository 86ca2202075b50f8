// DrawList: what one frame draws, gathered and batched on the CPU.
//
// Gather walks the scene once: every active, enabled MeshRenderer with a
// non-empty mesh (skinned ones baked to their current pose) gives one item
// per material slot, adjacent opaque sub-meshes with equal content
// merged, transparent slots whose alpha ("_Color".a x "_Alpha") is 0
// skipped; renderers with castShadows and at least one opaque slot become
// shadow casters; active TextLabels with text are kept for the text pass.
// Build then batches by content, not by identity: opaque items whose
// program, material content (SurfaceContent: textures and parameters as the
// shader reads them), mesh range and state (receiving and casting shadows,
// winding) are equal become one instanced
// call, whichever material instance they come from (every print owns its
// materials, but those showing no image, or the same one, share a call); the
// calls go by program, then by their nearest surface, nearest first, and
// each call's instances nearest the camera first, so the depth test drops
// what lies under a nearer surface (prints buried in a pile) before it is
// shaded. Meshes deformed per object (a booklet's spreads, a book's sheets
// and page blocks: each mesh drawn by one renderer, every slot opaque) that
// share a model matrix, winding and shadow flags are drawn from one merged
// mesh the list keeps: their vertices one after another, one sub-mesh per
// content, so a stack of spreads costs a call per content instead of one
// per spread and slot, and one shadow call per shadow map. A member's
// vertices are copied again only when its mesh changed, and only once a
// backend that uploads them asks (WriteMergedVertices: the no-GPU backend
// counts calls and never does), the sub-meshes only
// when what a slot shows changed; vertices stay in the members' own space,
// so they are drawn exactly as before, members in the order they were
// gathered. Transparent items go by Material::renderQueue, then back to
// front, one call each; casters are grouped by mesh and winding, once per
// shadow map, the members of a merged mesh drawn by its caster. Grouping
// hashes the items once, and the near-to-far order starts from the last
// frame's, so a still or slowly changing frame costs linear time in what it
// draws.
//
// The list is retained from frame to frame. Gather compares each renderer
// with what it gave last frame (the mesh and its version, each material
// and its version, which its shader and queue move, read only when some
// material somewhere changed since, whether it casts and receives
// shadows, the local pose and the parent's world matrix): while only poses
// changed, or meshes were rewritten in place with their triangles' ranges
// kept, it keeps every item, content and group and works out again only
// the instances, bounds and depths of the renderers that moved or were
// bent (a bent member of a merged mesh is marked for WriteMergedVertices,
// as a regather would), and Build puts just those right in the near-to-far
// order (all of it when the camera moved). Anything else (a renderer
// shown, hidden, added or removed, a material or mesh layout changed, a
// texture destroyed, a mesh that may merge moved, a merged member's
// vertex count changed) gathers and groups the whole list afresh: a
// booklet costs no gathering while the camera moves or its cover turns.
// Both ways give the same calls and instances. The result, `calls`, holds
// one entry per draw call a GPU backend issues, in the order it issues them (shadow,
// opaque, transparent, text), and `instances` the per-instance data those
// calls read (opaque calls that hold the same instances in the same order,
// as a booklet's do, read one range); a GPU backend that keeps its shadow maps from an earlier
// frame skips the shadow calls.
//
// The GLES renderer draws from it; the no-GPU backend builds the same list,
// so tests and budgets can count draw calls without a GPU. Meshes are
// resolved through a MeshLayoutSource: the GLES renderer and the no-GPU
// backend lay them out from the mesh itself and keep the layout on it (the
// GLES renderer uploads only what a call draws, so a merged member's own
// buffers are never made). Entries point into the scene and into the list's
// merged meshes: read them before the objects they name are destroyed or
// the next frame is gathered.
// Once its vectors have grown, a frame allocates nothing. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/Mesh.h"
#include "engine/MeshBend.h"

namespace engine {
class Camera;
class Material;
class MeshRenderer;
class Object;
class Scene;
class TextLabel;
class Texture;
class Transform;
}  // namespace engine

namespace render {

// What the last update of one of the list's merged meshes rewrote, for a
// backend that keeps a copy of it: a copy still at version `since` takes the
// vertex ranges in `vertices` (sorted, near ones joined, a few at most) and
// the index buffer when `indices`; any other copy, or one of a `relaid`
// mesh (its members or their sizes changed), takes everything.
struct MeshChanges {
    struct Range {
        uint32_t first, count;  // in vertices
    };
    uint64_t since = 0;
    bool relaid = true;
    bool indices = true;
    std::vector<Range> vertices;
};

// The index ranges a mesh's sub-meshes occupy in one index buffer (triangles
// with an index past the vertex count dropped), and the vertices' bounds.
struct MeshLayout {
    struct Range {
        uint32_t offset, count;
    };
    std::vector<Range> ranges;  // per sub-mesh, in indices
    uint32_t totalIndices = 0;
    // What the ranges were worked out from: the mesh's triangles version and vertex count.
    uint64_t trianglesVersion = 0;
    std::size_t vertexCount = 0;
    glm::vec3 boundsMin{0.f}, boundsMax{0.f};
};

// Fills `layout` from `mesh`; `indices` receives the kept indices, sub-mesh
// after sub-mesh. Bounds are left as they were for a mesh without vertices.
void BuildMeshLayout(const engine::Mesh& mesh, MeshLayout& layout, std::vector<uint32_t>& indices);
// The same layout without the indices: what a layout source needs to tell
// ranges and bounds (a mesh bent every frame is laid out every frame). When
// `layout` holds the ranges of the mesh's current triangles and vertex
// count (only its vertices moved since, Mesh::MarkMoved), only the bounds
// are worked out again.
void BuildMeshLayout(const engine::Mesh& mesh, MeshLayout& layout);

// How the list learns a mesh's layout. The reference must stay valid until
// the next call.
class MeshLayoutSource {
public:
    virtual ~MeshLayoutSource() = default;
    virtual const MeshLayout& Layout(const engine::Mesh& mesh) = 0;
};

// One instance's per-draw data, as the instanced attributes read it:
// thousands are written a frame, so it holds nothing the programs can
// work out or take as known (the normal matrix is the model's inverse
// transpose, worked out where it is used).
struct InstanceData {
    // The model matrix's four columns without their last row: every
    // transform is affine, which puts (0, 0, 0, 1) there.
    float model[12];
    // A bent renderer's own part of its bend (engine/MeshBend.h): face
    // offsets, side stretches, scale and its first table entry (exact up
    // to 2^24); zero for a mesh drawn as it is.
    float bend[7];
    float pad;  // zero
};
static_assert(sizeof(InstanceData) == 80);

// The shader variant a surface is drawn with.
enum class ProgramKind { Lit = 0, LitNormalMap = 1, Unlit = 2 };
constexpr int kProgramKindCount = 3;

enum class DrawPass { Shadow, Opaque, Transparent, Text };

// The shadow maps the casters are drawn into: the key light's and the
// contact map seen from above (ShadowFit.h).
constexpr int kShadowMapCount = 2;

// What a material gives a surface's draw, as the program reads it: what
// the program does not read is left at its default, so it never splits a
// batch. Textures are nullptr when unset or destroyed (drawn white, or flat
// for a normal map).
struct SurfaceContent {
    ProgramKind program = ProgramKind::Lit;
    engine::Texture* mainTexture = nullptr;
    engine::Texture* bumpMap = nullptr;
    glm::vec4 color{1.f};  // "_Color", sRGB-encoded as stored
    glm::vec4 mainST{1.f, 1.f, 0.f, 0.f};  // "_MainTex" scale and offset
    float alpha = 1.f;
    float metallic = 0.f, smoothness = 0.f;
    float bumpScale = 0.f;
    float sweep = 0.f;  // unlit: "_Sweep", how much darker a backdrop's wall is than its floor
    bool operator==(const SurfaceContent&) const = default;
};

// The content `material` draws with, its program included.
SurfaceContent ContentOf(const engine::Material& material);

struct DrawCall {
    DrawPass pass = DrawPass::Opaque;
    // As drawn (skinned: the baked pose; merged: the list's own; bent: the
    // rest mesh); nullptr for text.
    const engine::Mesh* mesh = nullptr;
    // The table every instance is bent by (their bends in InstanceData::bend), or nullptr.
    const engine::BendTable* bend = nullptr;
    const engine::Material* material = nullptr;  // the first folded in; nullptr for shadow and text calls
    SurfaceContent content;                      // what every instance draws with (surface calls)
    const engine::MeshRenderer* renderer = nullptr;  // the first renderer folded in; nullptr for text
    ProgramKind program = ProgramKind::Lit;
    bool receiveShadows = false;
    bool castShadows = false;  // surface calls: its renderers cast (they take the larger shadow bias)
    bool flipWinding = false;  // a mirrored transform
    uint32_t indexOffset = 0, indexCount = 0;  // shadow calls: the whole mesh
    uint32_t firstInstance = 0, instanceCount = 0;
    int textPixelSize = 0;  // text calls: the glyph size all their labels share
    int shadowMap = 0;      // shadow calls: 0 the key light's map, 1 the contact map
};

// A renderer whose opaque surfaces cast a shadow.
struct ShadowCaster {
    const engine::Mesh* mesh;
    const engine::MeshRenderer* renderer;
    bool flip;
    uint32_t totalIndices;
    glm::vec3 boundsMin, boundsMax;  // mesh space (bent, for a bent mesh)
    const InstanceData* instance;  // the list's own, as long as its entries
    bool drawn = true;  // false: drawn as part of a merged mesh
    const engine::BendTable* bend = nullptr;
};

class DrawList {
public:
    // Starts a frame: collects the surfaces, casters and labels seen by `camera`.
    void Gather(engine::Scene& scene, const engine::Camera& camera, MeshLayoutSource& layouts);
    // Collects only the labels (a frame without a camera).
    void GatherLabels(engine::Scene& scene);
    // Sorts, batches and writes `calls` and `instances`; shadow calls only
    // when `withShadows` (their instances are laid out either way).
    void Build(bool withShadows);
    // Drops what the list kept, so the next Gather gathers everything afresh:
    // for a layout source that lost its meshes (a lost GL context).
    void Forget() {
        entries_.clear();
        retained_ = false;
    }

    // Every renderer that casts, one by one (merged or not): what both
    // shadow maps are fitted to (CasterFootprint).
    std::span<const ShadowCaster> casters() const {
        return std::span<const ShadowCaster>(shadowCasters_).first(rendererCasters_);
    }
    // Meshes merged in the last Gather (tools and tests).
    std::size_t mergedMeshes() const { return mergedUsed_; }
    // Writes into the merged meshes the vertices of the members that
    // changed since the last call, for a backend that uploads them (after
    // Gather, before drawing); a list that is only counted never copies them.
    void WriteMergedVertices();
    // What the last Gather rewrote in `mesh` when it is one of the list's
    // merged meshes (its vertices as of the last WriteMergedVertices);
    // nullptr for any other mesh.
    const MeshChanges* ChangesOf(const engine::Mesh& mesh) const;
    const std::vector<engine::TextLabel*>& labels() const { return labels_; }
    const std::vector<InstanceData>& instances() const { return instances_; }
    const std::vector<DrawCall>& calls() const { return calls_; }
    // The calls of one pass, in drawing order.
    std::span<const DrawCall> calls(DrawPass pass) const;

    // What the last Gather worked out: the whole list (`regathered`), or
    // the poses of `renderersUpdated` renderers, whose casters are listed in
    // `movedCasters` (indices into casters()).
    bool regathered() const { return regathered_; }
    std::size_t renderersUpdated() const { return renderersUpdated_; }
    std::span<const uint32_t> movedCasters() const { return movedCasters_; }

private:
    struct Item {
        const engine::Mesh* mesh;
        const engine::MeshRenderer* renderer;
        uint32_t indexOffset, indexCount;
        const engine::Material* material;
        SurfaceContent content;
        int queue;
        uint32_t firstSlot, slotCount;  // the sub-meshes it covers
        bool transparent, receive, casts, flip;
        uint32_t order;  // gather order: the last tie-break (std::sort, which does not allocate)
        const engine::BendTable* bend;
    };
    // What of an item changes as its renderer moves, kept beside the items
    // (opaquePlaced_, transparentPlaced_) so that re-posing and re-ordering
    // thousands of them reads and writes only this.
    struct Placement {
        // Its renderer's instance in poses_. The item standing for a merged
        // mesh's call is its member's, which is the merged mesh's to the
        // bit: members share a model matrix and none is bent.
        uint32_t pose;
        float depth;  // view distance, for the near-to-far and back-to-front orders
    };
    // Items (or casters) that share one call.
    struct Group {
        uint32_t first;  // the first item gathered
        uint32_t count;
        // Casters: the call's first instance slot. Opaque items: their first
        // place in byDepth_ (the call's slots are at rangeOf_).
        uint32_t firstInstance;
        uint32_t filled;  // instances written so far
    };
    // Sorts items into groups_ of equal `same` (in first-gathered order) and
    // fills groupOf_ (item -> group); the hash table is reused from frame to frame.
    template <class T, class Hash, class Same>
    void GroupBy(const std::vector<T>& items, Hash hash, Same same, std::vector<Group>& groups,
                 std::vector<uint32_t>& groupOf);

    // What one drawn renderer gave the list, and from what: Gather compares
    // these inputs to tell whether the renderer's items still hold.
    struct MaterialKey {
        const engine::Material* material;
        uint64_t version;  // its shader and queue included
        MeshLayout::Range range;  // {0, 0} past the mesh's sub-meshes
    };
    struct Entry {
        const engine::MeshRenderer* renderer;
        const engine::Object* object;  // the renderer's
        const void* materials;         // its material list, as last seen (to prefetch)
        const engine::Mesh* mesh;  // as drawn
        uint64_t meshVersion;
        const engine::BendTable* bend;  // the renderer's, or nullptr
        uint64_t bendVersion;
        const void* attachment;  // the mesh's backend data when laid out (another backend may replace it)
        const engine::Object* parent;
        glm::vec3 position;  // the local pose the instance was made from
        glm::quat rotation;
        glm::vec3 scale;
        glm::vec3 boundsMin, boundsMax;  // mesh space
        glm::vec3 center;                // world
        uint32_t firstKey, keyCount;     // keys_, one per material slot
        uint32_t firstItem, itemCount;   // itemRefs_
        uint32_t rangeCount, totalIndices;
        int32_t caster;  // into shadowCasters_, or -1
        int32_t merged;  // into merged_ when the mesh is drawn as one of its members, or -1
        uint32_t member;  // its member there
        bool castShadows, receiveShadows, flip;
        bool mayMerge;  // one of two or more meshes that could merge
    };
    // The parent whose world matrix a row of sibling entries was made with.
    struct ParentRow {
        const engine::Object* parent;
        glm::mat4 matrix;
    };
    // The walk's state while it compares renderers with their entries.
    struct Walk;
    // The drawn mesh of `r` (skinned ones baked), or nullptr when it draws nothing.
    static const engine::Mesh* DrawnMesh(engine::MeshRenderer& r);
    // Compares `r` with its entry and re-poses it if only its pose or
    // bounds changed; false when anything else changed.
    bool Refresh(Entry& e, engine::MeshRenderer& r, const engine::Mesh& mesh, MeshLayoutSource& layouts, Walk& walk);
    // Works out an entry's instance (into `inst`, its place in poses_),
    // centre and depth from its pose and bend; false when the winding turned
    // (which regroups). `parentMatrix` is the last one a walk read, or
    // nullptr. A `fresh` entry has no items yet; otherwise its items take
    // the new depth and its caster the new bounds.
    bool Pose(Entry& e, const engine::MeshRenderer& r, const glm::mat4* parentMatrix, InstanceData& inst, bool fresh);
    // Gives an entry's items `depth`, listing the opaque ones as re-posed when `moved`.
    void SetDepth(const Entry& e, float depth, bool moved);
    // The last pose Pose worked out, from what: siblings placed alike under
    // one parent (a booklet's thousands of spreads) take their matrices
    // from it instead of a product each.
    struct PoseMemo {
        bool valid = false, parented = false;
        uint64_t parentLoad = 0;  // the parentLoads_ its parent's matrix came with
        glm::vec3 position{0.f}, scale{1.f};
        glm::quat rotation{1.f, 0.f, 0.f, 0.f};
        glm::mat4 model{1.f};
        bool flip = false;
    };
    // Gathers every drawn renderer afresh.
    void Regather(MeshLayoutSource& layouts);
    // Orders the opaque calls by program, then by their nearest surface, and
    // gives each its instance range.
    void OrderCalls();
    bool CallBefore(uint32_t a, uint32_t b) const;  // groups a and b, by that order
    // Puts each call's near-to-far order right and writes the opaque
    // instances whose place changed, into the ranges of the last
    // ShareRanges; true when every place is to be written (WriteOpaque).
    bool OrderOpaque(bool regrouped);
    // Gives each opaque call its instance range, the one of an earlier call
    // holding the same instances in the same order when there is one; true
    // when some call's range moved (every instance is then written again).
    bool ShareRanges();
    // Writes the opaque instances of every place.
    void WriteOpaque();
    // Writes the instance of place k of group gi's part of byDepth_, unless
    // its call reads another's range (which holds the same instance there).
    void Place(uint32_t gi, size_t k) {
        if (sharedWith_[gi] == gi)
            instances_[rangeOf_[gi] + (k - groups_[gi].firstInstance)] = poses_[opaquePlaced_[byDepth_[k]].pose];
    }

    // A renderer that may join a merged mesh: every slot opaque.
    struct Candidate {
        const engine::MeshRenderer* renderer;
        const engine::Mesh* mesh;
        uint32_t entry;                 // in entries_
        uint32_t firstItem, itemCount;  // in opaque_
        int32_t caster;                 // in shadowCasters_, or -1
        bool shared;                    // another candidate draws the same mesh: not merged
        glm::vec3 boundsMin, boundsMax;  // mesh space
    };
    // A merged mesh and what it was built from, kept from frame to frame.
    struct Merged {
        struct Member {
            uint64_t object;  // Object::sequence
            const engine::Mesh* mesh;
            uint64_t version;
            uint32_t vertexCount, base;
            uint32_t entry;  // in entries_, as of the last Gather
            bool tangents;
            bool stale = false;  // rewritten since its vertices were last written into the merged mesh
            bool operator==(const Member& o) const {
                return object == o.object && mesh == o.mesh && vertexCount == o.vertexCount && tangents == o.tangents;
            }
        };
        // One item of a member: its slots and what they show.
        struct Part {
            uint32_t member, firstSlot, slotCount;
            SurfaceContent content;
            bool operator==(const Part&) const = default;
        };
        engine::Mesh mesh;
        MeshLayout layout;  // of `mesh`, kept here: its indices are all valid by construction
        std::vector<Member> members;
        std::vector<Part> parts;
        std::vector<SurfaceContent> contents;  // per sub-mesh of `mesh`
        std::vector<uint32_t> partContent;     // per part, its sub-mesh
        MeshChanges changes;                   // by the last Update
        bool tangents = false;                 // some member has them: the merged mesh has them all
        // Vertices still to write (WriteMergedVertices): whole, all of them
        // afresh (the members changed); stale, at least the stale members'.
        bool whole = true, stale = true;
        bool used = false;
        // What a kept list's walk found, for KeepMerged: members bent in
        // place, and how many members moved (all with the first).
        bool bent = false;
        std::size_t movedMembers = 0;
        int32_t caster = -1;    // its caster in shadowCasters_, or -1
        InstanceData instance;  // its first member's, which its calls and caster draw with
    };
    // Replaces the items and casters of per-object meshes that share a
    // space by those of merged meshes.
    void MergeDeformedMeshes();
    // Brings `m`'s members, indices and layout up to date with this frame's
    // members_ and parts_, marks the members whose vertices are to be
    // written, and records in m.changes what it rewrote.
    void Update(Merged& m);
    // Whether entry `e`, whose mesh was just bent in place, keeps its place
    // in its merged mesh (the same vertex count and arrays); marks the
    // merged mesh for KeepBent.
    bool KeepMember(const Entry& e, const engine::Mesh& mesh);
    // Whether moving entry `e`, which may merge, to `inst` can keep its
    // space: a merged member must move exactly as the first member did.
    bool KeepSpace(const Entry& e, const InstanceData& inst);
    // After a walk in which meshes that may merge moved: whether every
    // merged mesh moved whole or not at all and no two spaces met.
    bool SpacesKept() const;
    // What Update does for a merged mesh whose members were bent in place or
    // moved together, in a kept list: marks the bent members, records the
    // ranges they rewrite, and takes in their new bounds and pose.
    void KeepMerged(Merged& m);
    // Marks the members of `m` whose mesh has a new version to be written
    // again and records their ranges in m.changes; false when there are none.
    static bool NoteBentMembers(Merged& m);
    // Adds `count` vertices from `first` on to `changes`, joining them to
    // the last range when the gap between is small.
    static void NoteRewritten(MeshChanges& changes, uint32_t first, uint32_t count);
    // Joins ranges until no more than kMaxChangedRanges are left.
    static void CapRanges(MeshChanges& changes);

    std::vector<Candidate> candidates_;
    std::vector<std::unique_ptr<Merged>> merged_;
    std::vector<Merged::Member> members_;
    std::vector<Merged::Part> parts_;
    std::vector<uint32_t> partItem_, spaceNext_, spaceStart_, spaceMembers_;
    std::vector<uint8_t> contentSeen_;
    std::size_t mergedUsed_ = 0;
    std::size_t rendererCasters_ = 0;

    std::vector<Item> opaque_, transparent_;
    std::vector<Placement> opaquePlaced_, transparentPlaced_;  // per item of each
    // groups_ and groupOf_ (opaque item -> group) are also the merging's scratch.
    std::vector<Group> groups_, casterGroups_;
    // slotOf_: opaque item -> instance slot; casterSlot_: caster -> instance slot.
    std::vector<uint32_t> groupOf_, groupOrder_, slots_, byDepth_, slotOf_, casterSlot_, transparentOrder_, reorder_,
        groupFrom_;
    std::vector<Entry> entries_;
    // Per entry, its instance: its items and caster point at it, so a moved
    // renderer writes one, not one per item (a spread has five) and caster.
    std::vector<InstanceData> poses_;
    std::vector<MaterialKey> keys_;
    std::vector<uint32_t> itemRefs_;  // an entry's items: opaque index, or kTransparent | transparent index
    std::vector<ParentRow> parentRows_;
    std::vector<std::pair<engine::MeshRenderer*, const engine::Mesh*>> drawn_;  // this frame's, in order
    std::vector<uint32_t> movedItems_, movedCasters_;  // re-posed this frame
    std::vector<uint32_t> movedMergedCasters_;          // merged meshes' casters re-posed this frame
    std::vector<uint32_t> loneCandidates_;              // entries that may merge but are alone in their space
    bool spacesMoved_ = false;                          // a mesh that may merge moved this frame
    glm::vec3 cameraPosition_{0.f}, cameraForward_{0.f};
    uint64_t texturesDestroyed_ = 0;
    uint64_t materialsSeen_ = 0;  // Material::LastChange() as of the last Gather
    std::size_t renderersUpdated_ = 0;
    // retained_: the list may be kept (it was gathered since the last Forget).
    bool regathered_ = false, regroup_ = false, cameraMoved_ = false, retained_ = false;
    PoseMemo pose_;
    // Counts the parent matrices the walks have read: Pose is handed the
    // last one read, so an equal count means an equal matrix.
    uint64_t parentLoads_ = 0;
    std::vector<float> groupNear_;  // per opaque group, its nearest item's depth
    // Per opaque group: its call's first instance slot, as of this and the
    // last ShareRanges, the group whose range it reads (itself when it owns
    // it), and the hash ShareRanges matches it by; shareOf_ and
    // rangeGroups_ are ShareRanges' scratch.
    std::vector<uint32_t> rangeOf_, previousRange_, sharedWith_, shareOf_;
    std::vector<size_t> sequenceHash_;
    std::vector<Group> rangeGroups_;
    bool orderChanged_ = false;  // some call's order of items changed in the last OrderOpaque
    // The opaque instances' slots: after the casters', before the transparent ones.
    size_t opaqueBase_ = 0, opaqueEnd_ = 0;
    std::vector<ShadowCaster> shadowCasters_;
    std::vector<engine::TextLabel*> labels_;
    std::vector<InstanceData> instances_;
    std::vector<DrawCall> calls_;
    std::size_t passBegin_[5] = {0, 0, 0, 0, 0};  // calls_ index where each pass starts, then the end
};

}  // namespace render
