/*
 * Creates named child objects under a product's root and returns their transforms, through which
 * the caller places and scales them.
 */
#include "content/TemplateParts.h"

#include "content/Primitives.h"
#include "engine/MeshRenderer.h"
#include "engine/Physics.h"
#include "engine/Scene.h"

namespace content {

engine::Transform& AddTapCollider(engine::Object& root) {
    engine::Object& collider = root.scene().CreateObject("Collider", &root);
    collider.AddComponent<engine::BoxCollider>();
    return collider.transform();
}

engine::Transform& AddTouchHint(engine::Object& root) {
    engine::Object& hint = root.scene().CreateObject("Hint", &root);
    auto& marker = hint.AddComponent<engine::MeshRenderer>();
    marker.mesh = MakeDisc(0.5f, 0.32f, 48);
    // Made anew for each hint, so fading one marker's _Alpha leaves the others as they are.
    auto material = std::make_shared<engine::Material>(engine::ShaderKind::UnlitTransparent, "Touch hint");
    material->SetColor(engine::Color{1.f, 1.f, 1.f, 0.85f});
    material->SetFloat("_Alpha", 1.f);  // the boxed prints fade it in
    material->SetRenderQueue(100);
    marker.sharedMaterials = {material};
    // A floating marker would otherwise darken the product beneath it.
    marker.castShadows = false;
    return hint.transform();
}

}  // namespace content
