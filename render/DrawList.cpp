#include "render/DrawList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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

namespace render {

namespace {

void FillInstance(InstanceData& d, const glm::mat4& model) {
    std::memcpy(d.model, glm::value_ptr(model), sizeof d.model);
    const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3(model)));
    std::memcpy(d.normal, glm::value_ptr(n), sizeof d.normal);
    d.pad[0] = d.pad[1] = d.pad[2] = 0.f;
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
};

const Properties& Props() {
    static const Properties properties;
    return properties;
}

// Mixes `v` into the running hash `h`.
void Mix(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
void Mix(size_t& h, float v) { Mix(h, static_cast<size_t>(std::bit_cast<uint32_t>(v))); }
void Mix(size_t& h, const void* p) { Mix(h, reinterpret_cast<size_t>(p)); }

bool IsTransparent(engine::ShaderKind k) {
    return k == engine::ShaderKind::StandardTransparent || k == engine::ShaderKind::UnlitTransparent;
}

// The glyph size the text pass groups a label under.
int TextPixelSize(const engine::TextLabel& l) { return std::max(4, static_cast<int>(std::lround(l.pixelSize))); }

}  // namespace

SurfaceContent ContentOf(const engine::Material& m) {
    const Properties& p = Props();
    SurfaceContent c;
    const bool unlit = m.shader == engine::ShaderKind::Unlit || m.shader == engine::ShaderKind::UnlitTransparent;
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

void BuildMeshLayout(const engine::Mesh& m, MeshLayout& layout, std::vector<uint32_t>& indices) {
    const size_t n = m.vertices.size();
    indices.clear();
    layout.ranges.resize(m.submeshes.size());
    for (size_t s = 0; s < m.submeshes.size(); ++s) {
        const auto& tris = m.submeshes[s];
        layout.ranges[s].offset = static_cast<uint32_t>(indices.size());
        for (size_t i = 0; i + 2 < tris.size(); i += 3) {
            if (tris[i] >= n || tris[i + 1] >= n || tris[i + 2] >= n) continue;
            indices.insert(indices.end(), {tris[i], tris[i + 1], tris[i + 2]});
        }
        layout.ranges[s].count = static_cast<uint32_t>(indices.size()) - layout.ranges[s].offset;
    }
    layout.totalIndices = static_cast<uint32_t>(indices.size());
    // Bounds from the vertices themselves (a deformer may not refresh Mesh::bounds).
    if (n > 0) {
        glm::vec3 lo = m.vertices[0], hi = m.vertices[0];
        for (const glm::vec3& v : m.vertices) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
        layout.boundsMin = lo;
        layout.boundsMax = hi;
    }
}

void DrawList::Gather(engine::Scene& scene, const engine::Camera& camera, MeshLayoutSource& layouts) {
    opaque_.clear();
    transparent_.clear();
    shadowCasters_.clear();
    const glm::vec3 camPos = camera.transform().position();
    const glm::vec3 camFwd = camera.transform().forward();
    // Siblings come one after another, so the parent's world matrix is
    // worked out once for a row of them.
    const engine::Object* lastParent = nullptr;
    glm::mat4 parentMatrix(1.f);
    scene.ForEachComponent<engine::MeshRenderer>([&](engine::MeshRenderer& r) {
        if (!r.isDrawn() || !r.mesh) return;
        const engine::Mesh* mesh = r.mesh.get();
        if (typeid(r) != typeid(engine::MeshRenderer))
            if (auto* smr = dynamic_cast<engine::SkinnedMeshRenderer*>(&r)) mesh = smr->BakeSkin();
        if (!mesh || mesh->vertices.empty() || mesh->submeshes.empty()) return;
        const MeshLayout& g = layouts.Layout(*mesh);
        const engine::Object* parent = r.object().parent();
        if (parent && parent != lastParent) {
            parentMatrix = parent->transform().localToWorldMatrix();
            lastParent = parent;
        }
        const glm::mat4 model = parent ? parentMatrix * r.transform().localMatrix() : r.transform().localMatrix();
        const bool flip = glm::determinant(glm::mat3(model)) < 0.f;
        InstanceData inst;
        FillInstance(inst, model);
        const glm::vec3 center = glm::vec3(model * glm::vec4((g.boundsMin + g.boundsMax) * 0.5f, 1.f));
        const float depth = glm::dot(center - camPos, camFwd);
        bool anyOpaque = false;
        const size_t slots = std::min(r.sharedMaterials.size(), g.ranges.size());
        SurfaceContent next;  // slot s's content when the slot before worked it out
        bool haveNext = false;
        for (size_t s = 0; s < slots; ++s) {
            const bool known = std::exchange(haveNext, false);
            const engine::Material* mat = r.sharedMaterials[s].get();
            if (!mat || g.ranges[s].count == 0) continue;
            const bool transp = IsTransparent(mat->shader);
            const SurfaceContent content = known ? next : ContentOf(*mat);
            if (transp && content.color.a * content.alpha <= 0.f) continue;
            uint32_t offset = g.ranges[s].offset, count = g.ranges[s].count;
            // Merge following opaque sub-meshes drawn with the same content.
            while (!transp && s + 1 < slots) {
                const engine::Material* following = r.sharedMaterials[s + 1].get();
                if (!following || IsTransparent(following->shader) || g.ranges[s + 1].offset != offset + count) break;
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
            Item item{mesh, &r, offset, count, mat, content, mat->renderQueue, transp, r.receiveShadows, flip, depth,
                      order, inst};
            if (transp) {
                transparent_.push_back(item);
            } else {
                opaque_.push_back(item);
                anyOpaque = true;
            }
        }
        if (r.castShadows && anyOpaque)
            shadowCasters_.push_back(ShadowCaster{mesh, &r, flip, g.totalIndices, g.boundsMin, g.boundsMax, inst});
    });
    GatherLabels(scene);
}

void DrawList::GatherLabels(engine::Scene& scene) {
    labels_.clear();
    scene.ForEachComponent<engine::TextLabel>([&](engine::TextLabel& l) {
        if (l.isDrawn() && !l.text.empty()) labels_.push_back(&l);
    });
}

template <class T, class Hash, class Same>
void DrawList::GroupBy(const std::vector<T>& items, Hash hash, Same same) {
    constexpr uint32_t kEmpty = ~0u;
    groups_.clear();
    groupOf_.resize(items.size());
    size_t capacity = 16;
    while (capacity < items.size() * 2) capacity <<= 1;
    slots_.assign(capacity, kEmpty);
    for (uint32_t i = 0; i < items.size(); ++i) {
        for (size_t h = hash(items[i]) & (capacity - 1);; h = (h + 1) & (capacity - 1)) {
            uint32_t g = slots_[h];
            if (g == kEmpty) {
                g = slots_[h] = static_cast<uint32_t>(groups_.size());
                groups_.push_back({i, 0, 0, 0});
            } else if (!same(items[groups_[g].first], items[i])) {
                continue;
            }
            ++groups_[g].count;
            groupOf_[i] = g;
            break;
        }
    }
}

void DrawList::Build(bool withShadows) {
    std::sort(transparent_.begin(), transparent_.end(), [](const Item& a, const Item& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.order < b.order;
    });
    instances_.resize(opaque_.size() + transparent_.size() + shadowCasters_.size());
    calls_.clear();
    auto surfaceCall = [](DrawPass pass, const Item& it, uint32_t firstInstance, uint32_t count) {
        DrawCall c;
        c.pass = pass;
        c.mesh = it.mesh;
        c.material = it.material;
        c.content = it.content;
        c.renderer = it.renderer;
        c.program = it.content.program;
        c.receiveShadows = it.receive;
        c.flipWinding = it.flip;
        c.indexOffset = it.indexOffset;
        c.indexCount = it.indexCount;
        c.firstInstance = firstInstance;
        c.instanceCount = count;
        return c;
    };
    // Instances: opaque, then transparent, then the casters'; each call's
    // instances in gather order.
    const uint32_t shadowFirst = static_cast<uint32_t>(opaque_.size() + transparent_.size());
    passBegin_[static_cast<int>(DrawPass::Shadow)] = 0;
    // Casters: one call per mesh and winding.
    GroupBy(
        shadowCasters_,
        [](const ShadowCaster& c) {
            size_t h = 0;
            Mix(h, c.mesh);
            Mix(h, static_cast<size_t>(c.flip));
            return h;
        },
        [](const ShadowCaster& a, const ShadowCaster& b) { return a.mesh == b.mesh && a.flip == b.flip; });
    uint32_t next = shadowFirst;
    for (Group& g : groups_) {
        g.firstInstance = next;
        next += g.count;
        if (!withShadows) continue;
        const ShadowCaster& s = shadowCasters_[g.first];
        DrawCall c;
        c.pass = DrawPass::Shadow;
        c.mesh = s.mesh;
        c.renderer = s.renderer;
        c.flipWinding = s.flip;
        c.indexCount = s.totalIndices;
        c.firstInstance = g.firstInstance;
        c.instanceCount = g.count;
        calls_.push_back(c);
    }
    for (size_t i = 0; i < shadowCasters_.size(); ++i) {
        Group& g = groups_[groupOf_[i]];
        instances_[g.firstInstance + g.filled++] = shadowCasters_[i].instance;
    }
    // Opaque: equal content, mesh range and state share a call; calls by
    // program, then in the order their first surface was gathered.
    passBegin_[static_cast<int>(DrawPass::Opaque)] = calls_.size();
    GroupBy(
        opaque_,
        [](const Item& it) {
            size_t h = 0;
            Mix(h, it.mesh);
            Mix(h, static_cast<size_t>(it.indexOffset) << 32 | it.indexCount);
            Mix(h, static_cast<size_t>(it.receive) << 1 | static_cast<size_t>(it.flip));
            // What usually tells surfaces apart; equality settles the rest.
            Mix(h, it.content.mainTexture);
            Mix(h, it.content.color.r);
            return h;
        },
        [](const Item& a, const Item& b) {
            return a.mesh == b.mesh && a.indexOffset == b.indexOffset && a.indexCount == b.indexCount &&
                   a.receive == b.receive && a.flip == b.flip && a.content == b.content;
        });
    groupOrder_.resize(groups_.size());
    for (uint32_t g = 0; g < groups_.size(); ++g) groupOrder_[g] = g;
    std::sort(groupOrder_.begin(), groupOrder_.end(), [&](uint32_t a, uint32_t b) {
        const ProgramKind pa = opaque_[groups_[a].first].content.program, pb = opaque_[groups_[b].first].content.program;
        return pa != pb ? pa < pb : a < b;
    });
    next = 0;
    for (uint32_t gi : groupOrder_) {
        Group& g = groups_[gi];
        g.firstInstance = next;
        next += g.count;
        calls_.push_back(surfaceCall(DrawPass::Opaque, opaque_[g.first], g.firstInstance, g.count));
    }
    // Within a call, nearest first: the depth test then rejects what lies
    // under a nearer surface (a print buried in a pile) before it is shaded.
    // Frame to frame the same items are gathered in the same order and few
    // of them move, so last frame's order is kept when every call still
    // holds the same items, and only put right where something moved.
    const auto nearer = [&](uint32_t a, uint32_t b) {
        return opaque_[a].depth != opaque_[b].depth ? opaque_[a].depth < opaque_[b].depth : a < b;
    };
    const auto sameCalls = [&] {
        if (byDepth_.size() != opaque_.size()) return false;
        for (uint32_t gi : groupOrder_) {
            const Group& g = groups_[gi];
            for (uint32_t k = g.firstInstance; k < g.firstInstance + g.count; ++k)
                if (byDepth_[k] >= opaque_.size() || groupOf_[byDepth_[k]] != gi) return false;
        }
        return true;
    };
    if (sameCalls()) {
        // Insertion sort: linear while the order holds, cheap for a few moved
        // items; a call whose order turned over (the camera went round) is
        // sorted afresh once the moves exceed a few per item.
        for (const Group& g : groups_) {
            const auto first = byDepth_.begin() + g.firstInstance;
            size_t moves = 0;
            const size_t limit = 4 * static_cast<size_t>(g.count) + 16;
            for (uint32_t k = g.firstInstance + 1; k < g.firstInstance + g.count && moves <= limit; ++k)
                for (uint32_t j = k; j > g.firstInstance && nearer(byDepth_[j], byDepth_[j - 1]) && moves <= limit;
                     --j, ++moves)
                    std::swap(byDepth_[j], byDepth_[j - 1]);
            if (moves > limit) std::sort(first, first + g.count, nearer);
        }
    } else {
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
    for (size_t k = 0; k < byDepth_.size(); ++k) instances_[k] = opaque_[byDepth_[k]].instance;
    passBegin_[static_cast<int>(DrawPass::Transparent)] = calls_.size();
    for (size_t i = 0; i < transparent_.size(); ++i) {
        const uint32_t at = static_cast<uint32_t>(opaque_.size() + i);
        instances_[at] = transparent_[i].instance;
        calls_.push_back(surfaceCall(DrawPass::Transparent, transparent_[i], at, 1));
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

std::span<const DrawCall> DrawList::calls(DrawPass pass) const {
    const int p = static_cast<int>(pass);
    return std::span<const DrawCall>(calls_).subspan(passBegin_[p], passBegin_[p + 1] - passBegin_[p]);
}

}  // namespace render
