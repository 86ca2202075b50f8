#include "content/LoosePrintsTemplate.h"

#include <cstdint>
#include <vector>

#include "content/Primitives.h"
#include "content/TemplateParts.h"
#include "engine/MeshRenderer.h"
#include "engine/Texture.h"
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

// The cut edges of sixteen sheets, one texel wide, bottom row first, four
// rows a sheet: a darker seam where one sheet meets the next, then the
// sheet's own edge, each a little brighter or duller than its neighbours as
// real edges catch the light unevenly. Mipmapped, so where the sheets are
// finer than a pixel the lines fade into the edge's mean tone instead of
// flickering.
constexpr int kReamSheets = 16;
std::shared_ptr<engine::Texture> MakeReamEdgeTexture() {
    constexpr int kRowsPerSheet = 4;
    constexpr uint8_t kSeam = 186;
    constexpr uint8_t kEdge[kReamSheets] = {246, 240, 248, 243, 236, 247, 241, 245,
                                            238, 248, 242, 235, 246, 240, 244, 249};
    std::vector<uint8_t> rgba(static_cast<size_t>(kReamSheets) * kRowsPerSheet * 4);
    for (int row = 0; row < kReamSheets * kRowsPerSheet; ++row) {
        const uint8_t v = row % kRowsPerSheet == 0 ? kSeam : kEdge[row / kRowsPerSheet];
        uint8_t* p = &rgba[static_cast<size_t>(row) * 4];
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
    }
    auto texture = engine::Texture::Create(1, kReamSheets * kRowsPerSheet, std::move(rgba), true);
    if (texture) {
        texture->wrapMode = engine::WrapMode::Repeat;
        texture->keepPixels = true;  // 256 bytes, uploaded again after a lost context
    }
    return texture;
}

// The pile's side below its top prints: one slab in the colour of the
// prints' edges, its sides lined with sheet edges (a texture scale per
// layer that the prints controller multiplies by the layers it covers).
// However thin the layers, the side's shading does not flicker as the
// camera moves: the lines are filtered away before they alias. Each ream
// has its own side material, as each is scaled to its own pile; the top,
// hidden under the pile's top prints, stays plain.
engine::ObjectTemplate ReamTemplate() {
    auto mesh = MakeBox(glm::vec3(1.f));
    auto edge = std::make_shared<engine::Material>(engine::ShaderKind::Standard, "Ream edge");
    edge->SetColor(engine::Color{0.84f, 0.84f, 0.82f, 1.f});
    edge->SetFloat("_Metallic", 0.f);
    edge->SetFloat("_GlossMapScale", 0.3f);
    // The lined texture's mean is about 0.81 in linear light: a brighter
    // colour keeps the side's tone where the lines fade out.
    auto sides = edge->Clone();
    sides->SetColor(engine::Color{0.92f, 0.92f, 0.9f, 1.f});
    sides->SetMainTexture(MakeReamEdgeTexture());
    sides->SetTextureScale("_MainTex", {1.f, 1.f / kReamSheets});
    return {"ream", [mesh, edge, sides](engine::Object& root) {
                auto& renderer = root.AddComponent<engine::MeshRenderer>();
                renderer.mesh = mesh;
                renderer.sharedMaterials = {edge, sides};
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
