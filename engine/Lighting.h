// Lighting: the studio the renderer lights the scene with.
//
// One key light (a directional light with soft shadows, modelled as a small
// area light so that glossy paper shows a broad sheen), one soft fill light
// without shadows, and a sky/ground ambient that keeps every face out of the
// black. Part of RenderSettings; the no-GPU backend ignores it.
// Directions are the way the light travels, in the scene's left-handed
// world frame, and need not be normalised. Colours are linear.
#pragma once

#include <glm/glm.hpp>

#include "engine/Color.h"

namespace engine {

struct Lighting {
    // Key light: high, from the front left, so the shadow falls behind and
    // to the right of the product and stays short.
    glm::vec3 keyDirection{0.35f, -1.f, 0.55f};
    Color keyColor{1.f, 0.97f, 0.92f, 1.f};
    float keyIntensity = 2.6f;
    // Angular radius of the key light (radians): widens highlights and
    // softens the shadow penumbra.
    float keyAngularRadius = 0.06f;

    // Fill light: from the other side and lower, never shadowed.
    glm::vec3 fillDirection{-0.6f, -0.45f, 0.35f};
    Color fillColor{0.85f, 0.9f, 1.f, 1.f};
    float fillIntensity = 0.6f;

    // Hemisphere ambient (diffuse) and the soft studio environment seen in
    // glossy reflections.
    Color skyColor{0.92f, 0.95f, 1.f, 1.f};
    Color groundColor{0.55f, 0.52f, 0.5f, 1.f};
    float ambientIntensity = 0.7f;
    float environmentIntensity = 0.75f;

    // A large softbox in the environment (a bright panel above and behind the
    // product, half again as wide as it is tall) that glossy pages reflect:
    // its direction from the product, angular half height (radians) and
    // brightness (times keyColor), bright enough that its reflection in a
    // gloss print washes out the picture under it, as in a studio.
    glm::vec3 softboxDirection{0.3f, 0.9f, 0.52f};
    float softboxRadius = 0.16f;
    float softboxIntensity = 300.f;

    // How dark a full shadow is on surfaces that receive it (0 none, 1 black
    // for the key light's share).
    float shadowStrength = 0.75f;
    // Shadow map edge in texels (GPU backends may clamp it).
    int shadowMapSize = 2048;
    // Multiplies lit colours before tone mapping, relative to the light that
    // falls on a face looking up: at 1 a white page lying in the open shows
    // white, as the unlit backdrop shows its own colour.
    float exposure = 1.f;
};

}  // namespace engine
