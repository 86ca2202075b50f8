// Image tests of the GLES renderer, headless on EGL (Mesa's software
// renderer in CI). Each scene is tiny; each test asserts on pixels with
// tolerances.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include "content/SampleContent.h"
#include "engine/SkinnedMeshRenderer.h"
#include "engine/TextLabel.h"
#include "engine/images/ImageLoader.h"
#include "engine/Texture.h"
#include "render/FrameRateDisplay.h"
#include "render/GlesRenderer.h"
#include "render/NullBackend.h"
#include "AllocationCounter.h"
#include "GlTestSupport.h"
#include "TestImages.h"

namespace rendertest {
namespace {

using engine::Color;

class BackdropGLTest : public GlTest {};

TEST_F(BackdropGLTest, TheOpenFloorShowsItsConfiguredColourAndTheSweepsWallDarkensGently) {
    const Color colour{0.86f, 0.55f, 0.3f, 1.f};
    auto& cam = AddCamera({0.f, 0.6f, -0.3f}, {0.f, 0.f, 0.1f});
    auto parts = content::BuildBackdrop(scene, &cam, colour);
    parts.curtainRenderer->sharedMaterials[0]->SetColor(Color{0, 0, 0, 0});
    const engine::Image floor = Frame();
    ASSERT_EQ(floor.width, kSize);
    for (int y : {2, kSize / 2, kSize - 3})
        // Within 2: an unlit colour is decoded to linear and encoded again into the
        // 8-bit sRGB target; Mesa's software renderer gives it exactly, other
        // drivers may round each of the two steps by a level.
        for (int x : {2, kSize / 2, kSize - 3}) EXPECT_TRUE(Near(At(floor, x, y), colour, 2)) << "at " << x << "," << y;

    // Facing the wall where it has risen out of the curve: darker than the
    // floor by a few levels, by at most the sweep's shade, its hue kept.
    cam.transform().localPosition = {0.f, 1.2f, -0.5f};
    cam.transform().SetLocalEulerAngles({0.f, 0.f, 0.f});
    const engine::Image wall = Frame();
    const Rgba w = At(wall, kSize / 2, kSize / 2), f = At(floor, kSize / 2, kSize / 2);
    EXPECT_LT(w.luma(), f.luma() - 8) << "the wall turns away from the light";
    EXPECT_GT(w.luma(), f.luma() * 0.8f);
    EXPECT_GT(w.r, w.g);
    EXPECT_GT(w.g, w.b);
}

TEST_F(BackdropGLTest, ClearColourFollowsTheBackdropMaterial) {
    // Looking away from the backdrop: only the clear colour is seen, and it
    // follows the material's colour as the coordinator recolours it.
    auto& cam = AddCamera({0.f, 0.3f, -1.f}, {0.f, 0.3f, -2.f});
    auto parts = content::BuildBackdrop(scene, &cam, Color{0.2f, 0.4f, 0.6f, 1.f});
    parts.curtainRenderer->sharedMaterials[0]->SetColor(Color{0, 0, 0, 0});
    parts.backdropRenderer->material(0)->SetColor(Color{0.9f, 0.1f, 0.5f, 1.f});
    const engine::Image img = Frame();
    // Within 2: the clear colour takes the same two roundings as an unlit surface.
    EXPECT_TRUE(Near(At(img, kSize / 2, kSize / 2), Color{0.9f, 0.1f, 0.5f, 1.f}, 2));
}

TEST_F(BackdropGLTest, CurtainCoversEverythingAtStartAndNothingWhenFaded) {
    auto& cam = AddCamera({0.f, 0.5f, -0.8f}, {0.f, 0.f, 0.f});
    const Color colour{0.8f, 0.8f, 0.8f, 1.f};
    auto parts = content::BuildBackdrop(scene, &cam, colour);
    AddObject("Box", content::MakeBox({0.2f, 0.05f, 0.2f}), content::MakePaperMaterial(false), {0.f, 0.025f, 0.f});
    // Covering: opaque black everywhere, object and backdrop alike.
    engine::Image img = Frame();
    for (int y = 0; y < kSize; y += 5)
        // Exact: opaque black is black through every conversion.
        for (int x = 0; x < kSize; x += 5) ASSERT_TRUE(Near(At(img, x, y), Color{0, 0, 0, 1}, 0)) << x << "," << y;
    // Half faded: darker than the scene, brighter than black.
    parts.curtainRenderer->sharedMaterials[0]->SetColor(Color{0, 0, 0, 0.5f});
    img = Frame();
    const int half = At(img, 2, 2).luma();
    // Half-way black over a 0.8 grey lands near half its brightness; 20 levels
    // either side keep clear of both ends whatever the blending's rounding.
    EXPECT_GT(half, 20);
    EXPECT_LT(half, ToByte(0.8f) - 20);
    // Faded: the curtain draws nothing (and costs no draw call).
    const int drawsBefore = backend->renderer().stats().transparentDrawCalls;
    EXPECT_EQ(drawsBefore, 1);
    parts.curtainRenderer->sharedMaterials[0]->SetColor(Color{0, 0, 0, 0});
    img = Frame();
    // Within 3: the wall's two roundings as above, and a level for the blended
    // curtain frames before this one on drivers that keep less precision.
    EXPECT_TRUE(Near(At(img, 2, 2), colour, 3));
    EXPECT_EQ(backend->renderer().stats().transparentDrawCalls, 0);
}

TEST_F(BackdropGLTest, CurtainCoversAnOffCentreProjection) {
    auto& cam = AddCamera({0.f, 0.5f, -0.8f}, {0.f, 0.f, 0.f});
    content::BuildBackdrop(scene, &cam, Color{0.8f, 0.8f, 0.8f, 1.f});
    // The camera controller's kind of projection: the vanishing point far off centre.
    const float n = cam.nearClipPlane, f = cam.farClipPlane, t = n * 0.36f;
    glm::mat4 p = glm::frustum(-t * 1.8f, t * 0.2f, -t * 0.3f, t * 1.7f, n, f);
    scene.RunFrame(1.f / 60.f);
    cam.SetProjectionMatrix(p);
    backend->Render(scene);
    scene.EndFrame();
    engine::Image img;
    ASSERT_TRUE(backend->ReadPixels(img));
    for (int y = 0; y < kSize; y += 7)
        // Exact: opaque black is black through every conversion.
        for (int x = 0; x < kSize; x += 7) ASSERT_TRUE(Near(At(img, x, y), Color{0, 0, 0, 1}, 0)) << x << "," << y;
}

class TextureGLTest : public GlTest {};

// A texture with four coloured quadrants, rows bottom first: bottom-left
// red, bottom-right green, top-left blue, top-right white.
std::shared_ptr<engine::Texture> Quadrants(int size = 8, bool mipmaps = false) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
            const bool right = x >= size / 2, top = y >= size / 2;
            const uint8_t c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            const int q = (top ? 2 : 0) + (right ? 1 : 0);
            p[0] = c[q][0]; p[1] = c[q][1]; p[2] = c[q][2]; p[3] = 255;
        }
    return engine::Texture::Create(size, size, std::move(px), mipmaps);
}

TEST_F(TextureGLTest, TexturedQuadShowsItsColoursTheRightWayUp) {
    // The quad faces -z; the camera looks at it along +z.
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    auto m = Unlit(Color{1, 1, 1, 1});
    m->SetMainTexture(Quadrants());
    AddObject("Quad", content::MakeQuad(0.5f, 0.5f), m);
    const engine::Image img = Frame();
    const int a = kSize / 2 - 8, b = kSize / 2 + 8;  // inside the quad (it spans 66 of the 96 pixels)
    // Within 3: the samples sit 8 pixels inside each quadrant, where bilinear
    // filtering reads one colour; the sRGB texture's decode adds a rounding to
    // the unlit path's two on some drivers. The background (within 1) is a
    // cleared colour: only the target's encode rounds.
    EXPECT_TRUE(Near(At(img, a, b), Color{1, 0, 0, 1}, 3)) << "bottom-left";
    EXPECT_TRUE(Near(At(img, b, b), Color{0, 1, 0, 1}, 3)) << "bottom-right";
    EXPECT_TRUE(Near(At(img, a, a), Color{0, 0, 1, 1}, 3)) << "top-left";
    EXPECT_TRUE(Near(At(img, b, a), Color{1, 1, 1, 1}, 3)) << "top-right";
    EXPECT_TRUE(Near(At(img, 1, 1), Color{0, 0, 0, 1}, 1)) << "background around the quad";
}

