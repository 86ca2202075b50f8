/*
 * Replaces a shared mesh or material with this renderer's own clone the first time it is asked
 * for, and remembers that it did so.
 */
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
    constexpr size_t kBits = 64;
    bool instance;
    // Slot 3 is bit 3 of the word; slot 70 is entry 6 of the list, which counts from slot 64.
    if (slot < kBits) {
        instance = (instanceSlots_ >> slot) & 1u;
        instanceSlots_ |= uint64_t{1} << slot;
    } else {
        if (moreInstanceSlots_.size() < sharedMaterials.size() - kBits)
            moreInstanceSlots_.resize(sharedMaterials.size() - kBits, false);
        instance = moreInstanceSlots_[slot - kBits];
        moreInstanceSlots_[slot - kBits] = true;
    }
    if (!instance) sharedMaterials[slot] = sharedMaterials[slot]->Clone();
    return sharedMaterials[slot].get();
}

}  // namespace engine
