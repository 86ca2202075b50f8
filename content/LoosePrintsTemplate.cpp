#include "content/LoosePrintsTemplate.h"

#include "content/Primitives.h"
#include "content/TemplateParts.h"
#include "engine/MeshRenderer.h"
#include "paging/PagedAnimationController.h"
#include "products/PrintsController.h"

namespace content {
namespace {

engine::ObjectTemplate PrintTemplate() {
    auto mesh = MakeBox(glm::vec3(1.f));
    auto face = std::make_shared<engine::Material>(engine::ShaderKind::Standard, "Print face");
    auto back = std::make_shared<engine::Material>(engine::ShaderKind::Standard, "Print back");
    back->SetColor(engine::Color{0.9f, 0.9f, 0.88f, 1.f});
    back->SetFloat("_Metallic", 0.f);
    back->SetFloat("_GlossMapScale", 0.3f);
    return {"print", [mesh, face, back](engine::Object& root) {
                auto& renderer = root.AddComponent<engine::MeshRenderer>();
                renderer.mesh = mesh;
                renderer.sharedMaterials = {face, back};
                root.AddComponent<preview::PrintController>();
            }};
}

// The pile's side below its top prints: one slab in the colour of the
// prints' edges, a little greyer where the sheets' edges meet. Its shading
// varies smoothly however thin the layers it stands for are, so the pile's
// side does not flicker as the camera moves. Each ream has its own material
// instance, as the prints controller scales each to its own pile.
engine::ObjectTemplate ReamTemplate() {
    auto mesh = MakeBox(glm::vec3(1.f));
    auto edge = std::make_shared<engine::Material>(engine::ShaderKind::Standard, "Ream edge");
    edge->SetColor(engine::Color{0.84f, 0.84f, 0.82f, 1.f});
    edge->SetFloat("_Metallic", 0.f);
    edge->SetFloat("_GlossMapScale", 0.3f);
    return {"ream", [mesh, edge](engine::Object& root) {
                auto& renderer = root.AddComponent<engine::MeshRenderer>();
                renderer.mesh = mesh;
                renderer.sharedMaterials = {edge, edge};
            }};
}

}  // namespace

engine::ObjectTemplate LoosePrintsTemplate() {
    return {"loosePrints", [](engine::Object& root) {
                auto& prints = root.AddComponent<preview::PrintsController>();
                prints.printTemplate = PrintTemplate();
                prints.reamTemplate = ReamTemplate();

                auto& paging = root.AddComponent<preview::PagedAnimationController>();
                // A deal is a flick, quicker than a page turn; a burst of taps
                // keeps three prints in the air, a third of a deal apart.
                paging.sheetTurnAnimationDuration = 0.9f;
                paging.maxSimultaneousInflightSheets = 3;
                paging.enforceEvenSpacing = true;

                AddTapCollider(root);
                prints._hintTransform = &AddTouchHint(root);
            }};
}

}  // namespace content
