// Helpers for image tests: a headless GL backend per test (a missing
// context fails the test loudly), tiny scenes and pixel reads.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "content/Backdrop.h"
#include "content/Primitives.h"
#include "engine/Camera.h"
#include "engine/Material.h"
#include "engine/MeshRenderer.h"
#include "engine/Scene.h"
#include "render/EglHeadlessBackend.h"
#include "render/Screenshot.h"

namespace rendertest {

struct Rgba {
    int r, g, b, a;
    // Integer luma whose weights add up to 1000, so white gives 255 and black 0.
    int luma() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

inline Rgba At(const engine::Image& img, int x, int y) {  // y from the top
    // Four bytes per pixel, rows without padding: at width 96, pixel (1, 2) starts at byte (2 * 96
    // + 1) * 4 = 772. The coordinates must lie inside the image.
    const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Clamps before scaling and rounds halves away from zero, so 0.5 becomes 127.5 and then 128.
inline int ToByte(float v) { return static_cast<int>(std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255.f)); }

// Compares each colour channel on its own and ignores alpha. Returning an AssertionResult lets
// EXPECT_TRUE print both colours on failure.
inline ::testing::AssertionResult Near(Rgba got, engine::Color want, int tolerance) {
    const int wr = ToByte(want.r), wg = ToByte(want.g), wb = ToByte(want.b);
    if (std::abs(got.r - wr) <= tolerance && std::abs(got.g - wg) <= tolerance && std::abs(got.b - wb) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b << ") is not within "
                                         << tolerance << " of (" << wr << ", " << wg << ", " << wb << ")";
}

class GlTest : public ::testing::Test {
protected:
    static constexpr int kSize = 96;

    void SetUp() override { CreateBackend(kSize, kSize, render::RendererOptions{}); }

    // Can be called again from a test that needs another size or other options. The old backend is
    // released before its successor is created, and error checking is forced on because TearDown
    // reads the error count.
    void CreateBackend(int w, int h, render::RendererOptions options) {
        backend.reset();
        options.checkErrors = true;
        std::string error;
        backend = render::EglHeadlessBackend::Create(w, h, options, &error);
        // A fatal failure here leaves only this function. When called from SetUp, it also makes
        // gtest skip the test body.
        ASSERT_TRUE(backend) << "no headless GLES 3.0 context (Mesa EGL surfaceless): " << error;
        scene.SetViewSize(w, h);
    }

    void TearDown() override {
        // Null when creation failed. That has already been reported, and there are no statistics
        // to read.
        if (backend) {
            EXPECT_EQ(backend->renderer().stats().glErrors, 0u) << "GL errors during the test";
        }
    }

    // A camera at `position` looking at `target`.
    engine::Camera& AddCamera(glm::vec3 position, glm::vec3 target, float fov = 40.f) {
        engine::Object& o = scene.CreateObject("Camera");
        auto& cam = o.AddComponent<engine::Camera>();
        cam.fieldOfView = fov;
        cam.nearClipPlane = 0.01f;
        cam.farClipPlane = 50.f;
        o.transform().localPosition = position;
        // The position and the target must differ, because a zero vector cannot be normalized.
        const glm::vec3 d = glm::normalize(target - position);
        // Positive pitch looks down, hence the minus sign: from (0, 1, 0) to the origin d.y is -1
        // and the pitch is 90 degrees.
        const float pitch = -std::asin(d.y) * engine::kRadToDeg;
        const float yaw = std::atan2(d.x, d.z) * engine::kRadToDeg;
        o.transform().SetLocalEulerAngles({pitch, yaw, 0.f});
        scene.SetMainCamera(&cam);
        return cam;
    }

    engine::MeshRenderer& AddObject(const std::string& name, std::shared_ptr<engine::Mesh> mesh,
                                    std::shared_ptr<engine::Material> material, glm::vec3 position = glm::vec3(0.f)) {
        engine::Object& o = scene.CreateObject(name);
        o.transform().localPosition = position;
        auto& r = o.AddComponent<engine::MeshRenderer>();
        r.mesh = std::move(mesh);
        // One entry per submesh and at least one, all sharing the same material, so a later change
        // to it shows on the whole object. The mesh must not be null.
        for (size_t i = 0; i < std::max<size_t>(1, r.mesh->submeshes.size()); ++i) r.sharedMaterials.push_back(material);
        return r;
    }

    static std::shared_ptr<engine::Material> Unlit(engine::Color c) {
        auto m = std::make_shared<engine::Material>(engine::ShaderKind::Unlit);
        m->SetColor(c);
        return m;
    }

    // Runs one frame of the scene and draws it; returns the picture.
    engine::Image Frame(float dt = 1.f / 60.f) {
        scene.RunFrame(dt);
        // Drawn after the scene's update and before EndFrame closes the frame, so the picture
        // shows the state this frame produced.
        backend->Render(scene);
        scene.EndFrame();
        engine::Image img;
        EXPECT_TRUE(backend->ReadPixels(img));
        // RENDER_TEST_OUT=DIR keeps every test picture for a person to look at.
        if (const char* dir = std::getenv("RENDER_TEST_OUT"); dir && *dir) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            // gtest builds a new fixture for each test, so the index restarts at 0 and numbers the
            // pictures within one test.
            const std::string path = std::string(dir) + "/" + info->test_suite_name() + "." + info->name() + "." +
                                     std::to_string(frameIndex++) + ".png";
            render::WritePng(img, path);
        }
        return img;
    }

    engine::Scene scene;
    // Declared after the scene and so destroyed before it.
    std::unique_ptr<render::EglHeadlessBackend> backend;
    int frameIndex = 0;
};

}  // namespace rendertest
