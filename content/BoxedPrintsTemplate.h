// BoxedPrintsTemplate: the "boxedPrints" product template and its box rig.
//
// The box is an upright slipcase box of prints as a photo lab hands them
// over: a dark outer sleeve ("Armature", open at the top) holding a white
// inner box ("Inner", the tap target) in which the prints stand on edge,
// face to the front, their tops just below the rim. The label ("Box Label
// Area") and the logo ("Box Logo") sit on the sleeve's front. Opening slides
// the inner box up out of the sleeve.
//
// Root "boxedPrints": the BoxedPrintsController, with the loose-prints
// template as its inner product. Child "Box" (the rig): an Animation with
// the states "Take 001" (the first, full animation, 3 s: the inner box rises,
// the prints are lifted out, set down in front of the box and laid flat on
// the table, the inner box sinks back), "Take 001 (open)" and "Take 001
// (close)" (0.9 s each), and an AnimationEventForwarder to the root. Its
// direct children are "Armature", "Inner", "Box Logo", "Box Label Area" and
// "Prints Target", the point the prints ride on.
//
// The clips animate only "Inner/Tray" (the inner box's body) and "Prints
// Target": the box parts themselves are resized by the controller. The
// target is not under any resized part, so its world scale stays 1; its
// rest pose is the first pose of "Take 001", and its last pose there is a
// quarter turn about x further, 0.076 in front of the box on the table: the
// prints' product then lies flat at the origin, where the loose prints lie.
//
// Sizes are for the small box (prints 0.09 x 0.105); the controller's size
// table makes the large one. Each instantiation builds its own clips, so the
// events a product adds at its start never reach another product.
#pragma once

#include "engine/Scene.h"

namespace content {

engine::ObjectTemplate BoxedPrintsTemplate();

}  // namespace content
