// LoosePrintsTemplate: the "loosePrints" product template.
//
// Root "loosePrints": a PrintsController and the PagedAnimationController
// that deals the prints (tuned for a quick deal). Children: "Collider" (a
// unit box collider that the controller scales into the tap area) and
// "Hint" (the touch-hint marker, a flat ring the camera keeps 25 px wide).
// The print template is a unit slab with the image on top (material 0,
// standard lit, finished by the controller) and a plain paper back
// (material 1). Meshes and base materials are shared by every print; each
// print gets its own material instances when it is prepared.
#pragma once

#include "engine/Scene.h"

namespace content {

engine::ObjectTemplate LoosePrintsTemplate();

}  // namespace content
