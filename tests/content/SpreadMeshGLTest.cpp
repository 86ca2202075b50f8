// The spread as a reader sees it, on the software renderer: every page face
// reads the right way round in the pose in which it is seen, and a leaf
// standing at mid-turn bends smoothly.
#include <gtest/gtest.h>

#include <cmath>

#include "content/SpreadMesh.h"
#include "engine/Texture.h"
#include "geometry/SpreadSim.h"
#include "GlTestSupport.h"

namespace rendertest {
namespace {

using engine::Color;

// A page whose four corners differ: its foot-left red, foot-right green,
// top-left blue, top-right yellow. Mirroring swaps left and right, turning
// it upside down swaps foot and top; either shows as the wrong colour.
const Color kCorner[2][2] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 0, 1}}};  // [top][right]

std::shared_ptr<engine::Texture> CornerPage() {
    constexpr int kPx = 32;
    std::vector<uint8_t> rgba;
    for (int row = 0; row < kPx; ++row)  // bottom row first
        for (int x = 0; x < kPx; ++x) {
            const Color c = kCorner[row >= kPx / 2][x >= kPx / 2];
            rgba.insert(rgba.end(), {static_cast<uint8_t>(c.r * 255), static_cast<uint8_t>(c.g * 255),
                                     static_cast<uint8_t>(c.b * 255), 255});
        }
    return engine::Texture::Create(kPx, kPx, std::move(rgba), false);
}

class SpreadGLTest : public GlTest {
protected:
    static constexpr float kW = 0.2f, kH = 0.3f;  // one leaf

    void SetUp() override { CreateBackend(160, 160, render::RendererOptions{}); }

    preview::SpreadSim& AddSpread() {
        engine::Object& o = scene.CreateObject("Spread");
        auto& r = o.AddComponent<engine::MeshRenderer>();
        r.mesh = content::MakeSpreadMesh();
        for (int slot = 0; slot < 5; ++slot) r.sharedMaterials.push_back(Unlit(Color{0.5f, 0.5f, 0.5f, 1}));
        auto& sim = o.AddComponent<preview::SpreadSim>();
        sim.pageThicknessMM = 0.5f;
        sim.Prepare();
        sim.sheetDimensions = {kW, kH};
        sim.bowFactor = 0.f;
        return sim;
    }

    // The colour seen at a world point.
    Rgba Seen(const engine::Image& img, const engine::Camera& camera, glm::vec3 world) {
        const glm::vec3 s = camera.WorldToScreenPoint(world);
        return At(img, static_cast<int>(s.x), img.height - 1 - static_cast<int>(s.y));
    }
};

