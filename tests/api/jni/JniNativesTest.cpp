// The natives of com.company.product.PreviewNative against a real VM: the
// host's calls reach the preview through the C interface, the preview's
// call-outs reach the Java host, a failing host is logged in the
// coordinator's words, and bad handles or texts are refused.
#include <gtest/gtest.h>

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

    struct Row {
        const char* operation;
        const char* text;
    } rows[] = {
        {"loadConfig", R"({"productType":"loosePrints","productWidth":0.2,"productHeight":0.15,"numberOfElements":3})"},
        {"notifyTextureForPage", R"({"index":0,"imagePath":"/assets/page00000.jpeg"})"},
        {"notifyTexturesForBookCover", R"({"frontImagePath":"/a","spineImagePath":"/b","backImagePath":"/c"})"},
        {"setCameraBehaviour", "pivot"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Operation(r.operation, handle, r.text), PREVIEW_OK) << r.operation;
        EXPECT_EQ(Operation(r.operation, handle, nullptr), PREVIEW_ERROR_INVALID_ARGUMENT) << r.operation;
        EXPECT_EQ(Operation(r.operation, 0, r.text), PREVIEW_ERROR_INVALID_ARGUMENT) << r.operation;
    }
    {
        engine::LogCapture log;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(RunFrame(handle), PREVIEW_OK);
        // The configuration arrived and was taken (an unknown word would say so).
        EXPECT_FALSE(log.Contains("We only support hardback books at the moment"));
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
