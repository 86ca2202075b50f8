/*
 * Generates the vertex and index data of the simple shapes in code. Each builder fills positions,
 * normals and UVs, adds triangles to sub-meshes it has sized beforehand, and ends with Finish,
 * which derives the tangents and bounds. Winding is not trusted to the order of the corners: each
 * triangle or quad is tested against the wanted normal and flipped if it faces away.
 * ComputeTangents and AddQuad also serve meshes built elsewhere.
 */
#include "content/Primitives.h"

#include <cmath>

namespace content {

using engine::Mesh;

namespace {

// Runs last in every builder: the tangents need the final positions, normals, UVs and indices, and
// the mesh is marked changed only once tangents and bounds are in.
void Finish(Mesh& m) {
    ComputeTangents(m);
    m.RecalculateBounds();
    m.MarkChanged();
}

}  // namespace

// Adds four vertices of its own for each quad, so neighbouring faces share none and keep hard
// edges. `tris` may be one of the mesh's own sub-meshes, because only the vertex arrays grow here,
// but that sub-mesh must already exist.
void AddQuad(Mesh& m, std::vector<uint32_t>& tris, const glm::vec3 p[4], const glm::vec2 uv[4], glm::vec3 normal) {
    const uint32_t base = static_cast<uint32_t>(m.vertices.size());
    for (int i = 0; i < 4; ++i) {
        m.vertices.push_back(p[i]);
        m.normals.push_back(normal);
        m.uv.push_back(uv[i]);
    }
    // Front = cross(b - a, c - a) pointing along the normal.
    const glm::vec3 n = glm::cross(p[1] - p[0], p[2] - p[0]);
    if (glm::dot(n, normal) >= 0.f) {
        // With 4 vertices already present, base is 4 and this adds 4, 5, 6 and 4, 6, 7; the other
        // branch swaps the last two of each triangle.
        tris.insert(tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    } else {
        tris.insert(tris.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
}

// Six AddQuad calls give 24 vertices, four to a face. On the four sides u runs to the right and v
// up as seen from outside, so an image there is not mirrored.
std::shared_ptr<Mesh> MakeBox(glm::vec3 size) {
    auto m = std::make_shared<Mesh>();
    m->name = "Box";
    m->submeshes.resize(2);
    const glm::vec3 h = size * 0.5f;
    // Top (+y): u along +x, v along +z; (0,0) at (-x, -z).
    {
        const glm::vec3 p[4] = {{-h.x, h.y, -h.z}, {-h.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, -h.z}};
        const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        AddQuad(*m, m->submeshes[0], p, uv, {0, 1, 0});
    }
    // Bottom (-y): seen from below, image not mirrored when the box is flipped over x.
    {
        const glm::vec3 p[4] = {{-h.x, -h.y, h.z}, {-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}};
        const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        AddQuad(*m, m->submeshes[1], p, uv, {0, -1, 0});
    }
    // Front (-z).
    {
        const glm::vec3 p[4] = {{-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, -h.y, -h.z}};
        const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        AddQuad(*m, m->submeshes[1], p, uv, {0, 0, -1});
    }
    // Back (+z).
    {
        const glm::vec3 p[4] = {{h.x, -h.y, h.z}, {h.x, h.y, h.z}, {-h.x, h.y, h.z}, {-h.x, -h.y, h.z}};
        const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        AddQuad(*m, m->submeshes[1], p, uv, {0, 0, 1});
    }
    // Left (-x).
    {
        const glm::vec3 p[4] = {{-h.x, -h.y, h.z}, {-h.x, h.y, h.z}, {-h.x, h.y, -h.z}, {-h.x, -h.y, -h.z}};
        const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        AddQuad(*m, m->submeshes[1], p, uv, {-1, 0, 0});
    }
    // Right (+x).
    {
        const glm::vec3 p[4] = {{h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, h.y, h.z}, {h.x, -h.y, h.z}};
        const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        AddQuad(*m, m->submeshes[1], p, uv, {1, 0, 0});
    }
    Finish(*m);
    return m;
}

std::shared_ptr<Mesh> MakeQuad(float width, float height) {
    auto m = std::make_shared<Mesh>();
    m->name = "Quad";
    m->submeshes.resize(1);
    const float w = width * 0.5f, h = height * 0.5f;
    // Starts at the bottom-left and goes up first, which is clockwise for a viewer on the -z side.
    const glm::vec3 p[4] = {{-w, -h, 0}, {-w, h, 0}, {w, h, 0}, {w, -h, 0}};
    const glm::vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    AddQuad(*m, m->submeshes[0], p, uv, {0, 0, -1});
    Finish(*m);
    return m;
}

// Sweeps a profile of floor, curve and wall along x. The defaults give 1 + 6 + 24 + 1 = 32 profile
// points with 9 vertices each, 288 in all. Rows share their vertices, so the shading runs smoothly
// from floor to wall.
std::shared_ptr<Mesh> MakeBackdrop(const BackdropShape& s) {
    auto m = std::make_shared<Mesh>();
    m->name = "Backdrop";
    m->submeshes.resize(1);
    // The profile in the y/z plane, front edge of the floor to the top of
    // the wall, with its normals and arc length.
    struct P { float z, y, nz, ny; };
    std::vector<P> profile;
    profile.push_back({-s.floorFront, 0.f, 0.f, 1.f});
    // Subdivide the floor a little so long triangles stay well conditioned.
    const int floorSteps = 6;
    for (int i = 1; i <= floorSteps; ++i) {
        const float t = static_cast<float>(i) / floorSteps;
        profile.push_back({-s.floorFront + (s.floorBack + s.floorFront) * t, 0.f, 0.f, 1.f});
    }
    // Fewer than two segments become two, which also keeps the division below away from zero.
    const int segs = s.curveSegments > 1 ? s.curveSegments : 2;
    // Starts at 1 because the floor's last point already is the curve's start. With the defaults
    // the curve ends at z = 1.2 + 0.9 = 2.1 and y = 0.9, directly below the wall's top point.
    for (int i = 1; i <= segs; ++i) {
        const float a = 1.5707964f * static_cast<float>(i) / segs;  // 0: floor, pi/2: wall
        const float z = s.floorBack + s.radius * std::sin(a);
        const float y = s.radius - s.radius * std::cos(a);
        profile.push_back({z, y, -std::sin(a), std::cos(a)});
    }
    profile.push_back({s.floorBack + s.radius, s.wallHeight, -1.f, 0.f});
    std::vector<float> arc(profile.size(), 0.f);
    for (size_t i = 1; i < profile.size(); ++i)
        arc[i] = arc[i - 1] + std::hypot(profile[i].z - profile[i - 1].z, profile[i].y - profile[i - 1].y);
    // Dividing by the length makes v run from 0 to 1 in proportion to distance, so a texture is
    // not squeezed in the finely divided curve. By default the floor takes 7.2 of about 14.71, so
    // the curve starts at v = 0.49. The 1 avoids dividing by zero for a profile without length.
    const float total = arc.back() > 0.f ? arc.back() : 1.f;

    const int columns = 8;
    const float hw = s.width * 0.5f;
    for (size_t i = 0; i < profile.size(); ++i) {
        for (int c = 0; c <= columns; ++c) {
            const float u = static_cast<float>(c) / columns;
            m->vertices.push_back({-hw + s.width * u, profile[i].y, profile[i].z});
            m->normals.push_back({0.f, profile[i].ny, profile[i].nz});
            m->uv.push_back({u, arc[i] / total});
        }
    }
    auto& tris = m->submeshes[0];
    const uint32_t stride = columns + 1;
    for (uint32_t i = 0; i + 1 < profile.size(); ++i) {
        for (uint32_t c = 0; c < static_cast<uint32_t>(columns); ++c) {
            // Rows are 9 vertices apart: row 2, column 3 gives a = 21, b = 30, d = 22 and e = 31.
            const uint32_t a = i * stride + c, b = (i + 1) * stride + c, d = a + 1, e = b + 1;
            // a (front-left), b (further along the profile), e, d: the front
            // is the side the normals point to.
            const glm::vec3 n = glm::cross(m->vertices[b] - m->vertices[a], m->vertices[e] - m->vertices[a]);
            // On the curve the two rows have different normals, so their sum stands for the quad's
            // facing.
            if (glm::dot(n, m->normals[a] + m->normals[b]) >= 0.f) {
                tris.insert(tris.end(), {a, b, e, a, e, d});
            } else {
                tris.insert(tris.end(), {a, e, b, a, d, e});
            }
        }
    }
    Finish(*m);
    return m;
}

// A disc is a fan around a centre vertex, 1 + segments vertices; a ring is a band of inner and
// outer pairs, 2 * segments vertices. An innerRadius of zero or less gives the disc, and fewer
// than three segments count as three.
std::shared_ptr<Mesh> MakeDisc(float radius, float innerRadius, int segments) {
    auto m = std::make_shared<Mesh>();
    m->name = innerRadius > 0.f ? "Ring" : "Disc";
    m->submeshes.resize(1);
    if (segments < 3) segments = 3;
    auto& tris = m->submeshes[0];
    const glm::vec3 up(0.f, 1.f, 0.f);
    // Maps the outer circle's bounding square to 0..1, so a ring shows the same image as a disc of
    // that radius, with the middle cut out.
    auto uvOf = [&](float x, float z) { return glm::vec2(x / (2.f * radius) + 0.5f, z / (2.f * radius) + 0.5f); };
    auto addTri = [&](uint32_t a, uint32_t b, uint32_t c) {
        const glm::vec3 n = glm::cross(m->vertices[b] - m->vertices[a], m->vertices[c] - m->vertices[a]);
        // Going round from +x towards +z gives a downward cross product in this order, so the
        // fan's triangles are stored with their last two indices swapped.
        if (glm::dot(n, up) >= 0.f) tris.insert(tris.end(), {a, b, c});
        else tris.insert(tris.end(), {a, c, b});
    };
    if (innerRadius <= 0.f) {
        m->vertices.push_back({0.f, 0.f, 0.f});
        m->normals.push_back(up);
        m->uv.push_back({0.5f, 0.5f});
        for (int i = 0; i < segments; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / segments;
            const float x = radius * std::cos(a), z = radius * std::sin(a);
            m->vertices.push_back({x, 0.f, z});
            m->normals.push_back(up);
            m->uv.push_back(uvOf(x, z));
        }
        for (int i = 0; i < segments; ++i)
            addTri(0, 1 + static_cast<uint32_t>(i), 1 + static_cast<uint32_t>((i + 1) % segments));
    } else {
        for (int i = 0; i < segments; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / segments;
            const float c = std::cos(a), s = std::sin(a);
            m->vertices.push_back({innerRadius * c, 0.f, innerRadius * s});
            m->vertices.push_back({radius * c, 0.f, radius * s});
            for (int k = 0; k < 2; ++k) m->normals.push_back(up);
            m->uv.push_back(uvOf(innerRadius * c, innerRadius * s));
            m->uv.push_back(uvOf(radius * c, radius * s));
        }
        // Even indices are inner vertices and odd ones outer. The modulo joins the last segment to
        // the first pair instead of duplicating it.
        for (int i = 0; i < segments; ++i) {
            const uint32_t i0 = 2 * static_cast<uint32_t>(i), o0 = i0 + 1;
            const uint32_t i1 = 2 * static_cast<uint32_t>((i + 1) % segments), o1 = i1 + 1;
            addTri(i0, o0, o1);
            addTri(i0, o1, i1);
        }
    }
    Finish(*m);
    return m;
}

// Sums each triangle's directions of growing u and v at its three vertices, over all sub-meshes,
// then makes the u direction perpendicular to the normal and unit length. Normals must have unit
// length for that projection. If the UV count differs from the vertex count the sums stay zero,
// and every vertex gets the fallback direction with w = 1.
void ComputeTangents(Mesh& mesh) {
    const size_t n = mesh.vertices.size();
    std::vector<glm::vec3> tan(n, glm::vec3(0.f)), bit(n, glm::vec3(0.f));
    if (mesh.uv.size() == n) {
        for (const auto& tris : mesh.submeshes) {
            for (size_t i = 0; i + 2 < tris.size(); i += 3) {
                const uint32_t a = tris[i], b = tris[i + 1], c = tris[i + 2];
                if (a >= n || b >= n || c >= n) continue;
                const glm::vec3 e1 = mesh.vertices[b] - mesh.vertices[a], e2 = mesh.vertices[c] - mesh.vertices[a];
                const glm::vec2 d1 = mesh.uv[b] - mesh.uv[a], d2 = mesh.uv[c] - mesh.uv[a];
                const float det = d1.x * d2.y - d2.x * d1.y;
                // UVs that coincide or lie on a line give no direction, and 1 / det would blow up.
                if (std::fabs(det) < 1e-12f) continue;
                const float r = 1.f / det;
                // For MakeQuad(2, 1) the first triangle has d1 = (0, 1), d2 = (1, 1) and det = -1,
                // so t = (2, 0, 0) and bt = (0, 1, 0). With the normal at -z, cross(nn, t) points
                // down, against bt, so w becomes -1.
                const glm::vec3 t = (e1 * d2.y - e2 * d1.y) * r;
                const glm::vec3 bt = (e2 * d1.x - e1 * d2.x) * r;
                for (uint32_t v : {a, b, c}) {
                    tan[v] += t;
                    bit[v] += bt;
                }
            }
        }
    }
    mesh.tangents.resize(n);
    for (size_t v = 0; v < n; ++v) {
        const glm::vec3 nn = v < mesh.normals.size() ? mesh.normals[v] : glm::vec3(0, 1, 0);
        glm::vec3 t = tan[v] - nn * glm::dot(nn, tan[v]);
        // Happens when no usable triangle touches the vertex or the sum lies along the normal;
        // normalising it would divide by zero. The axis is switched near x so that the cross
        // product cannot vanish as well.
        if (glm::length(t) < 1e-9f) {
            // Any direction perpendicular to the normal.
            t = std::fabs(nn.x) < 0.9f ? glm::cross(nn, glm::vec3(1, 0, 0)) : glm::cross(nn, glm::vec3(0, 1, 0));
        }
        t = glm::normalize(t);
        // The bitangent sign, for the left-handed frame's cross product.
        const float w = glm::dot(glm::cross(nn, t), bit[v]) < 0.f ? -1.f : 1.f;
        mesh.tangents[v] = glm::vec4(t, w);
    }
}

}  // namespace content
