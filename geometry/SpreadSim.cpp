#include "geometry/SpreadSim.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "engine/ChangeStamp.h"
#include "engine/Log.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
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

// Faces: 0 the upper, 1 the lower, 2 the edge between them.
inline int FaceOf(glm::vec3 v) { return v.y >= 0.49f ? 0 : v.y <= -0.49f ? 1 : 2; }

// The point of a fold frame moved to its face, in the fold plane.
inline Vector2 OnFace(glm::vec4 frame, int face, const engine::MeshBend& b) {
    Vector2 P(frame.x, frame.y);
    const Vector2 N(frame.z, frame.w);
    if (face == 0)
        P = P + N * b.faceOffset.x;
    else if (face == 1)
        P = P - N * b.faceOffset.y;
    return P;
}

// Rest vertex v, its fold frame (point xy, upward normal zw) and the
// spread's own part of the bend: where it is drawn (engine/MeshBend.h).
// The same single-precision steps as the renderer takes, in its order.
inline glm::vec3 BendPoint(glm::vec3 v, glm::vec4 frame, const engine::MeshBend& b) {
    Vector2 P = OnFace(frame, FaceOf(v), b);
    const float m = v.x > 0.f ? b.sideStretch.y : b.sideStretch.x;
    P.x = P.x * m;
    return glm::vec3(P.x * b.scale.x, P.y * b.scale.x, m * v.z * b.scale.y);
}

// Spreads showing a fold from which on it makes its envelopes: they cost
// about as much as fifty passes over its points.
constexpr std::size_t kEnvelopedUsers = 100;

// Makes fold f's envelopes: per side, face (upper, lower), coordinate and
// extreme, the group's points P + N * o (upper face) or P - N * o (lower)
// as lines in the face's offset o. False when a point is not finite.
bool Envelop(SpreadShape& shape, SpreadFold& f) {
    f.envelopes.resize(8);
    uint32_t begin = 0;
    for (int side = 0; side < 2; ++side) {
        for (int face = 0; face < 3; ++face) {
            const uint32_t end = shape.groupEnd[side * 3 + face];
            if (face < 2) {
                const float sign = face == 0 ? 1.f : -1.f;
                for (int coord = 0; coord < 2; ++coord) {
                    shape.lines.clear();
                    for (uint32_t k = begin; k < end; ++k) {
                        const glm::vec4 p = f.grouped[k];
                        shape.lines.emplace_back(p[coord], sign * p[coord + 2]);
                    }
                    if (!f.envelopes[static_cast<size_t>((side * 2 + face) * 2 + coord)].Build(shape.lines))
                        return false;
                }
            }
            begin = end;
        }
    }
    f.enveloped = true;
    return true;
}

// Spreads whose extremes are worked out at once, one a lane: the same
// single-precision steps lane by lane as one at a time.
constexpr std::size_t kLanes = 4;
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
// Spreads whose bounds are worked out together, and the lanes a block's
// arrays hold: past the last spread, up to a whole step of lanes.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kPadded = kBlock + kLanes - 1;

inline Lanes Load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// glm's min and max, lane by lane (a single instruction each).
inline Lanes Min(Lanes a, Lanes b) { return b < a ? b : a; }
inline Lanes Max(Lanes a, Lanes b) { return a < b ? b : a; }

// For `count` spreads, spread s at face offset o[s], the largest (or
// smallest) coordinate `coord` of the points on face `face` (upper or
// lower) among `which`, moved out by `slack` (in) into out[s]: when
// `which` holds the extreme's leaders and `slack` is their envelope's for
// these offsets, no point of the group lies beyond it. Reads o and writes
// out up to a whole step of lanes.
template <bool largest>
void ExtremeLanes(std::span<const uint32_t> which, const glm::vec4* points, int face, int coord, const float* o,
                  std::size_t count, float slack, float* out) {
    if (which.empty()) {
        for (std::size_t s = 0; s < count; ++s) out[s] = 0.f;
        return;
    }
    // Leader by leader over every spread, so that each point's numbers are
    // spread over the lanes once. OnFace's steps: the normal times the
    // offset, added (upper face) or taken away (lower face), and taking
    // n * x away is adding (-n) * x, to the bit. Rounding keeps the order,
    // so moving each value out by the slack moves out their extreme.
    const float sign = face == 0 ? 1.f : -1.f;
    const float out1 = largest ? slack : -slack;
    bool first = true;
    for (uint32_t k : which) {
        const glm::vec4 p = points[k];
        const float c = coord ? p.y : p.x, n = sign * (coord ? p.w : p.z);
        for (std::size_t s = 0; s < count; s += kLanes) {
            const Lanes q = (c + n * Load(o + s)) + out1;
            const Lanes v = first ? q : largest ? Max(Load(out + s), q) : Min(Load(out + s), q);
            std::memcpy(out + s, &v, sizeof v);
        }
        first = false;
    }
}

