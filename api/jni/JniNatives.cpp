#include "api/jni/JniNatives.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#ifdef __ANDROID__
#include <android/log.h>
#endif

#include "api/jni/JniHostBridge.h"
#include "api/jni/JniStrings.h"
#include "api/preview_c.h"
#include "engine/Log.h"

namespace preview::jni {
namespace {

struct JniPreview {
    std::unique_ptr<JniHostBridge> bridge;
    preview_t* preview = nullptr;
    // The view's height, for turning the phone's top-left touch coordinates
    // into the preview's bottom-left ones; 0 until surfaceChanged. Touches
    // come on the UI thread, the size on the GL thread.
    std::atomic<int> height{0};
};

JniPreview* FromHandle(jlong handle) { return reinterpret_cast<JniPreview*>(static_cast<intptr_t>(handle)); }

int CallOutThroughJni(void* user, const char* method, const char* argument) {
    try {
        static_cast<JniHostBridge*>(user)->CallOut(method, argument);
    } catch (const std::exception& e) {
        // The C interface's status has no room for the reason, which the
        // host's developer needs: log it here, in the coordinator's words,
        // and report the call as made so it is not logged a second time.
        engine::Log("Exception calling out to Android");
        engine::Log(e.what());
    }
    return 0;
}

// The preview's log lines: the platform log on a phone, stdout elsewhere.
void LogLine(void*, const char* line) {
#ifdef __ANDROID__
    __android_log_write(ANDROID_LOG_INFO, "preview", line);
#else
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
#endif
}

jobject ClassLoaderOf(JNIEnv* env, jclass type) {
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID getClassLoader =
        classClass ? env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;") : nullptr;
    jobject loader = getClassLoader ? env->CallObjectMethod(type, getClassLoader) : nullptr;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    return loader;
}

jlong Create(JNIEnv* env, jclass nativeClass, jstring assetFolder, jstring preferencesPath, jfloat densityDpi,
             jboolean testRig) {
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK) return 0;
    auto handle = std::make_unique<JniPreview>();
    handle->bridge = std::make_unique<JniHostBridge>(vm, ClassLoaderOf(env, nativeClass));
    const std::string folder = FromJavaString(env, assetFolder);
    const std::string preferences = FromJavaString(env, preferencesPath);
    preview_options options{};
    options.asset_folder = assetFolder ? folder.c_str() : nullptr;
    options.preferences_path = preferencesPath ? preferences.c_str() : nullptr;
    options.log = LogLine;
    options.callout = CallOutThroughJni;
    options.callout_user = handle->bridge.get();
    options.pixels_per_inch = densityDpi;
    options.test_rig = testRig ? 1 : 0;
    // The view's context comes later (surfaceCreated); the renderer sets up then.
    options.renderer = PREVIEW_RENDERER_GLES_CURRENT;
    if (preview_create(&options, &handle->preview) != PREVIEW_OK) return 0;
    return static_cast<jlong>(reinterpret_cast<intptr_t>(handle.release()));
}

void Destroy(JNIEnv*, jclass, jlong handle) {
    std::unique_ptr<JniPreview> owned(FromHandle(handle));
    if (owned) preview_destroy(owned->preview);
}

// surfaceCreated, surfaceDestroyed and contextLost alike: whatever context the
// preview drew in before is gone; it sets up again in the one current at the
// next frame.
jint ContextChanged(JNIEnv*, jclass, jlong handle) {
    JniPreview* p = FromHandle(handle);
    return p ? preview_context_lost(p->preview) : PREVIEW_ERROR_INVALID_ARGUMENT;
}

jint SurfaceChanged(JNIEnv*, jclass, jlong handle, jint width, jint height) {
    JniPreview* p = FromHandle(handle);
    if (!p) return PREVIEW_ERROR_INVALID_ARGUMENT;
    const preview_status status = preview_resize(p->preview, width, height);
    if (status == PREVIEW_OK) p->height = height;
    return status;
}

jint DrawFrame(JNIEnv*, jclass, jlong handle, jfloat deltaSeconds) {
    JniPreview* p = FromHandle(handle);
    return p ? preview_run_frame(p->preview, deltaSeconds) : PREVIEW_ERROR_INVALID_ARGUMENT;
}

jint Touch(JNIEnv*, jclass, jlong handle, jint pointerId, jint phase, jfloat x, jfloat y) {
    JniPreview* p = FromHandle(handle);
    if (!p) return PREVIEW_ERROR_INVALID_ARGUMENT;
    const int height = p->height;
    // Before the view has a size there is no place a touch could mean.
    if (height <= 0) return PREVIEW_ERROR_INVALID_ARGUMENT;
    return preview_touch(p->preview, pointerId, phase, x, static_cast<float>(height) - y);
}

jint Snapshot(JNIEnv* env, jclass, jlong handle, jint width, jint height, jintArray argbOut) {
    JniPreview* p = FromHandle(handle);
    if (!p || !argbOut || width <= 0 || height <= 0) return PREVIEW_ERROR_INVALID_ARGUMENT;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (static_cast<size_t>(env->GetArrayLength(argbOut)) < count) return PREVIEW_ERROR_INVALID_ARGUMENT;
    std::vector<unsigned char> rgba(count * 4);
    const preview_status status = preview_snapshot(p->preview, width, height, rgba.data());
    if (status != PREVIEW_OK) return status;
    std::vector<jint> argb(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* px = &rgba[i * 4];
        argb[i] = static_cast<jint>((uint32_t{px[3]} << 24) | (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2]);
    }
    env->SetIntArrayRegion(argbOut, 0, static_cast<jsize>(count), argb.data());
    return PREVIEW_OK;
}

using TextOperation = preview_status (*)(preview_t*, const char*);

// The four host operations: the text crosses as UTF-8; a null one is refused.
template <TextOperation operation>
jint Forward(JNIEnv* env, jclass, jlong handle, jstring text) {
    JniPreview* p = FromHandle(handle);
    if (!p || !text) return PREVIEW_ERROR_INVALID_ARGUMENT;
    return operation(p->preview, FromJavaString(env, text).c_str());
}

}  // namespace

