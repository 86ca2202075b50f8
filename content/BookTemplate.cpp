#include "content/BookTemplate.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "content/PaperMeshes.h"
#include "content/Primitives.h"
#include "content/SampleContent.h"
#include "content/TemplateParts.h"
#include "engine/Animation.h"
#include "engine/Mesh.h"
#include "engine/SkinnedMeshRenderer.h"
#include "geometry/PageMassController.h"
#include "geometry/PageSheetController.h"
#include "geometry/PaperSim.h"
#include "geometry/PaperStackSim.h"
#include "paging/PagedAnimationController.h"
#include "products/BookController.h"
#include "products/BookCoverController.h"

namespace content {

using preview::BookController;
using preview::BookCoverController;
using preview::MeshScaler;
using preview::PageMassController;
using preview::PageSheetController;
using preview::PagedAnimationController;
using preview::PaperSim;
using preview::PaperStackSim;
using preview::PostAnimScale;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfSpine = kCoverSpineWidth * 0.5f;
// Width of the hinge groove on the boards' outer faces, in the case cloth.
constexpr float kGroove = 0.006f;
// The closed front board tilts down towards the fore edge by the slack a
// page block leaves under it (the blocks fill about 72 % of the spine's
// inner width at the fore edge), so it rests on the pages.
const float kClosedTilt = std::asin(0.28f * kCoverSpineWidth / kCoverBoardLength);

enum Bone : uint32_t { kSpineL = 0, kBoardL = 1, kSpineR = 2, kBoardR = 3, kBoneCount = 4 };

// A bone's rotation in the cover's space: its y along the direction at
// angle phi in the cover's cross-section (x across, z up; radians from +x
// towards +z), its z along the cover's y (the spine's length).
glm::quat BoneFrame(float phi) {
    const glm::vec3 y(std::cos(phi), 0.f, std::sin(phi));
    const glm::vec3 z(0.f, 1.f, 0.f);
    return glm::quat_cast(glm::mat3(glm::cross(y, z), y, z));
}

// A board bone's rotation relative to its spine bone when the board's
// direction is `delta` radians beyond the spine's (a turn about the
// bones' common z, the spine's axis).
glm::quat Turn(float delta) { return glm::angleAxis(-delta, glm::vec3(0.f, 0.f, 1.f)); }

// The clip's pose at time t (0 closed, 1 open): the spine's right half
// points down when closed and right when open; the left half opposite; the
// back board always points right; the front board swings from lying over
// the block (pointing right, tilted) to pointing left.
struct CoverPose {
    float spineR, spineL, boardRTurn, boardLTurn;
};
CoverPose PoseAt(float t) {
    CoverPose p;
    p.spineR = -0.5f * kPi * (1.f - t);
    p.spineL = p.spineR + kPi;
    p.boardRTurn = 0.5f * kPi * (1.f - t);
    p.boardLTurn = -(0.5f * kPi + kClosedTilt) * (1.f - t);
    return p;
}

engine::BoneWeight Rigid(Bone bone) {
    engine::BoneWeight w;
    w.boneIndex[0] = bone;
    w.weight[0] = 1.f;
    return w;
}

engine::BoneWeight Shared(Bone a, Bone b) {
    engine::BoneWeight w;
    w.boneIndex[0] = a;
    w.boneIndex[1] = b;
    w.weight[0] = 0.5f;
    w.weight[1] = 0.5f;
    return w;
}

// Which bones move a vertex of the bind pose at across-position x, on the
// outer face (the cover's outside) or not. The hinge line's outer vertices
// follow both neighbours; its inner ones sit on the joint itself, where the
// two agree.
engine::BoneWeight WeightAt(float x, bool outer) {
    constexpr float eps = 1e-6f;
    if (x < -kHalfSpine - eps) return Rigid(kBoardL);
    if (x > kHalfSpine + eps) return Rigid(kBoardR);
    if (std::fabs(x + kHalfSpine) <= eps) return outer ? Shared(kSpineL, kBoardL) : Rigid(kBoardL);
    if (std::fabs(x - kHalfSpine) <= eps) return outer ? Shared(kSpineR, kBoardR) : Rigid(kBoardR);
    return Rigid(x < 0.f ? kSpineL : kSpineR);
}

// Fraction of the height from the tail (0) to the head (1): the cover's y
// runs towards the reader, so the head lies at -y.
float HeadFraction(float y) { return (kCoverHeight * 0.5f - y) / kCoverHeight; }

struct Segment {
    float x0, x1;
    uint32_t slot;
};

// UV of a point on the outer or inner face, such that every image reads
// upright, unmirrored, seen from outside the closed book with the head up.
glm::vec2 FaceUv(uint32_t slot, float x, float y) {
    const float f = HeadFraction(y);
    const float imageLength = kCoverBoardLength - kGroove;
    switch (slot) {
        case 3: return {(-kHalfSpine - x - kGroove) / imageLength, f};        // front: spine side at the left
        case 0: return {1.f - (x - kHalfSpine - kGroove) / imageLength, f};   // back: fore edge at the left
        case 4: return {1.f - f, (kHalfSpine - x) / kCoverSpineWidth};        // spine: head at the left, front board up
        default: return {x / kCoverBoardLength, f};
    }
}

void AddFace(engine::Mesh& m, const glm::vec3 p[4], const glm::vec2 uv[4], glm::vec3 normal, uint32_t slot,
             const bool outer[4]) {
    AddQuad(m, m.submeshes[slot], p, uv, normal);
    for (int i = 0; i < 4; ++i) m.boneWeights.push_back(WeightAt(p[i].x, outer[i]));
}

}  // namespace

