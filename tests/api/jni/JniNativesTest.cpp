// The natives of com.company.product.PreviewNative against a real VM: the
// host's calls reach the preview through the C interface, the preview's
// call-outs reach the Java host, a failing host is logged in the
// coordinator's words, and bad handles or texts are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestVm.h"
#include "api/jni/JniNatives.h"
#include "api/jni/JniStrings.h"
#include "api/preview_c.h"
#include "engine/Log.h"

namespace {

// PreviewNative with its natives bound, as JNI_OnLoad binds them on a phone.
jclass Natives() {
    static jclass natives = [] {
        JNIEnv* env = testvm::Env();
        jclass local = env->FindClass("com/company/product/PreviewNative");
        EXPECT_NE(local, nullptr);
        EXPECT_TRUE(preview::jni::RegisterPreviewNatives(env, local));
        return static_cast<jclass>(env->NewGlobalRef(local));
    }();
    return natives;
}

jlong Create() {
    JNIEnv* env = testvm::Env();
    jmethodID create = env->GetStaticMethodID(Natives(), "create", "(Ljava/lang/String;IIZ)J");
    jstring folder = preview::jni::ToJavaString(env, "/assets");
    const jlong handle = env->CallStaticLongMethod(Natives(), create, folder, 320, 480, JNI_FALSE);
    EXPECT_FALSE(env->ExceptionCheck());
    env->DeleteLocalRef(folder);
    return handle;
}

void Destroy(jlong handle) {
    JNIEnv* env = testvm::Env();
    env->CallStaticVoidMethod(Natives(), env->GetStaticMethodID(Natives(), "destroy", "(J)V"), handle);
    EXPECT_FALSE(env->ExceptionCheck());
}

jint RunFrame(jlong handle) {
    JNIEnv* env = testvm::Env();
    const jint status = env->CallStaticIntMethod(Natives(), env->GetStaticMethodID(Natives(), "runFrame", "(JF)I"),
                                                 handle, jfloat(1.f / 60.f));
    EXPECT_FALSE(env->ExceptionCheck());
    return status;
}

// One of the four host operations; a null `text` passes a Java null.
jint Operation(const char* name, jlong handle, const char* text) {
    JNIEnv* env = testvm::Env();
    jmethodID method = env->GetStaticMethodID(Natives(), name, "(JLjava/lang/String;)I");
    jstring j = text ? preview::jni::ToJavaString(env, text) : nullptr;
    const jint status = env->CallStaticIntMethod(Natives(), method, handle, j);
    EXPECT_FALSE(env->ExceptionCheck()) << name;
    env->DeleteLocalRef(j);
    return status;
}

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
