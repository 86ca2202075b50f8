#include "content/SpreadMesh.h"

#include <algorithm>


namespace content {
namespace {

using engine::Mesh;

// Half-width of the band that wraps round the spine cylinder at a full turn
// (pi x 0.0005, rounded up).
constexpr float kFoldBand = 0.0016f;

enum Slot : size_t { kLeftBottom = 0, kEdges = 1, kRightTop = 2, kLeftTop = 3, kRightBottom = 4 };

// One vertex with its normal and UV.
uint32_t Add(Mesh& m, glm::vec3 p, glm::vec3 normal, glm::vec2 uv) {
    m.vertices.push_back(p);
    m.normals.push_back(normal);
    m.uv.push_back(uv);
    return static_cast<uint32_t>(m.vertices.size() - 1);
}

// Two triangles over the quad a, b, c, d (in order round its rim), wound so
// that their front faces `normal` (the engine's rule: cross(b - a, c - a)
// points along the front).
void Quad(Mesh& m, std::vector<uint32_t>& tris, uint32_t a, uint32_t b, uint32_t c, uint32_t d, glm::vec3 normal) {
    const glm::vec3 front = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
    if (glm::dot(front, normal) >= 0.f)
        tris.insert(tris.end(), {a, b, c, a, c, d});
    else
        tris.insert(tris.end(), {a, c, b, a, d, c});
}

// A strip of quads over the columns xs at height y from the tail (z -0.5) to
// the head (z +0.5), with u = uOf(x) and v along +z.
template <class UOf>
void Face(Mesh& m, Slot slot, const std::vector<float>& xs, float y, glm::vec3 normal, UOf uOf) {
    std::vector<uint32_t>& tris = m.submeshes[slot];
    uint32_t previous = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        const float u = uOf(xs[i]);
        const uint32_t tail = Add(m, {xs[i], y, -0.5f}, normal, {u, 0.f});
        Add(m, {xs[i], y, 0.5f}, normal, {u, 1.f});
        if (i > 0) Quad(m, tris, previous, previous + 1, tail + 1, tail, normal);
        previous = tail;
    }
}

// The paper's thickness at the tail (z -0.5) and the head (z +0.5): a strip
// over every column at each end. The two ends are built side by side, each
// tail vertex followed by its head twin, as on the faces: the deformer bends
// a vertex that repeats its predecessor's x, y and normal for free.
void Ends(Mesh& m, const std::vector<float>& xs) {
    const glm::vec3 tailNormal(0.f, 0.f, -1.f), headNormal(0.f, 0.f, 1.f);
    std::vector<uint32_t>& tris = m.submeshes[kEdges];
    uint32_t previous = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        const float u = xs[i] + 0.5f;
        const uint32_t bottom = Add(m, {xs[i], -0.5f, -0.5f}, tailNormal, {u, 0.f});
        Add(m, {xs[i], -0.5f, 0.5f}, headNormal, {u, 0.f});
        Add(m, {xs[i], 0.5f, -0.5f}, tailNormal, {u, 1.f});
        Add(m, {xs[i], 0.5f, 0.5f}, headNormal, {u, 1.f});
        if (i > 0) {
            Quad(m, tris, previous, previous + 2, bottom + 2, bottom, tailNormal);
            Quad(m, tris, previous + 1, previous + 3, bottom + 3, bottom + 1, headNormal);
        }
        previous = bottom;
    }
}

// The paper's thickness at an outer edge.
void OuterEdge(Mesh& m, float x) {
    const glm::vec3 normal(x < 0.f ? -1.f : 1.f, 0.f, 0.f);
    const uint32_t a = Add(m, {x, -0.5f, -0.5f}, normal, {0.f, 0.f});
    const uint32_t d = Add(m, {x, -0.5f, 0.5f}, normal, {1.f, 0.f});
    const uint32_t b = Add(m, {x, 0.5f, -0.5f}, normal, {0.f, 1.f});
    const uint32_t c = Add(m, {x, 0.5f, 0.5f}, normal, {1.f, 1.f});
    Quad(m, m.submeshes[kEdges], a, b, c, d, normal);
}

}  // namespace

std::vector<float> SpreadMeshColumns(const SpreadMeshDetail& detail) {
    const int band = std::max(1, detail.foldSegments);
    const float widest = 0.5f / static_cast<float>(std::max(1, detail.leafSegments));
    const float growth = std::max(1.f, detail.growth);
    std::vector<float> xs;
    for (int i = 0; i <= band; ++i) xs.push_back(kFoldBand * static_cast<float>(i) / static_cast<float>(band));
    float step = kFoldBand / static_cast<float>(band);
    float x = kFoldBand;
    for (;;) {
        step = std::min(step * growth, widest);
        // The last column is the edge itself; a sliver before it is merged.
        if (x + step * 1.5f >= 0.5f) break;
        x += step;
        xs.push_back(x);
    }
    xs.push_back(0.5f);
    return xs;
}

std::shared_ptr<Mesh> MakeSpreadMesh(const SpreadMeshDetail& detail) {
    const std::vector<float> right = SpreadMeshColumns(detail);
    std::vector<float> left;
    for (auto it = right.rbegin(); it != right.rend(); ++it) left.push_back(-*it);
    std::vector<float> across = left;
    across.insert(across.end(), right.begin() + 1, right.end());

    auto m = std::make_shared<Mesh>();
    m->name = "Spread";
    m->submeshes.resize(5);
    const glm::vec3 up(0.f, 1.f, 0.f), down(0.f, -1.f, 0.f);
    // Open flat: the left page runs from its outer edge (u 0) to the fold.
    Face(*m, kLeftTop, left, 0.5f, up, [](float x) { return 2.f * x + 1.f; });
    Face(*m, kRightTop, right, 0.5f, up, [](float x) { return 2.f * x; });
    // Turned over about the fold, a bottom face's outer edge lands on the
    // other side: the left leaf's reads from the fold, the right leaf's
    // towards it.
    Face(*m, kLeftBottom, left, -0.5f, down, [](float x) { return -2.f * x; });
    Face(*m, kRightBottom, right, -0.5f, down, [](float x) { return 1.f - 2.f * x; });
    Ends(*m, across);
    OuterEdge(*m, -0.5f);
    OuterEdge(*m, 0.5f);
    m->RecalculateBounds();
    m->MarkChanged();
    return m;
}

}  // namespace content
