#include "render/NullBackend.h"

#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "engine/TextLabel.h"

namespace render {

void NullBackend::Render(engine::Scene& scene) {
    ++framesRendered_;
    lastFrame_.draws.clear();
    lastFrame_.labels.clear();
    scene.ForEachComponent<engine::MeshRenderer>([&](engine::MeshRenderer& r) {
        if (!r.isActiveAndEnabled() || !r.mesh) return;
        RecordedDraw d;
        d.renderer = &r;
        d.object = &r.object();
        d.mainTexture = nullptr;
        for (size_t slot = 0; slot < r.sharedMaterials.size(); ++slot) {
            const engine::Material* m = r.sharedMaterials[slot].get();
            if (!m) continue;
            if (engine::Texture* t = m->mainTexture()) {
                if (!t->pixels().empty()) t->ReleasePixels();
                if (slot == 0) d.mainTexture = t;
            }
            if (slot == 0) d.color = m->color();
        }
        lastFrame_.draws.push_back(d);
    });
    scene.ForEachComponent<engine::TextLabel>([&](engine::TextLabel& l) {
        if (l.isActiveAndEnabled()) lastFrame_.labels.push_back(&l);
    });
}

}  // namespace render
