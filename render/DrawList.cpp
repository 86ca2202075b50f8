#include "render/DrawList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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
    candidates_.clear();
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
        // A merged mesh draws every triangle of its members with opaque
        // materials, so only a renderer whose triangles are all drawn opaque may join.
        bool mergeable = slots == g.ranges.size();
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
            const bool transp = IsTransparent(mat->shader);
            if (transp) mergeable = false;
            const SurfaceContent content = known ? next : ContentOf(*mat);
            if (transp && content.color.a * content.alpha <= 0.f) continue;
            uint32_t offset = g.ranges[s].offset, count = g.ranges[s].count;
            const uint32_t firstSlot = static_cast<uint32_t>(s);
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
            const uint32_t slotCount = static_cast<uint32_t>(s) + 1 - firstSlot;
            Item item{mesh, &r, offset, count, mat, content, mat->renderQueue, firstSlot, slotCount, transp,
                      r.receiveShadows, r.castShadows, flip, depth, order, inst};
            if (transp) {
                transparent_.push_back(item);
            } else {
                opaque_.push_back(item);
                anyOpaque = true;
            }
        }
        int32_t caster = -1;
        if (r.castShadows && anyOpaque) {
            caster = static_cast<int32_t>(shadowCasters_.size());
            shadowCasters_.push_back(ShadowCaster{mesh, &r, flip, g.totalIndices, g.boundsMin, g.boundsMax, inst});
        }
        const uint32_t items = static_cast<uint32_t>(opaque_.size()) - firstItem;
        if (mergeable && items > 0)
            candidates_.push_back({&r, mesh, firstItem, items, caster, false, g.boundsMin, g.boundsMax});
    });
    rendererCasters_ = shadowCasters_.size();
    MergeDeformedMeshes();
    GatherLabels(scene);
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
            [](const Candidate& a, const Candidate& b) { return a.mesh == b.mesh; });
        for (size_t i = 0; i < candidates_.size(); ++i) candidates_[i].shared = groups_[groupOf_[i]].count > 1;
        std::erase_if(candidates_, shared);
    }
    if (candidates_.size() < 2) {
        merged_.clear();
        return;
    }
    // Spaces: candidates whose items share a model matrix, winding and flags.
    const auto first = [&](const Candidate& c) -> const Item& { return opaque_[c.firstItem]; };
    GroupBy(
        candidates_,
        [&](const Candidate& c) {
            size_t h = 0;
            const Item& it = first(c);
            for (float v : it.instance.model) Mix(h, v);
            Mix(h, static_cast<size_t>(it.receive) << 2 | static_cast<size_t>(it.flip) << 1 |
                       static_cast<size_t>(c.caster >= 0));
            return h;
        },
        [&](const Candidate& a, const Candidate& b) {
            const Item &x = first(a), &y = first(b);
            return (a.caster >= 0) == (b.caster >= 0) && x.receive == y.receive && x.flip == y.flip &&
                   std::memcmp(x.instance.model, y.instance.model, sizeof x.instance.model) == 0;
        });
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
            members_.push_back({c.renderer->object().sequence(), c.mesh, c.mesh->version(), n, vertices,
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
            merged.totalIndices = layout.totalIndices;
            merged.boundsMin = layout.boundsMin;
            merged.boundsMax = layout.boundsMax;
            merged.drawn = true;
            shadowCasters_.push_back(merged);
        }
    }
    if (removed)
        opaque_.erase(std::remove_if(opaque_.begin(), opaque_.end(), [](const Item& it) { return !it.mesh; }),
                      opaque_.end());
    std::erase_if(merged_, [](const std::unique_ptr<Merged>& m) { return !m->used; });
}