std::shared_ptr<engine::Mesh> MakeCoverMesh() {
    auto m = std::make_shared<engine::Mesh>();
    m->name = "Book cover";
    m->submeshes.resize(5);
    const float h = kCoverHeight * 0.5f;
    const float b = kBoardThickness;
    const float edge = kHalfSpine + kCoverBoardLength;
    // The cross-section in the bind pose, left fore edge to right fore edge.
    const Segment outerSegments[] = {
        {-edge, -kHalfSpine - kGroove, 3}, {-kHalfSpine - kGroove, -kHalfSpine, 1}, {-kHalfSpine, 0.f, 4},
        {0.f, kHalfSpine, 4},              {kHalfSpine, kHalfSpine + kGroove, 1},  {kHalfSpine + kGroove, edge, 0},
    };
    const Segment innerSegments[] = {{-edge, -kHalfSpine, 2}, {-kHalfSpine, 0.f, 2}, {0.f, kHalfSpine, 2},
                                     {kHalfSpine, edge, 2}};
    const bool allOuter[4] = {true, true, true, true};
    const bool allInner[4] = {false, false, false, false};
    for (const Segment& s : outerSegments) {
        const glm::vec3 p[4] = {{s.x0, -h, -b}, {s.x1, -h, -b}, {s.x1, h, -b}, {s.x0, h, -b}};
        const glm::vec2 uv[4] = {FaceUv(s.slot, s.x0, -h), FaceUv(s.slot, s.x1, -h), FaceUv(s.slot, s.x1, h),
                                 FaceUv(s.slot, s.x0, h)};
        AddFace(*m, p, uv, {0.f, 0.f, -1.f}, s.slot, allOuter);
    }
    for (const Segment& s : innerSegments) {
        const glm::vec3 p[4] = {{s.x0, -h, 0.f}, {s.x1, -h, 0.f}, {s.x1, h, 0.f}, {s.x0, h, 0.f}};
        const glm::vec2 uv[4] = {FaceUv(s.slot, s.x0, -h), FaceUv(s.slot, s.x1, -h), FaceUv(s.slot, s.x1, h),
                                 FaceUv(s.slot, s.x0, h)};
        AddFace(*m, p, uv, {0.f, 0.f, 1.f}, s.slot, allInner);
    }
    // Head and tail: the cut edge of the case, in the cloth.
    const bool capOuter[4] = {false, false, true, true};
    for (const float y : {-h, h}) {
        for (const Segment& s : outerSegments) {
            const glm::vec3 p[4] = {{s.x0, y, 0.f}, {s.x1, y, 0.f}, {s.x1, y, -b}, {s.x0, y, -b}};
            const glm::vec2 uv[4] = {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}};
            AddFace(*m, p, uv, {0.f, y < 0.f ? -1.f : 1.f, 0.f}, 1, capOuter);
        }
    }
    // Fore edges.
    const bool foreOuter[4] = {false, false, true, true};
    for (const float x : {-edge, edge}) {
        const glm::vec3 p[4] = {{x, -h, 0.f}, {x, h, 0.f}, {x, h, -b}, {x, -h, -b}};
        const glm::vec2 uv[4] = {{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}};
        AddFace(*m, p, uv, {x < 0.f ? -1.f : 1.f, 0.f, 0.f}, 1, foreOuter);
    }
    ComputeTangents(*m);
    m->RecalculateBounds();
    m->MarkChanged();
    return m;
}

