// The CPU draw list, read through the no-GPU backend: one entry per draw
// call the GLES renderer issues, batched and ordered as it draws them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "content/Primitives.h"
#include "content/SampleContent.h"
#include "engine/Camera.h"
#include "engine/Material.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "engine/TextLabel.h"
#include "render/DrawList.h"
#include "render/NullBackend.h"
#include "render/ShadowFit.h"

namespace {

using engine::Color;
using render::DrawCall;
using render::DrawPass;

// Builds small scenes and checks which draw calls come out of them, in what order and with what
// instances. DrawListScene owns a scene with a camera and a no-GPU backend; Frame() runs the
// updates, renders and ends the frame, and Count() and Instances() then read the calls the backend
// recorded. Tests that look at instance data or merging drive a DrawList by hand instead, with
// Gather before Build and Layouts supplying the mesh ranges. The two longest tests keep one list
// through a chain of scene changes and compare it after each with a list made from nothing.
struct DrawListScene {
    engine::Scene scene;
    render::NullBackend backend;

    DrawListScene() {
        scene.SetViewSize(96, 96);
        engine::Object& o = scene.CreateObject("Camera");
        auto& cam = o.AddComponent<engine::Camera>();
        cam.nearClipPlane = 0.01f;
        cam.farClipPlane = 50.f;
        // Above and in front of the origin, looking down at it.
        o.transform().localPosition = {0.f, 0.6f, -0.6f};
        // The camera is as far up as it is back, 0.6 each, so a pitch of 45 degrees sends its
        // forward axis through the origin about 0.85 away. Depth along that axis falls as a point
        // rises or comes towards negative z, which the ordering tests count on.
        o.transform().SetLocalEulerAngles({45.f, 0.f, 0.f});
        scene.SetMainCamera(&cam);
    }

    // Gives the one material to as many slots as the mesh has sub-meshes, so a box starts with
    // equal content in both of its slots. The returned renderer lets a test replace single slots,
    // move the object or give it a parent afterwards.
    engine::MeshRenderer& Add(std::shared_ptr<engine::Mesh> mesh, std::shared_ptr<engine::Material> material,
                              glm::vec3 position) {
        engine::Object& o = scene.CreateObject("Object");
        o.transform().localPosition = position;
        auto& r = o.AddComponent<engine::MeshRenderer>();
        r.mesh = std::move(mesh);
        // The parameter was moved from on the line above, so the sub-meshes are counted through
        // r.mesh.
        for (size_t i = 0; i < r.mesh->submeshes.size(); ++i) r.sharedMaterials.push_back(material);
        return r;
    }

    // Rendering has to come after the updates and before EndFrame(), which deletes the objects
    // destroyed during the frame. The result refers to the backend's own record: the test of
    // transparent surfaces holds on to it and reads the second frame through it after calling
    // Frame() again.
    const render::RecordedFrame& Frame() {
        scene.RunFrame(1.f / 60.f);
        backend.Render(scene);
        scene.EndFrame();
        return backend.lastFrame();
    }

    // Counts calls, not objects: thirty objects drawn in three instanced calls count as 3 here and
    // as 30 in Instances().
    int Count(DrawPass pass) const {
        int n = 0;
        for (const DrawCall& c : backend.lastFrame().draws) n += c.pass == pass;
        return n;
    }
    int Instances(DrawPass pass) const {
        int n = 0;
        for (const DrawCall& c : backend.lastFrame().draws)
            if (c.pass == pass) n += static_cast<int>(c.instanceCount);
        return n;
    }
};

// Layouts straight from the mesh, for driving a DrawList by hand.
struct Layouts final : render::MeshLayoutSource {
    // One layout and one index buffer serve whichever mesh is asked for, so a reference returned
    // by Layout() describes that mesh just until the next call overwrites it.
    render::MeshLayout layout;
    std::vector<uint32_t> indices;
    const render::MeshLayout& Layout(const engine::Mesh& m) override {
        render::BuildMeshLayout(m, layout, indices);
        return layout;
    }
};

// The alpha decides whether the surface is drawn at all: the tests use 0.5 for one that takes a
// transparent call and 0 for one that takes none.
std::shared_ptr<engine::Material> Transparent(float alpha) {
    auto m = std::make_shared<engine::Material>(engine::ShaderKind::UnlitTransparent);
    m->SetColor(Color{1.f, 1.f, 1.f, alpha});
    return m;
}

// A layout source lays a bent mesh out every frame: while only its vertices
// moved (Mesh::MarkMoved) the ranges are kept and the bounds follow; new
// triangles, or another vertex count, give new ranges.
TEST(DrawListTest, ALayoutKeepsItsRangesOnlyWhileJustTheVerticesMoved) {
    engine::Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Two triangles over four corners, one to a sub-mesh. Vertex 3 is used by the second sub-mesh
    // alone at first, which matters once that vertex is removed.
    m.submeshes = {{0, 1, 2}, {1, 3, 2}};
    m.MarkChanged();
    struct Step {
        const char* name;
        std::function<void(engine::Mesh&)> change;
        std::vector<uint32_t> counts;  // per sub-mesh
        float maxX;
    };
    // The steps build on one another: each changes the mesh the step before left behind, so their
    // order is part of the test.
    const Step steps[] = {
        {"laid out", [](engine::Mesh&) {}, {3, 3}, 1.f},
        {"a vertex moved",
         [](engine::Mesh& x) {
             x.vertices[3].x = 2.f;
             x.MarkMoved();
         },
         {3, 3}, 2.f},
        {"a triangle more",
         [](engine::Mesh& x) {
             // The new triangle also uses vertex 3. The first sub-mesh grows to 6 indices, which
             // pushes the second one's range from offset 3 to offset 6.
             x.submeshes[0].insert(x.submeshes[0].end(), {0, 3, 2});
             x.MarkChanged();
         },
         {6, 3}, 2.f},
        {"the last vertex gone",
         [](engine::Mesh& x) {
             // The mesh is marked as moved, not changed, so the layout has to notice the smaller
             // vertex count by itself. Triangles naming the missing vertex 3 drop out: {0, 3, 2}
             // leaves the first sub-mesh with 3 indices and {1, 3, 2} leaves the second with none.
             // The bounds shrink from 2 to 1 because vertex 3 was the one at x = 2.
             x.vertices.pop_back();
             x.MarkMoved();
         },
         {3, 0}, 1.f},
        {"moved, and the mesh worked its bounds out",
         [](engine::Mesh& x) {
             x.vertices[1].x = 3.f;
             x.MarkMoved();
             // Leaves the mesh with bounds of its own that reach x = 3. The next step moves the
             // vertex back to 0.5 without working them out again, so a layout that took the mesh's
             // stored bounds there would report 3 instead of 0.5.
             x.RecalculateBounds();
         },
         {3, 0}, 3.f},
        {"moved again, its bounds now out of date",
         [](engine::Mesh& x) {
             x.vertices[1].x = 0.5f;
             x.MarkMoved();
         },
         {3, 0}, 0.5f},
    };
    // One layout is carried through the steps, since keeping the ranges from one call to the next
    // is what is being tested; a new one for each step would have nothing to keep.
    render::MeshLayout layout;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(m);
        render::BuildMeshLayout(m, layout);
        ASSERT_EQ(layout.ranges.size(), step.counts.size());
        // The ranges lie back to back in sub-mesh order. Counts of {6, 3} mean offsets 0 and 6 and
        // a total of 9; an emptied sub-mesh still has its range, with a count of 0 at the offset
        // where it would start.
        uint32_t offset = 0;
        for (size_t k = 0; k < step.counts.size(); ++k) {
            EXPECT_EQ(layout.ranges[k].offset, offset) << "sub-mesh " << k;
            EXPECT_EQ(layout.ranges[k].count, step.counts[k]) << "sub-mesh " << k;
            offset += step.counts[k];
        }
        EXPECT_EQ(layout.totalIndices, offset);
        EXPECT_EQ(layout.boundsMax.x, step.maxX);
    }
}

