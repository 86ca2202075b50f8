/*
 * Turns the size and opening that the book writes into a posed cover, and reports where the posed
 * rig's edges lie. The setters store a value and, when it differs from the stored one, pass it on
 * to the clip's time, the spine material or the scalers. The scalers act later: the mesh is
 * rewritten in the per-frame call, the bones are stretched after animation. Marker positions and
 * directions are therefore current only once the bones have been scaled.
 */
#include "products/BookCoverController.h"

#include <algorithm>

#include "engine/Animation.h"
#include "engine/SkinnedMeshRenderer.h"

namespace preview {

// --- MeshScaler ---

void MeshScaler::Start() {
    smr = object().GetComponent<engine::SkinnedMeshRenderer>();
    if (smr) mesh = smr->sharedMesh();
    // Each scale is worked out from this copy, never from the vertices already stretched, so
    // successive sizes do not compound.
    if (mesh) verts = mesh->vertices;
    ApplyScale();
}

void MeshScaler::ApplyScale() {
    // The raw request is compared, not the clamped one, so a scale out of bounds is applied once
    // and not every frame.
    if (lastScale == scale || !mesh || mesh->vertices.size() != verts.size()) return;
    const float s = std::clamp(scale, PostAnimScale::kMinimumScale, PostAnimScale::kMaximumScale);
    for (size_t i = 0; i < verts.size(); ++i) mesh->vertices[i] = {verts[i].x, verts[i].y * s, verts[i].z};
    mesh->RecalculateBounds();
    mesh->MarkChanged();
    lastScale = scale;
}

void MeshScaler::ResetMesh() {
    if (!mesh || mesh->vertices.size() != verts.size()) return;
    std::copy(verts.begin(), verts.end(), mesh->vertices.begin());
    mesh->RecalculateBounds();
    mesh->MarkChanged();
    // The next per-frame call applies the scale again if this object lives on.
    lastScale = 1.f;
}

// --- PostAnimScale ---

void PostAnimScale::Apply() {
    const float s = std::clamp(scale, kMinimumScale, kMaximumScale);
    transform().localScale = {1.f, s, 1.f};
    // With s = 2 a child gets 0.5 and keeps its size. Both scales are assigned outright, so
    // applying twice in a frame changes nothing.
    for (engine::Object* child : object().children()) child->transform().localScale = {1.f, 1.f / s, 1.f};
}

// --- BookCoverController ---

void BookCoverController::Prepare() {
    anim = object().GetComponent<engine::Animation>();
    if (!anim) return;
    clipState_ = anim->GetState(kClipName);
    if (!clipState_) return;
    clipState_->SetSpeed(0.f);
    // Progress written before this call was only stored, so it reaches the clip here.
    clipState_->SetTime(_progress);
    anim->Play(kClipName);
}

void BookCoverController::SetProgress(float value) {
    const float old = _progress;
    _progress = value;
    if (value != old && clipState_) clipState_->SetTime(value);
}

void BookCoverController::SetWidth(float value) {
    const float old = _width;
    _width = value;
    if (value == old || !coverLWidthScaler || !coverRWidthScaler) return;
    // This equals width / modelled width: 0.405 against 0.27 gives 1.5.
    const float s = (_width - baseDimensions.x) / baseDimensions.x + 1.f;
    coverLWidthScaler->scale = s;
    coverRWidthScaler->scale = s;
}

void BookCoverController::SetHeight(float value) {
    const float old = _height;
    _height = value;
    if (value == old || !heightScaler) return;
    heightScaler->scale = (_height - baseDimensions.y) / baseDimensions.y + 1.f;
}

void BookCoverController::SetThickness(float value) {
    // Stored even when a scaler is missing; writing the same value again then returns early, so
    // the scalers must be in place before the first change.
    const float old = _thickness;
    _thickness = value;
    if (value == old || !spineLThicknessScaler || !spineRThicknessScaler) return;
    // The two spine bones share the stretch, each taking half of it.
    const float spineScale = 1.f + (_thickness - baseDimensions.z) / baseDimensions.z * 0.5f;
    spineLThicknessScaler->scale = spineScale;
    spineRThicknessScaler->scale = spineScale;
    // A thicker spine shows more of its image: the image covers the middle
    // 1/s of the spine face across it, the clamped edge texels beyond.
    const float s = 1.33f + (_thickness - 0.007f) / 0.017f * 0.67f;
    if (engine::Material* spine = CoverMaterial(4)) {
        spine->SetTextureScale("_MainTex", {1.f, s});
        // The offset centres the image: s = 2 gives -0.5, so the coordinate runs from -0.5 to 1.5
        // and the image fills the middle half.
        spine->SetTextureOffset("_MainTex", {0.f, (s - 1.f) * -0.5f});
    }
}

engine::Material* BookCoverController::CoverMaterial(size_t slot) const {
    auto* renderer = object().GetComponent<engine::SkinnedMeshRenderer>();
    return renderer ? renderer->material(slot) : nullptr;
}

void BookCoverController::SetBaseColor(engine::Color color) {
    if (engine::Material* m = CoverMaterial(1)) m->SetColor("_Color", color);
}

void BookCoverController::SetTextures(std::shared_ptr<engine::Texture> frontTex,
                                      std::shared_ptr<engine::Texture> spineTex,
                                      std::shared_ptr<engine::Texture> backTex) {
    if (spineTex) {
        // The spine's coordinates run past 0 to 1 once SetThickness has scaled them; a repeating
        // texture would show further copies there.
        spineTex->wrapMode = engine::WrapMode::Clamp;
        if (engine::Material* m = CoverMaterial(4)) m->SetMainTexture(std::move(spineTex));
    }
    if (engine::Material* m = CoverMaterial(3)) m->SetMainTexture(std::move(frontTex));
    if (engine::Material* m = CoverMaterial(0)) m->SetMainTexture(std::move(backTex));
}

glm::vec2 BookCoverController::RootPosition(const engine::Transform* marker) const {
    if (!marker) return glm::vec2(0.f);
    const glm::vec3 world = marker->position();
    const engine::Transform* root = transform().parent();
    // Going through the parent's space keeps the result independent of where the book stands or
    // how it is turned.
    const glm::vec3 local = root ? root->InverseTransformPoint(world) : world;
    return {local.x, local.y};
}

glm::vec2 BookCoverController::RootDirection(const engine::Transform* marker) const {
    if (!marker) return glm::vec2(0.f);
    const glm::vec3 world = marker->forward();
    const engine::Transform* root = transform().parent();
    const glm::vec3 local = root ? root->InverseTransformDirection(world) : world;
    // Dropping z can leave the vector shorter than the marker's forward; it is not normalised
    // again.
    return {local.x, local.y};
}

glm::vec2 BookCoverController::spineNormal() const {
    const glm::vec2 d = engine::SafeNormalize(spineEdgeRPos() - spineEdgeLPos());
    // A spine lying flat has d = (1, 0), which gives (0, 1), straight up.
    return {-d.y, d.x};
}

}  // namespace preview
