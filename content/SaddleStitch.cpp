#include "content/SaddleStitch.h"

#include "content/Primitives.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "geometry/SpreadSim.h"
#include "products/BookletController.h"

namespace content {
namespace {

// A staple's clinch as seen inside the centre spread: a wire 0.7 mm wide,
// standing 0.3 mm proud of the paper where it sinks into the fold, 12 mm
// long along the spine.
constexpr glm::vec3 kStapleSize{0.0007f, 0.0003f, 0.012f};

}  // namespace

void SaddleStitch::Start() { booklet_ = object().GetComponent<preview::BookletController>(); }

void SaddleStitch::Attach(preview::SpreadSim& spread) {
    spread_ = &spread;
    // The top face's vertex on the fold at the tail (the left leaf's face
    // ends there; its bend is the right leaf's, as every fold vertex's).
    foldVertex_ = 0;
    const std::vector<glm::vec3>& verts = spread.restVerts();
    const std::vector<glm::vec3>& normals = spread.restNormals();
    for (std::size_t j = 0; j < verts.size(); ++j)
        if (verts[j] == glm::vec3(0.f, 0.5f, -0.5f) && normals[j] == glm::vec3(0.f, 1.f, 0.f)) {
            foldVertex_ = j;
            break;
        }
    const std::shared_ptr<engine::Mesh> mesh = MakeBox(glm::vec3(1.f));
    auto steel = std::make_shared<engine::Material>(engine::ShaderKind::Standard, "Staple");
    steel->SetColor(engine::Color{0.72f, 0.73f, 0.75f, 1.f});
    steel->SetFloat("_Metallic", 0.9f);
    steel->SetFloat("_GlossMapScale", 0.7f);
    for (engine::Transform*& staple : staples_) {
        engine::Object& o = scene().CreateObject("Staple", &spread.object());
        auto& renderer = o.AddComponent<engine::MeshRenderer>();
        renderer.mesh = mesh;
        renderer.sharedMaterials = {steel, steel};
        renderer.castShadows = false;
        o.transform().localScale = kStapleSize;
        staple = &o.transform();
    }
}

void SaddleStitch::LateUpdate() {
    if (!booklet_ || booklet_->spreads.empty()) return;
    preview::SpreadSim* centre = booklet_->spreads.front();
    if (centre != spread_) Attach(*centre);  // built anew when the spread count changed
    if (!centre->mesh || foldVertex_ >= centre->restVerts().size()) return;
    const bool open = centre->leftAnimationProgress == 0.f && centre->rightAnimationProgress == 0.f;
    const glm::vec3 fold = centre->BentPoint(foldVertex_);
    const float quarter = centre->sheetDimensions.y * 0.25f;
    for (int i = 0; i < 2; ++i) {
        staples_[i]->object().SetActive(open);
        staples_[i]->localPosition = {0.f, fold.y + kStapleSize.y * 0.5f, i == 0 ? -quarter : quarter};
    }
}

}  // namespace content
