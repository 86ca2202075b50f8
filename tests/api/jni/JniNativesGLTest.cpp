// PreviewNative driven the way a phone's GL view drives it, on a headless
// context that stands in for the view's: the host answers image requests
// from files, the picture shows the product, taps arrive in the phone's
// top-left coordinates, the context can be lost and the preview comes back
// from its files alone, and snapshots leave the view's picture alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PreviewNativeCalls.h"
#include "TestEglContext.h"
#include "TestImages.h"
#include "TestVm.h"
#include "api/preview_c.h"
#include "engine/RenderBackend.h"
#include "render/Screenshot.h"

namespace {

namespace pn = previewnative;

constexpr const char* kPrints =
    R"({"productType":"loosePrints","finishType":"gloss","productWidth":0.2,"productHeight":0.15,)"
    R"("numberOfElements":6,"baseColor":{"r":0.2,"g":0.3,"b":0.8},"backdropColor":{"r":0.9,"g":0.9,"b":0.9}})";

// The prints' image: saturated green, which nothing else in the scene is.
bool IsPrintGreen(const uint8_t* px) { return px[1] > 120 && px[0] < px[1] / 2 && px[2] < px[1] / 2; }

class PhoneView : public ::testing::Test {
protected:
    void SetUp() override {
                // Green with a white border, so a print's edges show too.
        testimages::WriteFile(images / "print.jpeg", testimages::EncodeJpeg(80, 60, [](int x, int y) {
                                  const bool border = x < 4 || y < 4 || x >= 76 || y >= 56;
                                  return border ? testimages::Rgba{250, 250, 250, 255}
                                                : testimages::Rgba{30, 200, 40, 255};
                              }));
        testvm::TakeCalls();
    }
    void TearDown() override {
        if (handle) pn::Destroy(handle);
        context.reset();
    }

    // create, surfaceCreated on a fresh context, surfaceChanged.
    void Open(int width, int height) {
        handle = pn::Create(nullptr, preferences.c_str());
        ASSERT_NE(handle, 0);
        NewContext(width, height);
        ASSERT_EQ(pn::SurfaceChanged(handle, width, height), PREVIEW_OK);
        w = width;
        h = height;
    }
    void NewContext(int width, int height) {
        context.reset();
        context = std::make_unique<testegl::Context>(width, height);
        ASSERT_TRUE(context->ok());
        ASSERT_EQ(pn::Lifecycle("surfaceCreated", handle), PREVIEW_OK);
    }

    // Plays the host: every request the preview made so far is answered
    // from the image files. Returns the calls seen.
    std::string AnswerHost() {
        const std::string calls = testvm::TakeCalls();
        std::istringstream lines(calls);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("requestTextureForPageAtIndex(", 0) == 0) {
                const std::string index = line.substr(29, line.size() - 30);
                const std::string doc = R"({"index":)" + index + R"(,"imagePath":")" + images / "print.jpeg" + "\"}";
                EXPECT_EQ(pn::Operation("notifyTextureForPage", handle, doc.c_str()), PREVIEW_OK);
            }
        }
        return calls;
    }

    // Frames until the prints have faded in and settled (eases and the curtain),
    // answering the host on the way.
    void ShowPrints() {
        ASSERT_EQ(pn::DrawFrame(handle), PREVIEW_OK);
        EXPECT_NE(AnswerHost().find("sceneCoordinatorIsReady()"), std::string::npos);
        ASSERT_EQ(pn::Operation("loadConfig", handle, kPrints), PREVIEW_OK);
        for (int i = 0; i < 150; ++i) {
            ASSERT_EQ(pn::DrawFrame(handle, 1.f / 30.f), PREVIEW_OK);
            AnswerHost();
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // image workers
        }
    }

    // Frames without time passing, until what is on screen stops changing
    // (images finishing their loads); the last one.
    std::vector<uint8_t> SteadyFrame() {
        std::vector<uint8_t> last;
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(pn::DrawFrame(handle, 0.f), PREVIEW_OK);
            std::vector<uint8_t> frame = context->ReadFrame();
            if (frame == last) break;
            last = std::move(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Keep(last, w, h);
        return last;
    }

    // PREVIEW_TEST_OUT=DIR keeps the pictures for a person to look at.
    void Keep(const std::vector<uint8_t>& rgba, int width, int height) {
        const char* dir = std::getenv("PREVIEW_TEST_OUT");
        if (!dir || !*dir) return;
        engine::Image image{width, height, rgba};
        render::WritePng(image, std::string(dir) + "/" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
                                    std::to_string(kept++) + ".png");
    }

    static std::vector<uint8_t> ToRgba(const std::vector<jint>& argb) {
        std::vector<uint8_t> rgba(argb.size() * 4);
        for (size_t i = 0; i < argb.size(); ++i) {
            const auto p = static_cast<uint32_t>(argb[i]);
            rgba[i * 4] = static_cast<uint8_t>(p >> 16);
            rgba[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
            rgba[i * 4 + 2] = static_cast<uint8_t>(p);
            rgba[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
        }
        return rgba;
    }

    testimages::TempFolder images;
    std::string preferences = images / "preferences.json";
    jlong handle = 0;
    std::unique_ptr<testegl::Context> context;
    int w = 0, h = 0;
    int kept = 0;
};

// How many pixels differ by more than `tolerance` in some channel.
int PixelsApart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
    int apart = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance) {
                ++apart;
                break;
            }
    return apart;
}