TEST_F(SpreadGLTest, EveryPageFaceReadsTheRightWayRoundWhereItIsSeen) {
    // From above, the reader at the foot of the pages (-z), +z up the screen.
    engine::Camera& camera = AddCamera({0.f, 1.2f, -0.0001f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    preview::SpreadSim& sim = AddSpread();
    for (engine::Material* m :
         {sim.leftTopMaterial, sim.rightTopMaterial, sim.leftBottomMaterial, sim.rightBottomMaterial}) {
        ASSERT_TRUE(m);
        m->SetColor(Color{1, 1, 1, 1});
        m->SetMainTexture(CornerPage());
    }
    const struct {
        const char* face;
        float left, right;
        float pageCentreX;  // where the face lies, world x
    } poses[] = {
        {"left top, open", 0.f, 0.f, -kW * 0.5f},
        {"right top, open", 0.f, 0.f, kW * 0.5f},
        {"left bottom, folded over onto the right (front cover)", 1.f, 0.f, kW * 0.5f},
        {"right bottom, folded over onto the left (back cover)", 0.f, 1.f, -kW * 0.5f},
    };
    for (const auto& pose : poses) {
        SCOPED_TRACE(pose.face);
        sim.leftAnimationProgress = pose.left;
        sim.rightAnimationProgress = pose.right;
        sim.Tick();
        const engine::Image img = Frame();
        for (int top = 0; top < 2; ++top)
            for (int right = 0; right < 2; ++right) {
                const glm::vec3 at(pose.pageCentreX + (right ? 0.25f : -0.25f) * kW, 0.f, (top ? 0.25f : -0.25f) * kH);
                // Unlit and unfiltered at a corner's centre: exact but for rounding.
                EXPECT_TRUE(Near(Seen(img, camera, at), kCorner[top][right], 3))
                    << (top ? "top" : "foot") << (right ? "-right" : "-left") << " corner";
            }
    }
}

TEST_F(SpreadGLTest, ALeafAtMidTurnStandsAndBendsSmoothly) {
    // Looking along the spine from beyond the tail, a little from the left,
    // through a narrow lens at the upper half of the left leaf: it stands up
    // from the fold and droops towards -x, most near its top.
    CreateBackend(200, 200, render::RendererOptions{});
    engine::Camera& camera = AddCamera({-0.2f, 0.16f, -0.6f}, {-0.01f, 0.15f, 0.15f}, 12.f);
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    preview::SpreadSim& sim = AddSpread();
    // The standing leaf's outer face red, everything else dark grey.
    sim.leftBottomMaterial->SetColor(Color{1, 0, 0, 1});
    sim.leftAnimationProgress = 0.5f;
    sim.Tick();
    const engine::Image img = Frame();

    // Where the leaf's far end (the silhouette seen from this side) should
    // be: the upright leaf rises from the cylinder's side (x -r), droops by
    // 0.05 (2a)^5 at distance a from the fold, is drawn in by 0.9968584
    // over its own side, and its outer face lies half a paper out; then the
    // fold plane scales by 2w.
    const float r = 0.0005f, e = 0.0015707965f * 0.5f, t = 0.0005f, m = sim.Bent().vertices[0].z / (sim.restVerts()[0].z * kH);
    ASSERT_EQ(sim.restVerts()[0].x < 0.f, true) << "vertex 0 lies on the left leaf";
    int rows = 0;
    for (float a = 0.3f; a <= 0.49f; a += 0.005f) {
        const float droop = 0.05f * std::pow(2.f * a, 5.f);
        const float x = ((-r - droop) * 0.9968584f - t * 0.5f) * m * 2.f * kW;
        const float y = (r + (a - e)) * 2.f * kW;
        const glm::vec3 s = camera.WorldToScreenPoint({x, y, kH * 0.5f * m});
        const int row = img.height - 1 - static_cast<int>(s.y);
        int seen = 0;
        while (seen < img.width && !(At(img, seen, row).r > 150 && At(img, seen, row).g < 60)) ++seen;
        ASSERT_LT(seen, img.width) << "no leaf in row " << row;
        // Coverage rounds to whole pixels; a facet between two columns of
        // the mesh misses the curve by several.
        EXPECT_NEAR(static_cast<float>(seen), s.x, 1.5f) << "a = " << a << ", row " << row;
        ++rows;
    }
    EXPECT_GT(rows, 35);
    // A bend, not a straight leaf: the top leans left of the foot by pixels.
    const glm::vec3 foot = camera.WorldToScreenPoint({-r * 2.f * kW, 0.6f * kW, kH * 0.5f});
    const glm::vec3 top = camera.WorldToScreenPoint({(-r - 0.05f) * 2.f * kW, (0.5f + r) * 2.f * kW, kH * 0.5f});
    EXPECT_LT(top.x + 5.f, foot.x);
}

// The renderer bends a spread on the GPU as the CPU reference
// (SpreadSim::Bent) does: lit, textured and shadowed, the spread drawn bent
// and the reference's vertices drawn as they are give the same picture, in
// poses that use every part of the bend (a deep layer's offsets and
// stretch, a leaf on the cylinder and standing, the bows).
TEST_F(SpreadGLTest, TheRendererBendsASpreadAsItsCpuReferenceDoes) {
    AddCamera({-0.3f, 0.3f, -0.4f}, {0.f, 0.04f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    engine::Object& o = scene.CreateObject("Spread");
    auto& r = o.AddComponent<engine::MeshRenderer>();
    r.mesh = content::MakeSpreadMesh();
    for (int slot = 0; slot < 5; ++slot) {
        auto m = std::make_shared<engine::Material>();
        m->SetColor(Color{0.9f, 0.85f - 0.1f * static_cast<float>(slot), 0.8f, 1});
        if (slot != 1) m->SetMainTexture(CornerPage());
        r.sharedMaterials.push_back(m);
    }
    auto& sim = o.AddComponent<preview::SpreadSim>();
    sim.pageThicknessMM = 0.5f;
    sim.layerIndex = 37;
    sim.Prepare();
    sim.sheetDimensions = {kW, kH};
    engine::Object& reference = scene.CreateObject("Reference");
    auto& drawn = reference.AddComponent<engine::MeshRenderer>();
    drawn.sharedMaterials = r.sharedMaterials;
    const struct {
        const char* pose;
        float left, right, bow, closedBow;
    } poses[] = {
        {"open, bowed", 0.f, 0.f, 0.027f, 0.f},
        {"the cover at mid-turn", 0.45f, 0.f, 0.012f, 0.002f},
        {"closed on its front", 1.f, 0.f, 0.005f, 0.004f},
    };
    for (const auto& p : poses) {
        SCOPED_TRACE(p.pose);
        sim.leftAnimationProgress = p.left;
        sim.rightAnimationProgress = p.right;
        sim.bowFactor = p.bow;
        sim.bowFactorBookClosedUnderside = p.closedBow;
        sim.Tick();
        drawn.mesh = sim.Bent().Clone();
        o.SetActive(true);
        reference.SetActive(false);
        const engine::Image bent = Frame();
        o.SetActive(false);
        reference.SetActive(true);
        const engine::Image cpu = Frame();
        int shown = 0, differ = 0;
        for (int y = 0; y < bent.height; ++y)
            for (int x = 0; x < bent.width; ++x) {
                const Rgba a = At(bent, x, y), b = At(cpu, x, y);
                shown += a.luma() > 8;
                differ += std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2;
            }
        EXPECT_GT(shown, 2000) << "the spread is in view";
        EXPECT_EQ(differ, 0) << "pixels where the GPU's bend and the CPU's differ";
    }
}

}  // namespace
}  // namespace rendertest
