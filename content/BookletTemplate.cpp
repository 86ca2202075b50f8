#include "content/BookletTemplate.h"

#include "content/SaddleStitch.h"
#include "content/SampleContent.h"
#include "content/SpreadMesh.h"
#include "content/TemplateParts.h"
#include "engine/MeshRenderer.h"
#include "geometry/SpreadSim.h"
#include "paging/PagedAnimationController.h"
#include "products/BookletController.h"

namespace content {
namespace {

engine::ObjectTemplate SpreadTemplate(const char* name, const SpreadMeshDetail& detail) {
    auto mesh = MakeSpreadMesh(detail);
    auto page = MakePaperMaterial(false);
    page->name = "Booklet page";
    auto edges = std::make_shared<engine::Material>(engine::ShaderKind::Standard, "Booklet paper edge");
    edges->SetColor(engine::Color{0.9f, 0.89f, 0.86f, 1.f});
    edges->SetFloat("_Metallic", 0.f);
    edges->SetFloat("_GlossMapScale", 0.3f);
    return {name, [mesh, page, edges](engine::Object& root) {
                auto& renderer = root.AddComponent<engine::MeshRenderer>();
                renderer.mesh = mesh;
                // Slots: 0 left bottom, 1 edges, 2 right top, 3 left top, 4 right bottom.
                renderer.sharedMaterials = {page, edges, page, page, page};
                root.AddComponent<preview::SpreadSim>();
            }};
}

}  // namespace

engine::ObjectTemplate BookletTemplate() {
    return {"booklet", [](engine::Object& root) {
                auto& booklet = root.AddComponent<preview::BookletController>();
                booklet.bookletSpreadTemplate = SpreadTemplate("spread", kSpreadMeshFull);
                booklet.bookletInnerSpreadTemplate = SpreadTemplate("inner spread", kSpreadMeshCoarse);
                // 0.2 mm per leaf: nested spreads lie 1.71 x 0.2 mm x twice
                // the page width apart, 0.14 mm for an A4 page, the sheet of
                // a 130 gsm silk brochure; and the stack's lift (0.2 mm a
                // spread) stays within about a millimetre of its underside
                // for the usual page widths, so the booklet sits on the table.
                booklet.pageThicknessMM = 0.2f;

                auto& paging = root.AddComponent<preview::PagedAnimationController>();
                // A brochure leaf is light: a turn takes a little over a
                // second; a burst of taps keeps up to three leaves in the air,
                // each a third of a turn behind the one before.
                paging.sheetTurnAnimationDuration = 1.1f;
                paging.maxSimultaneousInflightSheets = 3;
                paging.enforceEvenSpacing = true;

                AddTapCollider(root);
                booklet._hintTransform = &AddTouchHint(root);
                root.AddComponent<SaddleStitch>();
            }};
}

}  // namespace content
