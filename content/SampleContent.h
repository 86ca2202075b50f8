// SampleContent: stand-in objects for the viewer, the renderer's tests and
// benchmarks, until (and beside) the real products.
//  - MakeCheckerTexture / MakeSamplePageTexture: generated RGBA8 images.
//  - AddSampleObjects: a closed "book" slab with a gloss page image on top
//    and a matte print lying beside it, on the backdrop's floor.
//  - AddObjectGrid: `count` small slabs in a grid (the renderer's 30-object
//    scene), sharing one mesh and `materialCount` materials.
// Set-up only.
#pragma once

#include <memory>
#include <vector>

#include "engine/Material.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "engine/Texture.h"

namespace content {

std::shared_ptr<engine::Texture> MakeCheckerTexture(int size, int cells, engine::Color a, engine::Color b,
                                                    bool mipmaps = true);
// A page-like picture: a sky gradient, a sun, hills and a frame.
std::shared_ptr<engine::Texture> MakeSamplePageTexture(int width, int height);

// The paper finish of pages and prints (gloss or matte), on a Standard material.
std::shared_ptr<engine::Material> MakePaperMaterial(bool gloss);

std::vector<engine::MeshRenderer*> AddSampleObjects(engine::Scene& scene);
std::vector<engine::MeshRenderer*> AddObjectGrid(engine::Scene& scene, int count, int materialCount,
                                                 float spacing = 0.09f);

}  // namespace content