// The same for all four extremes of a group of `size` (at least one)
// points at once, from a pass over every point: out[0] and out[1] the
// largest and smallest x, out[2] and out[3] y.
void GroupExtremeLanes(const glm::vec4* points, std::size_t size, int face, const float* o, std::size_t count,
                       float (&out)[4][kPadded]) {
    // As ExtremeLanes moves them; the edge's points do not move.
    const float sign = face == 0 ? 1.f : -1.f;
    const auto at = [&](float c, float n, Lanes x) __attribute__((always_inline)) {
        return face == 2 ? Lanes{} + c : c + sign * n * x;
    };
    for (std::size_t s = 0; s < count; s += kLanes) {
        const Lanes x = Load(o + s);
        Lanes qx = at(points[0].x, points[0].z, x), qy = at(points[0].y, points[0].w, x);
        Lanes v[4] = {qx, qx, qy, qy};
        for (std::size_t k = 1; k < size; ++k) {
            const glm::vec4 p = points[k];
            qx = at(p.x, p.z, x);
            qy = at(p.y, p.w, x);
            v[0] = Max(v[0], qx);
            v[1] = Min(v[1], qx);
            v[2] = Max(v[2], qy);
            v[3] = Min(v[3], qy);
        }
        for (int e = 0; e < 4; ++e) std::memcpy(out[e] + s, &v[e], sizeof v[e]);
    }
}

}  // namespace

std::size_t SpreadShape::HeldBytes() const {
    std::size_t n = Bytes(verts) + Bytes(normals) + Bytes(tangents) + Bytes(sameAsPrevious) + Bytes(boundsOrder) +
                    Bytes(folds) + Bytes(table->frames);
    n += Bytes(lines);
    for (const SpreadFold& f : folds) {
        n += Bytes(f.grouped) + Bytes(f.envelopes);
        for (const LineEnvelope& e : f.envelopes) n += e.HeldBytes();
    }
    return n;
}

SpreadSim::~SpreadSim() { LeaveFold(); }

void SpreadSim::LeaveFold() {
    if (shape && fold_ < shape->folds.size()) --shape->folds[fold_].users;
    fold_ = ~std::size_t{0};
}

const std::vector<glm::vec3>& SpreadSim::restVerts() const {
    static const std::vector<glm::vec3> none;
    return shape ? shape->verts : none;
}

const std::vector<glm::vec3>& SpreadSim::restNormals() const {
    static const std::vector<glm::vec3> none;
    return shape ? shape->normals : none;
}