TEST_F(TextureGLTest, BoxTopShowsTheImageAsSeenFromAbove) {
    // From above with the image's top away from the viewer (+z up the screen).
    AddCamera({0.f, 1.2f, -0.0001f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    auto m = Unlit(Color{1, 1, 1, 1});
    m->SetMainTexture(Quadrants());
    AddObject("Slab", content::MakeBox({1.f, 0.01f, 1.f}), m);
    const engine::Image img = Frame();
    const int a = kSize / 2 - 8, b = kSize / 2 + 8;
    // Within 3, as for the quad: one quadrant's colour, three roundings.
    EXPECT_TRUE(Near(At(img, a, b), Color{1, 0, 0, 1}, 3)) << "bottom-left";
    EXPECT_TRUE(Near(At(img, b, b), Color{0, 1, 0, 1}, 3)) << "bottom-right";
    EXPECT_TRUE(Near(At(img, a, a), Color{0, 0, 1, 1}, 3)) << "top-left";
    EXPECT_TRUE(Near(At(img, b, a), Color{1, 1, 1, 1}, 3)) << "top-right";
}

// The quadrant colour at texture coordinates (u, v) after wrapping.
Color QuadrantAt(float u, float v) {
    const bool right = u >= 0.5f, top = v >= 0.5f;
    if (top) return right ? Color{1, 1, 1, 1} : Color{0, 0, 1, 1};
    return right ? Color{0, 1, 0, 1} : Color{1, 0, 0, 1};
}

TEST_F(TextureGLTest, ScaleOffsetAndWrapMode) {
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    auto m = Unlit(Color{1, 1, 1, 1});
    auto tex = Quadrants(16);
    m->SetMainTexture(tex);
    AddObject("Quad", content::MakeQuad(0.5f, 0.5f), m);
    const float quadPixels = 0.5f / 0.728f * kSize;
    const int c = kSize / 2;
    const int offsets[4] = {-20, -7, 7, 20};
    auto check = [&](const char* what, auto mapUV) {
        const engine::Image img = Frame();
        for (int oy : offsets)
            for (int ox : offsets) {
                const float u = 0.5f + (static_cast<float>(ox) + 0.5f) / quadPixels;
                const float v = 0.5f - (static_cast<float>(oy) + 0.5f) / quadPixels;
                const glm::vec2 t = mapUV(u, v);
                // Within 4: the 16-texel image is magnified, so a sample near a wrapped
                // quadrant edge picks up a little of its neighbour through the filter.
                EXPECT_TRUE(Near(At(img, c + ox, c + oy), QuadrantAt(t.x, t.y), 4))
                    << what << " at pixel offset " << ox << "," << oy << " (uv " << t.x << "," << t.y << ")";
            }
    };
    auto frac = [](float x) { return x - std::floor(x); };
    auto clamp01 = [](float x) { return std::clamp(x, 0.f, 1.f); };
    tex->wrapMode = engine::WrapMode::Repeat;
    m->SetTextureScale("_MainTex", {2.f, 2.f});
    check("repeat x2", [&](float u, float v) { return glm::vec2(frac(2.f * u), frac(2.f * v)); });
    tex->wrapMode = engine::WrapMode::Clamp;
    check("clamp x2", [&](float u, float v) { return glm::vec2(clamp01(2.f * u), clamp01(2.f * v)); });
    m->SetTextureScale("_MainTex", {1.f, 1.f});
    m->SetTextureOffset("_MainTex", {0.5f, 0.5f});
    check("offset", [&](float u, float v) { return glm::vec2(clamp01(u + 0.5f), clamp01(v + 0.5f)); });
}

TEST_F(TextureGLTest, DestroyFreesGpuMemoryAtOnce) {
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    const size_t residentBefore = engine::Texture::ResidentBytes();
    auto tex = Quadrants(64, true);
    EXPECT_EQ(engine::Texture::ResidentBytes(), residentBefore + tex->byteSize());
    auto m = Unlit(Color{1, 1, 1, 1});
    m->SetMainTexture(tex);
    AddObject("Quad", content::MakeQuad(0.5f, 0.5f), m);
    engine::Image img = Frame();
    EXPECT_TRUE(tex->pixels().empty()) << "the CPU copy goes once uploaded";
    EXPECT_EQ(backend->renderer().gpuTextureBytes(), tex->byteSize());
    EXPECT_EQ(engine::Texture::ResidentBytes(), residentBefore + tex->byteSize());
    // Within 3: one quadrant's colour (mipmapped, but each level is still one
    // colour there), three roundings as for the quad.
    EXPECT_TRUE(Near(At(img, kSize / 2 - 8, kSize / 2 + 8), Color{1, 0, 0, 1}, 3));
    const uint64_t deleted = backend->renderer().stats().glObjectsDeleted;
    tex->Destroy();
    EXPECT_EQ(backend->renderer().gpuTextureBytes(), 0u);
    EXPECT_EQ(backend->renderer().stats().glObjectsDeleted, deleted + 1);
    EXPECT_EQ(engine::Texture::ResidentBytes(), residentBefore);
    // The material now draws untextured (white).
    img = Frame();
    // Within 3 of white: the untextured material, the same roundings.
    EXPECT_TRUE(Near(At(img, kSize / 2 - 8, kSize / 2 + 8), Color{1, 1, 1, 1}, 3));
}

TEST_F(TextureGLTest, LoadedImageGoesUpOverFramesAndIsHandedOutWholeLookingAsTheGpuWouldMipmapIt) {
    render::RendererOptions options;
    options.textureUploadBudgetMs = 0;  // one piece a frame
    CreateBackend(kSize, kSize, options);
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    // One-pixel black and white checks: any level below the first is half
    // the light, sRGB 188, where averaging the codes would give 128.
    const auto checks = [](int x, int y) {
        const uint8_t v = (x + y) % 2 ? 255 : 0;
        return testimages::Rgba{v, v, v, 255};
    };
    testimages::TempFolder folder;
    testimages::WriteFile(folder / "checks.png", testimages::EncodePng(256, 256, checks));
    // The renderer takes uploads over from the first frame it draws; an
    // image decoded before that would be handed out whole, unstreamed.
    Frame();
    auto request = scene.images().Request(folder / "checks.png");
    int framesUploading = 0;
    for (int frame = 0; frame < 5000 && !request->done(); ++frame) {
        Frame();
        framesUploading += backend->renderer().stats().textureUploadPieces > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(request->done());
    const std::shared_ptr<engine::Texture> loaded = request->texture();
    ASSERT_NE(loaded, nullptr) << request->error();
    // Nine levels of at most 256 KB each, one a frame, before it was handed out.
    EXPECT_EQ(framesUploading, 9);
    EXPECT_TRUE(loaded->pixels().empty() && loaded->mipLevels().empty()) << "on the GPU before it is handed out";

    // Beside it the same checks with their levels made by the GPU, both
    // drawn about 13 pixels wide: some 20 texels to a pixel.
    std::vector<uint8_t> px(256 * 256 * 4);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const auto c = checks(x, y);
            std::copy(c.begin(), c.end(), px.begin() + (y * 256 + x) * 4);
        }
    auto streamed = Unlit(Color{1, 1, 1, 1}), generated = Unlit(Color{1, 1, 1, 1});
    streamed->SetMainTexture(loaded);
    generated->SetMainTexture(engine::Texture::Create(256, 256, std::move(px), true));
    AddObject("Streamed", content::MakeQuad(0.1f, 0.1f), streamed, {-0.15f, 0.f, 0.f});
    AddObject("Generated", content::MakeQuad(0.1f, 0.1f), generated, {0.15f, 0.f, 0.f});
    const engine::Image img = Frame();
    EXPECT_EQ(backend->renderer().stats().textureUploads, 1) << "only the generated one is uploaded now";
    // Within 3 of 188: every level below the first is 188 throughout, so
    // trilinear filtering reads only 188; the texture's sRGB decode and the
    // target's encode round once each.
    const Color half{188 / 255.f, 188 / 255.f, 188 / 255.f, 1.f};
    EXPECT_TRUE(Near(At(img, kSize / 2 + 20, kSize / 2), half, 3)) << "streamed, levels made on the workers";
    EXPECT_TRUE(Near(At(img, kSize / 2 - 20, kSize / 2), half, 3)) << "levels made by the GPU";
}

TEST_F(TextureGLTest, TextureLostWithTheContextDrawsAgainFromAReloadAlreadyOnTheGpu) {
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    auto shown = Quadrants(8, true);
    auto m = Unlit(Color{1, 1, 1, 1});
    m->SetMainTexture(shown);
    AddObject("Quad", content::MakeQuad(0.5f, 0.5f), m);
    Frame();
    backend->ContextLost();
    // The owner reloads the file; the loader hands it out already uploaded
    // by the streamer, and the shown texture takes that copy.
    testimages::TempFolder folder;
    testimages::WriteFile(folder / "green.png",
                          testimages::EncodePng(8, 8, [](int, int) { return testimages::Rgba{0, 255, 0, 255}; }));
    auto request = scene.images().Request(folder / "green.png");
    for (int frame = 0; frame < 5000 && !request->done(); ++frame) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(request->texture(), nullptr) << request->error();
    ASSERT_TRUE(request->texture()->pixels().empty()) << "on the GPU already";
    ASSERT_TRUE(shown->Restore(*request->texture()));
    const engine::Image img = Frame();
    // Within 3, as for the quadrants: one flat colour.
    EXPECT_TRUE(Near(At(img, kSize / 2, kSize / 2), Color{0, 1, 0, 1}, 3));
}

TEST_F(TextureGLTest, AnisotropyIsAppliedWhereOffered) {
    auto tex = Quadrants(64, true);
    tex->anisoLevel = 4;
    ASSERT_TRUE(backend->renderer().UploadTexture(*tex));
    EXPECT_GE(backend->renderer().maxAnisotropy(), 1.f);
}

class GeometryGLTest : public GlTest {};

TEST_F(GeometryGLTest, FrontFacesAreClockwiseAndBackFacesCulled) {
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    auto& quad = AddObject("Quad", content::MakeQuad(1.f, 1.f), Unlit(Color{1, 1, 1, 1}));
    engine::Image img = Frame();
    // Within 1: untextured unlit white and a black clear; only the target's
    // encode rounds.
    EXPECT_TRUE(Near(At(img, kSize / 2, kSize / 2), Color{1, 1, 1, 1}, 1)) << "front face drawn";
    // Turned round, the camera sees its back: culled.
    quad.transform().SetLocalEulerAngles({0.f, 180.f, 0.f});
    img = Frame();
    EXPECT_TRUE(Near(At(img, kSize / 2, kSize / 2), Color{0, 0, 0, 1}, 1)) << "back face culled";
    // Mirrored by a negative scale, its front faces the camera again.
    quad.transform().localScale = {-1.f, 1.f, 1.f};
    quad.transform().SetLocalEulerAngles({0.f, 0.f, 0.f});
    img = Frame();
    EXPECT_TRUE(Near(At(img, kSize / 2, kSize / 2), Color{1, 1, 1, 1}, 1)) << "mirrored front face drawn";
}

TEST_F(GeometryGLTest, ReplacedProjectionShiftsTheView) {
    auto& cam = AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    AddObject("Quad", content::MakeQuad(0.2f, 0.2f), Unlit(Color{1, 1, 1, 1}));
    engine::Image img = Frame();
    // Here and in the geometry tests below, white unlit quads on black: above
    // 250 means covered, below 5 uncovered, with room for an antialiased edge
    // near the sample.
    EXPECT_GT(At(img, kSize / 2, kSize / 2).luma(), 250);
    // Shift the vanishing point: the quad moves right on screen.
    const float n = cam.nearClipPlane, t = n * std::tan(20.f * engine::kDegToRad);
    scene.RunFrame(1.f / 60.f);
    cam.SetProjectionMatrix(glm::frustum(-t * 2.f, 0.f, -t, t, n, cam.farClipPlane));
    backend->Render(scene);
    scene.EndFrame();
    ASSERT_TRUE(backend->ReadPixels(img));
    EXPECT_LT(At(img, kSize / 2, kSize / 2).luma(), 5);
    EXPECT_GT(At(img, kSize - 3, kSize / 2).luma(), 250);
}

TEST_F(GeometryGLTest, DynamicMeshIsUpdatedInPlace) {
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    auto& r = AddObject("Quad", content::MakeQuad(0.2f, 0.2f), Unlit(Color{1, 1, 1, 1}));
    engine::Mesh* mesh = r.meshInstance();
    const std::vector<glm::vec3> rest = mesh->vertices;
    Frame();
    Frame();
    const uint64_t created = backend->renderer().stats().glObjectsCreated;
    for (int i = 0; i < 10; ++i) {
        // Rewrite every position, as the deformers do each tick.
        const float dx = -0.15f + 0.03f * static_cast<float>(i);
        for (size_t v = 0; v < rest.size(); ++v) mesh->vertices[v] = rest[v] + glm::vec3(dx, 0.f, 0.f);
        mesh->MarkChanged();
        const engine::Image img = Frame();
        EXPECT_EQ(backend->renderer().stats().meshUploads, 1);
        const int expectX = static_cast<int>(std::lround(kSize / 2 + dx / 0.728f * kSize));
        EXPECT_GT(At(img, std::clamp(expectX, 0, kSize - 1), kSize / 2).luma(), 250) << "frame " << i;
    }
    EXPECT_EQ(backend->renderer().stats().glObjectsCreated, created) << "no GL object created per frame";
}

TEST_F(GeometryGLTest, SharedMeshChangeShowsOnEveryUser) {
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    auto shared = content::MakeQuad(0.1f, 0.1f);
    AddObject("Left", shared, Unlit(Color{1, 1, 1, 1}), {-0.15f, 0.f, 0.f});
    AddObject("Right", shared, Unlit(Color{1, 1, 1, 1}), {0.15f, 0.f, 0.f});
    engine::Image img = Frame();
    const int lx = kSize / 2 - static_cast<int>(0.15f / 0.728f * kSize), rx = kSize / 2 + static_cast<int>(0.15f / 0.728f * kSize);
    const int up = kSize / 2 - static_cast<int>(0.1f / 0.728f * kSize);
    EXPECT_LT(At(img, lx, up).luma(), 5);
    EXPECT_LT(At(img, rx, up).luma(), 5);
    for (glm::vec3& v : shared->vertices) v.y += 0.1f;  // move the shared mesh up
    shared->MarkChanged();
    img = Frame();
    EXPECT_GT(At(img, lx, up).luma(), 250);
    EXPECT_GT(At(img, rx, up).luma(), 250);
}

TEST_F(GeometryGLTest, SkinnedMeshFollowsItsBones) {
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0, 0, 0, 1};
    engine::Object& root = scene.CreateObject("Rig");
    engine::Object& bone = scene.CreateObject("Bone", &root);
    auto& smr = root.AddComponent<engine::SkinnedMeshRenderer>();
    auto mesh = content::MakeQuad(0.2f, 0.2f);
    mesh->boneWeights.resize(mesh->vertices.size());
    for (auto& w : mesh->boneWeights) {
        w.boneIndex[0] = 0;
        w.weight[0] = 1.f;
    }
    mesh->bindposes = {glm::mat4(1.f)};
    smr.mesh = mesh;
    smr.bones = {&bone.transform()};
    smr.sharedMaterials = {Unlit(Color{1, 1, 1, 1})};
    engine::Image img = Frame();
    EXPECT_GT(At(img, kSize / 2, kSize / 2).luma(), 250);
    bone.transform().localPosition = {0.25f, 0.f, 0.f};
    img = Frame();
    EXPECT_LT(At(img, kSize / 2, kSize / 2).luma(), 5);
    EXPECT_GT(At(img, kSize / 2 + static_cast<int>(0.25f / 0.728f * kSize), kSize / 2).luma(), 250);
    // Disabled: not drawn.
    smr.enabled = false;
    img = Frame();
    EXPECT_LT(At(img, kSize / 2 + static_cast<int>(0.25f / 0.728f * kSize), kSize / 2).luma(), 5);
}

class LightingGLTest : public GlTest {
protected:
    // Paper prints 0.2 x 0.15 m and 0.1 mm thick stacked on the table at the
    // origin, 0.05 mm apart, until the pile holds `count` (`prints` counts
    // those already there).
    void PileUpTo(int& prints, int count) {
        for (; prints < count; ++prints)
            AddObject("Print", content::MakeBox({0.2f, 0.0001f, 0.15f}), content::MakePaperMaterial(true),
                      {0.f, 0.00005f + 0.00015f * static_cast<float>(prints), 0.f});
    }
};

}  // namespace

