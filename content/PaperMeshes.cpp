#include "content/PaperMeshes.h"

#include <string>

#include <glm/geometric.hpp>

#include "content/Primitives.h"

namespace content {
namespace {

using engine::Mesh;

constexpr uint32_t kSpineSlot = 0, kEdgeSlot = 1, kBottomSlot = 2, kTopSlot = 3;

struct Vertex {
    glm::vec3 position;
    glm::vec2 uv;
};

// Appends the quad a-b-c-d (corners in order around its rim) with one
// normal, as two triangles whose front faces the normal (the same rule as
// the primitives: cross(b - a, c - a) along the normal).
void AddQuad(Mesh& m, uint32_t slot, const Vertex (&q)[4], glm::vec3 normal) {
    const uint32_t base = static_cast<uint32_t>(m.vertices.size());
    for (const Vertex& v : q) {
        m.vertices.push_back(v.position);
        m.normals.push_back(normal);
        m.uv.push_back(v.uv);
    }
    auto& tris = m.submeshes[slot];
    if (glm::dot(glm::cross(q[1].position - q[0].position, q[2].position - q[0].position), normal) >= 0.f) {
        tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    } else {
        tris.insert(tris.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
}

// A strip along x from the spine side to the free edge: `segments` quads
// sharing their columns' vertices, corner(x, side) giving each column's two
// vertices (side 0 and 1).
template <class Corner>
void AddStrip(Mesh& m, uint32_t slot, int segments, glm::vec3 normal, Corner corner) {
    const uint32_t base = static_cast<uint32_t>(m.vertices.size());
    for (int i = 0; i <= segments; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(segments) - 0.5f;
        for (int side = 0; side < 2; ++side) {
            const Vertex v = corner(x, side);
            m.vertices.push_back(v.position);
            m.normals.push_back(normal);
            m.uv.push_back(v.uv);
        }
    }
    auto& tris = m.submeshes[slot];
    const bool forward = [&] {
        const glm::vec3 a = m.vertices[base], b = m.vertices[base + 1], c = m.vertices[base + 3];
        return glm::dot(glm::cross(b - a, c - a), normal) >= 0.f;
    }();
    for (int i = 0; i < segments; ++i) {
        // a, b on this column (sides 0 and 1), d, c on the next.
        const uint32_t a = base + 2 * static_cast<uint32_t>(i), b = a + 1, c = a + 3, d = a + 2;
        if (forward) {
            tris.insert(tris.end(), {a, b, c, a, c, d});
        } else {
            tris.insert(tris.end(), {a, c, b, a, d, c});
        }
    }
}

std::shared_ptr<Mesh> MakePaperSlab(std::string name, int segments) {
    if (segments < 1) segments = 1;
    auto m = std::make_shared<Mesh>();
    m->name = std::move(name);
    m->submeshes.resize(4);
    const float h = 0.5f;

    AddStrip(*m, kTopSlot, segments, {0.f, 1.f, 0.f}, [&](float x, int side) {
        const float z = side ? h : -h;
        return Vertex{{x, h, z}, {x + 0.5f, z + 0.5f}};
    });
    AddStrip(*m, kBottomSlot, segments, {0.f, -1.f, 0.f}, [&](float x, int side) {
        const float z = side ? h : -h;
        return Vertex{{x, -h, z}, {0.5f - x, z + 0.5f}};
    });
    AddStrip(*m, kEdgeSlot, segments, {0.f, 0.f, 1.f}, [&](float x, int side) {
        const float y = side ? h : -h;
        return Vertex{{x, y, h}, {x + 0.5f, y + 0.5f}};
    });
    AddStrip(*m, kEdgeSlot, segments, {0.f, 0.f, -1.f}, [&](float x, int side) {
        const float y = side ? h : -h;
        return Vertex{{x, y, -h}, {x + 0.5f, y + 0.5f}};
    });
    // Free or fore edge: u along z, v up the thickness.
    AddQuad(*m, kEdgeSlot,
            {{{h, -h, -h}, {0.f, 0.f}}, {{h, h, -h}, {0.f, 1.f}}, {{h, h, h}, {1.f, 1.f}}, {{h, -h, h}, {1.f, 0.f}}},
            {1.f, 0.f, 0.f});
    // Spine side: u along the spine from the head (0) to the tail (1), v
    // across the thickness (bottom face 0, top face 1), as the cover's spine
    // image runs.
    AddQuad(*m, kSpineSlot,
            {{{-h, -h, -h}, {1.f, 0.f}}, {{-h, h, -h}, {1.f, 1.f}}, {{-h, h, h}, {0.f, 1.f}}, {{-h, -h, h}, {0.f, 0.f}}},
            {-1.f, 0.f, 0.f});

    ComputeTangents(*m);
    m->RecalculateBounds();
    m->MarkChanged();
    return m;
}

}  // namespace

std::shared_ptr<Mesh> MakePageSheetMesh(int segments) { return MakePaperSlab("Page sheet", segments); }

std::shared_ptr<Mesh> MakePageBlockMesh(int segments) { return MakePaperSlab("Page block", segments); }

}  // namespace content