TEST(DrawListTest, RenderersSharingMeshAndMaterialBecomeOneInstancedCall) {
    DrawListScene s;
    auto grid = content::AddObjectGrid(s.scene, 30, 3);
    const render::RecordedFrame& frame = s.Frame();
    // Three materials over one mesh: three opaque calls carrying all 30, and
    // one shadow call per shadow map for the shared mesh, drawn first.
    EXPECT_EQ(s.Count(DrawPass::Opaque), 3);
    EXPECT_EQ(s.Instances(DrawPass::Opaque), 30);
    EXPECT_EQ(s.Count(DrawPass::Shadow), render::kShadowMapCount);
    EXPECT_EQ(s.Instances(DrawPass::Shadow), 30 * render::kShadowMapCount);
    // The check comes before front(), which must not be called on an empty list.
    ASSERT_FALSE(frame.draws.empty());
    EXPECT_EQ(frame.draws.front().pass, DrawPass::Shadow);
    for (const DrawCall& c : frame.draws) {
        EXPECT_NE(c.mesh, nullptr);
        EXPECT_NE(c.renderer, nullptr);
        EXPECT_GT(c.indexCount, 0u);
    }
    // Batching goes by content, not identity. A top material per object
    // with equal content keeps the three calls; an image of its own on each
    // print gives each top a call (the sides still share theirs); objects
    // that show the same image share again.
    for (auto* r : grid) r->material(0);
    s.Frame();
    EXPECT_EQ(s.Count(DrawPass::Opaque), 3);
    EXPECT_EQ(s.Instances(DrawPass::Opaque), 30);
    // Holds one image per object for the first round; the round after it takes the first two from
    // here and deals them out in turn, so that objects share an image again.
    std::vector<std::shared_ptr<engine::Texture>> images;
    for (size_t i = 0; i < grid.size(); ++i) {
        images.push_back(content::MakeCheckerTexture(8, 2, Color{1, 0, 0, 1}, Color{1, 1, 1, 1}));
        grid[i]->material(0)->SetMainTexture(images.back());
    }
    s.Frame();
    EXPECT_EQ(s.Count(DrawPass::Opaque), 30 + 3);
    EXPECT_EQ(s.Count(DrawPass::Shadow), render::kShadowMapCount) << "casters still share the mesh";
    for (size_t i = 0; i < grid.size(); ++i) grid[i]->material(0)->SetMainTexture(images[i % 2]);
    s.Frame();
    EXPECT_EQ(s.Count(DrawPass::Opaque), 3 * 2 + 3);  // three colours times two images, and the sides
    // Any parameter the program reads tells two materials apart.
    grid[0]->material(0)->SetFloat("_Metallic", 0.5f);
    // Two tops leave their groups, one by a float and one by its colour, and the groups live on
    // through their other members. That gives 6 groups, 2 single tops and 3 calls for the sides,
    // 11 in all.
    grid[2]->material(0)->SetColor(Color{0.5f, 0.5f, 0.5f, 1.f});
    s.Frame();
    EXPECT_EQ(s.Count(DrawPass::Opaque), 3 * 2 + 2 + 3);
    // Still 30 objects, but the top and the sides of each now differ in content and cannot fold
    // into one call, so an object is counted twice: 30 tops and 30 sides.
    EXPECT_EQ(s.Instances(DrawPass::Opaque), 60);
}

TEST(DrawListTest, ObjectsMarkedForDestructionAreNotDrawnInTheirLastFrame) {
    // A product replaced during a frame's updates: its objects are deleted at
    // the end of the frame, and the frame's picture shows only the new one.
    DrawListScene s;
    auto grid = content::AddObjectGrid(s.scene, 30, 3);
    // The label hangs under the first object of the grid, which is among the ten destroyed below.
    // It is never destroyed itself, so its absence from the picture shows that marking a parent
    // covers its children.
    auto& label = s.scene.CreateObject("Label", &grid[0]->object()).AddComponent<engine::TextLabel>();
    label.text = "on the old product";
    s.Frame();
    ASSERT_EQ(s.Instances(DrawPass::Opaque), 30);
    ASSERT_EQ(s.backend.lastFrame().labels.size(), 1u);

    // The steps of Frame() are written out here so that Destroy() can fall between the updates and
    // the render. At that point the objects still exist and are merely marked; EndFrame() at the
    // bottom is what ends the frame, after the record has been checked.
    s.scene.RunFrame(1.f / 60.f);
    for (int i = 0; i < 10; ++i) grid[static_cast<size_t>(i)]->object().Destroy();
    s.backend.Render(s.scene);
    EXPECT_EQ(s.Instances(DrawPass::Opaque), 20);
    EXPECT_EQ(s.Instances(DrawPass::Shadow), 20 * render::kShadowMapCount);
    EXPECT_TRUE(s.backend.lastFrame().labels.empty());
    EXPECT_EQ(s.Count(DrawPass::Text), 0);
    s.scene.EndFrame();
}