// Pixel (x, y from the top) where a world point is drawn.
glm::ivec2 ScreenOf(const engine::Camera& cam, glm::vec3 world) {
    const glm::vec3 p = cam.WorldToScreenPoint(world);
    return {static_cast<int>(p.x), cam.pixelHeight() - 1 - static_cast<int>(p.y)};
}

namespace {

// Mean luma of the table beside a pile's edge that faces the light, 1.5 mm
// out, and along a line 6 cm out, seen by the pile tests' camera, over
// enough pixels that the taps' per-pixel noise averages out.
struct EdgeAndOpen {
    float edge, open;
};
EdgeAndOpen MeanLumaBesideThePile(const engine::Image& img, const engine::Camera& cam) {
    int edgeLuma = 0, openLuma = 0;
    for (int i = 0; i < 41; ++i) {
        const float z = -0.05f + 0.0025f * static_cast<float>(i);
        const glm::ivec2 edge = ScreenOf(cam, {-0.1015f, 0.f, z}), open = ScreenOf(cam, {-0.16f, 0.f, z});
        edgeLuma += At(img, edge.x, edge.y).luma();
        openLuma += At(img, open.x, open.y).luma();
    }
    return {static_cast<float>(edgeLuma) / 41.f, static_cast<float>(openLuma) / 41.f};
}

TEST_F(LightingGLTest, ShadowDarkensTheFloorUnderAnObject) {
    // Looking straight down at the floor; the key light comes from straight above.
    scene.renderSettings().lighting.keyDirection = {0.f, -1.f, 0.f};
    auto& cam = AddCamera({0.f, 1.f, -0.0001f}, {0.f, 0.f, 0.f});
    scene.renderSettings().shadowDistance = 3.f;
    const Color floor{0.8f, 0.8f, 0.8f, 1.f};
    content::BuildBackdrop(scene, nullptr, floor);
    // A box hovering 25 cm over the floor, right of the centre: perspective
    // shows the floor under its inner edge beside it.
    auto& box = AddObject("Box", content::MakeBox({0.1f, 0.1f, 0.1f}), content::MakePaperMaterial(false), {0.2f, 0.3f, 0.f});
    const engine::Image img = Frame();
    EXPECT_TRUE(backend->renderer().stats().shadowMapUsed);
    const glm::ivec2 shadowed = ScreenOf(cam, {0.165f, 0.f, 0.f});
    const glm::ivec2 boxEdge = ScreenOf(cam, {0.15f, 0.25f, 0.f});
    ASSERT_LT(shadowed.x, boxEdge.x) << "the sample point must be floor, not box";
    const glm::ivec2 open = ScreenOf(cam, {-0.3f, 0.f, 0.f});
    // Within 3: the floor's unlit colour (two roundings) and a level for the
    // filtered shadow lookup, which compares as lit here but in lower precision
    // on some drivers. The shadow must take at least 40 levels off: its
    // strength darkens far more, and 40 stays clear of the soft edge's filter.
    EXPECT_TRUE(Near(At(img, open.x, open.y), floor, 3)) << "unshadowed floor keeps its colour";
    const int under = At(img, shadowed.x, shadowed.y).luma();
    EXPECT_LT(under, At(img, open.x, open.y).luma() - 40) << "shadow under the object at " << shadowed.x;
    // Without the caster flag there is no shadow.
    box.castShadows = false;
    const engine::Image lit = Frame();
    EXPECT_FALSE(backend->renderer().stats().shadowMapUsed);
    EXPECT_TRUE(Near(At(lit, shadowed.x, shadowed.y), floor, 3));
}

TEST_F(LightingGLTest, PrintsAndPilesSitOnTheTableInAContactShadow) {
    // Seen from above and in front under the default light, on a white
    // backdrop: the table just outside a print's edge that faces the light
    // (where no key shadow falls) is darker than the open table.
    const struct {
        const char* name;
        int prints;
        float darker;  // levels of luma at least, 1.5 mm outside the edge
    } cases[] = {
        // Only the 3 mm ring reaches a print's edge from 1.5 mm out, over a
        // third of its turn: about a twelfth of the taps, some 3.3 levels.
        {"a single 0.1 mm print", 1, 3.f},
        {"a pile of 20", 20, 12.f},
    };
    CreateBackend(256, 256, {});
    auto& cam = AddCamera({-0.15f, 0.25f, -0.2f}, {-0.1f, 0.f, 0.f}, 40.f);
    content::BuildBackdrop(scene, nullptr, Color{0.95f, 0.95f, 0.93f, 1.f});
    int prints = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PileUpTo(prints, c.prints);
        const auto [edgeMean, openMean] = MeanLumaBesideThePile(Frame(), cam);
        EXPECT_LE(edgeMean, openMean - c.darker) << "edge " << edgeMean << " open " << openMean;
        EXPECT_GE(openMean, 236.f) << "the open table keeps its colour";
    }
}

