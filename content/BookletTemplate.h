// BookletTemplate: the "booklet" product template.
//
// Root "booklet": a BookletController and the PagedAnimationController that
// turns its leaves, tuned like a brochure in the hand. Children: "Collider"
// (the unit box the controller scales into the tap area) and "Hint" (the
// touch-hint marker); a SaddleStitch shows the staples at the centre
// spread's fold. The spread template is one folded sheet: the spread
// rest mesh (content/SpreadMesh.h), five material slots (the four page faces
// in matte paper, the paper's edges a little warmer) and a SpreadSim. Inner
// spreads of thick booklets use the coarse rest mesh. Meshes and base
// materials are shared by every spread: the renderer draws each spread's
// mesh bent by its own bend, and each spread gets its own material
// instances when it is prepared.
#pragma once

#include "engine/Scene.h"

namespace content {

engine::ObjectTemplate BookletTemplate();

}  // namespace content