TEST(DrawListTest, SubMeshesMergeOnlyWhenBothAreOpaqueWithEqualContent) {
    DrawListScene s;
    // Both slots hold the very same material to begin with. The test then puts an equal copy in
    // the second slot, which still gives one call, and after that a transparent material, which
    // splits the box into an opaque and a transparent call.
    auto& r = s.Add(content::MakeBox({0.1f, 0.01f, 0.1f}), std::make_shared<engine::Material>(), {0.f, 0.f, 0.f});
    ASSERT_EQ(r.sharedMaterials.size(), 2u);
    r.sharedMaterials[1] = std::make_shared<engine::Material>();  // another instance, equal content
    s.Frame();
    EXPECT_EQ(s.Count(DrawPass::Opaque), 1);
    r.sharedMaterials[1] = std::make_shared<engine::Material>(engine::ShaderKind::StandardTransparent);
    s.Frame();
    EXPECT_EQ(s.Count(DrawPass::Opaque), 1);
    EXPECT_EQ(s.Count(DrawPass::Transparent), 1) << "a transparent slot never folds into the opaque one";
}

TEST(DrawListTest, PerObjectMeshesSharingASpaceMergeIntoACallPerContent) {
    // Eight slabs, each bending its own mesh, under one parent (a booklet's
    // spreads): tops in two colours, sides alike.
    DrawListScene s;
    engine::Object& stack = s.scene.CreateObject("Stack");
    auto red = std::make_shared<engine::Material>(), blue = std::make_shared<engine::Material>();
    red->SetColor(Color{1, 0, 0, 1});
    blue->SetColor(Color{0, 0, 1, 1});
    std::vector<engine::MeshRenderer*> slabs;
    for (int i = 0; i < 8; ++i) {
        auto& r = s.scene.CreateObject("Slab", &stack).AddComponent<engine::MeshRenderer>();
        r.mesh = content::MakeBox({0.1f, 0.001f, 0.1f});
        // The height of a slab goes into its vertices and not into its transform. All eight
        // transforms therefore stay equal, which is what lets their separate meshes be joined in
        // one space.
        for (glm::vec3& v : r.mesh->vertices) v.y += 0.002f * static_cast<float>(i);
        // The side material is a new instance for each slab, so the sides can come together by
        // equal content alone. Odd slabs get a red top and even ones a blue top.
        r.sharedMaterials = {i % 2 ? red : blue, std::make_shared<engine::Material>()};
        slabs.push_back(&r);
    }
    const size_t trianglesEach = slabs[0]->mesh->triangleCount();
    const auto triangles = [&](DrawPass pass) {
        // An instanced call draws its index range once per instance, so its triangles are
        // multiplied: two slabs drawn as instances of one mesh count as both slabs' triangles.
        size_t n = 0;
        for (const DrawCall& c : s.backend.lastFrame().draws)
            if (c.pass == pass) n += c.indexCount / 3 * c.instanceCount;
        return n;
    };
    // The cases pile up. Slab 7 moved away adds its own top and side, 3 + 2 = 5. Slab 6 with a
    // transparent side leaves the merge and keeps one opaque call, 3 + 2 + 1 = 6. Slabs 4 and 5 on
    // one mesh add two tops and one instanced side, 3 + 2 + 1 + 3 = 9. The shadow calls follow the
    // same split: the merged mesh, slab 7, slab 6 and the shared mesh make 4 per map.
    const struct {
        const char* change;
        std::function<void()> apply;
        int opaque, shadow;
    } cases[] = {
        {"one space", [] {}, 3, 1},
        {"a slab moved out of the space", [&] { slabs[7]->transform().localPosition.x = 0.2f; }, 5, 2},
        {"a slab with a transparent side",
         [&] { slabs[6]->sharedMaterials[1] = std::make_shared<engine::Material>(engine::ShaderKind::StandardTransparent); },
         6, 3},
        {"two slabs sharing one mesh, drawn instanced",
         [&] { slabs[5]->mesh = slabs[4]->mesh; }, 9, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        s.Frame();
        EXPECT_EQ(s.Count(DrawPass::Opaque), c.opaque);
        EXPECT_EQ(s.Count(DrawPass::Shadow), c.shadow * render::kShadowMapCount);
        // Every triangle drawn once, merged or not (into each shadow map).
        EXPECT_EQ(triangles(DrawPass::Shadow), 8 * trianglesEach * render::kShadowMapCount);
        EXPECT_EQ(triangles(DrawPass::Opaque) + triangles(DrawPass::Transparent), 8 * trianglesEach);
    }
    // The shadow map is fitted to the renderers themselves.
    render::DrawList list;
    Layouts layouts;
    list.Gather(s.scene, *s.scene.mainCamera(), layouts);
    // All eight slabs are listed as casters, although four of them are drawn through a merged
    // mesh.
    EXPECT_EQ(list.casters().size(), 8u);
    // After the last case slabs 0 to 3 are the ones still joined; 4 and 5 are instanced, 6 has a
    // transparent side and 7 stands elsewhere.
    EXPECT_EQ(list.mergedMeshes(), 1u);
}

TEST(DrawListTest, TransparentSurfacesDrawOneByOneFarthestFirstAndInvisibleOnesNot) {
    DrawListScene s;
    // The near quad is added first, so gathering order alone would give the wrong result. Along
    // the camera's forward axis it lies at about 0.78 and the far one at about 1.06; blending
    // needs the farther one drawn first.
    auto& nearQuad = s.Add(content::MakeQuad(0.1f, 0.1f), Transparent(0.5f), {0.f, 0.f, -0.1f});
    auto& farQuad = s.Add(content::MakeQuad(0.1f, 0.1f), Transparent(0.5f), {0.f, 0.f, 0.3f});
    s.Add(content::MakeQuad(0.1f, 0.1f), Transparent(0.f), {0.f, 0.f, 0.1f});
    const render::RecordedFrame& frame = s.Frame();
    ASSERT_EQ(s.Count(DrawPass::Transparent), 2);
    EXPECT_EQ(s.Count(DrawPass::Shadow), 0) << "transparent surfaces cast no shadow";
    // No opaque or shadow calls exist in this scene, so the two transparent calls are the first
    // entries of the frame.
    EXPECT_EQ(frame.draws[0].renderer, &farQuad);
    EXPECT_EQ(frame.draws[1].renderer, &nearQuad);
    // Moving the far one in front reverses the order.
    farQuad.transform().localPosition = {0.f, 0.f, -0.3f};
    s.Frame();
    // At z = -0.3 the quad that was far lies at a depth of about 0.64, in front of the other's
    // 0.78. The reference taken from the first Frame() shows the second frame here.
    EXPECT_EQ(frame.draws[0].renderer, &nearQuad);
}

TEST(DrawListTest, CallsAndTheirInstancesGoNearestFirstFromAnySide) {
    // A pile: 40 slabs of one mesh stacked, gathered bottom first; the top
    // one shows an image of its own (a call of its own), the rest alike.
    DrawListScene s;
    auto mesh = content::MakeBox({0.1f, 0.001f, 0.1f});
    auto material = std::make_shared<engine::Material>();
    for (int i = 0; i < 39; ++i) s.Add(mesh, material, {0.f, 0.001f * static_cast<float>(i), 0.f});
    auto image = std::make_shared<engine::Material>();
    image->SetMainTexture(content::MakeCheckerTexture(8, 2, Color{1, 0, 0, 1}, Color{1, 1, 1, 1}));
    s.Add(mesh, image, {0.f, 0.039f, 0.f});
    Layouts layouts;
    // One list is used for all views. The repeated view from above asks the list for the same
    // order again with nothing changed, and the view from below then makes it turn the order round
    // without any slab having moved.
    render::DrawList list;
    engine::Transform& camera = s.scene.mainCamera()->transform();
    const struct {
        const char* from;
        glm::vec3 position, euler;
    } views[] = {
        {"above", {0.f, 0.6f, -0.6f}, {45.f, 0.f, 0.f}},
        {"above again", {0.f, 0.6f, -0.6f}, {45.f, 0.f, 0.f}},
        {"below", {0.f, -0.6f, -0.6f}, {-45.f, 0.f, 0.f}},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.from);
        camera.localPosition = v.position;
        camera.SetLocalEulerAngles(v.euler);
        list.Gather(s.scene, *s.scene.mainCamera(), layouts);
        list.Build(false);
        const auto calls = list.calls(DrawPass::Opaque);
        ASSERT_EQ(calls.size(), 2u);
        // From above, the slab with the image is the top one and so the nearest, and its call of 1
        // comes first. From below it is the farthest, and the 39 plain slabs go before it.
        EXPECT_EQ(calls[0].instanceCount, v.position.y > 0.f ? 1u : 39u) << "the call holding the nearest slab first";
        // Lower than any depth in this scene, so the first slab passes. It is set once per view
        // and not once per call, which makes the comparison run across the border between the two
        // calls.
        float last = -1e9f;
        // The slabs are drawn nearest first all through, from call to call.
        for (const DrawCall& c : calls)
            for (uint32_t k = 0; k < c.instanceCount; ++k) {
                // The model is stored as twelve floats, four columns of three, so elements 9 to 11
                // are the translation.
                const float* m = list.instances()[c.firstInstance + k].model;
                const glm::vec3 at(m[9], m[10], m[11]);
                // Depth is measured along the camera's forward axis, not as the distance to the
                // camera. Neighbouring slabs differ by about 0.0007 here, and equal depths would
                // be accepted.
                const float depth = glm::dot(at - camera.position(), camera.forward());
                EXPECT_GE(depth, last) << "call " << (&c - calls.data()) << ", instance " << k;
                last = depth;
            }
    }
}

