// BookTemplate: the "hardbackBook" product template, which serves both the
// hardback and the softcover book.
//
// Root "hardbackBook": a BookController and its PagedAnimationController.
// Children, all at the identity under the root unless said otherwise:
//  - "Cover": the cover rig (BuildCoverRig below), turned -90 degrees about
//    x so that its local y runs along the spine (the root's z, towards the
//    reader) and its local z points up out of the book;
//  - "RightPageMass" and "LeftPageMass": the two page blocks, one block mesh
//    bent by each block's deformer (the left one lies upside down);
//  - "Collider": a unit box collider that the book scales into its tap area;
//  - "Hint": the touch-hint marker.
// The turning sheet is a template of its own (a sheet mesh, its deformer
// and four material slots: 0 and 1 the edges, 2 the bottom page, 3 the top).
//
// The cover rig, modelled at board width 0.27, height 0.21 and page block
// thickness 0.0095 (metres) and posed open flat in its bind pose:
//   Cover/Armature/Spine.L/Joint.L/Board.L/Board.L.End/coverEndL
//                          Joint.L/spineEdgeL
//   Cover/Armature/Spine.R/Joint.R/Board.R/Board.R.End/coverEndR
//                          Joint.R/spineEdgeR
// Both spine bones pivot about the middle of the spine's inner face and
// turn together, so the spine stays a straight line of constant width
// between its two edge markers at every clip time. Each bone's local y runs
// along what it stretches (the board's width, the spine's width); the
// joints and ends between scaled bones keep any scaled bone from being the
// direct child of another. The markers sit on the page side of the boards
// (the inner face), the board markers' forward pointing out along the board.
// The clip "Armature|ArmatureAction" turns the four bones about the spine's
// axis: at 0 s the spine stands upright and the front board lies over the
// block, tilted down by the page block's slack so it rests on the pages at
// the fore edge; at 1 s everything lies flat. Rotations are keyed, so the
// front board swings on an arc about the spine.
// The mesh: greyboard boards kBoardThickness thick with a hinge groove, a
// spine, endpapers on the inner faces; slots 0 back image, 1 case cloth
// (the base colour: edges and grooves), 2 endpapers, 3 front image, 4 spine
// image (texture y across the spine). Vertices at the outer hinge lines are
// shared between the spine bone and the board bone, so the closed book's
// spine corners bend round instead of opening a notch.
//
// Set-up only: building allocates; the meshes and materials are shared by
// every book made from one template (each book gets its own cover mesh, as
// its height scaler rewrites it).
#pragma once

#include <memory>

#include "engine/Object.h"
#include "engine/Scene.h"
#include "engine/Texture.h"

namespace engine {
class AnimationClip;
class Mesh;
}  // namespace engine

namespace preview {
class BookCoverController;
}  // namespace preview

namespace content {

// The modelled rig, metres.
constexpr float kCoverBoardLength = 0.27f;    // one board, from the hinge to the fore edge
constexpr float kCoverHeight = 0.21f;         // along the spine
constexpr float kCoverSpineWidth = 0.0095f;   // inner width of the spine at the modelled thickness
constexpr float kBoardThickness = 0.0025f;    // greyboard

engine::ObjectTemplate BookTemplate();

// The cover's skinned mesh in its bind pose (open flat), with bone weights
// for the bones in the order Spine.L, Board.L, Spine.R, Board.R; bind poses
// are filled in by BuildCoverRig.
std::shared_ptr<engine::Mesh> MakeCoverMesh();
// The opening clip, closed at 0 s and open flat at 1 s.
std::shared_ptr<engine::AnimationClip> MakeCoverClip();
// Builds the rig under `cover` (which must already be turned as the
// template turns it) and returns its controller, wired to its markers and
// scalers; `mesh` becomes the skinned renderer's mesh.
preview::BookCoverController& BuildCoverRig(engine::Object& cover, std::shared_ptr<engine::Mesh> mesh,
                                   std::shared_ptr<engine::AnimationClip> clip);
// A faint, fine-grained surface relief as a tangent-space normal map, a
// new texture on every call (the standard size's pixels are kept for the
// process, so only the first costs their making).
constexpr int kSoftcoverNormalMapSize = 256;
std::shared_ptr<engine::Texture> MakeSoftcoverNormalMap(int size = kSoftcoverNormalMapSize);

}  // namespace content
