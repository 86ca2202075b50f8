#include "render/NullBackend.h"

#include "engine/Camera.h"
#include "engine/Material.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "engine/TextLabel.h"
#include "render/ShadowFit.h"

namespace render {

const MeshLayout& NullBackend::CpuLayouts::Layout(const engine::Mesh& mesh) {
    BuildMeshLayout(mesh, layout_, indices_);
    return layout_;
}

void NullBackend::Render(engine::Scene& scene) {
    ++framesRendered_;
    scene.ForEachComponent<engine::MeshRenderer>([&](engine::MeshRenderer& r) {
        if (!r.isDrawn() || !r.mesh) return;
        for (const auto& material : r.sharedMaterials) {
            if (!material) continue;
            if (engine::Texture* t = material->mainTexture())
                if (!t->pixels().empty()) t->ReleasePixels();
        }
    });
    if (engine::Camera* camera = scene.mainCamera()) {
        list_.Gather(scene, *camera, layouts_);
        const bool shadowed =
            shadows && FitShadow(scene.renderSettings(), camera->projectionMatrix(), camera->viewMatrix(),
                                 camera->farClipPlane, list_.casters(), maxShadowMapSize)
                           .valid;
        list_.Build(shadowed);
    } else {
        list_.GatherLabels(scene);
        list_.Build(false);
    }
    lastFrame_.draws = list_.calls();
    lastFrame_.labels.clear();
    scene.ForEachComponent<engine::TextLabel>([&](engine::TextLabel& l) {
        if (l.isDrawn()) lastFrame_.labels.push_back(&l);
    });
}

}  // namespace render
