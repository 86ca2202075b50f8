#include "geometry/SpreadSim.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/Log.h"
#include "engine/MeshRenderer.h"
#include "geometry/PaperDeformer.h"
#include "vectors/ShaderTypes.h"

namespace preview {
namespace {

using ShaderTypes::Vector2;

constexpr float kRadius = 0.0005f;             // spine cylinder, spread units
constexpr float kHalfTurnArc = 0.0015707965f;  // pi * kRadius: the arc a whole turn wraps
constexpr float kCircumference = 0.003141593f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Beyond these magnitudes no booklet pose exists; bounding the inputs keeps
// every intermediate value (and so every vertex) finite.
constexpr float kMaxProgress = 1000.f;
constexpr float kMaxBow = 1000.f;
constexpr float kMaxThicknessMM = 1000.f;
constexpr float kMaxSheetSize = 10000.f;

float Bounded(float x, float limit) { return x != x ? 0.f : std::clamp(x, -limit, limit); }

// The engine's rule (length above 0.00001 divides, shorter gives (0, 0)),
// inline: it runs three times per vertex.
inline Vector2 Normalize(Vector2 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length > 0.00001f ? Vector2(v.x / length, v.y / length) : Vector2(0.f, 0.f);
}

float Pow5(float x) { return x * x * x * x * x; }

// Bit for bit: a zero's sign carries into the fold.
bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// What every vertex of one leaf beyond the cylinder shares: where the leaf
// leaves the cylinder (B), which way it runs from there (D), how much arc is
// wrapped (e) and how strongly it droops (q).
struct LeafPose {
    float e;
    Vector2 B;
    Vector2 D;
    float q;
};

LeafPose PoseLeaf(float progress, float angleSign) {
    LeafPose pose;
    pose.e = progress * kHalfTurnArc;
    const float phi = pose.e / (kCircumference * angleSign) * kTwoPi;
    const float sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    pose.B = Vector2(sinPhi * -kRadius, cosPhi * -kRadius + kRadius);
    pose.D = Normalize(Vector2(cosPhi * -kRadius, -(sinPhi * -kRadius)));
    pose.q = (progress < 0.5f ? progress : 1.f - progress) * 0.1f;
    return pose;
}

// The per-layer stretch of one side (the right leaf, or the left leaf and
// the fold), at least 1 and below 1.001.
float Jitter(int layerIndex, bool rightLeaf) {
    float angle = static_cast<float>(layerIndex) / 100.f / kTwoPi;
    if (!rightLeaf) angle += kPi;
    const float k = std::sin(angle) * 43758.547f;
    return (k - std::floor(k)) / 1000.f + 1.f;
}

// The paper deformers' rule: a tangent turns with the paper, except on the
// spine and free edges (rest normal x of +-1), whose faces do not turn.
glm::vec4 BentTangent(glm::vec3 restNormal, glm::vec4 t, glm::vec2 surfaceNormal) {
    return restNormal.x == 1.f || restNormal.x == -1.f ? t : PaperDeformer::TurnedTangent(t, surfaceNormal);
}

template <class T>
std::size_t Bytes(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

std::size_t MeshBytes(const engine::Mesh& m) {
    std::size_t n = Bytes(m.vertices) + Bytes(m.normals) + Bytes(m.uv) + Bytes(m.colors) + Bytes(m.tangents);
    for (const auto& s : m.submeshes) n += Bytes(s);
    return n;
}

}  // namespace

std::size_t SpreadShape::HeldBytes() const {
    return Bytes(verts) + Bytes(normals) + Bytes(tangents) + Bytes(sameAsPrevious) + Bytes(fold.points) +
           Bytes(fold.normals);
}

std::size_t SpreadSim::HeldBytes() const { return mesh ? MeshBytes(*mesh) : 0; }

const std::vector<glm::vec3>& SpreadSim::restVerts() const {
    static const std::vector<glm::vec3> none;
    return shape ? shape->verts : none;
}

const std::vector<glm::vec3>& SpreadSim::restNormals() const {
    static const std::vector<glm::vec3> none;
    return shape ? shape->normals : none;
}

void SpreadSim::Prepare() {
    auto* renderer = object().GetComponent<engine::MeshRenderer>();
    // The renderer's mesh before it becomes this object's instance: for
    // every spread of a template the same one, so their shape copies it once.
    // Held here, since the renderer may have had the only reference to it.
    const std::shared_ptr<engine::Mesh> held = renderer ? renderer->mesh : nullptr;
    const engine::Mesh* source = held.get();
    mesh = renderer ? renderer->meshInstance() : nullptr;
    if (!mesh) {
        engine::Log("Spread " + object().name() + " has no mesh to bend");
        return;
    }
    if (mesh->normals.size() != mesh->vertices.size()) {
        engine::Log("Spread " + object().name() + " mesh needs one normal per vertex");
        mesh = nullptr;
        return;
    }
    if (!shape || (shape->source && (shape->source != source || shape->sourceVersion != source->version())))
        shape = std::make_shared<SpreadShape>();
    if (shape->source != source) {
        // The instance is still at rest here: its arrays are the rest mesh's.
        SpreadShape& r = *shape;
        r.source = source;
        r.sourceVersion = source->version();
        r.verts = mesh->vertices;
        r.normals = mesh->normals;
        // Tangents only where every normal has one, as the renderer reads them.
        if (mesh->tangents.size() == r.normals.size()) r.tangents = mesh->tangents;
        r.sameAsPrevious.assign(r.verts.size(), 0);
        for (size_t j = 1; j < r.verts.size(); ++j) {
            const glm::vec3 a = r.verts[j - 1], b = r.verts[j], na = r.normals[j - 1], nb = r.normals[j];
            r.sameAsPrevious[j] = !r.sameAsPrevious[j - 1] && a.x == b.x && a.y == b.y && na.x == nb.x &&
                                  na.y == nb.y && (na.z != 0.f) == (nb.z != 0.f);
        }
        r.fold.valid = false;
    }
    if (renderer->materialCount() < 5)
        engine::Log("Spread " + object().name() + " has fewer than five material slots");
    leftBottomMaterial = renderer->material(0);
    rightTopMaterial = renderer->material(2);
    leftTopMaterial = renderer->material(3);
    rightBottomMaterial = renderer->material(4);
}

void SpreadSim::Tick() {
    if (!mesh || !shape) return;
    const float leftProgress = Bounded(leftAnimationProgress, kMaxProgress);
    const float rightProgress = Bounded(rightAnimationProgress, kMaxProgress);
    const float bow = Bounded(bowFactor, kMaxBow);
    const float closedBow = Bounded(bowFactorBookClosedUnderside, kMaxBow);
    const float t = Bounded(pageThicknessMM, kMaxThicknessMM) / 1000.f;
    const float w = Bounded(sheetDimensions.x, kMaxSheetSize);
    const float h = Bounded(sheetDimensions.y, kMaxSheetSize);
    const float layer = static_cast<float>(layerIndex);
    const float topOffset = t * 0.5f - t * 1.71f * layer;
    const float bottomOffset = t * 1.71f * layer + t * 0.5f;

    // Everything below that depends only on the leaf, not on the vertex, is
    // worked out once per tick: the same single-precision operations in the
    // same order give the same values as per vertex.
    const LeafPose leftLeaf = PoseLeaf(leftProgress, 1.f);
    const LeafPose rightLeaf = PoseLeaf(rightProgress, -1.f);
    const float leftJitter = Jitter(layerIndex, false);
    const float rightJitter = Jitter(layerIndex, true);

    // The fold: unless the spreads sharing it last worked it out for these
    // inputs, where every rest vertex lies and the paper's upward normal.
    const SpreadShape& rest = *shape;
    const std::vector<glm::vec3>& verts = rest.verts;
    const std::vector<uint8_t>& sameAsPrevious = rest.sameAsPrevious;
    SpreadFold& f = shape->fold;
    size_t count = verts.size();
    if (!f.valid || f.points.size() != count || !SameBits(f.left, leftProgress) || !SameBits(f.right, rightProgress) ||
        !SameBits(f.bow, bow) || !SameBits(f.closedBow, closedBow)) {
        f.points.resize(count);
        f.normals.resize(count);
        for (size_t j = 0; j < count; ++j) {
            if (sameAsPrevious[j]) continue;  // bent exactly as its predecessor
            const float s = 2.f * verts[j].x;
            Vector2 P, N;

            // Fold: the first e of the leaf wraps round the cylinder, the rest
            // runs straight on from where the wrap ends.
            if (s < 0.f) {
                const float a = s * -0.5f;
                if (a < leftLeaf.e) {
                    const float theta = a / kCircumference * kTwoPi;
                    const float st = std::sin(theta), ct = std::cos(theta);
                    P = Vector2(-(st * kRadius), kRadius - ct * kRadius);
                    N = Normalize(Vector2(st * kRadius, ct * kRadius));
                } else {
                    P = leftLeaf.B + leftLeaf.D * (a - leftLeaf.e);
                    N = Vector2(leftLeaf.D.y, -leftLeaf.D.x);
                }
                // A turning leaf droops towards its outer edge.
                P = P - N * std::fabs(leftLeaf.q * Pow5(-s));
            } else {
                const float a = s * 0.5f;
                if (a < rightLeaf.e) {
                    const float theta = a / kCircumference * kTwoPi;
                    const float st = std::sin(theta), ct = std::cos(theta);
                    P = Vector2(-(st * -kRadius), kRadius - ct * kRadius);
                    N = Normalize(Vector2(st * -kRadius, ct * kRadius));
                } else {
                    P = rightLeaf.B - rightLeaf.D * (a - rightLeaf.e);
                    N = Vector2(rightLeaf.D.y, -rightLeaf.D.x);
                }
                P = P + N * std::fabs(rightLeaf.q * Pow5(s));
            }

            // A leaf lying on its own side is drawn in a little, so that the
            // leaves folded over onto it cover its outer edge.
            if ((s > 0.f && P.x > 0.f) || (s < 0.f && P.x < 0.f)) P.x = P.x * 0.9968584f;

            // Bow of the whole spread, and the right leaf's extra bow while closed.
            const float absS = std::fabs(s);
            const float b = absS * 2.5f - 0.85f;
            const float profile = 0.927f - b * b + b * b * b * 0.4f;
            P.y = P.y + bow * (profile * 1.07f);
            if (s > 0.f) {
                const float g = P.x < 0.f ? -1.f : 1.f;
                P.y = P.y + g * (closedBow * (profile * -1.07f));
            }
            const Vector2 W(absS, (2.f * absS - 1.f) * (bow * 4.f));
            const Vector2 M = Normalize(Vector2(-W.y, W.x));
            N = Normalize(N * (Vector2(1.f, 1.f) + M));
            f.points[j] = glm::vec2(P.x, P.y);
            f.normals[j] = glm::vec2(N.x, N.y);
        }
        f.left = leftProgress;
        f.right = rightProgress;
        f.bow = bow;
        f.closedBow = closedBow;
        f.valid = true;
    }

    // This spread's layer and size, written straight into the drawn mesh
    // (over what both it and the rest hold, should someone have resized
    // it): the point, the face's normal and the paper's upward normal in
    // the fold plane, and the stretch, of the last vertex bent.
    count = std::min({count, mesh->vertices.size(), mesh->normals.size()});
    const size_t tangentCount = std::min(rest.tangents.size(), mesh->tangents.size());
    glm::vec3* const outVerts = mesh->vertices.data();
    glm::vec3* const outNormals = mesh->normals.data();
    Vector2 P, N, surface;
    float m = 1.f;
    for (size_t j = 0; j < count; ++j) {
        const glm::vec3 v = verts[j];
        const glm::vec3 n = rest.normals[j];
        if (sameAsPrevious[j]) {
            // Bent exactly as its predecessor: only z and the normal's z differ.
            outVerts[j] = glm::vec3(P.x * w * 2.f, w * P.y * 2.f, m * v.z * h);
            outNormals[j] = glm::vec3(N.x, N.y, n.z);
            if (j < tangentCount) mesh->tangents[j] = BentTangent(n, rest.tangents[j], surface);
            continue;
        }
        const float s = 2.f * v.x;
        P = Vector2(f.points[j].x, f.points[j].y);
        N = Vector2(f.normals[j].x, f.normals[j].y);
        surface = N;

        // Paper thickness and layering along the top face's normal.
        if (v.y >= 0.49f)
            P = P + N * topOffset;
        else if (v.y <= -0.49f)
            P = P - N * bottomOffset;

        // The face's own normal, told apart by the exact rest normal.
        if (n.x == 0.f && n.y == -1.f)
            N = N * -1.f;
        else if (n.x == 0.f && n.z != 0.f)
            N = Vector2(n.x, n.y);
        else if (n.x == 1.f)
            N = Vector2(N.y, -N.x);
        else if (n.x == -1.f)
            N = Vector2(-N.y, N.x);

        // Nested spreads never coincide exactly.
        m = s > 0.f ? rightJitter : leftJitter;
        P.x = P.x * m;

        // The fold plane scales by twice the leaf width both ways, so the
        // cylinder stays round.
        outVerts[j] = glm::vec3(P.x * w * 2.f, w * P.y * 2.f, m * v.z * h);
        // The normals follow the face rule; the tangents turn with the paper.
        outNormals[j] = glm::vec3(N.x, N.y, n.z);
        if (j < tangentCount) mesh->tangents[j] = BentTangent(n, rest.tangents[j], surface);
    }
    mesh->MarkMoved();
    mesh->RecalculateBounds();
}

}  // namespace preview
