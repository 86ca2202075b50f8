#include "content/Backdrop.h"

#include "engine/Material.h"

namespace content {

void Backdrop::Sync() {
    if (!meshRenderer || meshRenderer->sharedMaterials.empty() || !meshRenderer->sharedMaterials[0]) return;
    engine::Color c = meshRenderer->sharedMaterials[0]->color();
    c.a = 1.f;
    scene().renderSettings().backgroundColor = c;
}

void Curtain::Place() {
    if (!camera) return;
    // 1.5 near planes away; a quad 400 distances across covers every view
    // direction within 89.7 degrees of the axis.
    const float d = camera->nearClipPlane * 1.5f;
    transform().localPosition = glm::vec3(0.f, 0.f, d);
    transform().localRotation = glm::quat(1.f, 0.f, 0.f, 0.f);
    transform().localScale = glm::vec3(d * 400.f, d * 400.f, 1.f);
}

BackdropParts BuildBackdrop(engine::Scene& scene, engine::Camera* camera, engine::Color color,
                            const BackdropShape& shape) {
    BackdropParts parts;
    parts.backdrop = &scene.CreateObject("Backdrop");
    auto& r = parts.backdrop->AddComponent<engine::MeshRenderer>();
    r.mesh = MakeBackdrop(shape);
    auto material = std::make_shared<engine::Material>(engine::ShaderKind::Unlit, "Backdrop");
    material->SetColor(color);
    // The sweep's wall a little darker than its floor, where it turns away
    // from the overhead light: it reads as a curve, not a flat colour.
    material->SetFloat("_Sweep", kSweepShade);
    r.sharedMaterials.push_back(material);
    r.castShadows = false;
    r.receiveShadows = true;
    parts.backdropRenderer = &r;
    parts.backdrop->AddComponent<Backdrop>().meshRenderer = &r;
    scene.renderSettings().backgroundColor = engine::Color{color.r, color.g, color.b, 1.f};

    if (camera) {
        parts.curtain = &scene.CreateObject("Curtain", &camera->object());
        auto& cr = parts.curtain->AddComponent<engine::MeshRenderer>();
        cr.mesh = MakeQuad(1.f, 1.f);
        auto curtainMaterial = std::make_shared<engine::Material>(engine::ShaderKind::UnlitTransparent, "Curtain");
        curtainMaterial->SetColor(engine::Color{0.f, 0.f, 0.f, 1.f});
        curtainMaterial->SetRenderQueue(kCurtainRenderQueue);
        cr.sharedMaterials.push_back(curtainMaterial);
        cr.castShadows = false;
        cr.receiveShadows = false;
        parts.curtainRenderer = &cr;
        auto& follow = parts.curtain->AddComponent<Curtain>();
        follow.camera = camera;
        follow.Place();
    }
    return parts;
}

}  // namespace content
