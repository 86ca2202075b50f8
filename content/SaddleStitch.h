// SaddleStitch: the two staples of a saddle-stitched booklet, seen where a
// reader sees them: lying along the fold of the centre spread, a quarter of
// the page height from head and tail.
//
// A component on the booklet's root, added by the booklet template. After
// each frame's animation it follows the booklet's centre spread (spread 0):
// the staples become children of that spread's object, sit on its top face
// at the fold as it was last bent, and show only while the centre spread
// lies open (both its leaves flat on their own sides), since anywhere else
// the leaves above cover the fold. It owns the two staple objects (the scene
// deletes them with the spread); set-up allocates, frames do not.
#pragma once

#include <cstddef>

#include "engine/Object.h"

namespace engine {
class Transform;
}
namespace preview {
class BookletController;
class SpreadSim;
}  // namespace preview

namespace content {


class SaddleStitch : public engine::Component {
protected:
    void Start() override;
    void LateUpdate() override;

private:
    // Makes the two staples under `spread` and finds its fold on the top face.
    void Attach(preview::SpreadSim& spread);

    preview::BookletController* booklet_ = nullptr;
    preview::SpreadSim* spread_ = nullptr;
    engine::Transform* staples_[2] = {nullptr, nullptr};
    std::size_t foldVertex_ = 0;
};

}  // namespace content