TEST_F(LightingGLTest, AContactMapAveragedInEightBitsShadesAsOneInHalfFloats) {
    // A context that cannot draw into half floats averages the contact map
    // in eight bits, heights to a 255th of its depth range (0.08 mm here,
    // against a print's 0.1 mm): the table just outside a single print and
    // a pile, seen as in the test above, still darkens, within a level and
    // a half of what half floats show (the single print's line is the
    // weaker by 1.2), and the open table keeps its colour.
    const struct {
        const char* name;
        int prints;
    } cases[] = {{"a single 0.1 mm print", 1}, {"a pile of 20", 20}};
    content::BuildBackdrop(scene, nullptr, Color{0.95f, 0.95f, 0.93f, 1.f});
    int prints = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PileUpTo(prints, c.prints);
        float edge[2] = {}, open[2] = {};
        for (const bool half : {true, false}) {
            render::RendererOptions options;
            options.halfFloatTargets = half;
            CreateBackend(256, 256, options);
            auto& cam = AddCamera({-0.15f, 0.25f, -0.2f}, {-0.1f, 0.f, 0.f}, 40.f);
            const EdgeAndOpen seen = MeanLumaBesideThePile(Frame(), cam);
            edge[half ? 0 : 1] = seen.edge;
            open[half ? 0 : 1] = seen.open;
        }
        EXPECT_LT(edge[1], open[1] - 3.f) << "eight bits shade the edge: " << edge[1] << " against " << open[1];
        EXPECT_NEAR(edge[1], edge[0], 1.5f) << "as half floats do";
        EXPECT_NEAR(open[1], open[0], 0.5f);
    }
}

TEST_F(LightingGLTest, AContactShadowsHaloDarkensSmoothlyAwayFromAPile) {
    // Close above a 20-print pile's edge on a white backdrop, the halo
    // beside it (0.5 to 1.5 cm out) darkens the table evenly: neighbouring
    // pixels differ by well under a level, though the halo is clearly
    // darker than the open table. A halo sampled with taps turned per pixel
    // steps by 8 levels with one tap a ring, 3.2 with two and still 1.2 with
    // three, a hatch that shows at a close look; averaged over each scale it
    // steps only where the gradient crosses a level.
    CreateBackend(256, 256, {});
    auto& cam = AddCamera({-0.12f, 0.08f, -0.0001f}, {-0.12f, 0.f, 0.f}, 40.f);
    content::BuildBackdrop(scene, nullptr, Color{0.95f, 0.95f, 0.93f, 1.f});
    int prints = 0;
    PileUpTo(prints, 20);
    const engine::Image img = Frame();
    int halo = 0, open = 0, grain = 0, n = 0;
    for (int i = 0; i < 40; ++i) {
        const float z = -0.02f + 0.001f * static_cast<float>(i);
        for (const float x : {-0.105f, -0.11f, -0.115f}) {
            const glm::ivec2 p = ScreenOf(cam, {x, 0.f, z});
            const int here = At(img, p.x, p.y).luma();
            halo += here;
            grain += std::abs(At(img, p.x + 1, p.y).luma() - here) + std::abs(At(img, p.x, p.y + 1).luma() - here);
            ++n;
        }
        const glm::ivec2 far = ScreenOf(cam, {-0.145f, 0.f, z});
        open += At(img, far.x, far.y).luma();
    }
    EXPECT_LT(halo / n, open / 40 - 4) << "the halo darkens the table";
    EXPECT_LT(static_cast<float>(grain) / static_cast<float>(2 * n), 0.5f) << "mean step between neighbours, halo " << halo / n << " open " << open / 40;
}

