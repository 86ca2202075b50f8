// The viewer under a virtual X server: it starts, runs a few frames of the
// standard scene with the test rig and writes a screenshot that is not blank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "render/Screenshot.h"

namespace {

bool HaveXvfbRun() { return std::system("command -v xvfb-run > /dev/null 2>&1") == 0; }

TEST(ViewerGLTest, StartsUnderXvfbAndWritesAScreenshotThatIsNotBlank) {
#ifndef PREVIEW_VIEWER_PATH
    FAIL() << "this build has no preview-viewer";
#else
    if (!HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): cannot run the viewer headless";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("viewer-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path shot = dir / "viewer.png";
    // Fixed frame time: 150 frames are 2.5 s of scene time, enough for the
    // rig's first images to arrive and the curtain (1.2 s) to lift.
    const std::string cmd = std::string("xvfb-run -a -s '-screen 0 640x1024x24' ") + PREVIEW_VIEWER_PATH +
                            " --assets '" + PREVIEW_ASSETS_DIR + "' --size 270x480 --no-vsync --dt 0.016667" +
                            " --frames 150 --check-window --prefs '" + (dir / "prefs.json").string() + "' --screenshot '" +
                            shot.string() + "' > '" + (dir / "log.txt").string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    ASSERT_EQ(rc, 0) << "viewer failed (exit status " << rc << "; 3 << 8 means the window differs from the offscreen image); see "
                     << (dir / "log.txt");
    engine::Image img;
    std::string error;
    ASSERT_TRUE(render::ReadPng(shot.string(), img, &error)) << error;
    EXPECT_GT(img.width, 0);
    // Not blank: not one flat colour, and not the black curtain.
    double sum = 0, sum2 = 0;
    const size_t n = static_cast<size_t>(img.width) * static_cast<size_t>(img.height);
    for (size_t i = 0; i < n; ++i) {
        const double l = 0.299 * img.rgba[i * 4] + 0.587 * img.rgba[i * 4 + 1] + 0.114 * img.rgba[i * 4 + 2];
        sum += l;
        sum2 += l * l;
    }
    const double mean = sum / static_cast<double>(n);
    const double sd = std::sqrt(std::max(0.0, sum2 / static_cast<double>(n) - mean * mean));
    // A mean above 30 is far from the black curtain (0) and below any lit
    // backdrop; a spread above 5 levels means more than one flat colour.
    EXPECT_GT(mean, 30.0) << "the picture is dark (the curtain never lifted?)";
    EXPECT_GT(sd, 5.0) << "the picture is one flat colour";
    // The ready call-out is shown for what it is, not as a failure.
    std::ifstream logFile(dir / "log.txt");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("callout sceneCoordinatorIsReady \n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Exception calling out to Android"), std::string::npos) << log;
    std::filesystem::remove_all(dir);
#endif
}

}  // namespace