std::shared_ptr<engine::AnimationClip> MakeCoverClip() {
    auto clip = std::make_shared<engine::AnimationClip>(BookCoverController::kClipName, 1.f);
    // Eight keys per bone: no segment turns anything by more than a few
    // tens of degrees, so the interpolated rotations trace the pose's arcs.
    constexpr int kKeys = 8;
    const struct {
        const char* path;
        glm::quat (*rotation)(const CoverPose&);
    } bones[] = {
        {"Armature/Spine.L", [](const CoverPose& p) { return BoneFrame(p.spineL); }},
        {"Armature/Spine.R", [](const CoverPose& p) { return BoneFrame(p.spineR); }},
        {"Armature/Spine.L/Joint.L/Board.L", [](const CoverPose& p) { return Turn(p.boardLTurn); }},
        {"Armature/Spine.R/Joint.R/Board.R", [](const CoverPose& p) { return Turn(p.boardRTurn); }},
    };
    for (const auto& bone : bones) {
        engine::AnimationTrack& track = clip->AddTrack(bone.path);
        for (int i = 0; i <= kKeys; ++i) {
            const float t = static_cast<float>(i) / kKeys;
            track.Rotation(t, bone.rotation(PoseAt(t)));
        }
    }
    return clip;
}

BookCoverController& BuildCoverRig(engine::Object& cover, std::shared_ptr<engine::Mesh> mesh,
                                   std::shared_ptr<engine::AnimationClip> clip) {
    engine::Scene& scene = cover.scene();
    auto node = [&scene](const std::string& name, engine::Object& parent, glm::vec3 position,
                         glm::quat rotation) -> engine::Object& {
        engine::Object& o = scene.CreateObject(name, &parent);
        o.transform().localPosition = position;
        o.transform().localRotation = rotation;
        return o;
    };
    const glm::quat identity(1.f, 0.f, 0.f, 0.f);
    // Turns a marker's forward (z) onto its board's direction (y).
    const glm::quat alongBoard = glm::angleAxis(-0.5f * kPi, glm::vec3(1.f, 0.f, 0.f));
    const CoverPose open = PoseAt(1.f);

    engine::Object& armature = node("Armature", cover, glm::vec3(0.f), identity);
    struct Side {
        engine::Object *spine, *board, *coverEnd, *spineEdge;
    };
    // One half of the rig: the spine bone, its joint, the board bone, the
    // board's end and the two markers.
    const auto side = [&](const std::string& s, float spineAngle, float boardTurn) -> Side {
        engine::Object& spine = node("Spine." + s, armature, glm::vec3(0.f), BoneFrame(spineAngle));
        engine::Object& joint = node("Joint." + s, spine, {0.f, kHalfSpine, 0.f}, identity);
        engine::Object& board = node("Board." + s, joint, glm::vec3(0.f), Turn(boardTurn));
        engine::Object& end = node("Board." + s + ".End", board, {0.f, kCoverBoardLength, 0.f}, identity);
        return {&spine, &board, &node("coverEnd" + s, end, glm::vec3(0.f), alongBoard),
                &node("spineEdge" + s, joint, glm::vec3(0.f), identity)};
    };
    const Side left = side("L", open.spineL, open.boardLTurn);
    const Side right = side("R", open.spineR, open.boardRTurn);

    auto& renderer = cover.AddComponent<engine::SkinnedMeshRenderer>();
    renderer.bones = {&left.spine->transform(), &left.board->transform(), &right.spine->transform(),
                      &right.board->transform()};
    renderer.rootBone = &armature.transform();
    // The bind pose is the pose built above (open flat, unscaled).
    const glm::mat4 coverFromWorld = cover.transform().worldToLocalMatrix();
    mesh->bindposes.resize(kBoneCount);
    for (uint32_t i = 0; i < kBoneCount; ++i)
        mesh->bindposes[i] = glm::inverse(coverFromWorld * renderer.bones[i]->localToWorldMatrix());
    renderer.mesh = std::move(mesh);

    auto& animation = cover.AddComponent<engine::Animation>();
    animation.AddClip(std::move(clip), BookCoverController::kClipName);

    auto& controller = cover.AddComponent<BookCoverController>();
    controller.heightScaler = &cover.AddComponent<MeshScaler>();
    controller.coverLWidthScaler = &left.board->AddComponent<PostAnimScale>();
    controller.coverRWidthScaler = &right.board->AddComponent<PostAnimScale>();
    controller.spineLThicknessScaler = &left.spine->AddComponent<PostAnimScale>();
    controller.spineRThicknessScaler = &right.spine->AddComponent<PostAnimScale>();
    controller.spineEdgeL = &left.spineEdge->transform();
    controller.spineEdgeR = &right.spineEdge->transform();
    controller.coverEndL = &left.coverEnd->transform();
    controller.coverEndR = &right.coverEnd->transform();
    return controller;
}