void SpreadSim::Prepare() {
    LeaveFold();
    renderer_ = object().GetComponent<engine::MeshRenderer>();
    // The renderer's mesh, for every spread of a template the same one: the
    // rest mesh it draws bent, which their shape copies once.
    const engine::Mesh* source = renderer_ ? renderer_->mesh.get() : nullptr;
    mesh = nullptr;
    bent_.reset();
    bentVersion_ = 0;
    if (renderer_) renderer_->bend = engine::MeshBend{};
    if (!source) {
        engine::Log("Spread " + object().name() + " has no mesh to bend");
        return;
    }
    if (source->normals.size() != source->vertices.size()) {
        engine::Log("Spread " + object().name() + " mesh needs one normal per vertex");
        return;
    }
    mesh = source;
    if (!shape || (shape->source && (shape->source != source || shape->sourceVersion != source->version())))
        shape = std::make_shared<SpreadShape>();
    if (shape->source != source) {
        SpreadShape& r = *shape;
        r.source = source;
        r.sourceVersion = source->version();
        r.verts = source->vertices;
        r.normals = source->normals;
        // Tangents only where every normal has one, as the renderer reads them.
        if (source->tangents.size() == r.normals.size()) r.tangents = source->tangents;
        r.sameAsPrevious.assign(r.verts.size(), 0);
        for (size_t j = 1; j < r.verts.size(); ++j) {
            const glm::vec3 a = r.verts[j - 1], b = r.verts[j], na = r.normals[j - 1], nb = r.normals[j];
            r.sameAsPrevious[j] = !r.sameAsPrevious[j - 1] && a.x == b.x && a.y == b.y && na.x == nb.x &&
                                  na.y == nb.y && (na.z != 0.f) == (nb.z != 0.f);
        }
        // Groups as BendPoint tells them apart.
        const auto group = [](glm::vec3 v) { return (v.x > 0.f ? 3 : 0) + FaceOf(v); };
        r.boundsOrder.clear();
        for (int g = 0; g < 6; ++g) {
            for (uint32_t j = 0; j < r.verts.size(); ++j)
                if (!r.sameAsPrevious[j] && group(r.verts[j]) == g) r.boundsOrder.push_back(j);
            r.groupEnd[g] = static_cast<uint32_t>(r.boundsOrder.size());
        }
        r.sideUsed[0] = r.sideUsed[1] = false;
        for (const glm::vec3& v : r.verts) {
            const int side = v.x > 0.f ? 1 : 0;
            glm::vec2& z = r.restZ[side];
            z = r.sideUsed[side] ? glm::vec2(std::min(z.x, v.z), std::max(z.y, v.z)) : glm::vec2(v.z);
            r.sideUsed[side] = true;
        }
        r.folds.clear();
        r.table->frames.clear();
        r.table->runLength = static_cast<uint32_t>(r.verts.size());  // a fold a run
        r.table->MarkChanged();
    }
    if (renderer_->materialCount() < 5)
        engine::Log("Spread " + object().name() + " has fewer than five material slots");
    leftBottomMaterial = renderer_->material(0);
    rightTopMaterial = renderer_->material(2);
    leftTopMaterial = renderer_->material(3);
    rightBottomMaterial = renderer_->material(4);
}

void SpreadSim::Tick() {
    SpreadSim* const self = this;
    TickAll({&self, 1});
}

void SpreadSim::TickAll(std::span<SpreadSim* const> all) {
    const auto lead = std::find_if(all.begin(), all.end(), [](const SpreadSim* s) { return s != nullptr; });
    if (lead == all.end()) return;
    const uint64_t frame = (*lead)->scene().frameCount() + 1;
    // A block at a time, so that what a spread's bend wrote is still at
    // hand for its bounds. Each spread and its renderer's bend lie apart in
    // memory, so they are fetched a few spreads ahead: a spread is little
    // work beside the wait for its lines.
    constexpr std::size_t kAhead = 8;
    for (std::size_t start = 0; start < all.size(); start += kBlock) {
        const std::size_t end = std::min(start + kBlock, all.size());
        for (std::size_t i = start; i < end; ++i) {
            if (i + kAhead < all.size() && all[i + kAhead]) all[i + kAhead]->FetchForTick();
            if (i + kAhead / 2 < all.size() && all[i + kAhead / 2] && all[i + kAhead / 2]->renderer_) {
                const engine::MeshBend& bend = all[i + kAhead / 2]->renderer_->bend;
                __builtin_prefetch(&bend, 1);
                __builtin_prefetch(reinterpret_cast<const char*>(&bend + 1) - 1, 1);
            }
            if (all[i]) all[i]->Bend(frame);
        }
        BoundsInLanes(all.subspan(start, end - start));
    }
}