// Equal calls; a merged mesh belongs to its list, so it is compared by what it holds.
bool SameCall(const DrawCall& a, const DrawCall& b) {
    // Meshes that belong to the scene match by address at once. Comparing vertices and sub-meshes
    // is for merged meshes, which the two lists build separately; the null checks keep calls
    // without a mesh away from that comparison.
    const bool sameMesh = a.mesh == b.mesh || (a.mesh && b.mesh && a.mesh->vertices == b.mesh->vertices &&
                                                a.mesh->submeshes == b.mesh->submeshes);
    // Index offsets and first instances are compared too, so a kept list has to lay out its
    // buffers as a fresh one does, not merely draw the same picture.
    return a.pass == b.pass && sameMesh && a.bend == b.bend && a.material == b.material && a.content == b.content &&
           a.renderer == b.renderer && a.program == b.program && a.receiveShadows == b.receiveShadows &&
           a.castShadows == b.castShadows && a.shadowMap == b.shadowMap && a.flipWinding == b.flipWinding && a.indexOffset == b.indexOffset && a.indexCount == b.indexCount &&
           a.firstInstance == b.firstInstance && a.instanceCount == b.instanceCount &&
           a.textPixelSize == b.textPixelSize;
}

TEST(DrawListTest, AKeptListDrawsWhatAFreshOneDrawsAndWorksOutOnlyWhatChanged) {
    // A list kept from frame to frame against one made afresh every frame:
    // the same calls, instances and shadow fit, whatever changes; poses alone
    // are worked out again for the renderers that moved, anything else
    // gathers the whole list.
    DrawListScene s;
    auto grid = content::AddObjectGrid(s.scene, 30, 3);
    auto image = content::MakeCheckerTexture(8, 2, Color{1, 0, 0, 1}, Color{1, 1, 1, 1});
    grid[1]->material(0)->SetMainTexture(image);
    engine::Object& rig = s.scene.CreateObject("Rig");
    std::vector<engine::MeshRenderer*> children;
    auto slab = content::MakeBox({0.05f, 0.01f, 0.05f});
    for (int i = 0; i < 4; ++i) {
        auto& r = s.Add(slab, std::make_shared<engine::Material>(),
                        {0.1f * static_cast<float>(i), 0.2f, 0.f});
        r.object().SetParent(&rig);
        children.push_back(&r);
    }
    auto& veil = s.Add(content::MakeQuad(0.2f, 0.2f), Transparent(0.5f), {0.f, 0.1f, -0.2f});
    // Two meshes of their own, which could merge were they in one space.
    engine::Mesh* bent = grid[5]->meshInstance();
    grid[6]->meshInstance();
    engine::Mesh& shared = *grid[0]->mesh;
    engine::Transform& camera = s.scene.mainCamera()->transform();
    // Two of the rig's slabs drawn bent from one table (instanced, as a
    // booklet's spreads are), with bounds of their own.
    auto table = std::make_shared<engine::BendTable>();
    // One entry per vertex of the slab, and one table for all the bent slabs, so that they can be
    // drawn instanced.
    table->frames.assign(slab->vertices.size(), glm::vec4(0.f, 0.f, 0.f, 1.f));
    for (int i : {0, 1}) {
        engine::MeshBend& b = children[static_cast<size_t>(i)]->bend;
        b.table = table;
        b.boundsMin = slab->bounds.min();
        b.boundsMax = slab->bounds.max();
        b.MarkChanged();
    }
    // Two stacks of bent slabs, each placed at its parent's origin as a
    // booklet's spreads lie in their container: siblings alike in all but
    // their parent.
    std::vector<engine::Object*> stacks;
    for (int k = 0; k < 2; ++k) {
        engine::Object& stack = s.scene.CreateObject("Stack");
        // The stacks stand at different heights, while the slabs inside them have equal local
        // positions. If a kept list mixed up the two parents, the check of world matrices in the
        // frame function would show it.
        stack.transform().localPosition = {-0.3f, 0.05f * static_cast<float>(k), 0.2f};
        for (int i = 0; i < 2; ++i) {
            auto& r = s.Add(slab, std::make_shared<engine::Material>(), glm::vec3(0.f));
            r.object().SetParent(&stack);
            r.bend.table = table;
            r.bend.faceOffset = {0.002f * static_cast<float>(i), 0.f};
            r.bend.boundsMin = slab->bounds.min();
            r.bend.boundsMax = slab->bounds.max();
            r.bend.MarkChanged();
        }
        stacks.push_back(&stack);
    }

    Layouts layouts;
    render::DrawList kept;
    render::CasterFootprint footprint;
    const engine::RenderSettings& rs = s.scene.renderSettings();
    // Gathers the scene twice between the updates and the end of the frame, into the kept list and
    // into a new one, and compares the two. The kept list goes through in a fixed order: gather,
    // write the merged vertices, update the footprint from what the gather reported, then build.
    const auto frame = [&] {
        s.scene.RunFrame(1.f / 60.f);
        kept.Gather(s.scene, *s.scene.mainCamera(), layouts);
        kept.WriteMergedVertices();  // as a backend that uploads them: only the members that changed
        // The footprint is kept across frames like the list. It is handed the casters that moved
        // and whether the list was gathered anew, and the fit made from it must equal one made
        // from the fresh list's casters.
        footprint.Update(kept.casters(), kept.movedCasters(), kept.regathered(), rs.lighting.keyDirection);
        kept.Build(true);
        render::DrawList fresh;
        fresh.Gather(s.scene, *s.scene.mainCamera(), layouts);
        fresh.WriteMergedVertices();
        fresh.Build(true);
        const engine::Camera& cam = *s.scene.mainCamera();
        const render::ShadowFit a =
            render::FitShadow(rs, cam.projectionMatrix(), cam.viewMatrix(), cam.farClipPlane, footprint, 2048);
        const render::ShadowFit b =
            render::FitShadow(rs, cam.projectionMatrix(), cam.viewMatrix(), cam.farClipPlane, fresh.casters(), 2048);
        // Without this, two fits that both failed could agree with each other and the comparisons
        // below would show nothing.
        EXPECT_TRUE(a.valid);
        EXPECT_EQ(a.region, b.region);
        EXPECT_EQ(a.lightViewProj, b.lightViewProj) << "the shadow map lies where a fresh fit puts it";
        EXPECT_EQ(a.filter, b.filter);
        EXPECT_EQ(a.contactRegion, b.contactRegion);
        EXPECT_EQ(a.contactViewProj, b.contactViewProj) << "the contact map lies where a fresh fit puts it";
        EXPECT_EQ(a.contactFilter, b.contactFilter);
        // Where each renderer is, whatever its siblings and the walk's order.
        for (const render::ShadowCaster& c : kept.casters()) {
            // The stored model leaves out the bottom row. Starting from the identity supplies 0,
            // 0, 0, 1, and each column is filled from three floats at a stride of 3.
            glm::mat4 model(1.f);
            for (int k = 0; k < 4; ++k) std::memcpy(&model[k][0], c.instance->model + 3 * k, 3 * sizeof(float));
            EXPECT_EQ(model, c.renderer->transform().localToWorldMatrix()) << c.renderer->object().name();
        }
        // Equal sizes are a condition for the loop below, which indexes both lists by the fresh
        // one's count.
        ASSERT_EQ(kept.calls().size(), fresh.calls().size());
        for (size_t i = 0; i < fresh.calls().size(); ++i) EXPECT_TRUE(SameCall(kept.calls()[i], fresh.calls()[i])) << "call " << i;
        ASSERT_EQ(kept.instances().size(), fresh.instances().size());
        for (const DrawCall& c : fresh.calls())
            EXPECT_EQ(std::memcmp(kept.instances().data() + c.firstInstance, fresh.instances().data() + c.firstInstance,
                                  c.instanceCount * sizeof(render::InstanceData)),
                      0)
                << "the instances a call draws";
        s.scene.EndFrame();
    };
    frame();
    // A list with no earlier frame has nothing to keep, so its first gather takes in the whole
    // scene.
    EXPECT_TRUE(kept.regathered());

    const struct Step {
        const char* what;
        std::function<void()> change;
        bool regathered;
        size_t updated;  // renderers re-posed, when kept
    } steps[] = {
        {"nothing", [] {}, false, 0},
        {"restated unchanged", [&] { for (auto* r : grid) r->transform().localPosition = r->transform().localPosition; }, false, 0},
        {"one moves", [&] { grid[4]->transform().localPosition.y += 0.01f; }, false, 1},
        {"one moves past the others", [&] { grid[7]->transform().localPosition.z += 0.5f; }, false, 1},
        {"two move, and cross", [&] {
             // The same two places are occupied afterwards, but by other renderers, so both have
             // to be posed again even though the set of positions is unchanged.
             std::swap(grid[10]->transform().localPosition, grid[20]->transform().localPosition);
         }, false, 2},
        {"the parent moves", [&] { rig.transform().localPosition.x += 0.05f; }, false, 4},
        {"two parents of children placed alike move", [&] {
             for (engine::Object* stack : stacks) stack->transform().localPosition.x += 0.03f;
         }, false, 4},
        {"and one again", [&] { stacks[1]->transform().localPosition.z -= 0.02f; }, false, 2},
        {"the camera moves", [&] { camera.localPosition.x += 0.2f; }, false, 0},
        {"the camera goes below", [&] {
             // Going below turns the order of drawing round while no renderer moves: the calls are
             // sorted anew and the number of poses worked out stays 0.
             camera.localPosition = {0.f, -0.6f, -0.6f};
             camera.SetLocalEulerAngles({-45.f, 0.f, 0.f});
         }, false, 0},
        {"the camera and one move", [&] {
             camera.localPosition.y -= 0.1f;
             grid[11]->transform().localPosition.x += 0.01f;
         }, false, 1},
        {"a shared mesh rewritten in place", [&] {
             // Reaches the 28 objects that share this mesh; objects 5 and 6 left it earlier. The
             // triangles are untouched, so the list is kept although the mesh is marked as
             // changed.
             shared.vertices[0].y += 0.002f;
             shared.MarkChanged();
         }, false, 28},
        {"a mesh of its own bent in place", [&] {
             bent->vertices[0].y += 0.02f;
             bent->MarkMoved();
         }, false, 1},
        {"the transparent one moves", [&] { veil.transform().localPosition.z = 0.4f; }, false, 1},
        {"a bent one is bent otherwise, and grows past the shadow's old reach", [&] {
             // The bounds of a bend are set by hand, so the change has to raise them itself. At
             // 0.3 higher the slab stands well outside what the footprint covered before, and the
             // shadow fit has to follow without a new gather.
             engine::MeshBend& b = children[0]->bend;
             b.faceOffset.x = 0.01f;
             b.sideStretch = {1.001f, 1.002f};
             b.boundsMax.y += 0.3f;
             b.MarkChanged();
         }, false, 1},
        {"both bent ones are bent and one moves", [&] {
             // Two slabs are bent and one of the two also moves. A renderer changed in both ways
             // counts once, so 2 are updated and not 3.
             for (int i : {0, 1}) {
                 children[static_cast<size_t>(i)]->bend.scale.x = 1.5f;
                 children[static_cast<size_t>(i)]->bend.MarkChanged();
             }
             children[1]->transform().localPosition.z += 0.01f;
         }, false, 2},
        {"a bent one reads another table", [&] {
             // The entries are the same and just the table is another. Slabs are instanced by the
             // table they read, so the grouping of the calls changes and the list has to be
             // gathered again.
             auto other = std::make_shared<engine::BendTable>();
             other->frames = table->frames;
             children[1]->bend.table = other;
         }, true, 0},
        {"and is drawn as it is again", [&] { children[1]->bend.table = nullptr; }, true, 0},
        {"a material changes", [&] { grid[0]->material(0)->SetFloat("_Metallic", 0.5f); }, true, 0},
        {"one is hidden", [&] { grid[3]->enabled = false; }, true, 0},
        {"and shown", [&] { grid[3]->enabled = true; }, true, 0},
        {"one is mirrored", [&] { grid[8]->transform().localScale.x = -1.f; }, true, 0},
        {"one stops casting a shadow", [&] { grid[2]->castShadows = false; }, true, 0},
        {"a texture is destroyed", [&] { image->Destroy(); }, true, 0},
        {"the veil fades out", [&] { veil.sharedMaterials[0]->SetColor(Color{1.f, 1.f, 1.f, 0.f}); }, true, 0},
        {"one is destroyed", [&] { grid[9]->object().Destroy(); }, true, 0},
        {"and the rest stay", [] {}, false, 0},
        {"two meshes of their own come to show one content", [&] {
             // The materials now agree, but the two objects still stand in different places, so
             // their meshes are not joined yet. That is why the next step can move one of them in
             // a kept list.
             grid[6]->sharedMaterials = grid[5]->sharedMaterials;  // once merged, one call: the second's item leaves the list
         }, true, 0},
        {"one of them moves, alone in its space", [&] { grid[6]->transform().localPosition.y += 0.01f; }, false, 1},
        {"and meets the other in one space", [&] {
             // Position, rotation and scale are all copied, because the meshes can be joined just
             // when both objects have the same space. The values being identical also lets later
             // equal moves keep them together.
             grid[6]->transform().localPosition = grid[5]->transform().localPosition;
             grid[6]->transform().localRotation = grid[5]->transform().localRotation;
             grid[6]->transform().localScale = grid[5]->transform().localScale;
         }, true, 0},
        {"and stay merged: a still list with merged meshes is kept", [] {}, false, 0},
        {"a merged member is bent: its vertices and bounds follow in a kept list", [&] {
             // Moves one vertex of one member. The merged mesh has to take up that member's
             // vertices and bounds while the other's stay, so a single renderer is updated.
             grid[6]->meshInstance()->vertices[0].y += 0.01f;
             grid[6]->meshInstance()->MarkMoved();
         }, false, 1},
        {"both merged members are bent, past the shadow's old reach", [&] {
             for (int i : {5, 6}) {
                 grid[i]->meshInstance()->vertices[1].x += 0.3f;
                 grid[i]->meshInstance()->MarkMoved();
             }
         }, false, 2},
        {"a merged member gains a vertex: the members after it move on", [&] {
             // No triangle uses the added vertex, so the index ranges stay as they were. The
             // second member's vertices now begin one place later in the merged mesh, though, and
             // its indices have to be written again. Normals, texture coordinates and any tangents
             // grow along to keep the arrays equally long.
             engine::Mesh& m = *grid[5]->meshInstance();
             m.vertices.push_back(m.vertices[0]);
             m.normals.push_back(m.normals[0]);
             m.uv.push_back(m.uv[0]);
             if (!m.tangents.empty()) m.tangents.push_back(m.tangents[0]);
             m.MarkChanged();  // its triangles keep their ranges
         }, true, 0},
        {"the merged members move as one", [&] {
             // Equal steps from equal positions leave the two in one space, so they stay joined
             // and just their poses are worked out again.
             for (int i : {5, 6}) grid[i]->transform().localPosition.x += 0.02f;
         }, false, 2},
        {"and are bent as they move", [&] {
             for (int i : {5, 6}) {
                 grid[i]->transform().localPosition.z -= 0.02f;
                 grid[i]->meshInstance()->vertices[2].y += 0.01f;
                 grid[i]->meshInstance()->MarkMoved();
             }
         }, false, 2},
        {"both merged members move, apart", [&] {
             // The merged mesh is drawn with one pose, which cannot serve two objects 0.1 apart,
             // so the merge has to be undone by a new gather.
             grid[5]->transform().localPosition.y += 0.05f;
             grid[6]->transform().localPosition.y -= 0.05f;
         }, true, 0},
        {"and back", [&] { grid[6]->transform().localPosition = grid[5]->transform().localPosition; }, true, 0},
        {"the first moves away from the second", [&] { grid[5]->transform().localPosition.y += 0.05f; }, true, 0},
        {"one that is not merged moves beside merged meshes", [&] { grid[11]->transform().localPosition.x += 0.01f; }, false, 1},
        {"the camera moves over merged meshes", [&] { camera.localPosition.y -= 0.05f; }, false, 0},
        // As a booklet's spreads while its cover turns and the view follows:
        // every slot takes a new instance.
        {"the camera and everything move", [&] {
             // Moving the roots alone is enough, since children follow their parents; shifting
             // both would move a child twice. The 38 are the 29 grid objects left after one was
             // destroyed, the rig's 4 slabs, the veil and the 4 slabs in the two stacks.
             for (const auto& o : s.scene.objects())
                 if (!o->parent()) o->transform().localPosition.x += 0.01f;
         }, false, 38},
        {"and all stay still", [] {}, false, 0},
    };
    // All steps work on one scene and one kept list, so a step inherits everything the earlier
    // ones did. Inserting or reordering steps changes the expected counts further down.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        frame();
        EXPECT_EQ(kept.regathered(), step.regathered);
        if (!step.regathered) {
            EXPECT_EQ(kept.renderersUpdated(), step.updated);
        }
    }
}