namespace {

// The relief's pixels, RGBA8, `size` texels square.
std::vector<uint8_t> SoftcoverRelief(int size) {
    // Value noise on two scales, turned into slopes: a card's fine tooth
    // with a slightly coarser undulation, too faint to read as a pattern.
    auto hash = [size](int x, int y) {
        uint32_t h = static_cast<uint32_t>(((x % size) + size) % size) * 374761393u +
                     static_cast<uint32_t>(((y % size) + size) % size) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.f;
    };
    std::vector<float> height(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float fine = hash(x, y);
            const int cx = x / 4, cy = y / 4;
            const float fx = static_cast<float>(x % 4) / 4.f, fy = static_cast<float>(y % 4) / 4.f;
            const float coarse = (hash(cx * 4 + 1000, cy * 4) * (1 - fx) + hash(cx * 4 + 1004, cy * 4) * fx) * (1 - fy) +
                                 (hash(cx * 4 + 1000, cy * 4 + 4) * (1 - fx) + hash(cx * 4 + 1004, cy * 4 + 4) * fx) * fy;
            height[static_cast<size_t>(y) * size + x] = 0.35f * fine + 0.65f * coarse;
        }
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    constexpr float kStrength = 0.25f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            auto at = [&](int px, int py) {
                return height[static_cast<size_t>((py + size) % size) * size + static_cast<size_t>((px + size) % size)];
            };
            const float dx = (at(x + 1, y) - at(x - 1, y)) * kStrength;
            const float dy = (at(x, y + 1) - at(x, y - 1)) * kStrength;
            const glm::vec3 n = glm::normalize(glm::vec3(-dx, -dy, 1.f));
            uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround((n.x * 0.5f + 0.5f) * 255.f));
            p[1] = static_cast<uint8_t>(std::lround((n.y * 0.5f + 0.5f) * 255.f));
            p[2] = static_cast<uint8_t>(std::lround((n.z * 0.5f + 0.5f) * 255.f));
            p[3] = 255;
        }
    return rgba;
}

}  // namespace

std::shared_ptr<engine::Texture> MakeSoftcoverNormalMap(int size) {
    // The relief is the same for every book yet costs more than the rest of
    // the book's template together, and a template is built with every
    // preview: its pixels are worked out once per process and each preview
    // gets a texture of its own (a texture holds its renderer's handles).
    static const std::vector<uint8_t> standard = SoftcoverRelief(kSoftcoverNormalMapSize);
    auto texture = engine::Texture::Create(size, size, size == kSoftcoverNormalMapSize ? standard : SoftcoverRelief(size),
                                           true);
    if (texture) {
        texture->wrapMode = engine::WrapMode::Repeat;
        texture->keepPixels = true;  // no file to load it from again after a lost context
    }
    return texture;
}

