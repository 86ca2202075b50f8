// The block's controller: control points from the placement (the defaults,
// a collapsed block), the renderer's own materials, and what it does
// without a paper component.
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "PaperRig.h"

using papertest::AllFinite;
using papertest::BlockRig;
using papertest::Near;

TEST(PageMassController, DefaultsStandControl1OffTheSpineAndControl2AtTheMiddle) {
    engine::Scene scene;
    BlockRig rig(scene);
    rig.controller->Tick();
    const preview::PaperStackSim& paper = *rig.paper;
    EXPECT_EQ(paper.start, glm::vec2(0.f, 0.f));
    // The first control point stands straight up from start by 0.21 of the block's length: 0.27 *
    // 0.21 = 0.0567.
    EXPECT_TRUE(Near(paper.control1, glm::vec2(0.f, 0.27f * 0.21f), 1e-7f));
    EXPECT_TRUE(Near(paper.control2, glm::vec2(0.135f, 0.f), 1e-7f));
    EXPECT_EQ(paper.end, glm::vec2(0.27f, 0.f));
    EXPECT_EQ(paper.length, 0.27f);
    EXPECT_EQ(paper.offsetDistance, 0.f);
    EXPECT_FALSE(paper.isLeftSide);
    // Two null pointers would also compare equal, so the assertion after this one is what proves a
    // table exists.
    EXPECT_EQ(rig.controller->bezierLookup(), rig.paper->bezierLookup());
    ASSERT_NE(rig.controller->bezierLookup(), nullptr);
}

TEST(PageMassController, StartEqualToEndCollapsesEveryVertexOntoTheStart) {
    engine::Scene scene;
    BlockRig rig(scene);
    rig.controller->start = rig.controller->end = {0.05f, 0.02f};
    // The thickness is not zero, so the collapse checked below has to come from start and end
    // coinciding, not from a flat block.
    rig.controller->massThickness = 0.01f;
    // Capturing starts after the rig is built, so only lines logged by the tick count.
    engine::LogCapture log;
    rig.controller->Tick();
    EXPECT_EQ(rig.paper->control1, rig.controller->start);
    EXPECT_EQ(rig.paper->control2, rig.controller->start);
    // The comparison is exact and drops z, so vertices may still differ along the spine.
    for (const glm::vec3& v : rig.mesh().vertices) ASSERT_EQ(glm::vec2(v), glm::vec2(0.05f, 0.02f));
    EXPECT_TRUE(AllFinite(rig.mesh()));
    EXPECT_TRUE(log.lines().empty());
}

TEST(PageMassController, WithoutPaperComponentHasNoLookupAndTicksNothing) {
    engine::Scene scene;
    engine::Object& o = scene.CreateObject("block");
    auto& controller = o.AddComponent<preview::PageMassController>();
    EXPECT_EQ(controller.bezierLookup(), nullptr);
    controller.Prepare();
    controller.Tick();
    EXPECT_EQ(controller.bezierLookup(), nullptr);

    // With a paper component, Prepare takes the renderer's own materials of
    // slots 3, 2 and 0.
    BlockRig rig(scene);
    // Nothing here calls Prepare on this rig, so its materials must already be in place once
    // BlockRig is constructed.
    auto* renderer = rig.object.GetComponent<engine::MeshRenderer>();
    EXPECT_EQ(rig.controller->meshRenderer, renderer);
    EXPECT_EQ(rig.controller->topMaterial, renderer->material(3));
    EXPECT_EQ(rig.controller->bottomMaterial, renderer->material(2));
    EXPECT_EQ(rig.controller->spineMaterial, renderer->material(0));
    // The pointer checks would pass on any material in slot 0; the name pins down which one it is.
    EXPECT_EQ(rig.controller->spineMaterial->name, "Edge 0");
}
