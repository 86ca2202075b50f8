// The backdrop and its curtain: what they are made of and that the clear
// colour follows the backdrop.
#include <gtest/gtest.h>

#include "content/Backdrop.h"
#include "engine/Camera.h"
#include "engine/Material.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"

namespace {

// Builds the backdrop and curtain for a scene's main camera, then checks their materials, shadow
// flags and placement. The curtain is a child of the camera, so its local z is compared directly
// with the near plane. Afterwards the backdrop is recoloured and the near plane changed, and one
// frame is run before the results are read.
TEST(BackdropTest, CurtainStartsOpaqueBlackBeyondTheNearPlaneAndTheClearColourFollows) {
    engine::Scene scene;
    engine::Object& camObj = scene.CreateObject("Camera");
    auto& cam = camObj.AddComponent<engine::Camera>();
    scene.SetMainCamera(&cam);
    auto parts = content::BuildBackdrop(scene, &cam, engine::Color{0.3f, 0.4f, 0.5f, 1.f});
    ASSERT_NE(parts.curtainRenderer, nullptr);
    // The curtain's renderer is dereferenced here, so the check above has to be an ASSERT that
    // stops the test.
    const engine::Material& curtain = *parts.curtainRenderer->sharedMaterials[0];
    EXPECT_EQ(curtain.shader(), engine::ShaderKind::UnlitTransparent);
    EXPECT_EQ(curtain.color(), (engine::Color{0, 0, 0, 1}));
    EXPECT_EQ(parts.curtain->parent(), &camObj);
    EXPECT_GT(parts.curtain->transform().localPosition.z, cam.nearClipPlane);
    EXPECT_FALSE(parts.curtainRenderer->castShadows);
    EXPECT_EQ(parts.backdropRenderer->sharedMaterials[0]->shader(), engine::ShaderKind::Unlit);
    EXPECT_FALSE(parts.backdropRenderer->castShadows);
    EXPECT_TRUE(parts.backdropRenderer->receiveShadows);
    // The coordinator recolours the backdrop; the clear colour follows.
    parts.backdropRenderer->material(0)->SetColor(engine::Color{0.9f, 0.1f, 0.2f, 1.f});
    cam.nearClipPlane = 0.1f;
    scene.RunFrame(0.016f);
    EXPECT_EQ(scene.renderSettings().backgroundColor, (engine::Color{0.9f, 0.1f, 0.2f, 1.f}));
    EXPECT_GT(parts.curtain->transform().localPosition.z, 0.1f);
}

}  // namespace
