/*
 * Each wrapper here takes the calling thread's JNIEnv from testvm::Env(), looks its static method
 * up by name and signature, calls it through the VM and then expects no pending Java exception.
 * The first call also binds the natives, because every lookup goes through Natives(). The status
 * or handle a native returns is passed back unjudged, so a test can check error codes as well as
 * successes.
 */
#include "PreviewNativeCalls.h"

#include <gtest/gtest.h>

#include "TestVm.h"
#include "api/jni/JniNatives.h"
#include "api/jni/JniStrings.h"

namespace previewnative {

// The static initialiser runs once: it finds the class, binds the natives and keeps a global
// reference, which stays valid across threads and calls where a local one would not.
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

namespace {

// The signature must match the Java declaration exactly, return type included; otherwise the
// lookup gives null with a NoSuchMethodError pending.
jmethodID Method(const char* name, const char* signature) {
    jmethodID method = testvm::Env()->GetStaticMethodID(Natives(), name, signature);
    EXPECT_NE(method, nullptr) << name;
    return method;
}

// Null stays a Java null while "" becomes a real Java string, so tests can tell the two apart. The
// caller deletes the local reference.
jstring JavaText(const char* text) { return text ? preview::jni::ToJavaString(testvm::Env(), text) : nullptr; }

}  // namespace

jlong Create(const char* assetFolder, const char* preferencesPath, float densityDpi) {
    JNIEnv* env = testvm::Env();
    jstring folder = JavaText(assetFolder), preferences = JavaText(preferencesPath);
    const jlong handle = env->CallStaticLongMethod(
        Natives(), Method("create", "(Ljava/lang/String;Ljava/lang/String;FZ)J"), folder, preferences, densityDpi,
        JNI_FALSE);
    EXPECT_FALSE(env->ExceptionCheck());
    env->DeleteLocalRef(folder);
    env->DeleteLocalRef(preferences);
    return handle;
}

void Destroy(jlong handle) {
    JNIEnv* env = testvm::Env();
    env->CallStaticVoidMethod(Natives(), Method("destroy", "(J)V"), handle);
    EXPECT_FALSE(env->ExceptionCheck());
}

jint Lifecycle(const char* name, jlong handle) {
    JNIEnv* env = testvm::Env();
    const jint status = env->CallStaticIntMethod(Natives(), Method(name, "(J)I"), handle);
    EXPECT_FALSE(env->ExceptionCheck()) << name;
    return status;
}

jint SurfaceChanged(jlong handle, int width, int height) {
    JNIEnv* env = testvm::Env();
    const jint status = env->CallStaticIntMethod(Natives(), Method("surfaceChanged", "(JII)I"), handle, width, height);
    EXPECT_FALSE(env->ExceptionCheck());
    return status;
}

jint DrawFrame(jlong handle, float deltaSeconds) {
    JNIEnv* env = testvm::Env();
    const jint status = env->CallStaticIntMethod(Natives(), Method("drawFrame", "(JF)I"), handle, deltaSeconds);
    EXPECT_FALSE(env->ExceptionCheck());
    return status;
}

jint Touch(jlong handle, int pointerId, int phase, float x, float y) {
    JNIEnv* env = testvm::Env();
    const jint status =
        env->CallStaticIntMethod(Natives(), Method("touch", "(JIIFF)I"), handle, pointerId, phase, x, y);
    EXPECT_FALSE(env->ExceptionCheck());
    return status;
}

// The Java array is the native's output buffer: 360 x 640 gives 230400 ints, one per pixel.
jint Snapshot(jlong handle, int width, int height, std::vector<jint>& argb) {
    JNIEnv* env = testvm::Env();
    const jsize count = width * height;
    jintArray array = env->NewIntArray(count);
    const jint status =
        env->CallStaticIntMethod(Natives(), Method("snapshot", "(JII[I)I"), handle, width, height, array);
    EXPECT_FALSE(env->ExceptionCheck());
    // Done whatever the status: if the native wrote nothing, `argb` holds zeros, as a new Java
    // array does.
    argb.resize(static_cast<size_t>(count));
    env->GetIntArrayRegion(array, 0, count, argb.data());
    env->DeleteLocalRef(array);
    return status;
}

jint Operation(const char* name, jlong handle, const char* text) {
    JNIEnv* env = testvm::Env();
    jstring j = JavaText(text);
    const jint status = env->CallStaticIntMethod(Natives(), Method(name, "(JLjava/lang/String;)I"), handle, j);
    EXPECT_FALSE(env->ExceptionCheck()) << name;
    env->DeleteLocalRef(j);
    return status;
}

}  // namespace previewnative
