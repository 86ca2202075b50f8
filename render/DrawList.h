// DrawList: what one frame draws, gathered and batched on the CPU.
//
// Gather walks the scene once: every active, enabled MeshRenderer with a
// non-empty mesh (skinned ones baked to their current pose) gives one item
// per material slot, adjacent opaque sub-meshes with the same material
// merged, transparent slots whose alpha ("_Color".a x "_Alpha") is 0
// skipped; renderers with castShadows and at least one opaque slot become
// shadow casters; active TextLabels with text are kept for the text pass.
// Build then sorts and batches: opaque items by program, material, mesh and
// state, equal neighbours folded into one instanced call; transparent items
// by Material::renderQueue, then back to front, one call each; casters by
// mesh and winding. The result, `calls`, holds one entry per draw call a GPU
// backend issues, in the order it issues them (shadow, opaque, transparent,
// text), and `instances` the per-instance data those calls read.
//
// The GLES renderer draws from it; the no-GPU backend builds the same list,
// so tests and budgets can count draw calls without a GPU. Meshes are
// resolved through a MeshLayoutSource: the GLES renderer answers from its
// uploaded buffers, the no-GPU backend from the mesh itself. Entries point
// into the scene: read them before the objects they name are destroyed.
// Once its vectors have grown, a frame allocates nothing. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/glm.hpp>

namespace engine {
class Camera;
class Material;
class Mesh;
class MeshRenderer;
class Scene;
class TextLabel;
}  // namespace engine

namespace render {

// The index ranges a mesh's sub-meshes occupy in one index buffer (triangles
// with an index past the vertex count dropped), and the vertices' bounds.
struct MeshLayout {
    struct Range {
        uint32_t offset, count;
    };
    std::vector<Range> ranges;  // per sub-mesh, in indices
    uint32_t totalIndices = 0;
    glm::vec3 boundsMin{0.f}, boundsMax{0.f};
};

// Fills `layout` from `mesh`; `indices` receives the kept indices, sub-mesh
// after sub-mesh. Bounds are left as they were for a mesh without vertices.
void BuildMeshLayout(const engine::Mesh& mesh, MeshLayout& layout, std::vector<uint32_t>& indices);

// How the list learns a mesh's layout. The reference must stay valid until
// the next call.
class MeshLayoutSource {
public:
    virtual ~MeshLayoutSource() = default;
    virtual const MeshLayout& Layout(const engine::Mesh& mesh) = 0;
};

// One instance's per-draw data, as the instanced attributes read it.
struct InstanceData {
    float model[16];
    float normal[9];
    float pad[3];
};
static_assert(sizeof(InstanceData) == 112);

// The shader variant a surface is drawn with.
enum class ProgramKind { Lit = 0, LitNormalMap = 1, Unlit = 2 };
constexpr int kProgramKindCount = 3;

enum class DrawPass { Shadow, Opaque, Transparent, Text };

struct DrawCall {
    DrawPass pass = DrawPass::Opaque;
    const engine::Mesh* mesh = nullptr;          // as drawn (skinned: the baked pose); nullptr for text
    const engine::Material* material = nullptr;  // nullptr for shadow and text calls
    const engine::MeshRenderer* renderer = nullptr;  // the first renderer folded in; nullptr for text
    ProgramKind program = ProgramKind::Lit;
    bool receiveShadows = false;
    bool flipWinding = false;  // a mirrored transform
    uint32_t indexOffset = 0, indexCount = 0;  // shadow calls: the whole mesh
    uint32_t firstInstance = 0, instanceCount = 0;
    int textPixelSize = 0;  // text calls: the glyph size all their labels share
};

// A renderer whose opaque surfaces cast a shadow.
struct ShadowCaster {
    const engine::Mesh* mesh;
    const engine::MeshRenderer* renderer;
    bool flip;
    uint32_t totalIndices;
    glm::vec3 boundsMin, boundsMax;  // mesh space
    InstanceData instance;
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

    std::span<const ShadowCaster> casters() const { return shadowCasters_; }
    const std::vector<engine::TextLabel*>& labels() const { return labels_; }
    const std::vector<InstanceData>& instances() const { return instances_; }
    const std::vector<DrawCall>& calls() const { return calls_; }
    // The calls of one pass, in drawing order.
    std::span<const DrawCall> calls(DrawPass pass) const;

private:
    struct Item {
        const engine::Mesh* mesh;
        const engine::MeshRenderer* renderer;
        uint32_t indexOffset, indexCount;
        const engine::Material* material;
        ProgramKind program;
        int queue;
        bool transparent, receive, flip;
        float depth;     // view distance, for transparent ordering
        uint32_t order;  // gather order: the last tie-break (std::sort, which does not allocate)
        InstanceData instance;
    };

    std::vector<Item> opaque_, transparent_;
    std::vector<ShadowCaster> shadowCasters_;
    std::vector<engine::TextLabel*> labels_;
    std::vector<InstanceData> instances_;
    std::vector<DrawCall> calls_;
    std::size_t passBegin_[5] = {0, 0, 0, 0, 0};  // calls_ index where each pass starts, then the end
};

}  // namespace render