// Opaque calls holding the same renderers in the same order read one
// instance range, as a booklet's spreads do (a call per content, an item of
// every spread in each); a call whose items differ reads its own. Whether
// kept or fresh, every call draws exactly its own items' instances, nearest
// first, and a kept list lays them out as a fresh one does.
TEST(DrawListTest, CallsHoldingTheSameInstancesInOrderReadOneRangeAndDrawEachItsOwn) {
    DrawListScene s;
    // Three sub-meshes, each drawn in a colour of its own by every leaf.
    auto leaf = content::MakeBox({0.04f, 0.005f, 0.03f});
    {
        std::vector<uint32_t> all = leaf->submeshes[0];
        all.insert(all.end(), leaf->submeshes[1].begin(), leaf->submeshes[1].end());
        // Rounds a third of the indices down to whole triangles, so that no cut falls inside one.
        // With 30 indices, 30 / 3 = 10 and 10 / 3 * 3 = 9; the last sub-mesh would take the
        // remaining 12.
        const size_t third = all.size() / 3 / 3 * 3;
        leaf->submeshes = {{all.begin(), all.begin() + third},
                           {all.begin() + third, all.begin() + 2 * third},
                           {all.begin() + 2 * third, all.end()}};
        leaf->MarkChanged();
    }
    const Color colors[] = {{0.8f, 0.2f, 0.2f, 1.f}, {0.2f, 0.8f, 0.2f, 1.f}, {0.2f, 0.2f, 0.8f, 1.f}};
    // Makes a new material at each use, so leaves can share a call through equal content and not
    // through a shared pointer.
    const auto paint = [](const Color& c) {
        auto m = std::make_shared<engine::Material>();
        m->SetColor(c);
        return m;
    };
    engine::Object& stack = s.scene.CreateObject("Stack");
    std::vector<engine::MeshRenderer*> leaves;
    for (int i = 0; i < 6; ++i) {
        auto& r = s.Add(leaf, paint(colors[0]), {0.05f * static_cast<float>(i), 0.f, 0.03f * static_cast<float>(i)});
        // Add() put the first colour in all three slots; the second and third get theirs here. The
        // leaf then falls into three calls, and each of those calls holds all six leaves.
        for (size_t k = 1; k < 3; ++k) r.sharedMaterials[k] = paint(colors[k]);
        r.object().SetParent(&stack);
        leaves.push_back(&r);
    }
    engine::Transform& camera = s.scene.mainCamera()->transform();

    // Every opaque call's instances, one by one, as the GPU reads them.
    const auto drawn = [](const render::DrawList& list, const DrawCall& c) {
        return std::vector<render::InstanceData>(list.instances().begin() + c.firstInstance,
                                                 list.instances().begin() + c.firstInstance + c.instanceCount);
    };
    Layouts layouts;
    render::DrawList kept;
    // shared: how many opaque calls read a range another call reads too.
    const auto frame = [&](size_t calls, size_t shared) {
        s.scene.RunFrame(1.f / 60.f);
        kept.Gather(s.scene, *s.scene.mainCamera(), layouts);
        kept.Build(true);
        render::DrawList fresh;
        fresh.Gather(s.scene, *s.scene.mainCamera(), layouts);
        fresh.Build(true);
        ASSERT_EQ(kept.calls().size(), fresh.calls().size());
        for (size_t i = 0; i < fresh.calls().size(); ++i) {
            EXPECT_TRUE(SameCall(kept.calls()[i], fresh.calls()[i])) << "call " << i;
            const std::vector<render::InstanceData> a = drawn(kept, kept.calls()[i]), b = drawn(fresh, fresh.calls()[i]);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(render::InstanceData)), 0) << "call " << i;
        }
        EXPECT_EQ(kept.instances().size(), fresh.instances().size()) << "a kept list lays the ranges out as a fresh one";
        const auto opaque = kept.calls(DrawPass::Opaque);
        ASSERT_EQ(opaque.size(), calls);
        // A call is sharing when another one starts at the same instance. The instances of a range
        // are added once, for the first call in the list that reads it: three calls over the same
        // six leaves give sharing = 3 and ranges = 6.
        size_t sharing = 0, ranges = 0;
        for (const DrawCall& c : opaque) {
            bool shares = false, first = true;
            for (const DrawCall& o : opaque) {
                shares = shares || (&o != &c && o.firstInstance == c.firstInstance);
                first = first && !(&o < &c && o.firstInstance == c.firstInstance);
            }
            sharing += shares;
            ranges += first ? c.instanceCount : 0;
            // What this call holds: the leaves whose slot shows its colour, nearest first.
            std::vector<const engine::MeshRenderer*> expected;
            for (const engine::MeshRenderer* r : leaves)
                for (size_t k = 0; k < 3; ++k)
                    if (r->enabled && render::ContentOf(*r->sharedMaterials[k]) == c.content) {
                        // One entry per leaf is enough, so the search stops at the first slot that
                        // shows the call's content.
                        expected.push_back(r);
                        break;
                    }
            const auto depth = [&](const engine::MeshRenderer* r) {
                return glm::dot(r->transform().position() - camera.position(), camera.forward());
            };
            // The sort is stable, so leaves at equal depth stay in the order they were created in.
            std::stable_sort(expected.begin(), expected.end(),
                             [&](auto* a, auto* b) { return depth(a) < depth(b); });
            const std::vector<render::InstanceData> inst = drawn(kept, c);
            ASSERT_EQ(inst.size(), expected.size()) << "call " << (&c - opaque.data());
            for (size_t k = 0; k < inst.size(); ++k) {
                glm::mat4 model(1.f);
                for (int j = 0; j < 4; ++j) std::memcpy(&model[j][0], inst[k].model + 3 * j, 3 * sizeof(float));
                EXPECT_EQ(model, expected[k]->transform().localToWorldMatrix())
                    << "call " << (&c - opaque.data()) << ", instance " << k;
            }
        }
        EXPECT_EQ(sharing, shared);
        // The casters' (every leaf shown), then one range for each set of calls that share it.
        size_t shown = 0;
        for (const engine::MeshRenderer* r : leaves) shown += r->enabled;
        // With everything shared this is 6 casters + 6 = 12. When one leaf shows another colour in
        // one slot, two calls share a range of 6 while the others read 5 and 1 of their own, which
        // makes 6 + 12 = 18.
        EXPECT_EQ(kept.instances().size(), shown + ranges);
        s.scene.EndFrame();
    };
    frame(3, 3);
    const struct Step {
        const char* what;
        std::function<void()> change;
        size_t calls, shared;
    } steps[] = {
        {"nothing", [] {}, 3, 3},
        {"the stack moves: every leaf is re-posed", [&] { stack.transform().localPosition.x += 0.01f; }, 3, 3},
        {"one leaf moves past the others", [&] { leaves[1]->transform().localPosition.z += 0.1f; }, 3, 3},
        {"the camera moves round", [&] {
             // Looks at the stack from the opposite side, so the order of the leaves changes. It
             // changes alike in all three calls, and they go on reading one range.
             camera.localPosition = {0.f, 0.6f, 0.8f};
             camera.SetLocalEulerAngles({45.f, 180.f, 0.f});
         }, 3, 3},
        {"one leaf shows another colour in one slot: that slot's calls differ", [&] {
             // The leaf drops out of the second slot's call and gets one of its own. Those two
             // calls now hold 5 leaves and 1, so just the first and third slots' calls still
             // share.
             leaves[2]->sharedMaterials[1]->SetColor(Color{0.9f, 0.9f, 0.1f, 1.f});
         }, 4, 2},
        {"that leaf moves nearest: the calls' order and ranges change in a kept list", [&] {
             // In the call that the leaf has to itself it is now the nearest thing drawn, so that
             // call moves forward. No material changes, which means the kept list has to rearrange
             // both calls and ranges by itself.
             leaves[2]->transform().localPosition = {0.1f, 0.05f, 0.5f};
         }, 4, 2},
        {"and it moves back", [&] { leaves[2]->transform().localPosition = {0.1f, 0.f, 0.06f}; }, 4, 2},
        {"and shows the slot's colour again", [&] { leaves[2]->sharedMaterials[1]->SetColor(colors[1]); }, 3, 3},
        {"one leaf's slot is hidden", [&] { leaves[2]->sharedMaterials[2] = Transparent(0.f); }, 3, 2},
        // Leaves 3 and 2 are fourth and fifth nearest: the two calls differ in
        // their fourth instance alone.
        {"the next leaf's other slot is hidden: two calls of as many leaves, not the same ones", [&] {
             // The second slot's call now lacks leaf 3 and the third slot's lacks leaf 2. Nearest
             // first they hold leaves 5, 1, 4, 2, 0 and 5, 1, 4, 3, 0, so equal length and equal
             // ends are not enough to share a range. With the first slot's six leaves the
             // instances come to 6 + 6 + 5 + 5 = 22.
             leaves[3]->sharedMaterials[1] = Transparent(0.f);
         }, 3, 0},
        {"and shown", [&] { leaves[3]->sharedMaterials[1] = paint(colors[1]); }, 3, 2},
        {"a leaf is hidden", [&] { leaves[0]->enabled = false; }, 3, 2},
        {"the stack moves again", [&] { stack.transform().localPosition.z += 0.02f; }, 3, 2},
        {"the slot is shown again", [&] { leaves[2]->sharedMaterials[2] = paint(colors[2]); }, 3, 3},
        {"and the stack moves", [&] { stack.transform().localPosition.x -= 0.02f; }, 3, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        frame(step.calls, step.shared);
    }
}