void SpreadSim::BoundsInLanes(std::span<SpreadSim* const> spreads) {
    // A run of neighbours showing one fold at a time, four spreads a lane
    // step: first each group's extremes (from the envelopes' leaders over
    // the run's offsets, moved out by their slack; without envelopes, one
    // pass over the group's points gives all four, to the bit), then the
    // boxes.
    for (std::size_t i = 0; i < spreads.size();) {
        SpreadSim* const lead = spreads[i];
        if (!lead || lead->boundsDue_ == BoundsDue::none) {
            ++i;
            continue;
        }
        SpreadSim* block[kBlock];
        std::size_t n = 0;
        for (; i < spreads.size() && n < kBlock; ++i) {
            SpreadSim* const s = spreads[i];
            if (!s || s->boundsDue_ != lead->boundsDue_ || s->shape != lead->shape || s->fold_ != lead->fold_) break;
            block[n++] = s;
        }
        const bool fromEnvelopes = lead->boundsDue_ == BoundsDue::fromEnvelopes;
        SpreadShape& rest = *lead->shape;
        SpreadFold& f = rest.folds[lead->fold_];
        // Per spread (lane), its bend's numbers; past the last spread its
        // again, up to a whole step of lanes.
        float offsets[2][kPadded], stretch[2][kPadded], across[kPadded], along[kPadded];
        for (std::size_t k = 0; k < n + kLanes - 1; ++k) {
            const engine::MeshBend& b = block[std::min(k, n - 1)]->renderer_->bend;
            offsets[0][k] = b.faceOffset.x;
            offsets[1][k] = b.faceOffset.y;
            stretch[0][k] = b.sideStretch.x;
            stretch[1][k] = b.sideStretch.y;
            across[k] = b.scale.x;
            along[k] = b.scale.y;
        }
        // Per face, the least and greatest offset of the block, and how far
        // from 0 they reach: what the envelopes are asked over.
        float least[2], greatest[2], reach[2];
        for (int face = 0; face < 2 && fromEnvelopes; ++face) {
            least[face] = greatest[face] = offsets[face][0];
            for (std::size_t k = 1; k < n; ++k) {
                least[face] = std::min(least[face], offsets[face][k]);
                greatest[face] = std::max(greatest[face], offsets[face][k]);
            }
            reach[face] = std::max(std::fabs(least[face]), std::fabs(greatest[face]));
        }
        // Per group (side * 3 + face): the largest and smallest x, then y.
        float extremes[6][4][kPadded];
        uint32_t begin = 0;
        for (int g = 0; g < 6; ++g) {
            const uint32_t end = rest.groupEnd[g];
            const int face = g % 3;
            const glm::vec4* points = f.grouped.data() + begin;
            const float* o = offsets[face == 1 ? 1 : 0];
            if (begin == end) continue;  // its extremes are never read: the boxes skip it
            if (fromEnvelopes && face < 2) {
                for (int e = 0; e < 4; ++e) {
                    const int coord = e / 2;
                    const bool largest = e % 2 == 0;
                    LineEnvelope& envelope = f.envelopes[static_cast<size_t>(((g / 3) * 2 + face) * 2 + coord)];
                    const std::span<const uint32_t> which = envelope.Leaders(least[face], greatest[face], largest);
                    const float slack = envelope.Slack(reach[face]);
                    if (largest)
                        ExtremeLanes<true>(which, points, face, coord, o, n, slack, extremes[g][e]);
                    else
                        ExtremeLanes<false>(which, points, face, coord, o, n, slack, extremes[g][e]);
                }
            } else {
                GroupExtremeLanes(points, end - begin, face, o, n, extremes[g]);
            }
            begin = end;
        }
        // The boxes, as BendPoint scales each group's extreme points. The
        // block's bends change together: one stamp serves them all.
        const uint64_t stamp = engine::NextChangeStamp();
        for (std::size_t k = 0; k < n; k += kLanes) {
            const Lanes big = Lanes{} + std::numeric_limits<float>::max();
            // From the largest float down and up: the first box taken is
            // itself. One variable a coordinate, so that the box stays in
            // registers across the groups.
            Lanes loX = big, loY = big, loZ = big, hiX = -big, hiY = -big, hiZ = -big;
            bool any = false;
            const auto take = [&](Lanes ax, Lanes ay, Lanes az, Lanes cx, Lanes cy, Lanes cz)
                                  __attribute__((always_inline)) {
                loX = Min(loX, Min(ax, cx));
                hiX = Max(hiX, Max(ax, cx));
                loY = Min(loY, Min(ay, cy));
                hiY = Max(hiY, Max(ay, cy));
                loZ = Min(loZ, Min(az, cz));
                hiZ = Max(hiZ, Max(az, cz));
                any = true;
            };
            const Lanes sx = Load(across + k), sy = Load(along + k);
            for (int side = 0; side < 2; ++side) {
                const Lanes m = Load(stretch[side] + k);
                for (int face = 0; face < 3; ++face) {
                    const int g = side * 3 + face;
                    if (rest.groupEnd[g] == (g ? rest.groupEnd[g - 1] : 0)) continue;
                    const float z = rest.restZ[side].x;  // any z: only x and y are taken from here
                    const Lanes mz = m * z * sy;
                    take(Load(extremes[g][1] + k) * m * sx, Load(extremes[g][3] + k) * sx, mz,
                         Load(extremes[g][0] + k) * m * sx, Load(extremes[g][2] + k) * sx, mz);
                }
                if (rest.sideUsed[side])
                    take(loX, loY, m * rest.restZ[side].x * sy, hiX, hiY, m * rest.restZ[side].y * sy);
            }
            for (std::size_t lane = 0; lane < kLanes && k + lane < n; ++lane) {
                SpreadSim& s = *block[k + lane];
                engine::MeshBend& b = s.renderer_->bend;
                b.boundsMin = any ? glm::vec3(loX[lane], loY[lane], loZ[lane]) : glm::vec3(0.f);
                b.boundsMax = any ? glm::vec3(hiX[lane], hiY[lane], hiZ[lane]) : glm::vec3(0.f);
                b.MarkChangedAt(stamp);
                s.boundsDue_ = BoundsDue::none;
            }
        }
    }
}

