// Runs the JVM tests of PreviewNative on a phone-like GL view
// (java/phone/.../PhoneViewTests.java) in the test VM, with the natives of
// TestGlContext bound to a headless EGL context of this process's own and
// the print image written here. A Java AssertionError fails the test with
// its message. PREVIEW_TEST_OUT=DIR keeps the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PreviewNativeCalls.h"
#include "TestEglContext.h"
#include "TestImages.h"
#include "TestVm.h"
#include "api/jni/JniStrings.h"

namespace {

// Lets Java test methods drive a phone-like view against a GL context made in this process.
// Tests() binds the four natives below to TestGlContext once, and all of them work on the single
// context held here, which Java creates, reads and destroys through them. RunJavaTest writes a
// print image, passes its path to the named Java method and turns an exception into text, so each
// C++ test only compares that text with "".
std::unique_ptr<testegl::Context> gContext;

jboolean CreateContext(JNIEnv*, jclass, jint width, jint height) {
    // Removes the old context before the new one is built. With the assignment alone, the old
    // destructor would run after the new context had been created.
    gContext.reset();
    gContext = std::make_unique<testegl::Context>(width, height);
    return gContext->ok() ? JNI_TRUE : JNI_FALSE;
}

void DestroyContext(JNIEnv*, jclass) { gContext.reset(); }

// Turns RGBA bytes into the packed ARGB ints Java uses for colours. A pixel of 30, 200, 40, 255
// becomes 0xFF1EC828. Without a context the result is null, not an empty array.
jintArray ReadFrame(JNIEnv* env, jclass) {
    if (!gContext) return nullptr;
    const std::vector<uint8_t> rgba = gContext->ReadFrame();
    std::vector<jint> argb(rgba.size() / 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        // The bytes are widened to uint32_t first, since an alpha of 255 shifted left by 24 does
        // not fit a signed int.
        argb[i] = static_cast<jint>((uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
    }
    jintArray out = env->NewIntArray(static_cast<jsize>(argb.size()));
    env->SetIntArrayRegion(out, 0, static_cast<jsize>(argb.size()), argb.data());
    return out;
}

jint MaxTargetSize(JNIEnv*, jclass) { return gContext ? gContext->MaxTargetSize() : 0; }

jclass Tests() {
    // A function-local static, so the lookup and registration run once, on the first call, and
    // later calls return the same class.
    static jclass tests = [] {
        JNIEnv* env = testvm::Env();
        previewnative::Natives();  // PreviewNative's natives bound first
        jclass gl = env->FindClass("com/company/product/TestGlContext");
        EXPECT_NE(gl, nullptr);
        const JNINativeMethod methods[] = {
            {const_cast<char*>("create"), const_cast<char*>("(II)Z"), reinterpret_cast<void*>(CreateContext)},
            {const_cast<char*>("destroy"), const_cast<char*>("()V"), reinterpret_cast<void*>(DestroyContext)},
            {const_cast<char*>("readFrame"), const_cast<char*>("()[I"), reinterpret_cast<void*>(ReadFrame)},
            {const_cast<char*>("maxTargetSize"), const_cast<char*>("()I"), reinterpret_cast<void*>(MaxTargetSize)},
        };
        // Each signature has to agree with its C++ function: (II)Z is two jints in and a jboolean
        // out, as in CreateContext.
        EXPECT_EQ(env->RegisterNatives(gl, methods, static_cast<jint>(std::size(methods))), JNI_OK);
        jclass local = env->FindClass("com/company/product/PhoneViewTests");
        EXPECT_NE(local, nullptr);
        // FindClass returns a local reference, which must not be kept in a static; the global one
        // stays valid between calls and on other threads.
        return static_cast<jclass>(env->NewGlobalRef(local));
    }();
    return tests;
}

// Calls PhoneViewTests.<name>(printImage, preferencesPath, pictures); empty
// when it returned, the exception's text when it threw.
std::string RunJavaTest(const char* name) {
    // Has to outlive the Java call, which is given paths inside this folder. Only the print is
    // written here; preferences.json is just a path.
    testimages::TempFolder files;
    // Green with a white border, so a print's edges show too.
    const std::string print = files / "print.jpeg";
    testimages::WriteFile(print, testimages::EncodeJpeg(80, 60, [](int x, int y) {
                              // The border is 4 pixels wide: x from 0 to 3 and 76 to 79, y from 0
                              // to 3 and 56 to 59. That leaves 72 x 52 green.
                              const bool border = x < 4 || y < 4 || x >= 76 || y >= 56;
                              return border ? testimages::Rgba{250, 250, 250, 255} : testimages::Rgba{30, 200, 40, 255};
                          }));
    JNIEnv* env = testvm::Env();
    jmethodID test =
        env->GetStaticMethodID(Tests(), name, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    if (!test) return std::string("no test method ") + name;
    const char* out = std::getenv("PREVIEW_TEST_OUT");
    jstring printPath = preview::jni::ToJavaString(env, print);
    jstring preferences = preview::jni::ToJavaString(env, files / "preferences.json");
    // An unset variable and an empty one both give Java a null folder.
    jstring pictures = out && *out ? preview::jni::ToJavaString(env, out) : nullptr;
    env->CallStaticVoidMethod(Tests(), test, printPath, preferences, pictures);
    std::string failure;
    if (jthrowable thrown = env->ExceptionOccurred()) {
        // Cleared before the exception is examined, because looking up and calling toString is not
        // allowed while it is pending. The reference in thrown stays usable.
        env->ExceptionClear();
        jmethodID toString = env->GetMethodID(env->FindClass("java/lang/Object"), "toString", "()Ljava/lang/String;");
        auto text = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
        // The fallback keeps failure from being empty when toString returns null, since empty
        // means the test passed.
        failure = text ? preview::jni::FromJavaString(env, text) : "a Java exception";
        env->DeleteLocalRef(text);
        env->DeleteLocalRef(thrown);
    }
    env->DeleteLocalRef(printPath);
    env->DeleteLocalRef(preferences);
    env->DeleteLocalRef(pictures);
    return failure;
}

// The string must be the exact name of a static Java method; a misspelt one fails with "no test
// method" and the name.
TEST(PhoneView, ShowsThePrintsTakesTapsAndKeepsPreferences) {
    EXPECT_EQ(RunJavaTest("showsThePrintsTakesTapsAndKeepsPreferences"), "");
}

TEST(PhoneView, ComesBackFromALostContextFromItsFilesAlone) {
    EXPECT_EQ(RunJavaTest("comesBackFromALostContextFromItsFilesAlone"), "");
}

TEST(PhoneView, SnapshotsLeaveTheViewAsItWas) { EXPECT_EQ(RunJavaTest("snapshotsLeaveTheViewAsItWas"), ""); }

}  // namespace
