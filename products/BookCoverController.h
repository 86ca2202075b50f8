// BookCoverController, MeshScaler and PostAnimScale: the bound book's cover.
//
// The cover is a skinned rig (two boards joined by a spine, content/ builds
// it) whose opening is one clip, "Armature|ArmatureAction": closed at 0 s,
// open flat at 1 s. The book writes four numbers every tick: `progress`
// picks the clip time (the clip never advances by itself), and `width`,
// `height` and `thickness` stretch the rig away from the size it was
// modelled at (`baseDimensions`). After animation the cover reports, in the
// book's cross-section plane (the root's x/y: x across the book, positive
// on the unturned side, y up out of the book), where its spine edges and
// board ends are, which the book builds its page blocks and sheets on.
//
// Two helpers do the stretching:
//  - MeshScaler rewrites the skinned mesh's shared vertices along the mesh's
//    local y (the spine's length) when its scale changes, and puts the rest
//    shape back on ResetMesh() and when it is destroyed: the shared mesh is
//    the template's asset, used by every book.
//  - PostAnimScale, on a bone, sets the bone's local scale to (1, scale, 1)
//    after animation and its direct children's to (1, 1 / scale, 1), so that
//    only the bone itself stretches. Bone scaling runs before the ordinary
//    after-animation calls (engine::kPoseLateUpdateOrder), so the book's
//    page layout reads markers that already carry this frame's scale.
//
// Components on the cover's objects, owned by the scene. The cover object is
// a direct child of the book's root and its own local y runs along the
// spine. Size writes do their work only when the value changes. Frame thread
// only.
#pragma once

#include <memory>
#include <vector>

#include "engine/Color.h"
#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/Object.h"
#include "engine/Texture.h"

namespace engine {
class Animation;
class AnimationState;
class SkinnedMeshRenderer;
}  // namespace engine

namespace preview {

class MeshScaler : public engine::Component {
public:
    // Scale along the mesh's local y; applied in the next per-frame call,
    // held within PostAnimScale's bounds so that no height a host sends
    // turns the cover inside out or stretches it past finite numbers.
    float scale = 1.f;

    // Puts the rest vertex positions back into the shared mesh.
    void ResetMesh();
    float lastAppliedScale() const { return lastScale; }

protected:
    void Start() override;
    void Update() override { ApplyScale(); }
    void OnDestroy() override { ResetMesh(); }

private:
    void ApplyScale();

    float lastScale = 1.f;
    engine::SkinnedMeshRenderer* smr = nullptr;
    std::shared_ptr<engine::Mesh> mesh;
    std::vector<glm::vec3> verts;  // the shared mesh's rest positions
};

class PostAnimScale : public engine::Component {
public:
    PostAnimScale() { SetLateUpdateOrder(engine::kPoseLateUpdateOrder); }

    // Stretch along the bone's local y. A bone is never flattened below
    // kMinimumScale nor stretched beyond kMaximumScale, so its children's
    // inverse scale, the skin's vertices and normals and the markers stay
    // finite whatever size a host asks for.
    float scale = 1.f;
    static constexpr float kMinimumScale = 0.001f;
    static constexpr float kMaximumScale = 1e6f;

    // What LateUpdate does; public so that a driver without a scene phase
    // (the benchmark) can pose the rig the same way.
    void Apply();

protected:
    void LateUpdate() override { Apply(); }
};

class BookCoverController : public engine::Component {
public:
    static constexpr const char* kClipName = "Armature|ArmatureAction";

    // --- set in the template ---
    MeshScaler* heightScaler = nullptr;
    PostAnimScale* coverLWidthScaler = nullptr;
    PostAnimScale* coverRWidthScaler = nullptr;
    PostAnimScale* spineLThicknessScaler = nullptr;
    PostAnimScale* spineRThicknessScaler = nullptr;
    // Markers on the page side of the rig: the spine's two edges and the
    // boards' outer edges, whose forward direction points outwards along
    // the board.
    engine::Transform* spineEdgeL = nullptr;
    engine::Transform* spineEdgeR = nullptr;
    engine::Transform* coverEndL = nullptr;
    engine::Transform* coverEndR = nullptr;

    // Finds the animation on this object and holds the clip at its time
    // (speed 0, playing). Without an animation progress writes only store.
    void Prepare();
    void Tick() {}

    // Opening progress, 0 closed to 1 open: the clip's time in seconds.
    float progress() const { return _progress; }
    void SetProgress(float value);
    // One board's width, the height along the spine, the page block's
    // thickness; metres.
    float width() const { return _width; }
    void SetWidth(float value);
    float height() const { return _height; }
    void SetHeight(float value);
    float thickness() const { return _thickness; }
    void SetThickness(float value);

    // The case cloth: material slot 1 of the cover's renderer.
    void SetBaseColor(engine::Color color);
    // Spine image on slot 4 (clamped; left as it was when absent), front on
    // slot 3 and back on slot 0 (cleared when absent).
    void SetTextures(std::shared_ptr<engine::Texture> frontTex, std::shared_ptr<engine::Texture> spineTex,
                     std::shared_ptr<engine::Texture> backTex);

    // Marker positions in the book root's x/y plane; (0, 0) for a marker
    // that is missing.
    glm::vec2 spineEdgeLPos() const { return RootPosition(spineEdgeL); }
    glm::vec2 spineEdgeRPos() const { return RootPosition(spineEdgeR); }
    glm::vec2 coverEndLPos() const { return RootPosition(coverEndL); }
    glm::vec2 coverEndRPos() const { return RootPosition(coverEndR); }
    // The spine line from its left to its right edge, turned a quarter turn
    // counter-clockwise: up out of the book when it lies open.
    glm::vec2 spineNormal() const;
    // A marker's forward direction in the book root's x/y plane.
    glm::vec2 RootDirection(const engine::Transform* marker) const;

    const glm::vec3& modelledDimensions() const { return baseDimensions; }
    engine::AnimationState* clipState() const { return clipState_; }

private:
    glm::vec2 RootPosition(const engine::Transform* marker) const;
    engine::Material* CoverMaterial(size_t slot) const;

    glm::vec3 baseDimensions{0.27f, 0.21f, 0.0095f};
    float _progress = 0.f;
    float _height = 0.21f;
    float _width = 0.27f;
    float _thickness = 0.0095f;
    engine::Animation* anim = nullptr;
    engine::AnimationState* clipState_ = nullptr;
};

}  // namespace preview
