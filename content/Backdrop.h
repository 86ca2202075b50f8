// Backdrop: the studio sweep behind the product and the black curtain.
//
// BuildBackdrop() adds to a scene:
//  - "Backdrop": a seamless sweep (floor at y = 0 curving into a wall behind
//    the product, MakeBackdrop) with an Unlit material whose "_Color" is the
//    backdrop colour, shown exactly on the open floor; its "_Sweep" shades
//    the curve and the wall up to kSweepShade darker. It receives shadows
//    (the floor is the table the product stands on) and casts none. Its `Backdrop` component keeps the
//    view's clear colour (RenderSettings::backgroundColor) equal to the
//    material's colour, so the view looks seamless past the mesh's edges.
//  - "Curtain": a quad that covers the whole view, a child of the camera just
//    beyond its near plane, with an UnlitTransparent material of colour
//    (0, 0, 0, 1) (opaque black) and a render queue after every other
//    transparent surface. Its `Curtain` component keeps it beyond the near
//    plane if the clip planes change. The scene coordinator fades its
//    "_Color" alpha to 0; a fully transparent curtain costs nothing to draw.
// Set-up only; the components' per-frame work allocates nothing.
#pragma once

#include "engine/Camera.h"
#include "engine/Color.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "content/Primitives.h"

namespace content {

// Keeps the scene's clear colour equal to the backdrop material's colour.
class Backdrop : public engine::Component {
public:
    engine::MeshRenderer* meshRenderer = nullptr;

protected:
    void Start() override { Sync(); }
    void LateUpdate() override { Sync(); }

private:
    void Sync();
};

// Keeps the curtain quad just beyond its camera's near plane, large enough
// to cover any projection (also off-centre ones) of that camera.
class Curtain : public engine::Component {
public:
    engine::Camera* camera = nullptr;
    void Place();

protected:
    void Start() override { Place(); }
    void LateUpdate() override { Place(); }
};

constexpr int kCurtainRenderQueue = 5000;
constexpr float kSweepShade = 0.16f;

struct BackdropParts {
    engine::Object* backdrop = nullptr;
    engine::MeshRenderer* backdropRenderer = nullptr;
    engine::Object* curtain = nullptr;
    engine::MeshRenderer* curtainRenderer = nullptr;
};

// `camera` may be null (no curtain is made then).
BackdropParts BuildBackdrop(engine::Scene& scene, engine::Camera* camera,
                            engine::Color color = engine::Color{0.82f, 0.82f, 0.82f, 1.f},
                            const BackdropShape& shape = {});

}  // namespace content
