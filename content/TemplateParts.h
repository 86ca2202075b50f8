// TemplateParts: the pieces every product template adds under its root.
//  - AddTapCollider: a child "Collider" with a unit box collider, which the
//    product scales into its tap area (and the camera's bounds).
//  - AddTouchHint: a child "Hint", the touch-hint marker that invites the
//    first tap: a flat white ring facing up, drawn over the product without
//    shadows; the camera keeps it 25 px wide.
// Set-up only; the objects belong to the scene.
#pragma once

#include "engine/Object.h"

namespace content {

engine::Transform& AddTapCollider(engine::Object& root);
engine::Transform& AddTouchHint(engine::Object& root);

}  // namespace content