void SpreadSim::Bend(uint64_t frame) {
    boundsDue_ = BoundsDue::none;
    if (!mesh || !shape || !renderer_) return;
    const float leftProgress = Bounded(leftAnimationProgress, kMaxProgress);
    const float rightProgress = Bounded(rightAnimationProgress, kMaxProgress);
    const float bow = Bounded(bowFactor, kMaxBow);
    const float closedBow = Bounded(bowFactorBookClosedUnderside, kMaxBow);
    const float t = Bounded(pageThicknessMM, kMaxThicknessMM) / 1000.f;
    const float w = Bounded(sheetDimensions.x, kMaxSheetSize);
    const float h = Bounded(sheetDimensions.y, kMaxSheetSize);
    const float layer = static_cast<float>(layerIndex);

    // The fold: the one this spread shows if it is still bent for these
    // inputs, or another the sharers worked out for them; else one worked
    // out afresh: in place, when no other spread can be showing it (this
    // spread's own, when no sharer has ticked with it this frame or no
    // other shows it; or one no spread shows), or a new one.
    SpreadShape& rest = *shape;
    const std::vector<glm::vec3>& verts = rest.verts;
    const std::vector<uint8_t>& sameAsPrevious = rest.sameAsPrevious;
    const size_t count = verts.size();
    const auto holds = [&](const SpreadFold& x) {
        return x.valid && SameBits(x.left, leftProgress) && SameBits(x.right, rightProgress) && SameBits(x.bow, bow) &&
               SameBits(x.closedBow, closedBow);
    };
    std::vector<SpreadFold>& folds = rest.folds;
    const bool own = fold_ < folds.size();
    if (!own || !holds(folds[fold_])) {
        size_t found = folds.size();
        for (size_t i = 0; i < folds.size() && found == folds.size(); ++i)
            if (holds(folds[i])) found = i;
        if (found == folds.size()) {
            if (own && (folds[fold_].claimed != frame || folds[fold_].users == 1)) found = fold_;
            for (size_t i = 0; i < folds.size() && found == folds.size(); ++i)
                if (folds[i].users == 0) found = i;
            if (found == folds.size()) {
                folds.emplace_back();
                rest.table->frames.resize(folds.size() * count);
                rest.table->MarkChanged();
            }
            folds[found].valid = false;
        }
        if (own) --folds[fold_].users;
        ++folds[found].users;
        fold_ = found;
    }
    SpreadFold& f = folds[fold_];
    f.claimed = frame;
    glm::vec4* const frames = rest.table->frames.data() + fold_ * count;
    if (!f.valid) {
        // Everything below that depends only on the leaf, not on the vertex,
        // is worked out once: the same single-precision operations in the
        // same order give the same values as per vertex.
        const LeafPose leftLeaf = PoseLeaf(leftProgress, 1.f);
        const LeafPose rightLeaf = PoseLeaf(rightProgress, -1.f);
        for (size_t j = 0; j < count; ++j) {
            if (sameAsPrevious[j]) {  // bent exactly as its predecessor
                frames[j] = frames[j - 1];
                continue;
            }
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
            frames[j] = glm::vec4(P.x, P.y, N.x, N.y);
        }
        f.grouped.resize(rest.boundsOrder.size());
        for (size_t k = 0; k < rest.boundsOrder.size(); ++k) f.grouped[k] = frames[rest.boundsOrder[k]];
        f.left = leftProgress;
        f.right = rightProgress;
        f.bow = bow;
        f.closedBow = closedBow;
        f.valid = true;
        f.enveloped = false;
        rest.table->MarkRunChanged(fold_);
        f.version = rest.table->version();
    }

    // This spread's own part: its layer's paper offsets along the top
    // face's normal (nested spreads lie 1.71 thicknesses apart) and
    // stretch (so that they never coincide exactly), and the sheet's size:
    // the fold plane scales by twice the leaf width both ways, so the
    // cylinder stays round.
    engine::MeshBend& b = renderer_->bend;
    const auto first = static_cast<uint32_t>(fold_ * count);
    if (b.table == rest.table && b.first == first && foldVersion_ == f.version &&
        SameBits(lastThickness_, t) && SameBits(lastSize_.x, w) && SameBits(lastSize_.y, h) && lastLayer_ == layerIndex)
        return;  // bent as it was
    // The stretch is the layer's alone: kept while the layer is.
    if (!b.table || lastLayer_ != layerIndex) b.sideStretch = {Jitter(layerIndex, false), Jitter(layerIndex, true)};
    foldVersion_ = f.version;
    lastThickness_ = t;
    lastSize_ = {w, h};
    lastLayer_ = layerIndex;
    if (b.table != rest.table) b.table = rest.table;  // a copy costs two atomic counts
    b.first = first;
    b.faceOffset = {t * 0.5f - t * 1.71f * layer, t * 1.71f * layer + t * 0.5f};
    b.scale = {w * 2.f, h};
    // The bounds of the bent vertices, as the renderer will draw them:
    // within a group, BendPoint scales each point's offset by the same
    // factors, and rounding keeps the order, so the group's extreme offset
    // points give its extreme vertices, to the bit. A fold shared by many
    // spreads (the nested layers of a thick booklet) bounds the faces'
    // offset points from its envelopes instead of a pass over them: a
    // few millionths wider, never narrower.
    boundsDue_ = f.users >= kEnvelopedUsers && (f.enveloped || Envelop(rest, f)) ? BoundsDue::fromEnvelopes
                                                                                 : BoundsDue::fromPoints;
}

