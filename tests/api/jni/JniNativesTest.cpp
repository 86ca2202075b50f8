// The natives of com.company.product.PreviewNative against a real VM: the
// host's calls reach the preview through the C interface, the preview's
// call-outs reach the Java host, a failing host is logged in the
// coordinator's words, and bad handles or texts are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PreviewNativeCalls.h"
#include "TestVm.h"
#include "api/preview_c.h"
#include "engine/Log.h"

namespace {

using previewnative::Destroy;
using previewnative::Operation;

jlong Create() {
    const jlong handle = previewnative::Create("/assets", nullptr);
    EXPECT_EQ(previewnative::SurfaceChanged(handle, 320, 480), PREVIEW_OK);
    return handle;
}

jint RunFrame(jlong handle) { return previewnative::DrawFrame(handle); }

TEST(PreviewNative, CallOutsReachTheJavaHostAndOperationsReachThePreview) {
    testvm::TakeCalls();
    const jlong handle = Create();
    ASSERT_NE(handle, 0);
    EXPECT_EQ(RunFrame(handle), PREVIEW_OK);
    EXPECT_EQ(testvm::TakeCalls(), "sceneCoordinatorIsReady()");

    // Each operation, in turn, and what the host or the log sees of it.
    struct Row {
        const char* operation;
        const char* text;
        const char* calls;    // the host's record after it
        const char* logLine;  // or a line logged because of it
    } rows[] = {
        {"loadConfig", R"({"productType":"loosePrints","productWidth":0.2,"productHeight":0.15,"numberOfElements":3})",
         "requestTextureForPageAtIndex(0)\nrequestTextureForPageAtIndex(1)\nrequestTextureForPageAtIndex(2)", nullptr},
        {"notifyTextureForPage", R"({"index":0,"imagePath":"/assets/page00000.jpeg"})", "",
         "Could not load image \"/assets/page00000.jpeg\": file not found"},
        {"notifyTexturesForBookCover", R"({"frontImagePath":"/a","spineImagePath":"/b","backImagePath":"/c"})", "",
         "Could not load image \"/a\": file not found"},
        {"setCameraBehaviour", "sideways", "", "Unknown camera behaviour: sideways"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.operation);
        EXPECT_EQ(Operation(r.operation, handle, nullptr), PREVIEW_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(Operation(r.operation, 0, r.text), PREVIEW_ERROR_INVALID_ARGUMENT);
        engine::LogCapture log;
        EXPECT_EQ(Operation(r.operation, handle, r.text), PREVIEW_OK);
        // Image loads finish on workers: up to a few hundred frames, a little apart.
        const int frames = r.logLine ? 400 : 3;
        for (int i = 0; i < frames && !(r.logLine && log.Contains(r.logLine)); ++i) {
            EXPECT_EQ(RunFrame(handle), PREVIEW_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(testvm::TakeCalls(), r.calls);
        if (r.logLine) {
            EXPECT_TRUE(log.Contains(r.logLine));
        }
    }
    EXPECT_EQ(RunFrame(0), PREVIEW_ERROR_INVALID_ARGUMENT);
    Destroy(handle);
    Destroy(0);
}

TEST(PreviewNative, FailingHostIsLoggedInTheCoordinatorsWordsOnly) {
    testvm::SetHostFailure("activity is finishing");
    const jlong handle = Create();
    ASSERT_NE(handle, 0);
    {
        engine::LogCapture log;
        EXPECT_EQ(RunFrame(handle), PREVIEW_OK);
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_EQ(log.lines()[0], "Exception calling out to Android");
        EXPECT_EQ(log.lines()[1], "java.lang.IllegalStateException: activity is finishing");
    }
    EXPECT_FALSE(testvm::Env()->ExceptionCheck());
    testvm::SetHostFailure("");
    Destroy(handle);
}

}  // namespace
