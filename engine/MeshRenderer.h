// MeshRenderer: draws a mesh with one material per sub-mesh slot.
//
// `mesh` is the shared mesh; meshInstance() turns it into this object's own
// copy on first use (so a deformer can bend one sheet without touching the
// template's mesh). `sharedMaterials` are shared; material(slot) turns slot
// `slot` into this object's own instance on first use, as products do to
// show a different image on every print. Disabling the component or
// deactivating the object stops drawing; nothing else changes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Material.h"
#include "engine/Mesh.h"
#include "engine/MeshBend.h"
#include "engine/Object.h"

namespace engine {

class MeshRenderer : public Component {
public:
    std::shared_ptr<Mesh> mesh;
    std::vector<std::shared_ptr<Material>> sharedMaterials;
    bool castShadows = true;
    bool receiveShadows = true;
    // With a table set, `mesh` is the rest mesh and the backend draws it
    // bent (MeshBend.h); every renderer bending one rest mesh can share it.
    MeshBend bend;

    // This object's own mesh (cloned from `mesh` on first call). nullptr if
    // there is no mesh at all.
    Mesh* meshInstance();
    // This object's own material in `slot` (cloned on first call); nullptr
    // for a slot that does not exist.
    Material* material(size_t slot = 0);
    size_t materialCount() const { return sharedMaterials.size(); }

private:
    bool meshIsInstance_ = false;
    // Which slots hold this renderer's own instance: a bit per slot for the
    // first 64 (every renderer has a few, and thousands are built at once),
    // a list beyond them.
    uint64_t instanceSlots_ = 0;
    std::vector<bool> moreInstanceSlots_;
};

}  // namespace engine
