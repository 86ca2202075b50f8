// The entry point of the shared library a phone app loads with
// System.loadLibrary: binds PreviewNative's natives while the loading Java
// thread can still see the app's classes.
#include <jni.h>

#include "api/jni/JniNatives.h"

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
    void* env = nullptr;
    if (vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
    auto* jni = static_cast<JNIEnv*>(env);
    jclass nativeClass = jni->FindClass("com/company/product/PreviewNative");
    if (!nativeClass || !preview::jni::RegisterPreviewNatives(jni, nativeClass)) {
        jni->ExceptionClear();
        return JNI_ERR;
    }
    return JNI_VERSION_1_6;
}