void DrawList::Update(Merged& m) {
    engine::Mesh& mesh = m.mesh;
    const bool relaid = m.members != members_;
    bool changed = relaid;
    const auto copy = [&](const Merged::Member& member) {
        const engine::Mesh& src = *member.mesh;
        const size_t n = member.vertexCount, at = member.base;
        std::copy_n(src.vertices.begin(), n, mesh.vertices.begin() + at);
        if (src.normals.size() == n) std::copy_n(src.normals.begin(), n, mesh.normals.begin() + at);
        else std::fill_n(mesh.normals.begin() + at, n, glm::vec3(0.f, 1.f, 0.f));  // the generic attribute's value
        if (src.uv.size() == n) std::copy_n(src.uv.begin(), n, mesh.uv.begin() + at);
        else std::fill_n(mesh.uv.begin() + at, n, glm::vec2(0.f));
        if (mesh.tangents.empty()) return;
        if (member.tangents) std::copy_n(src.tangents.begin(), n, mesh.tangents.begin() + at);
        else std::fill_n(mesh.tangents.begin() + at, n, glm::vec4(0.f, 0.f, 0.f, 1.f));
    };
    if (relaid) {
        m.members = members_;
        const Merged::Member& last = members_.back();
        const size_t n = last.base + last.vertexCount;
        mesh.vertices.resize(n);
        mesh.normals.resize(n);
        mesh.uv.resize(n);
        const bool tangents = std::any_of(members_.begin(), members_.end(), [](const auto& x) { return x.tangents; });
        mesh.tangents.resize(tangents ? n : 0);
        for (const Merged::Member& member : members_) copy(member);
    } else {
        for (size_t i = 0; i < members_.size(); ++i)
            if (m.members[i].version != members_[i].version) {
                m.members[i].version = members_[i].version;
                copy(members_[i]);
                changed = true;
            }
    }
    if (relaid || m.parts != parts_) {
        changed = true;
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
            for (uint32_t slot = part.firstSlot; slot < part.firstSlot + part.slotCount; ++slot) {
                const auto& tris = member.mesh->submeshes[slot];
                for (size_t i = 0; i + 2 < tris.size(); i += 3) {
                    const uint32_t a = tris[i], b = tris[i + 1], c = tris[i + 2];
                    if (a >= member.vertexCount || b >= member.vertexCount || c >= member.vertexCount)
                        continue;  // dropped from the member's own layout as well
                    out.push_back(member.base + a);
                    out.push_back(member.base + b);
                    out.push_back(member.base + c);
                }
            }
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
        c.castShadows = it.casts;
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
    // Casters: one call per mesh and winding, into each shadow map in turn.
    GroupBy(
        shadowCasters_,
        [](const ShadowCaster& c) {
            size_t h = 0;
            Mix(h, c.mesh);
            Mix(h, static_cast<size_t>(c.flip) << 1 | static_cast<size_t>(c.drawn));
            return h;
        },
        [](const ShadowCaster& a, const ShadowCaster& b) {
            return a.mesh == b.mesh && a.flip == b.flip && a.drawn == b.drawn;
        });
    uint32_t next = shadowFirst;
    for (Group& g : groups_) {
        const ShadowCaster& s = shadowCasters_[g.first];
        if (!s.drawn) continue;
        g.firstInstance = next;
        next += g.count;
    }
    for (int map = 0; withShadows && map < kShadowMapCount; ++map)
        for (const Group& g : groups_) {
            const ShadowCaster& s = shadowCasters_[g.first];
            if (!s.drawn) continue;
            DrawCall c;
            c.pass = DrawPass::Shadow;
            c.mesh = s.mesh;
            c.renderer = s.renderer;
            c.flipWinding = s.flip;
            c.indexCount = s.totalIndices;
            c.firstInstance = g.firstInstance;
            c.instanceCount = g.count;
            c.shadowMap = map;
            calls_.push_back(c);
        }
    for (size_t i = 0; i < shadowCasters_.size(); ++i) {
        Group& g = groups_[groupOf_[i]];
        if (shadowCasters_[i].drawn) instances_[g.firstInstance + g.filled++] = shadowCasters_[i].instance;
    }
    // Opaque: equal content, mesh range and state share a call; calls by
    // program, then nearest first.
    passBegin_[static_cast<int>(DrawPass::Opaque)] = calls_.size();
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
            return h;
        },
        [](const Item& a, const Item& b) {
            return a.mesh == b.mesh && a.indexOffset == b.indexOffset && a.indexCount == b.indexCount &&
                   a.receive == b.receive && a.casts == b.casts && a.flip == b.flip && a.content == b.content;
        });
    // A program's calls go nearest first as well (by their nearest
    // surface), so the prints buried under a pile's top, which draws with
    // an image of its own, meet its depth before they are shaded.
    groupOrder_.resize(groups_.size());
    groupNear_.assign(groups_.size(), std::numeric_limits<float>::infinity());
    for (uint32_t i = 0; i < opaque_.size(); ++i)
        if (opaque_[i].depth < groupNear_[groupOf_[i]]) groupNear_[groupOf_[i]] = opaque_[i].depth;  // a NaN counts as farthest
    for (uint32_t g = 0; g < groups_.size(); ++g) groupOrder_[g] = g;
    std::sort(groupOrder_.begin(), groupOrder_.end(), [&](uint32_t a, uint32_t b) {
        const ProgramKind pa = opaque_[groups_[a].first].content.program, pb = opaque_[groups_[b].first].content.program;
        if (pa != pb) return pa < pb;
        return groupNear_[a] != groupNear_[b] ? groupNear_[a] < groupNear_[b] : a < b;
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
