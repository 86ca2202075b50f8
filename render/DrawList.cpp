#include "render/DrawList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <typeinfo>
#include <utility>

#include <glm/gtc/type_ptr.hpp>

#include "engine/Camera.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "engine/SkinnedMeshRenderer.h"
#include "engine/TextLabel.h"
#include "engine/Texture.h"

namespace render {

namespace {

void FillInstance(InstanceData& d, const glm::mat4& model, const engine::MeshBend& bend) {
    for (int c = 0; c < 4; ++c) std::memcpy(d.model + 3 * c, glm::value_ptr(model[c]), 3 * sizeof(float));
    d.pad = 0.f;
    if (!bend.table) {
        std::fill(std::begin(d.bend), std::end(d.bend), 0.f);
        return;
    }
    // Stored one by one: gathered into an array first, the compiler loads
    // the array's second half back across three stores, which stalls.
    d.bend[0] = bend.faceOffset.x;
    d.bend[1] = bend.faceOffset.y;
    d.bend[2] = bend.sideStretch.x;
    d.bend[3] = bend.sideStretch.y;
    d.bend[4] = bend.scale.x;
    d.bend[5] = bend.scale.y;
    d.bend[6] = static_cast<float>(bend.first);
}

// The handles of the properties the programs read, resolved once.
struct Properties {
    engine::MaterialProperty alpha = engine::MaterialProperty::Of("_Alpha");
    engine::MaterialProperty mainTex = engine::MaterialProperty::Of("_MainTex");
    engine::MaterialProperty bumpMap = engine::MaterialProperty::Of("_BumpMap");
    engine::MaterialProperty metallic = engine::MaterialProperty::Of("_Metallic");
    engine::MaterialProperty glossMapScale = engine::MaterialProperty::Of("_GlossMapScale");
    engine::MaterialProperty glossiness = engine::MaterialProperty::Of("_Glossiness");
    engine::MaterialProperty bumpScale = engine::MaterialProperty::Of("_BumpScale");
    engine::MaterialProperty sweep = engine::MaterialProperty::Of("_Sweep");
};

const Properties& Props() {
    static const Properties properties;
    return properties;
}

// Mixes `v` into the running hash `h`.
void Mix(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
void Mix(size_t& h, float v) { Mix(h, static_cast<size_t>(std::bit_cast<uint32_t>(v))); }
void Mix(size_t& h, const void* p) { Mix(h, reinterpret_cast<size_t>(p)); }

// An instance slot for a caster drawn as part of a merged mesh: none.
constexpr uint32_t kNoSlot = ~0u;

// Rewritten vertex ranges of a merged mesh closer than this are uploaded as
// one (8 KB over the four attributes: less than a buffer call costs), and
// at most kMaxChangedRanges are kept, so a frame's upload takes a few calls.
constexpr uint32_t kJoinGapVertices = 256;
constexpr size_t kMaxChangedRanges = 8;

// How many entries ahead a kept list's walk asks for the renderers it is
// about to compare.
constexpr size_t kPrefetchAhead = 6;

// Marks an entry's reference to a transparent item.
constexpr uint32_t kTransparent = 1u << 31;
// An entry's reference to an item drawn as part of a merged mesh's call.
constexpr uint32_t kMergedAway = ~0u;

// Bit for bit: a value restated unchanged matches, and what is made from it
// comes out the same.
template <class T>
[[gnu::always_inline]] inline bool SameBits(const T& a, const T& b) {
    static_assert(sizeof(T) % sizeof(uint32_t) == 0);
    constexpr size_t n = sizeof(T) / sizeof(uint32_t);
    uint32_t x[n], y[n];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    uint32_t differ = 0;
    for (size_t i = 0; i < n; ++i) differ |= x[i] ^ y[i];
    return differ == 0;
}

bool IsTransparent(engine::ShaderKind k) {
    return k == engine::ShaderKind::StandardTransparent || k == engine::ShaderKind::UnlitTransparent;
}

// Whether every index of the whole triangles of `tris` is below `vertexCount`.
bool AllInRange(const std::vector<uint32_t>& tris, size_t vertexCount) {
    return std::all_of(tris.begin(), tris.begin() + static_cast<std::ptrdiff_t>(tris.size() / 3 * 3),
                       [vertexCount](uint32_t i) { return i < vertexCount; });
}

bool Kept(const uint32_t* t, size_t vertexCount) {
    return t[0] < vertexCount && t[1] < vertexCount && t[2] < vertexCount;
}

// How many indices of `tris` are kept: those of triangles whose indices are
// all below `vertexCount`.
uint32_t KeptTriangleIndices(const std::vector<uint32_t>& tris, size_t vertexCount) {
    const size_t whole = tris.size() / 3 * 3;
    if (AllInRange(tris, vertexCount)) return static_cast<uint32_t>(whole);
    uint32_t kept = 0;
    for (size_t i = 0; i < whole; i += 3) kept += Kept(&tris[i], vertexCount) ? 3 : 0;
    return kept;
}

// Appends the kept triangles of `tris` (KeptTriangleIndices), each index
// moved on by `base`; returns how many indices it appended.
uint32_t AppendTriangles(const std::vector<uint32_t>& tris, size_t vertexCount, uint32_t base, std::vector<uint32_t>& out) {
    const size_t whole = tris.size() / 3 * 3, at = out.size();
    const auto moved = [base](uint32_t i) { return base + i; };
    // Nearly every mesh has no index out of range: all of it in one go.
    if (AllInRange(tris, vertexCount)) {
        out.resize(at + whole);
        std::transform(tris.begin(), tris.begin() + static_cast<std::ptrdiff_t>(whole),
                       out.begin() + static_cast<std::ptrdiff_t>(at), moved);
    } else {
        for (size_t i = 0; i < whole; i += 3)
            if (Kept(&tris[i], vertexCount)) out.insert(out.end(), {moved(tris[i]), moved(tris[i + 1]), moved(tris[i + 2])});
    }
    return static_cast<uint32_t>(out.size() - at);
}

// Writes the first `n` of `src` (or `n` times `fallback` when `src` has not
// exactly `n`) into `dst` from `at` on: appended when `at` is its end (a
// mesh laid out afresh), else in place.
template <class T>
void Put(std::vector<T>& dst, size_t at, const std::vector<T>& src, size_t n, const T& fallback) {
    const bool append = at == dst.size();
    if (src.size() == n) {
        if (append) dst.insert(dst.end(), src.begin(), src.begin() + static_cast<std::ptrdiff_t>(n));
        else std::copy_n(src.begin(), n, dst.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (append) {
        dst.insert(dst.end(), n, fallback);
    } else {
        std::fill_n(dst.begin() + static_cast<std::ptrdiff_t>(at), n, fallback);
    }
}

// The glyph size the text pass groups a label under.
int TextPixelSize(const engine::TextLabel& l) { return std::max(4, static_cast<int>(std::lround(l.pixelSize))); }

}  // namespace

SurfaceContent ContentOf(const engine::Material& m) {
    const Properties& p = Props();
    SurfaceContent c;
    const bool unlit = m.shader() == engine::ShaderKind::Unlit || m.shader() == engine::ShaderKind::UnlitTransparent;
    if (unlit)
        c.program = ProgramKind::Unlit;
    else if (m.IsKeywordEnabled("_NORMALMAP") && m.GetTexture(p.bumpMap))
        c.program = ProgramKind::LitNormalMap;
    const engine::Color color = m.color();
    c.color = {color.r, color.g, color.b, color.a};
    c.alpha = m.GetFloat(p.alpha, 1.f);
    const glm::vec2 st = m.GetTextureScale(p.mainTex), offset = m.GetTextureOffset(p.mainTex);
    c.mainST = {st.x, st.y, offset.x, offset.y};
    c.mainTexture = m.GetTexture(p.mainTex);
    if (unlit) c.sweep = m.GetFloat(p.sweep, 0.f);
    if (!unlit) {
        c.metallic = m.GetFloat(p.metallic, 0.f);
        c.smoothness = m.GetFloat(p.glossMapScale, m.GetFloat(p.glossiness, 0.5f));
    }
    if (c.program == ProgramKind::LitNormalMap) {
        c.bumpMap = m.GetTexture(p.bumpMap);
        c.bumpScale = m.GetFloat(p.bumpScale, 1.f);
    }
    return c;
}

namespace {

// BuildMeshLayout, with the kept indices written to `indices` unless it is nullptr.
void LayOut(const engine::Mesh& m, MeshLayout& layout, std::vector<uint32_t>* indices) {
    const size_t n = m.vertices.size();
    if (indices || layout.trianglesVersion != m.trianglesVersion() || layout.vertexCount != n) {
        if (indices) indices->clear();
        layout.ranges.resize(m.submeshes.size());
        uint32_t offset = 0;
        for (size_t s = 0; s < m.submeshes.size(); ++s) {
            const uint32_t count =
                indices ? AppendTriangles(m.submeshes[s], n, 0, *indices) : KeptTriangleIndices(m.submeshes[s], n);
            layout.ranges[s] = {offset, count};
            offset += count;
        }
        layout.totalIndices = offset;
        layout.trianglesVersion = m.trianglesVersion();
        layout.vertexCount = n;
    }
    // Bounds from the vertices themselves (a deformer may not refresh
    // Mesh::bounds), unless the mesh worked them out since it last changed.
    if (n > 0 && !m.ExactBounds(layout.boundsMin, layout.boundsMax)) {
        glm::vec3 lo = m.vertices[0], hi = m.vertices[0];
        for (const glm::vec3& v : m.vertices) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
        layout.boundsMin = lo;
        layout.boundsMax = hi;
    }
}

}  // namespace

void BuildMeshLayout(const engine::Mesh& mesh, MeshLayout& layout, std::vector<uint32_t>& indices) {
    LayOut(mesh, layout, &indices);
}

void BuildMeshLayout(const engine::Mesh& mesh, MeshLayout& layout) { LayOut(mesh, layout, nullptr); }

struct DrawList::Walk {
    size_t entry = 0;  // the next entry to compare
    size_t row = 0;    // the next parent row
    const engine::Object* lastParent = nullptr;
    glm::mat4 parentMatrix{1.f};
    bool parentMoved = false;
    bool materialsChanged = true;  // since the last Gather
};

const engine::Mesh* DrawList::DrawnMesh(engine::MeshRenderer& r) {
    if (!r.isDrawn() || !r.mesh) return nullptr;
    const engine::Mesh* mesh = r.mesh.get();
    if (typeid(r) != typeid(engine::MeshRenderer))
        if (auto* smr = dynamic_cast<engine::SkinnedMeshRenderer*>(&r)) mesh = smr->BakeSkin();
    if (!mesh || mesh->vertices.empty() || mesh->submeshes.empty()) return nullptr;
    return mesh;
}

void DrawList::Gather(engine::Scene& scene, const engine::Camera& camera, MeshLayoutSource& layouts) {
    const glm::vec3 camPos = camera.transform().position();
    const glm::vec3 camFwd = camera.transform().forward();
    cameraMoved_ = !SameBits(camPos, cameraPosition_) || !SameBits(camFwd, cameraForward_);
    cameraPosition_ = camPos;
    cameraForward_ = camFwd;
    movedItems_.clear();
    movedCasters_.clear();
    movedMergedCasters_.clear();
    renderersUpdated_ = 0;
    spacesMoved_ = false;
    drawn_.clear();
    // A destroyed texture changes what every material showing it draws.
    const uint64_t destroyed = engine::Texture::DestroyedCount();
    bool same = retained_ && destroyed == texturesDestroyed_;
    texturesDestroyed_ = destroyed;
    Walk walk;
    const uint64_t materials = engine::Material::LastChange();
    walk.materialsChanged = materials != materialsSeen_;
    materialsSeen_ = materials;
    scene.ForEachComponent<engine::MeshRenderer>([&](engine::MeshRenderer& r) {
        // A renderer, its object, mesh and material list lie apart on the
        // heap, and a booklet walks thousands a frame: asking for those a
        // few entries on while this one is compared hides most of the wait.
        // A prefetch never faults, so last frame's pointers may be named
        // even where what they named is gone.
        if (walk.entry + kPrefetchAhead < entries_.size()) {
            const Entry& ahead = entries_[walk.entry + kPrefetchAhead];
            __builtin_prefetch(ahead.renderer);
            __builtin_prefetch(ahead.object);
            __builtin_prefetch(ahead.mesh);
            __builtin_prefetch(ahead.materials);
        }
        const engine::Mesh* mesh = DrawnMesh(r);
        const bool listed = walk.entry < entries_.size() && entries_[walk.entry].renderer == &r;
        if (!mesh) {
            same = same && !listed;
            return;
        }
        drawn_.emplace_back(&r, mesh);
        same = same && listed && Refresh(entries_[walk.entry++], r, *mesh, layouts, walk);
    });
    regathered_ = !same || walk.entry != entries_.size() || (spacesMoved_ && !SpacesKept());
    if (regathered_) {
        Regather(layouts);
    } else {
        for (auto& m : merged_)
            if (m->bent || m->movedMembers > 0) KeepMerged(*m);
    }
    GatherLabels(scene);
}

bool DrawList::Refresh(Entry& e, engine::MeshRenderer& r, const engine::Mesh& mesh, MeshLayoutSource& layouts,
                       Walk& walk) {
    if (e.mesh != &mesh || mesh.gpu.get() != e.attachment || r.castShadows != e.castShadows ||
        r.receiveShadows != e.receiveShadows || r.sharedMaterials.size() != e.keyCount || r.bend.table.get() != e.bend)
        return false;
    if (r.sharedMaterials.data() != e.materials) e.materials = r.sharedMaterials.data();
    for (uint32_t s = 0; s < e.keyCount; ++s) {
        const MaterialKey& k = keys_[e.firstKey + s];
        const engine::Material* m = r.sharedMaterials[s].get();
        if (m != k.material) return false;
        // While no material anywhere has changed, each is as it was: its
        // version need not be read (thousands of spreads own five each).
        if (m && walk.materialsChanged && m->version() != k.version) return false;
    }
    bool bent = false;
    // A mesh rewritten in place (by a deformer, a skin) keeps its items while
    // its sub-meshes keep their ranges; only its bounds move.
    if (mesh.version() != e.meshVersion) {
        const MeshLayout& g = layouts.Layout(mesh);
        if (g.ranges.size() != e.rangeCount || g.totalIndices != e.totalIndices) return false;
        for (uint32_t s = 0; s < e.keyCount && s < e.rangeCount; ++s) {
            const MeshLayout::Range& was = keys_[e.firstKey + s].range;
            if (g.ranges[s].offset != was.offset || g.ranges[s].count != was.count) return false;
        }
        e.meshVersion = mesh.version();
        e.boundsMin = g.boundsMin;
        e.boundsMax = g.boundsMax;
        bent = true;
    }
    // A mesh drawn bent has the bounds its bend gives.
    if (e.bend && (bent || r.bend.version() != e.bendVersion)) {
        e.bendVersion = r.bend.version();
        e.boundsMin = r.bend.boundsMin;
        e.boundsMax = r.bend.boundsMax;
        bent = true;
    }
    const engine::Object* parent = r.object().parent();
    if (parent && parent != walk.lastParent) {
        walk.lastParent = parent;
        walk.parentMatrix = parent->transform().localToWorldMatrix();
        ++parentLoads_;
        const size_t row = walk.row++;
        if (row >= parentRows_.size()) return false;
        walk.parentMoved = parentRows_[row].parent != parent || !SameBits(parentRows_[row].matrix, walk.parentMatrix);
        parentRows_[row] = {parent, walk.parentMatrix};
    }
    const engine::Transform& t = r.transform();
    const bool moved = parent != e.parent || (parent && walk.parentMoved) || !SameBits(t.localPosition, e.position) ||
                       !SameBits(t.localRotation, e.rotation) || !SameBits(t.localScale, e.scale);
    if (!moved && !bent) {
        // The view moved: a kept list's items are as far away as their
        // renderers now are.
        if (cameraMoved_) SetDepth(e, glm::dot(e.center - cameraPosition_, cameraForward_), false);
        return true;
    }
    // Bending a merged member in place keeps its place while its vertex
    // count does (a booklet bends thousands of merged spreads a frame while
    // its cover turns).
    if (bent && e.merged >= 0 && !KeepMember(e, mesh)) return false;
    e.parent = parent;
    InstanceData& inst = poses_[static_cast<size_t>(&e - entries_.data())];
    if (!Pose(e, r, parent ? &walk.parentMatrix : nullptr, inst, false)) return false;
    // A mesh that may merge keeps the list when it moves only while every
    // space stays as it was (a booklet's spreads slide with their parent).
    if (moved && e.mayMerge && !KeepSpace(e, inst)) return false;
    ++renderersUpdated_;
    return true;
}

void DrawList::SetDepth(const Entry& e, float depth, bool moved) {
    for (uint32_t k = e.firstItem; k < e.firstItem + e.itemCount; ++k) {
        const uint32_t ref = itemRefs_[k];
        if (ref == kMergedAway) continue;
        (ref & kTransparent ? transparentPlaced_[ref & ~kTransparent] : opaquePlaced_[ref]).depth = depth;
        if (moved && !(ref & kTransparent)) movedItems_.push_back(ref);
    }
}

bool DrawList::Pose(Entry& e, const engine::MeshRenderer& r, const glm::mat4* parentMatrix, InstanceData& inst,
                    bool fresh) {
    const engine::Transform& t = r.transform();
    PoseMemo& p = pose_;
    // The same inputs give the same matrices, to the bit.
    if (!p.valid || p.parented != (parentMatrix != nullptr) || (parentMatrix && p.parentLoad != parentLoads_) ||
        !SameBits(t.localPosition, p.position) || !SameBits(t.localRotation, p.rotation) ||
        !SameBits(t.localScale, p.scale)) {
        p.valid = true;
        p.parented = parentMatrix != nullptr;
        p.parentLoad = parentLoads_;
        p.position = t.localPosition;
        p.rotation = t.localRotation;
        p.scale = t.localScale;
        p.model = parentMatrix ? *parentMatrix * t.localMatrix() : t.localMatrix();
        p.flip = glm::determinant(glm::mat3(p.model)) < 0.f;
    }
    const glm::mat4& model = p.model;
    const bool flip = p.flip;
    if (!fresh && flip != e.flip) return false;
    e.flip = flip;
    e.position = t.localPosition;
    e.rotation = t.localRotation;
    e.scale = t.localScale;
    FillInstance(inst, model, r.bend);
    e.center = glm::vec3(model * glm::vec4((e.boundsMin + e.boundsMax) * 0.5f, 1.f));
    if (fresh) return true;
    SetDepth(e, glm::dot(e.center - cameraPosition_, cameraForward_), true);
    if (e.caster >= 0) {
        ShadowCaster& c = shadowCasters_[static_cast<size_t>(e.caster)];
        c.boundsMin = e.boundsMin;
        c.boundsMax = e.boundsMax;
        movedCasters_.push_back(static_cast<uint32_t>(e.caster));
    }
    return true;
}

void DrawList::Regather(MeshLayoutSource& layouts) {
    opaque_.clear();
    transparent_.clear();
    opaquePlaced_.clear();
    transparentPlaced_.clear();
    shadowCasters_.clear();
    candidates_.clear();
    entries_.clear();
    keys_.clear();
    poses_.clear();
    itemRefs_.clear();
    parentRows_.clear();
    movedItems_.clear();
    movedCasters_.clear();
    const glm::vec3 camPos = cameraPosition_, camFwd = cameraForward_;
    // Siblings come one after another, so the parent's world matrix is
    // worked out once for a row of them.
    const engine::Object* lastParent = nullptr;
    glm::mat4 parentMatrix(1.f);
    for (const auto& [renderer, drawnMesh] : drawn_) {
        engine::MeshRenderer& r = *renderer;
        const engine::Mesh* mesh = drawnMesh;
        const MeshLayout& g = layouts.Layout(*mesh);
        const engine::Object* parent = r.object().parent();
        if (parent && parent != lastParent) {
            parentMatrix = parent->transform().localToWorldMatrix();
            ++parentLoads_;
            lastParent = parent;
            parentRows_.push_back({parent, parentMatrix});
        }
        Entry e{};
        e.renderer = &r;
        e.object = &r.object();
        e.materials = r.sharedMaterials.data();
        e.mesh = mesh;
        e.meshVersion = mesh->version();
        e.bend = r.bend.table.get();
        e.bendVersion = r.bend.version();
        e.attachment = mesh->gpu.get();
        e.parent = parent;
        e.boundsMin = e.bend ? r.bend.boundsMin : g.boundsMin;
        e.boundsMax = e.bend ? r.bend.boundsMax : g.boundsMax;
        e.firstKey = static_cast<uint32_t>(keys_.size());
        e.keyCount = static_cast<uint32_t>(r.sharedMaterials.size());
        e.firstItem = static_cast<uint32_t>(itemRefs_.size());
        e.rangeCount = static_cast<uint32_t>(g.ranges.size());
        e.totalIndices = g.totalIndices;
        e.caster = -1;
        e.merged = -1;
        e.castShadows = r.castShadows;
        e.receiveShadows = r.receiveShadows;
        const auto pose = static_cast<uint32_t>(poses_.size());
        Pose(e, r, parent ? &parentMatrix : nullptr, poses_.emplace_back(), true);
        const bool flip = e.flip;
        const float depth = glm::dot(e.center - camPos, camFwd);
        for (size_t s = 0; s < e.keyCount; ++s) {
            const engine::Material* m = r.sharedMaterials[s].get();
            keys_.push_back({m, m ? m->version() : 0, s < g.ranges.size() ? g.ranges[s] : MeshLayout::Range{0, 0}});
        }
        bool anyOpaque = false;
        const size_t slots = std::min(r.sharedMaterials.size(), g.ranges.size());
        // A merged mesh draws every triangle of its members with opaque
        // materials, so only a renderer whose triangles are all drawn opaque
        // may join; a bent one is drawn instanced from its rest mesh.
        bool mergeable = slots == g.ranges.size() && !e.bend;
        const uint32_t firstItem = static_cast<uint32_t>(opaque_.size());
        SurfaceContent next;  // slot s's content when the slot before worked it out
        bool haveNext = false;
        for (size_t s = 0; s < slots; ++s) {
            const bool known = std::exchange(haveNext, false);
            const engine::Material* mat = r.sharedMaterials[s].get();
            if (!mat || g.ranges[s].count == 0) {
                if (g.ranges[s].count > 0) mergeable = false;
                continue;
            }
            const bool transp = IsTransparent(mat->shader());
            if (transp) mergeable = false;
            const SurfaceContent content = known ? next : ContentOf(*mat);
            if (transp && content.color.a * content.alpha <= 0.f) continue;
            uint32_t offset = g.ranges[s].offset, count = g.ranges[s].count;
            const uint32_t firstSlot = static_cast<uint32_t>(s);
            // Merge following opaque sub-meshes drawn with the same content.
            while (!transp && s + 1 < slots) {
                const engine::Material* following = r.sharedMaterials[s + 1].get();
                if (!following || IsTransparent(following->shader()) || g.ranges[s + 1].offset != offset + count) break;
                if (following != mat) {
                    next = ContentOf(*following);
                    if (!(next == content)) {
                        haveNext = true;
                        break;
                    }
                }
                ++s;
                count += g.ranges[s].count;
            }
            const uint32_t order = static_cast<uint32_t>(opaque_.size() + transparent_.size());
            const uint32_t slotCount = static_cast<uint32_t>(s) + 1 - firstSlot;
            Item item{mesh, &r, offset, count, mat, content, mat->renderQueue(), firstSlot, slotCount, transp,
                      r.receiveShadows, r.castShadows, flip, order, e.bend};
            if (transp) {
                itemRefs_.push_back(kTransparent | static_cast<uint32_t>(transparent_.size()));
                transparent_.push_back(item);
                transparentPlaced_.push_back({pose, depth});
            } else {
                itemRefs_.push_back(static_cast<uint32_t>(opaque_.size()));
                opaque_.push_back(item);
                opaquePlaced_.push_back({pose, depth});
                anyOpaque = true;
            }
        }
        int32_t caster = -1;
        e.itemCount = static_cast<uint32_t>(itemRefs_.size()) - e.firstItem;
        if (r.castShadows && anyOpaque) {
            caster = e.caster = static_cast<int32_t>(shadowCasters_.size());
            // Its instance is its entry's, pointed at once poses_ has stopped growing.
            shadowCasters_.push_back(
                ShadowCaster{mesh, &r, flip, g.totalIndices, e.boundsMin, e.boundsMax, nullptr, true, e.bend});
        }
        const uint32_t items = static_cast<uint32_t>(opaque_.size()) - firstItem;
        if (mergeable && items > 0)
            candidates_.push_back({&r, mesh, static_cast<uint32_t>(entries_.size()), firstItem, items, caster, false,
                                   g.boundsMin, g.boundsMax});
        entries_.push_back(e);
    }
    rendererCasters_ = shadowCasters_.size();
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].caster >= 0) shadowCasters_[static_cast<size_t>(entries_[i].caster)].instance = &poses_[i];
    MergeDeformedMeshes();
    retained_ = true;
    loneCandidates_.clear();
    if (candidates_.size() >= 2)
        for (const Candidate& c : candidates_) {
            entries_[c.entry].mayMerge = true;
            if (entries_[c.entry].merged < 0) loneCandidates_.push_back(c.entry);
        }
    renderersUpdated_ = entries_.size();
    regroup_ = true;
    // Room for every item and caster to move, so later frames do not allocate.
    movedItems_.reserve(opaque_.size());
    movedCasters_.reserve(shadowCasters_.size());
    movedMergedCasters_.reserve(merged_.size());
}

void DrawList::GatherLabels(engine::Scene& scene) {
    labels_.clear();
    scene.ForEachComponent<engine::TextLabel>([&](engine::TextLabel& l) {
        if (l.isDrawn() && !l.text.empty()) labels_.push_back(&l);
    });
}

void DrawList::MergeDeformedMeshes() {
    for (auto& m : merged_) m->used = false;
    mergedUsed_ = 0;
    // A mesh several candidates draw is shared (prints of one mesh): it is
    // drawn instanced, not copied into a merged mesh per user. Users of one
    // mesh mostly come one after another, which is checked first and cheaply.
    const size_t n = candidates_.size();
    for (size_t i = 0; i < n; ++i)
        candidates_[i].shared = (i > 0 && candidates_[i - 1].mesh == candidates_[i].mesh) ||
                                (i + 1 < n && candidates_[i + 1].mesh == candidates_[i].mesh);
    const auto shared = [](const Candidate& c) { return c.shared; };
    std::erase_if(candidates_, shared);
    if (candidates_.size() >= 2) {
        GroupBy(
            candidates_,
            [](const Candidate& c) {
                size_t h = 0;
                Mix(h, c.mesh);
                return h;
            },
            [](const Candidate& a, const Candidate& b) { return a.mesh == b.mesh; }, groups_, groupOf_);
        for (size_t i = 0; i < candidates_.size(); ++i) candidates_[i].shared = groups_[groupOf_[i]].count > 1;
        std::erase_if(candidates_, shared);
    }
    if (candidates_.size() < 2) {
        merged_.clear();
        return;
    }
    // Spaces: candidates whose items share a model matrix, winding and flags.
    const auto first = [&](const Candidate& c) -> const Item& { return opaque_[c.firstItem]; };
    const auto model = [&](const Candidate& c) -> const float* { return poses_[c.entry].model; };
    GroupBy(
        candidates_,
        [&](const Candidate& c) {
            size_t h = 0;
            const Item& it = first(c);
            for (size_t i = 0; i < sizeof(InstanceData::model) / sizeof(float); ++i) Mix(h, model(c)[i]);
            Mix(h, static_cast<size_t>(it.receive) << 2 | static_cast<size_t>(it.flip) << 1 |
                       static_cast<size_t>(c.caster >= 0));
            return h;
        },
        [&](const Candidate& a, const Candidate& b) {
            const Item &x = first(a), &y = first(b);
            return (a.caster >= 0) == (b.caster >= 0) && x.receive == y.receive && x.flip == y.flip &&
                   std::memcmp(model(a), model(b), sizeof(InstanceData::model)) == 0;
        },
        groups_, groupOf_);
    // The members of each space, in gather order.
    const size_t spaces = groups_.size();
    spaceStart_.assign(spaces + 1, 0);
    for (size_t i = 0; i < candidates_.size(); ++i) ++spaceStart_[groupOf_[i] + 1];
    for (size_t g = 0; g < spaces; ++g) spaceStart_[g + 1] += spaceStart_[g];
    spaceMembers_.resize(candidates_.size());
    spaceNext_.assign(spaceStart_.begin(), spaceStart_.end() - 1);
    for (uint32_t i = 0; i < candidates_.size(); ++i) spaceMembers_[spaceNext_[groupOf_[i]]++] = i;

    bool removed = false;
    for (size_t g = 0; g < spaces; ++g) {
        const uint32_t begin = spaceStart_[g], end = spaceStart_[g + 1];
        const Candidate& lead = candidates_[spaceMembers_[begin]];
        if (end - begin < 2) continue;
        members_.clear();
        parts_.clear();
        partItem_.clear();
        uint32_t vertices = 0;
        for (uint32_t k = begin; k < end; ++k) {
            const Candidate& c = candidates_[spaceMembers_[k]];
            const auto n = static_cast<uint32_t>(c.mesh->vertices.size());
            members_.push_back({c.renderer->object().sequence(), c.mesh, c.mesh->version(), n, vertices, c.entry,
                                c.mesh->tangents.size() == n});
            vertices += n;
            for (uint32_t i = c.firstItem; i < c.firstItem + c.itemCount; ++i) {
                parts_.push_back({k - begin, opaque_[i].firstSlot, opaque_[i].slotCount, opaque_[i].content});
                partItem_.push_back(i);
            }
        }
        // Last frame's merged mesh of this space, found by its first member.
        Merged* m = nullptr;
        for (auto& e : merged_)
            if (!e->used && !e->members.empty() && e->members.front().object == members_.front().object) m = e.get();
        if (!m) m = merged_.emplace_back(std::make_unique<Merged>()).get();
        m->used = true;
        m->bent = false;
        m->movedMembers = 0;
        m->caster = -1;
        m->instance = poses_[lead.entry];
        ++mergedUsed_;
        Update(*m);
        MeshLayout& layout = m->layout;
        layout.boundsMin = lead.boundsMin;
        layout.boundsMax = lead.boundsMax;
        for (uint32_t k = begin + 1; k < end; ++k) {
            layout.boundsMin = glm::min(layout.boundsMin, candidates_[spaceMembers_[k]].boundsMin);
            layout.boundsMax = glm::max(layout.boundsMax, candidates_[spaceMembers_[k]].boundsMax);
        }
        // Each content's call takes the place of the first item showing it.
        contentSeen_.assign(m->contents.size(), 0);
        for (size_t p = 0; p < parts_.size(); ++p) {
            Item& it = opaque_[partItem_[p]];
            const uint32_t c = m->partContent[p];
            if (std::exchange(contentSeen_[c], 1) || c >= layout.ranges.size() || layout.ranges[c].count == 0) {
                it.mesh = nullptr;
                removed = true;
                continue;
            }
            it.mesh = &m->mesh;
            it.indexOffset = layout.ranges[c].offset;
            it.indexCount = layout.ranges[c].count;
            it.content = m->contents[c];
        }
        if (lead.caster >= 0) {
            for (uint32_t k = begin; k < end; ++k) shadowCasters_[candidates_[spaceMembers_[k]].caster].drawn = false;
            ShadowCaster merged = shadowCasters_[lead.caster];
            merged.mesh = &m->mesh;
            merged.instance = &m->instance;
            merged.totalIndices = layout.totalIndices;
            merged.boundsMin = layout.boundsMin;
            merged.boundsMax = layout.boundsMax;
            merged.drawn = true;
            m->caster = static_cast<int32_t>(shadowCasters_.size());
            shadowCasters_.push_back(merged);
        }
    }
    if (removed) {
        // The items merged away leave the list; the entries' references
        // follow the items that stay, so a kept list re-poses them.
        uint32_t kept = 0;
        groupOf_.resize(opaque_.size());
        for (uint32_t i = 0; i < opaque_.size(); ++i) {
            groupOf_[i] = opaque_[i].mesh ? kept : kMergedAway;
            if (opaque_[i].mesh) {
                opaquePlaced_[kept] = opaquePlaced_[i];
                opaque_[kept++] = opaque_[i];
            }
        }
        opaque_.resize(kept);
        opaquePlaced_.resize(kept);
        for (uint32_t& ref : itemRefs_)
            if (!(ref & kTransparent)) ref = groupOf_[ref];
    }
    std::erase_if(merged_, [](const std::unique_ptr<Merged>& m) { return !m->used; });
    // Each member's entry learns where it is drawn, so that bending it
    // in place can keep the list (Refresh).
    for (size_t i = 0; i < merged_.size(); ++i)
        for (uint32_t k = 0; k < merged_[i]->members.size(); ++k) {
            Entry& e = entries_[merged_[i]->members[k].entry];
            e.merged = static_cast<int32_t>(i);
            e.member = k;
        }
}

void DrawList::NoteRewritten(MeshChanges& changes, uint32_t first, uint32_t count) {
    auto& ranges = changes.vertices;
    if (!ranges.empty() && first - (ranges.back().first + ranges.back().count) <= kJoinGapVertices)
        ranges.back().count = first + count - ranges.back().first;
    else
        ranges.push_back({first, count});
}

void DrawList::CapRanges(MeshChanges& changes) {
    auto& ranges = changes.vertices;
    for (uint32_t gap = 2 * kJoinGapVertices; ranges.size() > kMaxChangedRanges; gap *= 2) {
        size_t kept = 0;
        for (size_t i = 1; i < ranges.size(); ++i) {
            MeshChanges::Range& last = ranges[kept];
            if (ranges[i].first - (last.first + last.count) <= gap)
                last.count = ranges[i].first + ranges[i].count - last.first;
            else
                ranges[++kept] = ranges[i];
        }
        ranges.resize(kept + 1);
    }
}

void DrawList::WriteMergedVertices() {
    for (const auto& merged : merged_) {
        Merged& m = *merged;
        if (!m.stale) continue;
        engine::Mesh& mesh = m.mesh;
        const auto copy = [&](const Merged::Member& member) {
            const engine::Mesh& src = *member.mesh;
            const size_t n = member.vertexCount, at = member.base;
            Put(mesh.vertices, at, src.vertices, n, glm::vec3(0.f));
            Put(mesh.normals, at, src.normals, n, glm::vec3(0.f, 1.f, 0.f));  // the generic attribute's value
            Put(mesh.uv, at, src.uv, n, glm::vec2(0.f));
            if (m.tangents) Put(mesh.tangents, at, src.tangents, n, glm::vec4(0.f, 0.f, 0.f, 1.f));
        };
        if (m.whole) {
            const Merged::Member& last = m.members.back();
            const size_t n = last.base + last.vertexCount;
            mesh.vertices.clear();
            mesh.normals.clear();
            mesh.uv.clear();
            mesh.tangents.clear();
            mesh.vertices.reserve(n);
            mesh.normals.reserve(n);
            mesh.uv.reserve(n);
            mesh.tangents.reserve(m.tangents ? n : 0);
        }
        for (Merged::Member& member : m.members) {
            if (m.whole || member.stale) copy(member);
            member.stale = false;
        }
        m.whole = m.stale = false;
    }
}

const MeshChanges* DrawList::ChangesOf(const engine::Mesh& mesh) const {
    for (const auto& m : merged_)
        if (&m->mesh == &mesh) return &m->changes;
    return nullptr;
}

bool DrawList::NoteBentMembers(Merged& m) {
    bool any = false;
    for (Merged::Member& member : m.members)
        if (member.version != member.mesh->version()) {
            member.version = member.mesh->version();
            member.stale = m.stale = true;
            NoteRewritten(m.changes, member.base, member.vertexCount);
            any = true;
        }
    CapRanges(m.changes);
    return any;
}

bool DrawList::KeepMember(const Entry& e, const engine::Mesh& mesh) {
    Merged& m = *merged_[static_cast<size_t>(e.merged)];
    const Merged::Member& member = m.members[e.member];
    const size_t n = mesh.vertices.size();
    if (member.mesh != &mesh || n != member.vertexCount || (mesh.tangents.size() == n) != member.tangents) return false;
    m.bent = true;
    return true;
}

bool DrawList::KeepSpace(const Entry& e, const InstanceData& inst) {
    spacesMoved_ = true;
    if (e.merged < 0) return true;  // alone in its space: SpacesKept checks it meets no other
    Merged& m = *merged_[static_cast<size_t>(e.merged)];
    // The first member is walked first: the others must follow it exactly.
    if (e.member == 0)
        m.instance = inst;
    else if (std::memcmp(inst.model, m.instance.model, sizeof inst.model) != 0)
        return false;
    ++m.movedMembers;
    return true;
}

bool DrawList::SpacesKept() const {
    // Every merged mesh moved as a whole or not at all.
    for (const auto& m : merged_)
        if (m->movedMembers > 0 && m->movedMembers != m->members.size()) return false;
    // And no two spaces met (a fresh list would merge them).
    const auto model = [&](size_t space) -> const float* {
        if (space < merged_.size()) return merged_[space]->instance.model;
        return poses_[loneCandidates_[space - merged_.size()]].model;
    };
    const size_t spaces = merged_.size() + loneCandidates_.size();
    for (size_t a = 0; a < spaces; ++a)
        for (size_t b = a + 1; b < spaces; ++b)
            if (std::memcmp(model(a), model(b), sizeof(InstanceData::model)) == 0) return false;
    return true;
}

void DrawList::KeepMerged(Merged& m) {
    if (m.movedMembers > 0 && m.caster >= 0) movedMergedCasters_.push_back(static_cast<uint32_t>(m.caster));
    m.movedMembers = 0;
    if (!std::exchange(m.bent, false)) return;
    MeshChanges& changes = m.changes;
    changes.since = m.mesh.version();
    changes.relaid = false;
    changes.indices = false;
    changes.vertices.clear();
    if (NoteBentMembers(m)) m.mesh.MarkChanged();
    // The bounds, as MergeDeformedMeshes takes them from its members.
    MeshLayout& layout = m.layout;
    const Entry& lead = entries_[m.members.front().entry];
    layout.boundsMin = lead.boundsMin;
    layout.boundsMax = lead.boundsMax;
    for (const Merged::Member& member : m.members) {
        layout.boundsMin = glm::min(layout.boundsMin, entries_[member.entry].boundsMin);
        layout.boundsMax = glm::max(layout.boundsMax, entries_[member.entry].boundsMax);
    }
    if (m.caster >= 0) {
        ShadowCaster& c = shadowCasters_[static_cast<size_t>(m.caster)];
        c.boundsMin = layout.boundsMin;
        c.boundsMax = layout.boundsMax;
    }
}

void DrawList::Update(Merged& m) {
    engine::Mesh& mesh = m.mesh;
    const bool relaid = m.members != members_;
    bool changed = relaid;
    MeshChanges& changes = m.changes;
    changes.since = mesh.version();
    changes.relaid = relaid;
    changes.indices = false;
    changes.vertices.clear();
    if (relaid) {
        m.members = members_;
        m.tangents = std::any_of(members_.begin(), members_.end(), [](const auto& x) { return x.tangents; });
        m.whole = m.stale = true;
    } else {
        for (size_t i = 0; i < members_.size(); ++i) m.members[i].entry = members_[i].entry;
        changed = NoteBentMembers(m);
    }
    if (relaid || m.parts != parts_) {
        changed = true;
        changes.indices = true;
        m.parts = parts_;
        m.contents.clear();
        m.partContent.resize(parts_.size());
        for (size_t p = 0; p < parts_.size(); ++p) {
            const auto found = std::find(m.contents.begin(), m.contents.end(), parts_[p].content);
            m.partContent[p] = static_cast<uint32_t>(found - m.contents.begin());
            if (found == m.contents.end()) m.contents.push_back(parts_[p].content);
        }
        // Sized first, then written in place: a thick booklet's first frame
        // lays out millions of indices.
        mesh.submeshes.resize(m.contents.size());
        m.layout.ranges.assign(m.contents.size(), MeshLayout::Range{0, 0});
        for (size_t p = 0; p < parts_.size(); ++p)
            for (uint32_t slot = parts_[p].firstSlot; slot < parts_[p].firstSlot + parts_[p].slotCount; ++slot)
                m.layout.ranges[m.partContent[p]].count +=
                    static_cast<uint32_t>(members_[parts_[p].member].mesh->submeshes[slot].size());
        for (size_t c = 0; c < mesh.submeshes.size(); ++c) {
            mesh.submeshes[c].clear();
            mesh.submeshes[c].reserve(m.layout.ranges[c].count);
        }
        for (size_t p = 0; p < parts_.size(); ++p) {
            const Merged::Part& part = parts_[p];
            const Merged::Member& member = members_[part.member];
            auto& out = mesh.submeshes[m.partContent[p]];
            for (uint32_t slot = part.firstSlot; slot < part.firstSlot + part.slotCount; ++slot)
                AppendTriangles(member.mesh->submeshes[slot], member.vertexCount, member.base, out);
        }
        // The ranges a backend's layout of the mesh finds (BuildMeshLayout).
        uint32_t offset = 0;
        for (size_t c = 0; c < mesh.submeshes.size(); ++c) {
            const auto count = static_cast<uint32_t>(mesh.submeshes[c].size());
            m.layout.ranges[c] = {offset, count};
            offset += count;
        }
        m.layout.totalIndices = offset;
    }
    if (changed) mesh.MarkChanged();
}

template <class T, class Hash, class Same>
void DrawList::GroupBy(const std::vector<T>& items, Hash hash, Same same, std::vector<Group>& groups,
                       std::vector<uint32_t>& groupOf) {
    constexpr uint32_t kEmpty = ~0u;
    groups.clear();
    groupOf.resize(items.size());
    size_t capacity = 16;
    while (capacity < items.size() * 2) capacity <<= 1;
    slots_.assign(capacity, kEmpty);
    for (uint32_t i = 0; i < items.size(); ++i) {
        for (size_t h = hash(items[i]) & (capacity - 1);; h = (h + 1) & (capacity - 1)) {
            uint32_t g = slots_[h];
            if (g == kEmpty) {
                g = slots_[h] = static_cast<uint32_t>(groups.size());
                groups.push_back({i, 0, 0, 0});
            } else if (!same(items[groups[g].first], items[i])) {
                continue;
            }
            ++groups[g].count;
            groupOf[i] = g;
            break;
        }
    }
}

void DrawList::Build(bool withShadows) {
    const bool regroup = std::exchange(regroup_, false);
    if (regroup) {
        // Instances: the drawn casters', then opaque, then transparent.
        instances_.resize(shadowCasters_.size());
        // Casters: one call per mesh and winding, each call's instances in
        // gather order; casterSlot_ goes from group to instance slot.
        GroupBy(
            shadowCasters_,
            [](const ShadowCaster& c) {
                size_t h = 0;
                Mix(h, c.mesh);
                Mix(h, static_cast<size_t>(c.flip) << 1 | static_cast<size_t>(c.drawn));
                Mix(h, c.bend);
                return h;
            },
            [](const ShadowCaster& a, const ShadowCaster& b) {
                return a.mesh == b.mesh && a.flip == b.flip && a.drawn == b.drawn && a.bend == b.bend;
            },
            casterGroups_, casterSlot_);
        uint32_t next = 0;
        for (Group& g : casterGroups_) {
            if (!shadowCasters_[g.first].drawn) continue;
            g.firstInstance = next;
            next += g.count;
        }
        for (size_t i = 0; i < shadowCasters_.size(); ++i) {
            Group& g = casterGroups_[casterSlot_[i]];
            if (!shadowCasters_[i].drawn) {
                casterSlot_[i] = kNoSlot;
                continue;
            }
            casterSlot_[i] = g.firstInstance + g.filled++;
            instances_[casterSlot_[i]] = *shadowCasters_[i].instance;
        }
        opaqueBase_ = next;
        // Opaque: equal content, mesh range and state share a call.
        GroupBy(
            opaque_,
            [](const Item& it) {
                size_t h = 0;
                Mix(h, it.mesh);
                Mix(h, static_cast<size_t>(it.indexOffset) << 32 | it.indexCount);
                Mix(h, static_cast<size_t>(it.receive) << 2 | static_cast<size_t>(it.casts) << 1 |
                           static_cast<size_t>(it.flip));
                // What usually tells surfaces apart; equality settles the rest.
                Mix(h, it.content.mainTexture);
                Mix(h, it.content.color.r);
                Mix(h, it.bend);
                return h;
            },
            [](const Item& a, const Item& b) {
                return a.mesh == b.mesh && a.indexOffset == b.indexOffset && a.indexCount == b.indexCount &&
                       a.receive == b.receive && a.casts == b.casts && a.flip == b.flip && a.bend == b.bend &&
                       a.content == b.content;
            },
            groups_, groupOf_);
        groupNear_.assign(groups_.size(), std::numeric_limits<float>::infinity());
        for (uint32_t i = 0; i < opaque_.size(); ++i)
            if (opaquePlaced_[i].depth < groupNear_[groupOf_[i]]) groupNear_[groupOf_[i]] = opaquePlaced_[i].depth;  // a NaN counts as farthest
        groupOrder_.resize(groups_.size());
        for (uint32_t g = 0; g < groups_.size(); ++g) groupOrder_[g] = g;
        OrderCalls();
        OrderOpaque(true);
        ShareRanges();
        WriteOpaque();
    } else {
        for (uint32_t c : movedCasters_)
            if (casterSlot_[c] != kNoSlot) instances_[casterSlot_[c]] = *shadowCasters_[c].instance;
        for (uint32_t c : movedMergedCasters_) instances_[casterSlot_[c]] = *shadowCasters_[c].instance;
        bool all = OrderOpaque(false);
        // Each call's nearest surface is now its first; when the calls'
        // order by it changed, their instance ranges move.
        for (const Group& g : groups_) {
            const float d = g.count ? opaquePlaced_[byDepth_[g.firstInstance]].depth : 0.f;
            groupNear_[&g - groups_.data()] = d == d ? d : std::numeric_limits<float>::infinity();
        }
        if (!std::is_sorted(groupOrder_.begin(), groupOrder_.end(), [&](uint32_t a, uint32_t b) { return CallBefore(a, b); })) {
            reorder_ = byDepth_;
            groupFrom_.resize(groups_.size());
            for (uint32_t g = 0; g < groups_.size(); ++g) groupFrom_[g] = groups_[g].firstInstance;
            OrderCalls();
            for (uint32_t g = 0; g < groups_.size(); ++g)
                std::copy_n(reorder_.begin() + groupFrom_[g], groups_[g].count, byDepth_.begin() + groups_[g].firstInstance);
            for (size_t k = 0; k < byDepth_.size(); ++k) slotOf_[byDepth_[k]] = static_cast<uint32_t>(k);
            all = orderChanged_ = true;
        }
        // Which calls share a range changes only with some call's order.
        if ((orderChanged_ && ShareRanges()) || all) WriteOpaque();
    }
    auto surfaceCall = [](DrawPass pass, const Item& it, uint32_t firstInstance, uint32_t count) {
        DrawCall c;
        c.pass = pass;
        c.mesh = it.mesh;
        c.bend = it.bend;
        c.material = it.material;
        c.content = it.content;
        c.renderer = it.renderer;
        c.program = it.content.program;
        c.receiveShadows = it.receive;
        c.castShadows = it.casts;
        c.flipWinding = it.flip;
        c.indexOffset = it.indexOffset;
        c.indexCount = it.indexCount;
        c.firstInstance = firstInstance;
        c.instanceCount = count;
        return c;
    };
    calls_.clear();
    passBegin_[static_cast<int>(DrawPass::Shadow)] = 0;
    // Casters: one call per mesh and winding, into each shadow map in turn.
    for (int map = 0; withShadows && map < kShadowMapCount; ++map)
        for (const Group& g : casterGroups_) {
            const ShadowCaster& s = shadowCasters_[g.first];
            if (!s.drawn) continue;
            DrawCall c;
            c.pass = DrawPass::Shadow;
            c.mesh = s.mesh;
            c.bend = s.bend;
            c.renderer = s.renderer;
            c.flipWinding = s.flip;
            c.indexCount = s.totalIndices;
            c.firstInstance = g.firstInstance;
            c.instanceCount = g.count;
            c.shadowMap = map;
            calls_.push_back(c);
        }
    // Opaque: by program, then nearest first.
    passBegin_[static_cast<int>(DrawPass::Opaque)] = calls_.size();
    for (uint32_t gi : groupOrder_) {
        const Group& g = groups_[gi];
        calls_.push_back(surfaceCall(DrawPass::Opaque, opaque_[g.first], rangeOf_[gi], g.count));
    }
    passBegin_[static_cast<int>(DrawPass::Transparent)] = calls_.size();
    transparentOrder_.resize(transparent_.size());
    for (uint32_t i = 0; i < transparent_.size(); ++i) transparentOrder_[i] = i;
    std::sort(transparentOrder_.begin(), transparentOrder_.end(), [&](uint32_t ia, uint32_t ib) {
        const Item &a = transparent_[ia], &b = transparent_[ib];
        if (a.queue != b.queue) return a.queue < b.queue;
        const float da = transparentPlaced_[ia].depth, db = transparentPlaced_[ib].depth;
        if (da != db) return da > db;
        return a.order < b.order;
    });
    for (size_t i = 0; i < transparent_.size(); ++i) {
        const uint32_t at = static_cast<uint32_t>(opaqueEnd_ + i);
        const Item& it = transparent_[transparentOrder_[i]];
        instances_[at] = poses_[transparentPlaced_[transparentOrder_[i]].pose];
        calls_.push_back(surfaceCall(DrawPass::Transparent, it, at, 1));
    }
    // Text: one call per glyph size in use, smallest first; a size whose
    // labels are all blank draws nothing.
    passBegin_[static_cast<int>(DrawPass::Text)] = calls_.size();
    int lastSize = -1;
    for (;;) {
        int size = -1;
        bool visible = false;
        for (const engine::TextLabel* l : labels_) {
            const int s = TextPixelSize(*l);
            if (s > lastSize && (size < 0 || s < size)) size = s;
        }
        if (size < 0) break;
        for (const engine::TextLabel* l : labels_)
            if (TextPixelSize(*l) == size && l->text.find_first_not_of(" \n") != std::string::npos) visible = true;
        lastSize = size;
        if (!visible) continue;
        DrawCall c;
        c.pass = DrawPass::Text;
        c.textPixelSize = size;
        calls_.push_back(c);
    }
    passBegin_[4] = calls_.size();
}

bool DrawList::CallBefore(uint32_t a, uint32_t b) const {
    const ProgramKind pa = opaque_[groups_[a].first].content.program, pb = opaque_[groups_[b].first].content.program;
    if (pa != pb) return pa < pb;
    return groupNear_[a] != groupNear_[b] ? groupNear_[a] < groupNear_[b] : a < b;
}

void DrawList::OrderCalls() {
    // A program's calls go nearest first as well (by their nearest
    // surface), so the prints buried under a pile's top, which draws with
    // an image of its own, meet its depth before they are shaded.
    std::sort(groupOrder_.begin(), groupOrder_.end(), [&](uint32_t a, uint32_t b) { return CallBefore(a, b); });
    uint32_t next = 0;
    for (uint32_t gi : groupOrder_) {
        groups_[gi].firstInstance = next;
        next += groups_[gi].count;
    }
}

bool DrawList::OrderOpaque(bool regrouped) {
    // Within a call, nearest first: the depth test then rejects what lies
    // under a nearer surface (a print buried in a pile) before it is shaded.
    const auto nearer = [&](uint32_t a, uint32_t b) {
        const float da = opaquePlaced_[a].depth, db = opaquePlaced_[b].depth;
        return da != db ? da < db : a < b;
    };
    const auto swapDown = [&](size_t k) {  // swaps places k - 1 and k
        std::swap(byDepth_[k - 1], byDepth_[k]);
        slotOf_[byDepth_[k - 1]] = static_cast<uint32_t>(k - 1);
        slotOf_[byDepth_[k]] = static_cast<uint32_t>(k);
    };
    orderChanged_ = regrouped;
    if (regrouped) {
        // Frame to frame the same items are gathered in the same order and
        // few of them move, so last frame's order is kept when every call
        // still holds the same items, and only put right where something moved.
        const auto sameCalls = [&] {
            if (byDepth_.size() != opaque_.size()) return false;
            for (uint32_t gi : groupOrder_) {
                const Group& g = groups_[gi];
                for (uint32_t k = g.firstInstance; k < g.firstInstance + g.count; ++k)
                    if (byDepth_[k] >= opaque_.size() || groupOf_[byDepth_[k]] != gi) return false;
            }
            return true;
        };
        const bool kept = sameCalls();
        if (!kept) {
            byDepth_.resize(opaque_.size());
            for (uint32_t i = 0; i < opaque_.size(); ++i) {
                Group& g = groups_[groupOf_[i]];
                byDepth_[g.firstInstance + g.filled++] = i;
            }
            for (const Group& g : groups_) {
                const auto first = byDepth_.begin() + g.firstInstance;
                std::sort(first, first + g.count, nearer);
            }
        }
        slotOf_.resize(opaque_.size());
        for (size_t k = 0; k < byDepth_.size(); ++k) slotOf_[byDepth_[k]] = static_cast<uint32_t>(k);
        if (!kept) return true;
    }
    if (regrouped || cameraMoved_) {
        // Insertion sort: linear while the order holds, cheap for a few moved
        // items; a call whose order turned over (the camera went round) is
        // sorted afresh once the moves exceed a few per item. Only the places
        // whose item changed are written again: all of them, in order, when
        // every item moved (the view and everything on it moved).
        const bool everySlot = regrouped || movedItems_.size() == byDepth_.size();
        for (const Group& g : groups_) {
            const size_t first = g.firstInstance, end = first + g.count;
            size_t moves = 0, lo = end, hi = first;
            const size_t limit = 4 * static_cast<size_t>(g.count) + 16;
            for (size_t k = first + 1; k < end && moves <= limit; ++k)
                for (size_t j = k; j > first && nearer(byDepth_[j], byDepth_[j - 1]) && moves <= limit; --j, ++moves) {
                    swapDown(j);
                    lo = std::min(lo, j - 1);
                    hi = std::max(hi, j + 1);
                }
            if (moves > limit) {
                std::sort(byDepth_.begin() + static_cast<std::ptrdiff_t>(first),
                          byDepth_.begin() + static_cast<std::ptrdiff_t>(end), nearer);
                for (size_t k = first; k < end; ++k) slotOf_[byDepth_[k]] = static_cast<uint32_t>(k);
                lo = first;
                hi = end;
            }
            orderChanged_ = orderChanged_ || lo < hi;
            if (everySlot) continue;
            for (size_t k = lo; k < hi; ++k) Place(static_cast<uint32_t>(&g - groups_.data()), k);
        }
        if (everySlot) return true;
        for (uint32_t i : movedItems_) Place(groupOf_[i], slotOf_[i]);
        return false;
    }
    // Only the items re-posed this frame can be out of place: each moves
    // towards where it belongs until none has to.
    for (bool again = true; again;) {
        again = false;
        for (uint32_t i : movedItems_) {
            const Group& g = groups_[groupOf_[i]];
            const size_t from = slotOf_[i];
            size_t k = from;
            for (; k > g.firstInstance && nearer(byDepth_[k], byDepth_[k - 1]); --k) swapDown(k);
            for (; k + 1 < g.firstInstance + g.count && nearer(byDepth_[k + 1], byDepth_[k]); ++k) swapDown(k + 1);
            again = again || k != from;
            orderChanged_ = orderChanged_ || k != from;
            for (size_t j = std::min(from, k); j <= std::max(from, k); ++j) Place(groupOf_[i], j);
        }
    }
    return false;
}

bool DrawList::ShareRanges() {
    // A call takes the range of the first call before it (in drawing order)
    // that holds the same instances in the same order: a booklet's calls
    // hold one item of every spread each, nearest first alike, and so write
    // and upload each spread's instance once instead of once per call.
    const auto poseAt = [&](size_t k) { return opaquePlaced_[byDepth_[k]].pose; };
    // Hashed by their length, ends and middle: calls that share agree there,
    // and the comparison settles the rest.
    sequenceHash_.resize(groups_.size());
    for (uint32_t g = 0; g < groups_.size(); ++g) {
        const uint32_t first = groups_[g].firstInstance, count = groups_[g].count;
        size_t h = count;
        Mix(h, static_cast<size_t>(poseAt(first)));
        Mix(h, static_cast<size_t>(poseAt(first + count / 2)));
        Mix(h, static_cast<size_t>(poseAt(first + count - 1)));
        sequenceHash_[g] = h;
    }
    GroupBy(
        groupOrder_, [&](uint32_t g) { return sequenceHash_[g]; },
        [&](uint32_t a, uint32_t b) {
            const Group &ga = groups_[a], &gb = groups_[b];
            if (sequenceHash_[a] != sequenceHash_[b] || ga.count != gb.count) return false;
            for (uint32_t k = 0; k < ga.count; ++k)
                if (poseAt(ga.firstInstance + k) != poseAt(gb.firstInstance + k)) return false;
            return true;
        },
        rangeGroups_, shareOf_);
    sharedWith_.resize(groups_.size());
    for (uint32_t k = 0; k < groupOrder_.size(); ++k) sharedWith_[groupOrder_[k]] = groupOrder_[rangeGroups_[shareOf_[k]].first];
    const size_t wasEnd = opaqueEnd_;
    bool moved = false;
    uint32_t next = opaqueBase_;
    previousRange_.assign(rangeOf_.begin(), rangeOf_.end());
    rangeOf_.resize(groups_.size());
    for (uint32_t gi : groupOrder_) {
        uint32_t at = next;
        if (sharedWith_[gi] == gi)
            next += groups_[gi].count;
        else
            at = rangeOf_[sharedWith_[gi]];
        moved = moved || gi >= previousRange_.size() || previousRange_[gi] != at;
        rangeOf_[gi] = at;
    }
    opaqueEnd_ = next;
    instances_.resize(opaqueEnd_ + transparent_.size());
    return moved || opaqueEnd_ != wasEnd;
}

void DrawList::WriteOpaque() {
    for (uint32_t gi = 0; gi < groups_.size(); ++gi)
        for (size_t k = groups_[gi].firstInstance; k < groups_[gi].firstInstance + groups_[gi].count; ++k) Place(gi, k);
}

std::span<const DrawCall> DrawList::calls(DrawPass pass) const {
    const int p = static_cast<int>(pass);
    return std::span<const DrawCall>(calls_).subspan(passBegin_[p], passBegin_[p + 1] - passBegin_[p]);
}

}  // namespace render
