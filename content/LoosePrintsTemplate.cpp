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

}  // namespace

engine::ObjectTemplate LoosePrintsTemplate() {
    return {"loosePrints", [](engine::Object& root) {
                auto& prints = root.AddComponent<preview::PrintsController>();
                prints.printTemplate = PrintTemplate();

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