TEST_F(LightingGLTest, APlainPageBesideALiftedLeafDarkensSmoothlyTowardsIt) {
    // A plain print with another held 8 mm above its right half, the key
    // light straight above so that its shadow stays under the leaf: on the
    // open part of the lower print, 10 to 25 mm beside the leaf's edge
    // (beyond the key light's penumbra), only the contact shadow falls. It
    // darkens the page towards the leaf, evenly, as a photograph's shadow
    // would: neighbouring pixels differ by well under a level. Taps turned
    // per pixel show there as a regular grain that no image on the page
    // hides: they stepped by 8.6 levels here, against 0.4 for averages.
    CreateBackend(256, 256, {});
    scene.renderSettings().lighting.keyDirection = {0.f, -1.f, 0.f};
    auto& cam = AddCamera({-0.05f, 0.2f, -0.12f}, {-0.03f, 0.f, 0.f}, 40.f);
    content::BuildBackdrop(scene, nullptr, Color{0.5f, 0.5f, 0.5f, 1.f});
    AddObject("Page", content::MakeBox({0.2f, 0.0001f, 0.15f}), content::MakePaperMaterial(false), {0.f, 0.00005f, 0.f});
    AddObject("Leaf", content::MakeBox({0.2f, 0.0001f, 0.15f}), content::MakePaperMaterial(false), {0.1f, 0.008f, 0.f});
    const engine::Image img = Frame();
    int near = 0, far = 0, open = 0, grain = 0, n = 0;
    for (int i = 0; i < 30; ++i) {
        const float z = -0.03f + 0.002f * static_cast<float>(i);
        for (int j = 0; j < 6; ++j) {
            const glm::ivec2 p = ScreenOf(cam, {-0.01f - 0.003f * static_cast<float>(j), 0.0001f, z});
            const int here = At(img, p.x, p.y).luma();
            (j < 3 ? near : far) += here;
            grain += std::abs(At(img, p.x + 1, p.y).luma() - here) + std::abs(At(img, p.x, p.y + 1).luma() - here);
            ++n;
        }
        const glm::ivec2 o = ScreenOf(cam, {-0.07f, 0.0001f, z});
        open += At(img, o.x, o.y).luma();
    }
    const int nearMean = near / (n / 2), farMean = far / (n / 2), openMean = open / 30;
    EXPECT_LT(nearMean, farMean - 2) << "darker towards the leaf";
    EXPECT_LT(farMean, openMean) << "and still beyond 2 cm";
    EXPECT_LT(static_cast<float>(grain) / static_cast<float>(2 * n), 0.5f)
        << "mean step between neighbours, near " << nearMean << " far " << farMean << " open " << openMean;
}

TEST_F(LightingGLTest, TheKeyShadowOfALiftedLeafRampsEvenlyAcrossItsPenumbra) {
    // A plain print with another held 6 cm above its right half, lit from
    // the upper right at 45 degrees: the leaf's edge throws a straight
    // shadow edge on the open page about 6 cm left of it, beyond the
    // contact shadow's reach, seen from straight above at some 5 pixels a
    // millimetre. Across the penumbra the page darkens steadily, as under a
    // soft light: each pixel darker than the one before, with no run of
    // equal pixels, over a width that stays soft. Comparisons at four fixed
    // offsets a penumbra apart ramp, stay flat for a texel and a half, then
    // ramp again: 10 equal pixels in a row here. The light comes along the
    // map's rows and turned 30 degrees off them, so the edge crosses the
    // map's texels squarely and slantwise.
    const struct {
        const char* name;
        float turn;  // degrees about the vertical
    } cases[] = {{"along the map's rows", 0.f}, {"slantwise", 30.f}};
    CreateBackend(256, 256, {});
    auto& cam = AddCamera({-0.06f, 0.1f, -0.0001f}, {-0.06f, 0.f, 0.f}, 30.f);
    content::BuildBackdrop(scene, nullptr, Color{0.5f, 0.5f, 0.5f, 1.f});
    AddObject("Page", content::MakeBox({0.2f, 0.0001f, 0.15f}), content::MakePaperMaterial(false), {0.f, 0.00005f, 0.f});
    AddObject("Leaf", content::MakeBox({0.2f, 0.0001f, 0.15f}), content::MakePaperMaterial(false), {0.1f, 0.06f, 0.f});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float turn = glm::radians(c.turn);
        scene.renderSettings().lighting.keyDirection = glm::normalize(glm::vec3(-std::cos(turn), -1.f, std::sin(turn)));
        const engine::Image img = Frame();
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const float z = -0.01f + 0.005f * static_cast<float>(i);
            const glm::ivec2 from = ScreenOf(cam, {-0.075f, 0.0001f, z}), to = ScreenOf(cam, {-0.04f, 0.0001f, z});
            const int lit = At(img, from.x, from.y).luma(), dark = At(img, to.x, to.y).luma();
            ASSERT_GT(lit - dark, 60) << "the key shadow falls between";
            // Within the middle 80 % of the way from lit to dark.
            const int hi = lit - (lit - dark) / 10, lo = dark + (lit - dark) / 10;
            int width = 0, flat = 0, longestFlat = 0, rises = 0;
            for (int x = from.x; x < to.x; ++x) {
                const int here = At(img, x, from.y).luma(), next = At(img, x + 1, from.y).luma();
                if (here > hi || here < lo) continue;
                ++width;
                flat = next == here ? flat + 1 : 0;
                longestFlat = std::max(longestFlat, flat);
                if (next > here) ++rises;
            }
            EXPECT_LE(longestFlat, 1) << "no flat step in the penumbra (" << width << " pixels, lit " << lit << " dark " << dark << ")";
            EXPECT_EQ(rises, 0) << "darker all the way";
            EXPECT_GE(width, 15) << "the penumbra stays soft: 2.5 mm at least";
        }
    }
}

TEST_F(LightingGLTest, PaperKeepsItsFileColourTimesThePaperColourAndGlossHighlightsAreWhite) {
    // A page of one colour seen from straight above under the default light:
    // what a person sees is the file's colour times the paper's (0.85 matte,
    // 0.95 gloss) within 8 % per channel, hue kept. Where gloss mirrors the
    // softbox, the highlight is near neutral, washing the colour out.
    const Color file{0.75f, 0.35f, 0.2f, 1.f};
    auto decode = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    auto encode = [](float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.f / 2.4f) - 0.055f; };
    auto hue = [](float r, float g, float b) {
        return std::atan2(std::sqrt(3.f) * (g - b), 2.f * r - g - b) * 57.29578f;
    };
    CreateBackend(128, 128, {});
    auto& cam = AddCamera({0.f, 0.5f, -0.0001f}, {0.f, 0.f, 0.f}, 30.f);
    content::BuildBackdrop(scene, nullptr, Color{0.5f, 0.5f, 0.5f, 1.f});
    auto& page = AddObject("Page", content::MakeBox({0.6f, 0.001f, 0.6f}), content::MakePaperMaterial(false),
                           {0.f, 0.0005f, 0.f});
    const int mid = 64;
    for (const bool gloss : {false, true}) {
        SCOPED_TRACE(gloss ? "gloss" : "matte");
        auto paper = content::MakePaperMaterial(gloss);
        paper->SetMainTexture(content::MakeCheckerTexture(16, 2, file, file));
        for (auto& m : page.sharedMaterials) m = paper;
        const engine::Image img = Frame();
        const Rgba seen = At(img, mid, mid);
        const float paperColour = decode(gloss ? 0.95f : 0.85f);
        const float want[3] = {encode(decode(file.r) * paperColour), encode(decode(file.g) * paperColour),
                               encode(decode(file.b) * paperColour)};
        const float got[3] = {seen.r / 255.f, seen.g / 255.f, seen.b / 255.f};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 0.08f) << "channel " << i;
        EXPECT_NEAR(hue(got[0], got[1], got[2]), hue(want[0], want[1], want[2]), 6.f);

        if (!gloss) continue;
        const glm::vec3 sb = glm::normalize(scene.renderSettings().lighting.softboxDirection);
        cam.transform().localPosition = glm::vec3(-sb.x, sb.y, -sb.z) * 0.5f;
        const glm::vec3 d = glm::normalize(-cam.transform().localPosition);
        cam.transform().SetLocalEulerAngles({-std::asin(d.y) * 57.29578f, std::atan2(d.x, d.z) * 57.29578f, 0.f});
        const engine::Image highlight = Frame();
        const Rgba h = At(highlight, mid, mid);
        const int hi = std::max({h.r, h.g, h.b}), lo = std::min({h.r, h.g, h.b});
        EXPECT_GT(lo, 215) << "the softbox washes the colour out: " << h.r << "," << h.g << "," << h.b;
        EXPECT_LT(static_cast<float>(hi - lo) / static_cast<float>(hi), 0.12f) << "near neutral";
    }
}

