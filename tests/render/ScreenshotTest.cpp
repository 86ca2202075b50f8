// PNG files and screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render/NullBackend.h"
#include "render/Screenshot.h"

namespace {

// Width and height differ, so a writer or reader that swapped them would fail the size checks.
TEST(ScreenshotTest, PngRoundTrip) {
    engine::Image img;
    img.width = 5;
    img.height = 3;
    img.rgba.resize(5 * 3 * 4);
    // The 60 bytes are all distinct even though the cast wraps (byte 59 is 413 - 256 = 157), so
    // swapped channels or flipped rows show up. Alpha varies too, so it must survive unchanged.
    for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<uint8_t>(i * 7);
    const std::string path = (std::filesystem::temp_directory_path() / "render-test-roundtrip.png").string();
    std::string error;
    ASSERT_TRUE(render::WritePng(img, path, &error)) << error;
    engine::Image back;
    ASSERT_TRUE(render::ReadPng(path, back, &error)) << error;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.rgba, img.rgba);
    std::filesystem::remove(path);
}

TEST(ScreenshotTest, NoGpuBackendHasNoPixelsAndSaysSo) {
    render::NullBackend backend;
    std::string error;
    EXPECT_FALSE(render::SaveScreenshot(backend, "/tmp/never-written.png", &error));
    // The message must contain lower-case "null"; returning false alone is not enough.
    EXPECT_NE(error.find("null"), std::string::npos) << error;
    engine::Image empty;
    EXPECT_FALSE(render::WritePng(empty, "/tmp/never-written.png", &error));
}

}  // namespace
