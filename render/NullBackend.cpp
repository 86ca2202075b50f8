/*
 * Runs the CPU half of a frame and records the result in place of drawing it. With a main camera,
 * Render gathers the scene into the draw list, updates the casters' footprint and asks the shadow
 * fit whether a shadow pass applies, then builds the calls. Textures named by the recorded draws
 * then lose their CPU pixels, and the drawn labels are listed.
 */
#include "render/NullBackend.h"

#include "engine/Camera.h"
#include "engine/Mesh.h"
#include "engine/Texture.h"
#include "engine/Scene.h"
#include "engine/TextLabel.h"

namespace render {

namespace {

struct CpuMeshLayout final : engine::GpuResource {
    uint64_t version = 0;
    MeshLayout layout;
};

// A drawn texture goes to the "GPU": its CPU pixels are dropped.
void Upload(engine::Texture* t) {
    if (t && !t->pixels().empty()) t->ReleasePixels();
}

}  // namespace

const MeshLayout& NullBackend::CpuLayouts::Layout(const engine::Mesh& mesh) {
    auto& attachment = const_cast<engine::Mesh&>(mesh).gpu;
    if (!attachment) attachment = std::make_unique<CpuMeshLayout>();
    auto* cached = dynamic_cast<CpuMeshLayout*>(attachment.get());
    // The attachment is another backend's, so it is left in place. Such meshes share one scratch
    // layout: the next lookup of one overwrites what this reference shows.
    if (!cached) {
        BuildMeshLayout(mesh, layout_);
        return layout_;
    }
    if (cached->version != mesh.version()) {
        BuildMeshLayout(mesh, cached->layout);
        cached->version = mesh.version();
    }
    return cached->layout;
}

void NullBackend::Render(engine::Scene& scene) {
    ++framesRendered_;
    if (engine::Camera* camera = scene.mainCamera()) {
        list_.Gather(scene, *camera, layouts_);
        // Runs even with shadows off: an update may project only the moved casters again, so a
        // skipped frame could leave old bounds behind.
        footprint_.Update(list_.casters(), list_.movedCasters(), list_.regathered(),
                          scene.renderSettings().lighting.keyDirection);
        const bool shadowed =
            shadows && FitShadow(scene.renderSettings(), camera->projectionMatrix(), camera->viewMatrix(),
                                 camera->farClipPlane, footprint_, maxShadowMapSize)
                           .valid;
        list_.Build(shadowed);
    } else {
        list_.GatherLabels(scene);
        list_.Build(false);
    }
    lastFrame_.draws = list_.calls();
    for (const DrawCall& c : lastFrame_.draws) {
        Upload(c.content.mainTexture);
        Upload(c.content.bumpMap);
    }
    lastFrame_.labels.clear();
    scene.ForEachComponent<engine::TextLabel>([&](engine::TextLabel& l) {
        if (l.isDrawn()) lastFrame_.labels.push_back(&l);
    });
}

}  // namespace render