TEST_F(LightingGLTest, AGlossCoatMirrorsTheSoftboxEvenlyOverTheCardsRelief) {
    // A grey card with the softcover's relief, seen where it mirrors the
    // softbox. Under a gloss laminate the reflection is one even white
    // panel (a relief in the coat frays it into specks); under a matte coat
    // the relief still shows, and it shades the paper under either coat.
    CreateBackend(128, 128, {});
    auto& cam = AddCamera({0.f, 0.5f, -0.0001f}, {0.f, 0.f, 0.f}, 30.f);
    content::BuildBackdrop(scene, nullptr, Color{0.5f, 0.5f, 0.5f, 1.f});
    auto& card = AddObject("Card", content::MakeBox({0.6f, 0.001f, 0.6f}), content::MakePaperMaterial(false),
                           {0.f, 0.0005f, 0.f});
    const Color grey{0.45f, 0.45f, 0.45f, 1.f};
    // A card's tooth: every texel's normal tilted up to 14 degrees at random.
    std::vector<uint8_t> tooth(64 * 64 * 4);
    uint32_t h = 12345u;
    for (size_t i = 0; i < tooth.size(); i += 4) {
        h = h * 1664525u + 1013904223u;
        const float tx = static_cast<float>((h >> 8) & 0xffu) / 255.f - 0.5f;
        const float ty = static_cast<float>((h >> 16) & 0xffu) / 255.f - 0.5f;
        const glm::vec3 n = glm::normalize(glm::vec3(tx * 0.5f, ty * 0.5f, 1.f));
        tooth[i] = static_cast<uint8_t>(std::lround((n.x * 0.5f + 0.5f) * 255.f));
        tooth[i + 1] = static_cast<uint8_t>(std::lround((n.y * 0.5f + 0.5f) * 255.f));
        tooth[i + 2] = static_cast<uint8_t>(std::lround((n.z * 0.5f + 0.5f) * 255.f));
        tooth[i + 3] = 255;
    }
    const auto relief = engine::Texture::Create(64, 64, std::move(tooth), true);
    relief->wrapMode = engine::WrapMode::Repeat;
    auto show = [&](bool gloss, bool withRelief) {
        auto m = content::MakePaperMaterial(gloss);
        m->SetMainTexture(content::MakeCheckerTexture(16, 2, grey, grey));
        m->SetTextureScale("_MainTex", {3.f, 3.f});  // the relief follows: about a texel a pixel
        if (withRelief) {
            m->SetTexture("_BumpMap", relief);
            m->EnableKeyword("_NORMALMAP");
        }
        for (auto& slot : card.sharedMaterials) slot = m;
        return Frame();
    };
    // Mean luma difference between horizontal neighbours over the middle.
    auto grain = [](const engine::Image& img) {
        int sum = 0, n = 0;
        for (int y = 44; y < 84; ++y)
            for (int x = 44; x < 84; ++x, ++n) sum += std::abs(At(img, x + 1, y).luma() - At(img, x, y).luma());
        return static_cast<float>(sum) / static_cast<float>(n);
    };
    EXPECT_GT(grain(show(false, true)), 1.f) << "seen from above, the relief shades the paper";

    const glm::vec3 sb = glm::normalize(scene.renderSettings().lighting.softboxDirection);
    cam.transform().localPosition = glm::vec3(-sb.x, sb.y, -sb.z) * 0.5f;
    const glm::vec3 d = glm::normalize(-cam.transform().localPosition);
    cam.transform().SetLocalEulerAngles({-std::asin(d.y) * 57.29578f, std::atan2(d.x, d.z) * 57.29578f, 0.f});
    const engine::Image gloss = show(true, true);
    int dull = 0;
    for (int y = 44; y < 84; ++y)
        for (int x = 44; x < 84; ++x) dull += std::min({At(gloss, x, y).r, At(gloss, x, y).g, At(gloss, x, y).b}) < 215;
    EXPECT_EQ(dull, 0) << "pixels of the softbox's reflection broken by the relief";
    EXPECT_LT(grain(gloss), 0.5f);
    EXPECT_GT(grain(show(false, true)), grain(show(false, false)) + 1.f) << "a matte coat follows the relief";
}

TEST_F(LightingGLTest, NoFaceGoesBlack) {
    auto& cam = AddCamera({0.3f, 0.35f, -0.4f}, {0.f, 0.1f, 0.f});
    content::BuildBackdrop(scene, nullptr, Color{0.8f, 0.8f, 0.8f, 1.f});
    // A white box seen from a corner: its top, front (-z) and right (+x) faces.
    AddObject("Box", content::MakeBox({0.2f, 0.2f, 0.2f}), content::MakePaperMaterial(false), {0.f, 0.1f, 0.f});
    const engine::Image img = Frame();
    const glm::ivec2 faces[3] = {ScreenOf(cam, {0.f, 0.2f, 0.f}), ScreenOf(cam, {0.f, 0.1f, -0.1f}),
                                 ScreenOf(cam, {0.1f, 0.1f, 0.f})};
    int luma[3];
    for (int i = 0; i < 3; ++i) {
        const Rgba c = At(img, faces[i].x, faces[i].y);
        luma[i] = c.luma();
        // Above 60: the fill and ambient light alone keep a face well off black;
        // below 253: no face may clip to white under the tone map.
        EXPECT_GT(c.luma(), 60) << "face " << i << " went dark: " << c.r << "," << c.g << "," << c.b;
        EXPECT_LT(c.luma(), 253) << "face " << i << " is blown out";
    }
    EXPECT_GT(luma[0], std::min(luma[1], luma[2])) << "the key light comes from above";
}

TEST_F(LightingGLTest, GlossPaperShowsASheenThatMattePaperSpreads) {
    // Look at a large sheet from where the studio's softbox is mirrored in
    // its centre: gloss paper shows the softbox as a crisp bright sheen,
    // matte paper spreads it into a soft glow and stays bright, diffuse.
    CreateBackend(128, 128, {});
    const glm::vec3 s = glm::normalize(scene.renderSettings().lighting.softboxDirection);
    const glm::vec3 view(s.x, -s.y, s.z);
    auto& cam = AddCamera(-view * 0.6f, {0.f, 0.f, 0.f}, 60.f);
    content::BuildBackdrop(scene, nullptr, Color{0.5f, 0.5f, 0.5f, 1.f});
    auto& sheet = AddObject("Sheet", content::MakeBox({0.8f, 0.002f, 0.8f}), content::MakePaperMaterial(true), {0.f, 0.001f, 0.f});
    struct Profile { int min = 255, max = 0, steepest = 0; };
    auto profile = [&](const engine::Image& img) {
        Profile p;
        const glm::ivec2 c = ScreenOf(cam, {0.f, 0.f, 0.f});
        int prev = -1;
        for (int x = 8; x < 120; ++x) {
            const int l = At(img, x, c.y).luma();
            p.min = std::min(p.min, l);
            p.max = std::max(p.max, l);
            if (prev >= 0) p.steepest = std::max(p.steepest, std::abs(l - prev));
            prev = l;
        }
        return p;
    };
    const Profile gloss = profile(Frame());
    sheet.sharedMaterials = {content::MakePaperMaterial(false), content::MakePaperMaterial(false)};
    const Profile matte = profile(Frame());
    const std::string both = "gloss " + std::to_string(gloss.min) + ".." + std::to_string(gloss.max) + " steepest " +
                             std::to_string(gloss.steepest) + "; matte " + std::to_string(matte.min) + ".." +
                             std::to_string(matte.max) + " steepest " + std::to_string(matte.steepest);
    // 20 levels is a sheen a viewer sees; matte stays above 150 (white paper
    // under the studio light) wherever the softbox is mirrored.
    EXPECT_GT(gloss.max - gloss.min, 14) << "a visible sheen on gloss: " << both;
    EXPECT_GT(gloss.steepest, matte.steepest) << "the gloss sheen has the crisper edge: " << both;
    EXPECT_GT(matte.min, 150) << "matte paper stays bright: " << both;
    EXPECT_LT(matte.max - matte.min, gloss.max - gloss.min) << both;
}

