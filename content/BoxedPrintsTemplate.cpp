#include "content/BoxedPrintsTemplate.h"

#include <cmath>
#include <functional>
#include <memory>

#include "content/LoosePrintsTemplate.h"
#include "content/Primitives.h"
#include "engine/Animation.h"
#include "engine/MeshRenderer.h"
#include "engine/Physics.h"
#include "products/BoxedPrintsController.h"

namespace content {
namespace {

using preview::AnimationEventForwarder;
using preview::BoxedPrintsController;

// The sleeve, box-local: centred on x, standing on the table (y = 0), its
// front at z = -kDepth / 2. Metres.
constexpr float kWidth = 0.108f;
constexpr float kHeight = 0.118f;
constexpr float kDepth = 0.032f;
constexpr float kWall = 0.0025f;
// The inner box, in its own space (origin at "Inner", y = kInnerY above the
// table, z at the inside of the sleeve's front wall).
constexpr float kInnerY = 0.0583f;
constexpr float kInnerZ = -kDepth * 0.5f + kWall + 0.0005f;
constexpr float kTrayWidth = kWidth - 2.f * kWall - 0.001f;
constexpr float kTrayDepth = kDepth - 2.f * kWall - 0.001f;
constexpr float kTrayBottom = -kInnerY + kWall + 0.0003f;
constexpr float kTrayTop = kHeight - kInnerY - 0.003f;
constexpr float kTrayWall = 0.0012f;
// How far the inner box rises out of the sleeve when open.
constexpr float kTrayLift = 0.045f;
// Where the prints stand in the box: centred in the inner box, their middle
// at this height, so 0.105 tall prints clear the floor and the rim.
constexpr glm::vec3 kTargetRest{0.f, 0.062f, 0.f};
// Where the first animation leaves them: on the table, this far in front of
// the box (the controller moves the box back by as much).
constexpr float kRestInFront = 0.076f;
// A print tall enough for the large box: the prints are lowered in front of
// the box until one this tall would touch the table, then laid down like a
// ladder sliding down the box's front, so no size passes through the box.
constexpr float kTallestHalfHeight = 0.06f;

constexpr float kMainLength = 3.f;
constexpr float kOpenCloseLength = 0.9f;

float Smooth(float s) { return s * s * (3.f - 2.f * s); }

glm::quat TiltX(float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(1.f, 0.f, 0.f)); }

struct Pose {
    glm::vec3 position;
    float tiltDegrees = 0.f;  // about x; +90 lays a standing print face up
};

// Keys for one eased segment: `at(s)` for s from 0 to 1, sampled at eased
// times so the linear keys read as a smooth start and stop.
void AddSegment(engine::AnimationTrack& track, float t0, float t1, bool rotate, const std::function<Pose(float)>& at) {
    constexpr int kSteps = 8;
    for (int k = 0; k <= kSteps; ++k) {
        const float time = t0 + (t1 - t0) * static_cast<float>(k) / kSteps;
        if (!track.position.empty() && track.position.back().time == time) continue;
        const Pose p = at(Smooth(static_cast<float>(k) / kSteps));
        track.Position(time, p.position);
        if (rotate) track.Rotation(time, TiltX(p.tiltDegrees));
    }
}

void AddLine(engine::AnimationTrack& track, float t0, float t1, bool rotate, Pose from, Pose to) {
    AddSegment(track, t0, t1, rotate, [from, to](float s) {
        return Pose{from.position + (to.position - from.position) * s,
                    from.tiltDegrees + (to.tiltDegrees - from.tiltDegrees) * s};
    });
}

Pose Tray(float lift) { return Pose{{0.f, lift, 0.f}, 0.f}; }

std::shared_ptr<engine::AnimationClip> MainClip() {
    auto clip = std::make_shared<engine::AnimationClip>("Take 001", kMainLength);
    auto& tray = clip->AddTrack("Inner/Tray");
    AddLine(tray, 0.f, 0.2f, false, Tray(0.f), Tray(0.f));
    AddLine(tray, 0.2f, 0.8f, false, Tray(0.f), Tray(kTrayLift));
    AddLine(tray, 0.8f, 2.3f, false, Tray(kTrayLift), Tray(kTrayLift));
    AddLine(tray, 2.3f, kMainLength, false, Tray(kTrayLift), Tray(0.f));

    const float front = -kDepth * 0.5f;
    const Pose rest{kTargetRest, 0.f};
    const Pose risen{kTargetRest + glm::vec3(0.f, kTrayLift, 0.f), 0.f};
    const Pose above{{0.f, 0.23f, 0.f}, 0.f};
    const Pose forward{{0.f, 0.23f, front}, 0.f};
    const Pose lowered{{0.f, kTallestHalfHeight, front}, 0.f};
    auto& target = clip->AddTrack("Prints Target");
    AddLine(target, 0.f, 0.2f, true, rest, rest);
    AddLine(target, 0.2f, 0.8f, true, rest, risen);  // with the inner box
    AddLine(target, 0.8f, 1.3f, true, risen, above);  // out of it
    AddLine(target, 1.3f, 1.55f, true, above, forward);
    AddLine(target, 1.55f, 2.f, true, forward, lowered);
    AddSegment(target, 2.f, 2.6f, true, [front](float s) {
        if (s >= 1.f) return Pose{{0.f, 0.f, -kRestInFront}, 90.f};  // exactly on the table
        const float angle = glm::radians(90.f * s);
        return Pose{{0.f, kTallestHalfHeight * std::cos(angle), front - kTallestHalfHeight * std::sin(angle)}, 90.f * s};
    });
    const Pose flat{{0.f, 0.f, -kRestInFront}, 90.f};
    AddLine(target, 2.6f, kMainLength, true, flat, flat);
    return clip;
}

std::shared_ptr<engine::AnimationClip> TrayClip(const char* name, float from, float to) {
    auto clip = std::make_shared<engine::AnimationClip>(name, kOpenCloseLength);
    AddLine(clip->AddTrack("Inner/Tray"), 0.f, kOpenCloseLength, false, Tray(from), Tray(to));
    return clip;
}

std::shared_ptr<engine::Material> Paper(const char* name, engine::Color color, float gloss, float metallic = 0.f) {
    auto m = std::make_shared<engine::Material>(engine::ShaderKind::Standard, name);
    m->SetColor(color);
    m->SetFloat("_Metallic", metallic);
    m->SetFloat("_GlossMapScale", gloss);
    return m;
}

// One board of a box: a slab of the shared unit box mesh.
void AddBoard(engine::Object& parent, const char* name, glm::vec3 centre, glm::vec3 size,
              const std::shared_ptr<engine::Mesh>& mesh, const std::shared_ptr<engine::Material>& material) {
    engine::Object& board = parent.scene().CreateObject(name, &parent);
    board.transform().localPosition = centre;
    board.transform().localScale = size;
    auto& r = board.AddComponent<engine::MeshRenderer>();
    r.mesh = mesh;
    r.sharedMaterials = {material, material};
}

// An open-topped box of boards: x centred, y from bottom to top, z from 0 (front) to depth.
void AddOpenBox(engine::Object& parent, float width, float bottom, float top, float depth, float wall,
                const std::shared_ptr<engine::Mesh>& mesh, const std::shared_ptr<engine::Material>& material) {
    const float h = top - bottom, yc = (top + bottom) * 0.5f;
    AddBoard(parent, "Bottom", {0.f, bottom + wall * 0.5f, depth * 0.5f}, {width, wall, depth}, mesh, material);
    AddBoard(parent, "Front", {0.f, yc, wall * 0.5f}, {width, h, wall}, mesh, material);
    AddBoard(parent, "Back", {0.f, yc, depth - wall * 0.5f}, {width, h, wall}, mesh, material);
    const glm::vec3 side{wall, h, depth - 2.f * wall};
    AddBoard(parent, "Left", {-(width - wall) * 0.5f, yc, depth * 0.5f}, side, mesh, material);
    AddBoard(parent, "Right", {(width - wall) * 0.5f, yc, depth * 0.5f}, side, mesh, material);
}

void BuildBox(engine::Object& boxObject, engine::Object& productRoot, BoxedPrintsController& controller) {
    engine::Scene& scene = boxObject.scene();
    const auto unitBox = MakeBox(glm::vec3(1.f));

    engine::Object& outer = scene.CreateObject("Armature", &boxObject);
    outer.transform().localPosition = {0.f, 0.f, -kDepth * 0.5f};
    AddOpenBox(outer, kWidth, 0.f, kHeight, kDepth, kWall, unitBox,
               Paper("Box sleeve", engine::Color{0.11f, 0.12f, 0.14f, 1.f}, 0.45f));

    engine::Object& inner = scene.CreateObject("Inner", &boxObject);
    inner.transform().localPosition = {0.f, kInnerY, kInnerZ};
    inner.transform().localScale = {1.f, 1.f, 1.016697f};
    auto& collider = inner.AddComponent<engine::BoxCollider>();
    // The whole box and the inner box risen out of it, in the inner box's
    // space: a tap on the open inner box closes it (the collider does not
    // move with the clips).
    const float colliderTop = kTrayTop + kTrayLift;
    collider.center = {0.f, (colliderTop - kInnerY) * 0.5f, kDepth * 0.5f - (kInnerZ + kDepth * 0.5f)};
    collider.size = {kWidth, colliderTop + kInnerY, kDepth};
    engine::Object& tray = scene.CreateObject("Tray", &inner);
    AddOpenBox(tray, kTrayWidth, kTrayBottom, kTrayTop, kTrayDepth, kTrayWall, unitBox,
               Paper("Box inner", engine::Color{0.93f, 0.92f, 0.89f, 1.f}, 0.3f));

    const float onFront = -kDepth * 0.5f - 0.0003f;
    engine::Object& logo = scene.CreateObject("Box Logo", &boxObject);
    logo.transform().localPosition = {0.f, 0.035f, onFront};
    logo.transform().localRotation = TiltX(-90.f);  // the disc faces the front
    auto& logoRenderer = logo.AddComponent<engine::MeshRenderer>();
    logoRenderer.mesh = MakeDisc(0.011f, 0.f, 40);
    logoRenderer.sharedMaterials = {Paper("Box logo", engine::Color{0.78f, 0.62f, 0.3f, 1.f}, 0.8f, 0.9f)};

    engine::Object& label = scene.CreateObject("Box Label Area", &boxObject);
    label.transform().localPosition = {0.f, 0.0865f, onFront};
    label.transform().localScale = {0.07773f, 0.02693f, 0.00666f};
    auto& labelRenderer = label.AddComponent<engine::MeshRenderer>();
    labelRenderer.mesh = MakeQuad(1.f, 1.f);
    labelRenderer.sharedMaterials = {Paper("Box label", engine::Color{0.96f, 0.95f, 0.91f, 1.f}, 0.2f)};

    engine::Object& target = scene.CreateObject("Prints Target", &boxObject);
    target.transform().localPosition = kTargetRest;
    controller.printsTransitionAnimationTarget = &target.transform();

    auto& anim = boxObject.AddComponent<engine::Animation>();
    anim.AddClip(MainClip(), "Take 001");
    anim.AddClip(TrayClip("Take 001 (open)", 0.f, kTrayLift), "Take 001 (open)");
    anim.AddClip(TrayClip("Take 001 (close)", kTrayLift, 0.f), "Take 001 (close)");
    boxObject.AddComponent<AnimationEventForwarder>().target = &productRoot;
}

}  // namespace

engine::ObjectTemplate BoxedPrintsTemplate() {
    return {"boxedPrints", [](engine::Object& root) {
                auto& controller = root.AddComponent<BoxedPrintsController>();
                controller.printsTemplate = LoosePrintsTemplate();
                engine::Object& box = root.scene().CreateObject("Box", &root);
                controller.box = &box;
                BuildBox(box, root, controller);
            }};
}

}  // namespace content
