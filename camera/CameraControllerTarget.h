// ICameraControllerTarget: the camera's view of a product.
//
// All the camera sees of what it frames: the product's footprint, two size
// figures for its styles, and the touch-hint marker it keeps at a fixed
// on-screen size. Products implement it through their contract
// (products/ProductController.h); it lives here so the camera builds on the
// engine alone. The camera reads these members every frame once it points at
// a product, which is before the product is prepared: answers must be safe
// before preparation. Frame thread only.
#pragma once

#include <glm/glm.hpp>

namespace engine {
class Transform;
}

namespace preview {

class ICameraControllerTarget {
public:
    virtual ~ICameraControllerTarget() = default;
    // Half the footprint on the table: x = half the width, y = half the depth (metres).
    virtual glm::vec2 visibleSymmetricalBounds() const = 0;
    // Sets the pivot-only camera distance (divided by the screen's aspect).
    virtual float largestExpectedWidthForSizeComparison() const = 0;
    // The turntable distance as a fraction of the farthest zoom distance.
    virtual float cameraDistanceFactorForStyleComparison() const = 0;
    // The touch-hint marker; nullptr once removed.
    virtual engine::Transform* hintTransform() const = 0;
};

}  // namespace preview