class AntialiasingGLTest : public GlTest {
protected:
    // Counts pixels that are neither the background nor the quad: the edge's blend.
    int IntermediatePixels() {
        AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
        scene.renderSettings().backgroundColor = Color{1, 1, 1, 1};
        auto& q = AddObject("Quad", content::MakeQuad(0.4f, 0.4f), Unlit(Color{0, 0, 0, 1}));
        q.transform().SetLocalEulerAngles({0.f, 0.f, 17.f});
        const engine::Image img = Frame();
        int n = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const int l = At(img, x, y).luma();
                // Neither within 20 of the black quad nor of the white background: a blend.
                if (l > 20 && l < 235) ++n;
            }
        return n;
    }
};

TEST_F(AntialiasingGLTest, MsaaSmoothsAnEdge) {
    EXPECT_EQ(backend->renderer().msaaSamples(), 4);
    const int smooth = IntermediatePixels();
    // Four edges of about 0.4 / 0.728 * 96 = 53 pixels each.
    EXPECT_GT(smooth, 100);
}

TEST_F(AntialiasingGLTest, WithoutMsaaTheEdgeIsJagged) {
    render::RendererOptions o;
    o.msaaSamples = 1;
    CreateBackend(kSize, kSize, o);
    EXPECT_EQ(backend->renderer().msaaSamples(), 1);
    EXPECT_EQ(IntermediatePixels(), 0);
}

class BatchingGLTest : public GlTest {};

TEST_F(BatchingGLTest, ThirtyObjectsTakeAFewDozenDrawCallsAtMost) {
    AddCamera({0.f, 0.6f, -0.6f}, {0.f, 0.f, 0.f});
    auto parts = content::BuildBackdrop(scene, scene.mainCamera(), Color{0.8f, 0.8f, 0.8f, 1.f});
    parts.curtainRenderer->sharedMaterials[0]->SetColor(Color{0, 0, 0, 0});
    auto grid = content::AddObjectGrid(scene, 30, 3);
    Frame();
    const render::RendererStats& s = backend->renderer().stats();
    // Shared mesh and materials: instanced (3 materials, 1 shadow batch, the backdrop).
    EXPECT_LE(s.drawCalls, 8);
    EXPECT_EQ(s.instances, 31);
    // Every object with its own material instance: equal content still
    // draws in one call...
    for (auto* r : grid) r->material(0);
    Frame();
    EXPECT_LE(s.drawCalls, 8);
    EXPECT_EQ(s.instances, 31);
    // ...a different image on each (prints) takes a call each.
    for (size_t i = 0; i < grid.size(); ++i)
        grid[i]->material(0)->SetMainTexture(content::MakeCheckerTexture(8, 2, Color{1, 0, 0, 1}, Color{1, 1, 1, 1}));
    Frame();
    EXPECT_LE(s.drawCalls, 36) << "opaque " << s.opaqueDrawCalls << " shadow " << s.shadowDrawCalls;
    EXPECT_GE(s.drawCalls, 31);
}

TEST_F(BatchingGLTest, TheNoGpuBackendListsTheDrawCallsThisBackendIssues) {
    // Shadow, instanced and single opaque surfaces, a half-faded curtain
    // (transparent) and two label sizes: the CPU draw list must count each
    // pass as the GPU draws it.
    AddCamera({0.f, 0.6f, -0.6f}, {0.f, 0.f, 0.f});
    auto parts = content::BuildBackdrop(scene, scene.mainCamera(), Color{0.8f, 0.8f, 0.8f, 1.f});
    parts.curtainRenderer->sharedMaterials[0]->SetColor(Color{0, 0, 0, 0.5f});
    auto grid = content::AddObjectGrid(scene, 30, 3);
    for (int i = 0; i < 5; ++i)
        grid[static_cast<size_t>(i)]->material(0)->SetMainTexture(
            content::MakeCheckerTexture(8, 2, Color{1, 0, 0, 1}, Color{1, 1, 1, 1}));
    auto& big = scene.CreateObject("Big").AddComponent<engine::TextLabel>();
    big.text = "60 fps";
    auto& small = scene.CreateObject("Small").AddComponent<engine::TextLabel>();
    small.text = "avg";
    small.pixelSize = 14.f;
    Frame();
    render::NullBackend cpu;
    cpu.Render(scene);
    int counted[4] = {0, 0, 0, 0};
    for (const render::DrawCall& c : cpu.lastFrame().draws) ++counted[static_cast<int>(c.pass)];
    const render::RendererStats& s = backend->renderer().stats();
    EXPECT_EQ(counted[static_cast<int>(render::DrawPass::Shadow)], s.shadowDrawCalls);
    EXPECT_EQ(counted[static_cast<int>(render::DrawPass::Opaque)], s.opaqueDrawCalls);
    EXPECT_EQ(counted[static_cast<int>(render::DrawPass::Transparent)], s.transparentDrawCalls);
    EXPECT_EQ(counted[static_cast<int>(render::DrawPass::Text)], s.textDrawCalls);
    EXPECT_EQ(static_cast<int>(cpu.lastFrame().draws.size()), s.drawCalls);
    EXPECT_GT(s.opaqueDrawCalls, 5);
    EXPECT_EQ(s.transparentDrawCalls, 1);
    EXPECT_EQ(s.textDrawCalls, 2);
}

TEST_F(BatchingGLTest, PerObjectMeshesOfOneSpaceDrawFromOneMergedBuffer) {
    // Four slabs, each its own mesh bent into place (as a booklet's spreads
    // are), under one parent: their tops show red, green, red and blue, their
    // sides one grey. One call per content draws them, and a bent mesh shows
    // where its deformer put it in the next frame.
    AddCamera({0.f, 1.f, -0.001f}, {0.f, 0.f, 0.f});
    engine::Object& stack = scene.CreateObject("Stack");
    const Color tops[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    auto sides = Unlit(Color{0.5f, 0.5f, 0.5f, 1.f});
    std::vector<engine::Mesh*> meshes;
    std::vector<engine::MeshRenderer*> slabs;
    for (int i = 0; i < 4; ++i) {
        auto& r = scene.CreateObject("Slab", &stack).AddComponent<engine::MeshRenderer>();
        r.mesh = content::MakeBox({0.12f, 0.01f, 0.3f});
        for (glm::vec3& v : r.mesh->vertices) v.x += -0.24f + 0.16f * static_cast<float>(i);
        r.mesh->MarkChanged();
        r.sharedMaterials = {Unlit(tops[i]), sides};
        meshes.push_back(r.mesh.get());
        slabs.push_back(&r);
    }
    const auto count = [](const engine::Image& img, Color c) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) n += Near(At(img, x, y), c, 8);
        return n;
    };
    engine::Image img = Frame();
    const render::RendererStats& s = backend->renderer().stats();
    EXPECT_EQ(s.opaqueDrawCalls, 4) << "red, green, blue and grey";
    EXPECT_EQ(s.shadowDrawCalls, render::kShadowMapCount) << "one call into each shadow map";
    render::NullBackend cpu;
    cpu.Render(scene);
    EXPECT_EQ(static_cast<int>(cpu.lastFrame().draws.size()), s.drawCalls);
    const int red = count(img, tops[0]), green = count(img, tops[1]), blue = count(img, tops[3]);
    EXPECT_GT(green, 100);
    EXPECT_NEAR(red, 2 * green, green / 5) << "both red tops drawn";
    EXPECT_NEAR(blue, green, green / 5);

    // The blue slab is bent out of view, the green one's top turns blue.
    for (glm::vec3& v : meshes[3]->vertices) v.x += 10.f;
    meshes[3]->MarkChanged();
    img = Frame();
    EXPECT_EQ(count(img, tops[3]), 0);
    EXPECT_NEAR(count(img, tops[0]), red, red / 20);
    slabs[1]->sharedMaterials[0] = Unlit(tops[3]);
    img = Frame();
    EXPECT_NEAR(count(img, tops[3]), green, green / 20);
    EXPECT_EQ(count(img, tops[1]), 0);
    EXPECT_EQ(s.opaqueDrawCalls, 3);

    // Bending a member every frame allocates nothing.
    for (int i = 0; i < 4; ++i) Frame();
    testsupport::AllocationCounter allocations;
    for (int i = 0; i < 8; ++i) {
        meshes[0]->vertices[0].y += 0.0001f;
        meshes[0]->MarkChanged();
        scene.RunFrame(1.f / 60.f);
        backend->Render(scene);
        scene.EndFrame();
    }
    EXPECT_EQ(allocations.count(), 0u);
}

