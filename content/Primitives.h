// Primitives: mesh builders for the scene's simple shapes.
//
// Every mesh is built in the scene's left-handed frame with clockwise front
// faces (as Mesh::RecalculateNormals assumes), exact normals, first UVs and
// tangents (xyz along +u, w the bitangent sign), and bounds.
//  - MakeBox: a box centred on the origin with two material slots: slot 0
//    the top face (+y), slot 1 the other five. The top face's UVs run with
//    (0,0) at the image's bottom-left as seen from above by a viewer on the
//    -z side: u along +x, v along +z. A unit slab is MakeBox({1, t, 1}).
//  - MakeQuad: a rectangle in the x/y plane facing -z (towards a camera with
//    no rotation behind it), UV (0,0) at its bottom-left as seen from there.
//  - MakeBackdrop: a seamless studio sweep, a floor (y = 0) that runs from
//    the front edge to the back, curves up in a quarter circle and becomes a
//    wall facing -z. One sub-mesh.
//  - MakeDisc: a flat disc (innerRadius 0) or ring in the x/z plane facing +y,
//    centred on the origin, for the touch-hint marker.
// Builders allocate; call them at set-up, not per frame.
#pragma once

#include <memory>

#include "engine/Mesh.h"

namespace content {

std::shared_ptr<engine::Mesh> MakeBox(glm::vec3 size = glm::vec3(1.f));
std::shared_ptr<engine::Mesh> MakeQuad(float width = 1.f, float height = 1.f);

struct BackdropShape {
    float width = 16.f;        // along x
    float floorFront = 6.f;    // floor reaches z = -floorFront
    float floorBack = 1.2f;    // the curve starts at z = floorBack
    float radius = 0.9f;       // of the curve into the wall
    float wallHeight = 7.f;    // top of the wall above the floor
    int curveSegments = 24;
};
std::shared_ptr<engine::Mesh> MakeBackdrop(const BackdropShape& shape = {});

std::shared_ptr<engine::Mesh> MakeDisc(float radius = 0.5f, float innerRadius = 0.f, int segments = 48);

// Appends a quad p[0..3] (corners in order around the rim) with one normal
// and UVs to `mesh`, as two triangles into `tris` whose winding faces
// `normal` (clockwise seen from the front in the left-handed frame).
void AddQuad(engine::Mesh& mesh, std::vector<uint32_t>& tris, const glm::vec3 p[4], const glm::vec2 uv[4],
             glm::vec3 normal);

// Tangents from positions, normals and UVs (for normal maps); fills
// mesh.tangents with one entry per vertex.
void ComputeTangents(engine::Mesh& mesh);

}  // namespace content
