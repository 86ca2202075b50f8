#include "engine/MeshRenderer.h"

namespace engine {

Mesh* MeshRenderer::meshInstance() {
    if (!mesh) return nullptr;
    if (!meshIsInstance_) {
        mesh = mesh->Clone();
        meshIsInstance_ = true;
    }
    return mesh.get();
}

Material* MeshRenderer::material(size_t slot) {
    if (slot >= sharedMaterials.size() || !sharedMaterials[slot]) return nullptr;
    if (materialIsInstance_.size() < sharedMaterials.size()) materialIsInstance_.resize(sharedMaterials.size(), false);
    if (!materialIsInstance_[slot]) {
        sharedMaterials[slot] = sharedMaterials[slot]->Clone();
        materialIsInstance_[slot] = true;
    }
    return sharedMaterials[slot].get();
}

}  // namespace engine