TEST(DrawListTest, TextTakesOneCallPerGlyphSizeWithSomethingToShow) {
    DrawListScene s;
    struct Case {
        const char* a;
        float sizeA;
        const char* b;
        float sizeB;
        int calls;
    };
    const Case cases[] = {
        {"12 fps", 28.f, "avg", 28.f, 1},  // one size: one call
        {"12 fps", 28.f, "avg", 14.f, 2},  // two sizes
        {"12 fps", 28.f, "  ", 14.f, 1},   // a blank size draws nothing
    };
    // The two labels live through all the cases and have their text and size replaced, so a case
    // also shows that nothing of the one before it remains in the calls.
    auto& a = s.scene.CreateObject("A").AddComponent<engine::TextLabel>();
    auto& b = s.scene.CreateObject("B").AddComponent<engine::TextLabel>();
    for (const Case& c : cases) {
        a.text = c.a;
        a.pixelSize = c.sizeA;
        b.text = c.b;
        b.pixelSize = c.sizeB;
        s.Frame();
        // Calls are counted per size and not per label: two labels at 28 make one call, sizes 28
        // and 14 make two, and a size whose only text is blank adds none.
        EXPECT_EQ(s.Count(DrawPass::Text), c.calls) << c.a << " / " << c.b;
    }
}

}  // namespace
