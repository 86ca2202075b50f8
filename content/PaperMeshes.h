// PaperMeshes: the rest meshes of the page sheet and the page block, the two
// slabs that the paper deformers bend.
//
// Both follow the deformers' layout: x from -0.5 (spine side) to +0.5 (free
// or fore edge) in `segments` equal steps, y = +0.5 for the top face and
// -0.5 for the bottom face (only the sign matters once bent), z from -0.5
// (tail, towards the reader) to +0.5 (head); the owner scales z to the page
// height. Every face has its own vertices with exact normals: top (0, 1, 0),
// bottom (0, -1, 0), free/fore edge (1, 0, 0), spine side (-1, 0, 0), head
// (0, 0, 1), tail (0, 0, -1). The head and tail faces run along x with the
// top and bottom faces, so they bend with them.
//
// Material slots: 3 the top face, 2 the bottom face, 0 the spine side,
// 1 the head, tail and free/fore edge (plain paper edges).
//
// UVs put every page image the right way round where a reader sees it, with
// the image's head at +z and (0, 0) at its bottom-left:
//  - top face: u = x + 0.5, v = z + 0.5. A sheet lying unturned on the right,
//    or the right-hand block, shows it from above with the spine on the left.
//  - bottom face: u = 0.5 - x, v = z + 0.5. A sheet turned over to the left,
//    or the left-hand block (whose mesh lies upside down), shows it from
//    above with the spine on the right.
//  - spine side: u = 0.5 - z (from the head to the tail), v = 0 along the
//    bottom face and 1 along the top: a spine image that runs along the
//    spine, read from outside the closed book with the front cover up.
// Tangents follow +u for normal maps (the softcover's relief). The segments
// default to 49, so that each column lands on an entry of the deformers' 50-
// entry curve tables and a bent sheet is as smooth as its curve. Fewer than
// one segment counts as one. Builders allocate; call them at set-up.
#pragma once

#include <memory>

#include "engine/Mesh.h"

namespace content {

constexpr int kPaperSegments = 49;

std::shared_ptr<engine::Mesh> MakePageSheetMesh(int segments = kPaperSegments);
std::shared_ptr<engine::Mesh> MakePageBlockMesh(int segments = kPaperSegments);

}  // namespace content