TEST_F(BatchingGLTest, ABentMemberOfAMergedBufferIsUploadedAloneAndShowsItsNewShape) {
    // Four slabs of one space, tops red, green, blue and yellow, drawn from
    // one merged buffer. Bending one sends the GPU its vertices only, and the
    // picture shows it moved while the others stay where they were; a new
    // member changes the layout, and the whole buffer goes again.
    auto& cam = AddCamera({0.f, 1.f, -0.001f}, {0.f, 0.f, 0.f});
    engine::Object& stack = scene.CreateObject("Stack");
    const Color tops[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    auto sides = Unlit(Color{0.5f, 0.5f, 0.5f, 1.f});
    std::vector<engine::Mesh*> meshes;
    const auto addSlab = [&](int i, Color top) {
        auto& r = scene.CreateObject("Slab", &stack).AddComponent<engine::MeshRenderer>();
        r.mesh = content::MakeBox({0.12f, 0.01f, 0.3f});
        for (glm::vec3& v : r.mesh->vertices) v.x += -0.24f + 0.16f * static_cast<float>(i);
        r.mesh->MarkChanged();
        r.sharedMaterials = {Unlit(top), sides};
        meshes.push_back(r.mesh.get());
    };
    for (int i = 0; i < 4; ++i) addSlab(i, tops[i]);
    const auto bytesOf = [](const engine::Mesh& m) {
        const size_t perVertex = 2 * sizeof(glm::vec3) + sizeof(glm::vec2) + (m.tangents.empty() ? 0 : sizeof(glm::vec4));
        return m.vertices.size() * perVertex;
    };
    const auto counts = [&](const engine::Image& img) {
        std::vector<int> n(4, 0);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                for (size_t c = 0; c < 4; ++c) n[c] += Near(At(img, x, y), tops[c], 8);
        return n;
    };
    const render::RendererStats& s = backend->renderer().stats();
    const std::vector<int> before = counts(Frame());
    for (int n : before) EXPECT_GT(n, 100);
    const size_t whole = s.meshBytesUploaded;

    // The green slab (x from -0.14 to -0.02) slides a quarter of its width
    // towards the blue one (from 0.02): its top shows just as large, in its
    // new place.
    const glm::ivec2 oldGreen = ScreenOf(cam, {-0.125f, 0.005f, 0.f});
    const glm::ivec2 newGreen = ScreenOf(cam, {0.f, 0.005f, 0.f});
    for (glm::vec3& v : meshes[1]->vertices) v.x += 0.03f;
    meshes[1]->MarkChanged();
    engine::Image img = Frame();
    EXPECT_EQ(s.meshBytesUploaded, bytesOf(*meshes[1])) << "only the bent member's vertices";
    EXPECT_LT(s.meshBytesUploaded * 3, whole);
    EXPECT_EQ(s.opaqueDrawCalls, 5) << "four tops and the sides, still from one buffer";
    std::vector<int> after = counts(img);
    for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(after[c], before[c], before[c] / 10 + 4) << "top " << c;
    EXPECT_FALSE(Near(At(img, oldGreen.x, oldGreen.y), tops[1], 8)) << "green left its old place";
    EXPECT_TRUE(Near(At(img, newGreen.x, newGreen.y), tops[1], 8)) << "green shows in its new place";

    // The first and last slabs bent in one frame: both ranges go up.
    for (glm::vec3& v : meshes[0]->vertices) v.x += 10.f;
    for (glm::vec3& v : meshes[3]->vertices) v.x += 10.f;
    meshes[0]->MarkChanged();
    meshes[3]->MarkChanged();
    after = counts(Frame());
    EXPECT_EQ(after[0], 0);
    EXPECT_EQ(after[3], 0);
    EXPECT_NEAR(after[1], before[1], before[1] / 10 + 4);
    EXPECT_NEAR(after[2], before[2], before[2] / 10 + 4);
    EXPECT_GE(s.meshBytesUploaded, bytesOf(*meshes[0]) + bytesOf(*meshes[3]));
    EXPECT_LT(s.meshBytesUploaded, whole);

    // A fifth slab: a new layout, uploaded whole.
    addSlab(4, tops[0]);
    after = counts(Frame());
    EXPECT_GT(after[0], 100) << "the new slab's red top";
    EXPECT_GT(s.meshBytesUploaded, whole);
    EXPECT_EQ(backend->renderer().stats().glErrors, 0u);
}

TEST_F(BatchingGLTest, RenderIntervalDrawsOneFrameInN) {
    // The scene decides; the backend draws only when asked. Count the draws.
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    AddObject("Quad", content::MakeQuad(0.2f, 0.2f), Unlit(Color{1, 1, 1, 1}));
    scene.renderSettings().renderInterval = 4;
    int drawn = 0;
    for (int i = 0; i < 12; ++i) {
        scene.RunFrame(1.f / 60.f);
        if (scene.ShouldRender()) {
            backend->Render(scene);
            ++drawn;
        }
        scene.EndFrame();
    }
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(backend->renderer().stats().framesRendered, 3u);
}

TEST_F(BatchingGLTest, SteadyFramesAllocateNothing) {
    auto& cam = AddCamera({0.f, 0.6f, -0.6f}, {0.f, 0.f, 0.f});
    auto parts = content::BuildBackdrop(scene, &cam, Color{0.8f, 0.8f, 0.8f, 1.f});
    parts.curtainRenderer->sharedMaterials[0]->SetColor(Color{0, 0, 0, 0.5f});
    auto grid = content::AddObjectGrid(scene, 12, 3);
    for (auto* r : grid) r->material(0)->SetMainTexture(content::MakeCheckerTexture(16, 2, Color{1, 0, 0, 1}, Color{1, 1, 1, 1}));
    auto& fps = render::AddFrameRateDisplay(scene);
    fps.updatePeriod = 0.05f;
    engine::Mesh* bent = grid[0]->meshInstance();
    // Warmed up with the same work as the frames counted: a caster that
    // changes redraws the shadow maps, which the driver prepares once.
    for (int i = 0; i < 8; ++i) {
        bent->vertices[0].y += 0.001f;
        bent->MarkChanged();
        Frame();
    }
    testsupport::AllocationCounter count;
    for (int i = 0; i < 8; ++i) {
        bent->vertices[0].y += 0.001f;  // a deformer's rewrite
        bent->MarkChanged();
        scene.RunFrame(1.f / 60.f);
        backend->Render(scene);
        scene.EndFrame();
    }
    EXPECT_EQ(count.count(), 0u) << "steady frames, a rewritten mesh and a changing label included";
}

class TextGLTest : public GlTest {};

TEST_F(TextGLTest, LabelDrawsInItsCorner) {
    CreateBackend(160, 64, {});
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    scene.renderSettings().backgroundColor = Color{0.1f, 0.1f, 0.1f, 1.f};
    engine::Object& o = scene.CreateObject("Label");
    auto& label = o.AddComponent<engine::TextLabel>();
    label.text = "FPS 60";
    label.corner = engine::ScreenCorner::TopLeft;
    label.pixelSize = 20.f;
    label.margin = 4.f;
    engine::Image img = Frame();
    auto bright = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(img, x, y).luma() > 150;
        return n;
    };
    // 30 bright pixels: a few glyphs' worth, more than any stray pixel.
    EXPECT_GT(bright(0, 80, 0, 32), 30) << "text in the top-left corner";
    EXPECT_EQ(bright(80, 160, 32, 64), 0) << "nothing elsewhere";
    EXPECT_EQ(backend->renderer().stats().textDrawCalls, 1);
    label.corner = engine::ScreenCorner::BottomRight;
    img = Frame();
    EXPECT_EQ(bright(0, 80, 0, 32), 0);
    EXPECT_GT(bright(80, 160, 32, 64), 30) << "text in the bottom-right corner";
    label.enabled = false;
    img = Frame();
    EXPECT_EQ(bright(0, 160, 0, 64), 0) << "a disabled label draws nothing";
}

TEST_F(GeometryGLTest, ResizeChangesThePictureSize) {
    AddCamera({0.f, 0.f, -1.f}, {0.f, 0.f, 0.f});
    backend->Resize(40, 30);
    scene.SetViewSize(40, 30);
    const engine::Image img = Frame();
    EXPECT_EQ(img.width, 40);
    EXPECT_EQ(img.height, 30);
    EXPECT_EQ(img.rgba.size(), 40u * 30u * 4u);
}

}  // namespace
}  // namespace rendertest