glm::vec3 SpreadSim::BentPoint(std::size_t j) const {
    if (!renderer_ || !renderer_->bend.table || j >= restVerts().size()) return glm::vec3(0.f);
    const engine::MeshBend& b = renderer_->bend;
    const std::size_t entry = b.first + j;
    return entry < b.table->frames.size() ? BendPoint(restVerts()[j], b.table->frames[entry], b) : glm::vec3(0.f);
}

const engine::Mesh& SpreadSim::Bent() {
    if (!bent_) bent_ = std::make_unique<engine::Mesh>();
    engine::Mesh& out = *bent_;
    if (!mesh) {
        out = engine::Mesh{};
        return out;
    }
    const engine::MeshBend& bend = renderer_->bend;
    const uint64_t table = bend.table ? bend.table->version() : 0;
    if (bentVersion_ == bend.version() && bentTable_ == table) return out;
    bentVersion_ = bend.version();
    bentTable_ = table;
    out.name = mesh->name;
    out.CopyDrawnArrays(*mesh);
    if (!bend.table) return out;
    const std::vector<glm::vec4>& entries = bend.table->frames;
    if (bend.first > entries.size()) return out;
    const glm::vec4* const frames = entries.data() + bend.first;
    const size_t count = std::min({entries.size() - bend.first, out.vertices.size(), restVerts().size()});
    const size_t tangentCount = std::min(shape->tangents.size(), out.tangents.size());
    for (size_t j = 0; j < count; ++j) {
        const glm::vec3 v = shape->verts[j];
        const glm::vec3 n = shape->normals[j];
        const Vector2 surface(frames[j].z, frames[j].w);
        // The face's own normal, told apart by the exact rest normal.
        Vector2 N = surface;
        if (n.x == 0.f && n.y == -1.f)
            N = N * -1.f;
        else if (n.x == 0.f && n.z != 0.f)
            N = Vector2(n.x, n.y);
        else if (n.x == 1.f)
            N = Vector2(N.y, -N.x);
        else if (n.x == -1.f)
            N = Vector2(-N.y, N.x);
        out.vertices[j] = BendPoint(v, frames[j], bend);
        out.normals[j] = glm::vec3(N.x, N.y, n.z);
        // The tangents turn with the paper.
        if (j < tangentCount) out.tangents[j] = BentTangent(n, shape->tangents[j], glm::vec2(surface.x, surface.y));
    }
    out.MarkChanged();
    out.RecalculateBounds();
    return out;
}

}  // namespace preview
