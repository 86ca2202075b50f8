// SpreadMesh: the rest mesh of one booklet spread, the box the spread
// deformer bends (x -0.5 left outer edge, 0 the fold, +0.5 right outer edge;
// y +-0.5 the paper's top and bottom faces; z +-0.5 along the spine).
//
// Five material slots: 0 left leaf's bottom face, 1 the paper's edges (both
// outer edges, head and tail), 2 right leaf's top face, 3 left leaf's top
// face, 4 right leaf's bottom face. Every face carries exact normals: (0, 1, 0)
// top, (0, -1, 0) bottom, (-1, 0, 0) and (1, 0, 0) the outer edges, (0, 0, -1)
// and (0, 0, 1) the tail (towards a reader on the -z side) and the head.
//
// Columns across x are dense at the fold: a turned leaf wraps its first
// 0.00157 of width round the spine cylinder, so that band gets many columns
// (evenly spaced, it would fold as a single crease); beyond it the spacing
// grows smoothly to the leaf's even spacing. The deformation does not vary
// along the spine, so every face is one row of quads from z -0.5 to +0.5.
//
// UVs: each page image reads the right way round, its foot towards the
// reader (v along +z), in the pose in which it is seen: the two top faces
// with the spread open flat; the left bottom face once the left leaf lies
// folded over onto the right (the front cover of a closed booklet); the
// right bottom face once the right leaf lies folded over onto the left (the
// back cover).
//
// No tangents: booklet paper has no relief map, and a thick booklet keeps
// thousands of these meshes. Builders allocate; call them at set-up. Meshes
// are shared by every spread made from one template; each spread bends its
// own instance.
#pragma once

#include <memory>
#include <vector>

#include "engine/Mesh.h"

namespace content {

struct SpreadMeshDetail {
    int foldSegments = 12;  // even columns across the wrapped band on each side (15 degrees of a half turn each)
    float growth = 1.5f;    // each column beyond the band at most this much wider than the last
    int leafSegments = 32;  // the widest spacing: half a spread over this many
};

// The detail of the spreads a reader sees (about 55 columns per leaf, 880
// vertices); and a coarse one for spreads that lie deep inside a thick
// booklet (20 columns, 320 vertices).
constexpr SpreadMeshDetail kSpreadMeshFull{};
constexpr SpreadMeshDetail kSpreadMeshCoarse{4, 2.f, 10};

// Column positions of one half, from the fold (0) to the outer edge (0.5).
std::vector<float> SpreadMeshColumns(const SpreadMeshDetail& detail);

std::shared_ptr<engine::Mesh> MakeSpreadMesh(const SpreadMeshDetail& detail = kSpreadMeshFull);

}  // namespace content
