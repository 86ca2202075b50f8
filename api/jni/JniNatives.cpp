#include "api/jni/JniNatives.h"

#include <exception>
#include <memory>
#include <string>

#include "api/jni/JniHostBridge.h"
#include "api/jni/JniStrings.h"
#include "api/preview_c.h"
#include "engine/Log.h"

namespace preview::jni {
namespace {

struct JniPreview {
    std::unique_ptr<JniHostBridge> bridge;
    preview_t* preview = nullptr;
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

jlong Create(JNIEnv* env, jclass nativeClass, jstring assetFolder, jint width, jint height, jboolean testRig) {
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK) return 0;
    auto handle = std::make_unique<JniPreview>();
    handle->bridge = std::make_unique<JniHostBridge>(vm, ClassLoaderOf(env, nativeClass));
    const std::string folder = FromJavaString(env, assetFolder);
    preview_options options{};
    options.asset_folder = assetFolder ? folder.c_str() : nullptr;
    options.callout = CallOutThroughJni;
    options.callout_user = handle->bridge.get();
    options.width = width;
    options.height = height;
    options.test_rig = testRig ? 1 : 0;
    if (preview_create(&options, &handle->preview) != PREVIEW_OK) return 0;
    return static_cast<jlong>(reinterpret_cast<intptr_t>(handle.release()));
}

void Destroy(JNIEnv*, jclass, jlong handle) {
    std::unique_ptr<JniPreview> owned(FromHandle(handle));
    if (owned) preview_destroy(owned->preview);
}

jint RunFrame(JNIEnv*, jclass, jlong handle, jfloat deltaSeconds) {
    JniPreview* p = FromHandle(handle);
    return p ? preview_run_frame(p->preview, deltaSeconds) : PREVIEW_ERROR_INVALID_ARGUMENT;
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
    const JNINativeMethod methods[] = {
        {const_cast<char*>("create"), const_cast<char*>("(Ljava/lang/String;IIZ)J"), reinterpret_cast<void*>(Create)},
        {const_cast<char*>("destroy"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(Destroy)},
        {const_cast<char*>("runFrame"), const_cast<char*>("(JF)I"), reinterpret_cast<void*>(RunFrame)},
        {const_cast<char*>("loadConfig"), const_cast<char*>("(JLjava/lang/String;)I"),
         reinterpret_cast<void*>(Forward<preview_load_config>)},
        {const_cast<char*>("notifyTextureForPage"), const_cast<char*>("(JLjava/lang/String;)I"),
         reinterpret_cast<void*>(Forward<preview_notify_texture_for_page>)},
        {const_cast<char*>("notifyTexturesForBookCover"), const_cast<char*>("(JLjava/lang/String;)I"),
         reinterpret_cast<void*>(Forward<preview_notify_textures_for_book_cover>)},
        {const_cast<char*>("setCameraBehaviour"), const_cast<char*>("(JLjava/lang/String;)I"),
         reinterpret_cast<void*>(Forward<preview_set_camera_behaviour>)},
    };
    if (env->RegisterNatives(nativeClass, methods, static_cast<jint>(std::size(methods))) == JNI_OK) return true;
    env->ExceptionClear();
    return false;
}

}  // namespace preview::jni