bool RegisterPreviewNatives(JNIEnv* env, jclass nativeClass) {
    const auto method = [](const char* name, const char* signature, void* function) {
        return JNINativeMethod{const_cast<char*>(name), const_cast<char*>(signature), function};
    };
    const JNINativeMethod methods[] = {
        method("create", "(Ljava/lang/String;Ljava/lang/String;FZ)J", reinterpret_cast<void*>(Create)),
        method("destroy", "(J)V", reinterpret_cast<void*>(Destroy)),
        method("surfaceCreated", "(J)I", reinterpret_cast<void*>(ContextChanged)),
        method("surfaceChanged", "(JII)I", reinterpret_cast<void*>(SurfaceChanged)),
        method("drawFrame", "(JF)I", reinterpret_cast<void*>(DrawFrame)),
        method("surfaceDestroyed", "(J)I", reinterpret_cast<void*>(ContextChanged)),
        method("contextLost", "(J)I", reinterpret_cast<void*>(ContextChanged)),
        method("touch", "(JIIFF)I", reinterpret_cast<void*>(Touch)),
        method("snapshot", "(JII[I)I", reinterpret_cast<void*>(Snapshot)),
        method("loadConfig", "(JLjava/lang/String;)I", reinterpret_cast<void*>(Forward<preview_load_config>)),
        method("notifyTextureForPage", "(JLjava/lang/String;)I",
               reinterpret_cast<void*>(Forward<preview_notify_texture_for_page>)),
        method("notifyTexturesForBookCover", "(JLjava/lang/String;)I",
               reinterpret_cast<void*>(Forward<preview_notify_textures_for_book_cover>)),
        method("setCameraBehaviour", "(JLjava/lang/String;)I",
               reinterpret_cast<void*>(Forward<preview_set_camera_behaviour>)),
    };
    if (env->RegisterNatives(nativeClass, methods, static_cast<jint>(std::size(methods))) == JNI_OK) return true;
    env->ExceptionClear();
    return false;
}

}  // namespace preview::jni
