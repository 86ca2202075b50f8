// Test rigs for the paper deformers: a sheet or block object as the object
// templates build it (a MeshRenderer with four material slots, the deformer
// and its controller), prepared and ready to tick, plus checks on the bent
// mesh.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "content/PaperMeshes.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "geometry/PageMassController.h"
#include "geometry/PageSheetController.h"
#include "geometry/PaperSim.h"
#include "geometry/PaperStackSim.h"

namespace papertest {

// Slot order comes from the name list, so index 0 is "Edge 0", 2 is "Bottom" and 3 is "Top". Each
// call makes its own materials, so changing one rig's material leaves another rig's alone.
inline void AddRenderer(engine::Object& o, std::shared_ptr<engine::Mesh> mesh) {
    auto& renderer = o.AddComponent<engine::MeshRenderer>();
    renderer.mesh = std::move(mesh);
    for (const char* name : {"Edge 0", "Edge 1", "Bottom", "Top"})
        renderer.sharedMaterials.push_back(std::make_shared<engine::Material>(engine::ShaderKind::Standard, name));
}

// Holds a reference and raw pointers into the scene and owns neither the object nor its
// components, so the scene must outlive the rig.
struct SheetRig {
    // `rest` copies the shared pointer in the initialiser list, before the body moves `mesh` into
    // the renderer; after that move the parameter is empty. Both then point at the same template
    // mesh.
    explicit SheetRig(engine::Scene& scene, std::shared_ptr<engine::Mesh> mesh = content::MakePageSheetMesh(),
                      bool prepare = true)
        : object(scene.CreateObject("sheet")), rest(mesh) {
        AddRenderer(object, std::move(mesh));
        paper = &object.AddComponent<preview::PaperSim>();
        controller = &object.AddComponent<preview::PageSheetController>();
        controller->paperComponent = paper;
        // The paper component has to be linked before this call. With `prepare` false the
        // controller stays unprepared, and the test must call Prepare itself.
        if (prepare) controller->Prepare();
    }
    // Reads the renderer's own instance, not `rest`, so a test can compare the bent mesh with the
    // flat one.
    const engine::Mesh& mesh() const { return *object.GetComponent<engine::MeshRenderer>()->meshInstance(); }

    engine::Object& object;
    std::shared_ptr<const engine::Mesh> rest;  // the template's mesh, never bent
    preview::PaperSim* paper;
    preview::PageSheetController* controller;
};

struct BlockRig {
    // `left` picks both the object's name and the controller's side, which is set before Prepare
    // runs.
    explicit BlockRig(engine::Scene& scene, bool left = false)
        : object(scene.CreateObject(left ? "left" : "right")), rest(content::MakePageBlockMesh()) {
        // `rest` is a pointer to const but the renderer's field is not, hence the cast; both share
        // one mesh.
        AddRenderer(object, std::const_pointer_cast<engine::Mesh>(rest));
        paper = &object.AddComponent<preview::PaperStackSim>();
        controller = &object.AddComponent<preview::PageMassController>();
        controller->paperComponent = paper;
        controller->isLeftSide = left;
        controller->Prepare();
    }
    const engine::Mesh& mesh() const { return *object.GetComponent<engine::MeshRenderer>()->meshInstance(); }

    engine::Object& object;
    std::shared_ptr<const engine::Mesh> rest;
    preview::PaperStackSim* paper;
    preview::PageMassController* controller;
};

// isfinite rejects NaN as well as both infinities, so one bad component fails the whole vector.
inline bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every vertex and normal finite, and the bounds too.
inline ::testing::AssertionResult AllFinite(const engine::Mesh& m) {
    // Stops at the first bad vertex and names its index; normals and bounds are then not looked
    // at.
    for (size_t i = 0; i < m.vertices.size(); ++i)
        if (!Finite(m.vertices[i])) return ::testing::AssertionFailure() << "vertex " << i << " is not finite";
    for (size_t i = 0; i < m.normals.size(); ++i)
        if (!Finite(m.normals[i])) return ::testing::AssertionFailure() << "normal " << i << " is not finite";
    if (!Finite(m.bounds.center) || !Finite(m.bounds.extents)) return ::testing::AssertionFailure() << "bounds";
    return ::testing::AssertionSuccess();
}

// The tolerance applies to each axis, limits included: with 0.1, an error of (0.09, 0.09) passes
// although the distance is about 0.127. A NaN fails, since comparisons with it are false.
inline ::testing::AssertionResult Near(glm::vec2 got, glm::vec2 want, float tolerance) {
    if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ") is not within " << tolerance << " of ("
                                         << want.x << ", " << want.y << ")";
}

inline ::testing::AssertionResult Near(glm::vec3 got, glm::vec3 want, float tolerance) {
    if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance &&
        std::fabs(got.z - want.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") is not within "
                                         << tolerance << " of (" << want.x << ", " << want.y << ", " << want.z << ")";
}

}  // namespace papertest
