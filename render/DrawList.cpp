#include "render/DrawList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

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

bool IsTransparent(engine::ShaderKind k) {
    return k == engine::ShaderKind::StandardTransparent || k == engine::ShaderKind::UnlitTransparent;
}

// The glyph size the text pass groups a label under.
int TextPixelSize(const engine::TextLabel& l) { return std::max(4, static_cast<int>(std::lround(l.pixelSize))); }

}  // namespace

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
    scene.ForEachComponent<engine::MeshRenderer>([&](engine::MeshRenderer& r) {
        if (!r.isDrawn() || !r.mesh) return;
        const engine::Mesh* mesh = r.mesh.get();
        if (auto* smr = dynamic_cast<engine::SkinnedMeshRenderer*>(&r)) mesh = smr->BakeSkin();
        if (!mesh || mesh->vertices.empty() || mesh->submeshes.empty()) return;
        const MeshLayout& g = layouts.Layout(*mesh);
        const glm::mat4 model = r.transform().localToWorldMatrix();
        const bool flip = glm::determinant(glm::mat3(model)) < 0.f;
        InstanceData inst;
        FillInstance(inst, model);
        const glm::vec3 center = glm::vec3(model * glm::vec4((g.boundsMin + g.boundsMax) * 0.5f, 1.f));
        const float depth = glm::dot(center - camPos, camFwd);
        bool anyOpaque = false;
        const size_t slots = std::min(r.sharedMaterials.size(), g.ranges.size());
        for (size_t s = 0; s < slots; ++s) {
            const engine::Material* mat = r.sharedMaterials[s].get();
            if (!mat || g.ranges[s].count == 0) continue;
            const bool transp = IsTransparent(mat->shader);
            const bool unlit = mat->shader == engine::ShaderKind::Unlit || mat->shader == engine::ShaderKind::UnlitTransparent;
            if (transp && mat->color().a * mat->GetFloat("_Alpha", 1.f) <= 0.f) continue;
            ProgramKind program = ProgramKind::Lit;
            if (unlit) program = ProgramKind::Unlit;
            else if (mat->IsKeywordEnabled("_NORMALMAP") && mat->GetTexture("_BumpMap")) program = ProgramKind::LitNormalMap;
            uint32_t offset = g.ranges[s].offset, count = g.ranges[s].count;
            // Merge following sub-meshes drawn with the same material.
            while (!transp && s + 1 < slots && r.sharedMaterials[s + 1].get() == mat &&
                   g.ranges[s + 1].offset == offset + count) {
                ++s;
                count += g.ranges[s].count;
            }
            const uint32_t order = static_cast<uint32_t>(opaque_.size() + transparent_.size());
            Item item{mesh, &r, offset, count, mat, program, mat->renderQueue, transp, r.receiveShadows, flip, depth, order, inst};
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

void DrawList::Build(bool withShadows) {
    // Opaque: by program, material, mesh, range and state; equal neighbours
    // become one instanced draw.
    std::sort(opaque_.begin(), opaque_.end(), [](const Item& a, const Item& b) {
        if (a.program != b.program) return a.program < b.program;
        if (a.material != b.material) return a.material < b.material;
        if (a.mesh != b.mesh) return a.mesh < b.mesh;
        if (a.indexOffset != b.indexOffset) return a.indexOffset < b.indexOffset;
        if (a.indexCount != b.indexCount) return a.indexCount < b.indexCount;
        if (a.receive != b.receive) return a.receive < b.receive;
        if (a.flip != b.flip) return a.flip < b.flip;
        return a.order < b.order;
    });
    std::sort(transparent_.begin(), transparent_.end(), [](const Item& a, const Item& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.order < b.order;
    });
    std::sort(shadowCasters_.begin(), shadowCasters_.end(), [](const ShadowCaster& a, const ShadowCaster& b) {
        if (a.mesh != b.mesh) return a.mesh < b.mesh;
        return a.flip < b.flip;
    });
    instances_.clear();
    calls_.clear();
    auto surfaceCall = [](DrawPass pass, const Item& it, uint32_t firstInstance) {
        DrawCall c;
        c.pass = pass;
        c.mesh = it.mesh;
        c.material = it.material;
        c.renderer = it.renderer;
        c.program = it.program;
        c.receiveShadows = it.receive;
        c.flipWinding = it.flip;
        c.indexOffset = it.indexOffset;
        c.indexCount = it.indexCount;
        c.firstInstance = firstInstance;
        c.instanceCount = 1;
        return c;
    };
    // Instances: opaque, then transparent, then the casters'. The calls are
    // written in drawing order, so the shadow calls go first and the surface
    // calls are placed after them once known.
    const uint32_t shadowFirst = static_cast<uint32_t>(opaque_.size() + transparent_.size());
    passBegin_[static_cast<int>(DrawPass::Shadow)] = 0;
    if (withShadows) {
        for (size_t i = 0; i < shadowCasters_.size(); ++i) {
            const ShadowCaster& s = shadowCasters_[i];
            if (i > 0 && shadowCasters_[i - 1].mesh == s.mesh && shadowCasters_[i - 1].flip == s.flip) {
                ++calls_.back().instanceCount;
                continue;
            }
            DrawCall c;
            c.pass = DrawPass::Shadow;
            c.mesh = s.mesh;
            c.renderer = s.renderer;
            c.flipWinding = s.flip;
            c.indexCount = s.totalIndices;
            c.firstInstance = shadowFirst + static_cast<uint32_t>(i);
            c.instanceCount = 1;
            calls_.push_back(c);
        }
    }
    passBegin_[static_cast<int>(DrawPass::Opaque)] = calls_.size();
    for (size_t i = 0; i < opaque_.size(); ++i) {
        const Item& it = opaque_[i];
        instances_.push_back(it.instance);
        if (i > 0) {
            const Item& p = opaque_[i - 1];
            if (p.program == it.program && p.material == it.material && p.mesh == it.mesh &&
                p.indexOffset == it.indexOffset && p.indexCount == it.indexCount && p.receive == it.receive &&
                p.flip == it.flip) {
                ++calls_.back().instanceCount;
                continue;
            }
        }
        calls_.push_back(surfaceCall(DrawPass::Opaque, it, static_cast<uint32_t>(instances_.size() - 1)));
    }
    passBegin_[static_cast<int>(DrawPass::Transparent)] = calls_.size();
    for (const Item& it : transparent_) {
        instances_.push_back(it.instance);
        calls_.push_back(surfaceCall(DrawPass::Transparent, it, static_cast<uint32_t>(instances_.size() - 1)));
    }
    for (const ShadowCaster& s : shadowCasters_) instances_.push_back(s.instance);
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