TEST_F(PhoneView, ShowsThePrintsTakesTapsAndKeepsPreferences) {
    Open(360, 640);
    ShowPrints();

    // The snapshot, at the view's size, shows the top print (about 4 % of the view).
    std::vector<jint> argb;
    ASSERT_EQ(pn::Snapshot(handle, w, h, argb), PREVIEW_OK);
    const std::vector<uint8_t> picture = ToRgba(argb);
    Keep(picture, w, h);
    const auto greenAt = [&](int x, int y) { return IsPrintGreen(&picture[(static_cast<size_t>(y) * w + x) * 4]); };
    int green = 0, top = h, bottom = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (greenAt(x, y)) {
                ++green;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GT(green, w * h / 40) << "the prints are not on view";

    // A tap on the empty top of the view (in top-left coordinates) reaches
    // the Java host as backdropTapped.
    ASSERT_LT(top, bottom);
    ASSERT_GT(top, 20) << "no backdrop above the prints to tap";
    for (int phase : {PREVIEW_TOUCH_DOWN, PREVIEW_TOUCH_UP}) ASSERT_EQ(pn::Touch(handle, 0, phase, w / 2.f, 10.f), PREVIEW_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pn::DrawFrame(handle), PREVIEW_OK);
    EXPECT_NE(testvm::TakeCalls().find("backdropTapped()"), std::string::npos);

    // A tap near the lowest corner of the pile deals a print, which stores
    // the discovery in the preferences file; the host hears no
    // backdropTapped. Mirrored top for bottom, the point would lie above the
    // pile, on the backdrop.
    const int y = bottom - 6;
    ASSERT_LT(h - y, top) << "the pile is too close to the middle to tell top from bottom";
    int rowGreen = 0, rowSumX = 0;
    for (int x = 0; x < w; ++x)
        if (greenAt(x, y)) ++rowGreen, rowSumX += x;
    ASSERT_GT(rowGreen, 0);
    const float x = static_cast<float>(rowSumX) / static_cast<float>(rowGreen);
    for (int phase : {PREVIEW_TOUCH_DOWN, PREVIEW_TOUCH_UP}) ASSERT_EQ(pn::Touch(handle, 0, phase, x, static_cast<float>(y)), PREVIEW_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pn::DrawFrame(handle), PREVIEW_OK);
    EXPECT_EQ(AnswerHost().find("backdropTapped()"), std::string::npos);
    std::ifstream file(preferences);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("discoveredTouchPrints"), std::string::npos) << text.str();
}

TEST_F(PhoneView, ComesBackFromALostContextFromItsFilesAlone) {
    Open(360, 640);
    ShowPrints();
    const std::vector<uint8_t> before = SteadyFrame();
    EXPECT_EQ(testvm::TakeCalls(), "");

    // The app goes to the background: the context goes with every GL object
    // in it; back in front, a new one is made and the surface created again.
    ASSERT_EQ(pn::Lifecycle("surfaceDestroyed", handle), PREVIEW_OK);
    NewContext(w, h);
    ASSERT_EQ(pn::SurfaceChanged(handle, w, h), PREVIEW_OK);
    const std::vector<uint8_t> after = SteadyFrame();

    // Within 1 level: the same images decoded and uploaded again, drawn by
    // the same software renderer; a face left untextured would differ by far more.
    EXPECT_EQ(PixelsApart(before, after, 1), 0);
    EXPECT_EQ(testvm::TakeCalls(), "") << "the host was asked again";
}

TEST_F(PhoneView, SnapshotsLeaveTheViewAsItWas) {
    Open(1080, 1920);
    ShowPrints();
    const std::vector<uint8_t> before = SteadyFrame();

    std::vector<jint> argb;
    ASSERT_EQ(pn::Snapshot(handle, 512, 512, argb), PREVIEW_OK);
    const std::vector<uint8_t> square = ToRgba(argb);
    Keep(square, 512, 512);
    int green = 0;
    for (size_t i = 0; i < square.size(); i += 4) green += IsPrintGreen(&square[i]) ? 1 : 0;
    EXPECT_GT(green, 512 * 512 / 60) << "the square snapshot lost the prints";

    ASSERT_EQ(pn::DrawFrame(handle, 0.f), PREVIEW_OK);
    const std::vector<uint8_t> after = context->ReadFrame();
    Keep(after, w, h);
    // Exactly: nothing moved between the two frames, and the snapshot must
    // not have touched the view's target, size or camera.
    EXPECT_EQ(PixelsApart(before, after, 0), 0);

    // A side beyond what this GPU can draw is refused with its own status.
    const int tooLong = context->MaxTargetSize() + 1;
    EXPECT_EQ(pn::Snapshot(handle, tooLong, 1, argb), PREVIEW_ERROR_TOO_LARGE);
    EXPECT_EQ(pn::Snapshot(handle, 0, 10, argb), PREVIEW_ERROR_INVALID_ARGUMENT);
}

}  // namespace