namespace {

std::shared_ptr<engine::Material> Surface(const char* name, engine::Color color, float metallic, float gloss) {
    auto m = std::make_shared<engine::Material>(engine::ShaderKind::Standard, name);
    m->SetColor(color);
    m->SetFloat("_Metallic", metallic);
    m->SetFloat("_GlossMapScale", gloss);
    return m;
}

// The paper's cut edges: a little darker than its faces, as the many
// stacked edges of a real block catch less light.
std::shared_ptr<engine::Material> PaperEdge() {
    return Surface("Paper edge", engine::Color{0.8f, 0.79f, 0.76f, 1.f}, 0.f, 0.35f);
}

engine::ObjectTemplate PageSheetTemplate() {
    auto mesh = MakePageSheetMesh();
    auto edge = PaperEdge();
    auto page = MakePaperMaterial(false);
    return {"pageSheet", [mesh, edge, page](engine::Object& root) {
                auto& renderer = root.AddComponent<engine::MeshRenderer>();
                renderer.mesh = mesh;
                renderer.sharedMaterials = {edge, edge, page, page};
                auto& paper = root.AddComponent<PaperSim>();
                // A leaf of heavy photo-book paper, 0.3 mm: thin as paper, yet apart
                // from the block it lands on in the depth buffer.
                paper.pageThicknessMM = 0.3f;
                auto& sheet = root.AddComponent<PageSheetController>();
                sheet.paperComponent = &paper;
            }};
}

PageMassController& AddPageBlock(engine::Object& root, const char* name, const std::shared_ptr<engine::Mesh>& mesh,
                                 const std::shared_ptr<engine::Material>& edge,
                                 const std::shared_ptr<engine::Material>& page) {
    engine::Object& block = root.scene().CreateObject(name, &root);
    auto& renderer = block.AddComponent<engine::MeshRenderer>();
    renderer.mesh = mesh;
    renderer.sharedMaterials = {page, edge, page, page};
    auto& paper = block.AddComponent<PaperStackSim>();
    auto& mass = block.AddComponent<PageMassController>();
    mass.paperComponent = &paper;
    return mass;
}

}  // namespace

engine::ObjectTemplate BookTemplate() {
    auto coverMesh = MakeCoverMesh();
    auto clip = MakeCoverClip();
    auto normalMap = MakeSoftcoverNormalMap();
    auto blockMesh = MakePageBlockMesh();
    auto edge = PaperEdge();
    auto page = MakePaperMaterial(false);
    // Printed, laminated card for the images; a matt case cloth whose
    // colour the configuration sets; off-white endpapers.
    auto image = Surface("Cover image", engine::Color{1.f, 1.f, 1.f, 1.f}, 0.1f, 0.62f);
    auto cloth = Surface("Case cloth", engine::Color{0.55f, 0.12f, 0.1f, 1.f}, 0.f, 0.25f);
    auto endpaper = Surface("Endpaper", engine::Color{0.93f, 0.91f, 0.86f, 1.f}, 0.f, 0.3f);
    const engine::ObjectTemplate sheetTemplate = PageSheetTemplate();

    return {"hardbackBook", [=](engine::Object& root) {
                engine::Scene& scene = root.scene();
                auto& book = root.AddComponent<BookController>();
                auto& paging = root.AddComponent<PagedAnimationController>();
                // A leaf turns in 1.1 s: quick enough to leaf through, slow
                // enough to read as paper moving through the air. A burst
                // of taps keeps up to three leaves in the air, each waiting
                // until the one before it is a third of the way over, as a
                // thumb riffling through pages releases them.
                paging.sheetTurnAnimationDuration = 1.1f;
                paging.maxSimultaneousInflightSheets = 3;
                paging.enforceEvenSpacing = true;

                engine::Object& cover = scene.CreateObject("Cover", &root);
                cover.transform().localRotation = glm::angleAxis(-0.5f * kPi, glm::vec3(1.f, 0.f, 0.f));
                // Each book stretches its own copy of the cover mesh.
                BookCoverController& coverController = BuildCoverRig(cover, coverMesh->Clone(), clip);
                cover.GetComponent<engine::SkinnedMeshRenderer>()->sharedMaterials = {image, cloth, endpaper, image,
                                                                                      image};
                book.bookCoverController = &coverController;

                book.rightPageMassController = &AddPageBlock(root, "RightPageMass", blockMesh, edge, page);
                book.leftPageMassController = &AddPageBlock(root, "LeftPageMass", blockMesh, edge, page);
                book.pageSheetTemplate = sheetTemplate;
                book.softcoverNormalMap = normalMap;

                AddTapCollider(root);
                book._hintTransform = &AddTouchHint(root);
            }};
}

}  // namespace content
