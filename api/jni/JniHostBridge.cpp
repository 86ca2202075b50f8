/*
 * Carries a call-out from native code to a method on a Java object held in a static field,
 * attaching the calling thread to the VM first when needed. CallOut checks the result of each JNI
 * step; Fail and TakeException clear any Java exception before a C++ one is thrown, since few JNI
 * functions may be called while one is pending. Apart from the VM pointer, only the class loader's
 * global reference is kept between calls.
 */
#include "api/jni/JniHostBridge.h"

#include <stdexcept>
#include <string>

#include "api/jni/JniStrings.h"

namespace preview::jni {
namespace {

// FindClass wants slashes and a field signature wants the L...; form, while loadClass takes the
// dotted kHostClassName in the header. All three spell one class and must change together.
constexpr const char* kHostClassPath = "com/company/product/OverrideVantorActivity";
constexpr const char* kHostClassSignature = "Lcom/company/product/OverrideVantorActivity;";

// Every local reference made during one call-out is dropped with this frame.
class LocalFrame {
public:
    // A thread attached from native code does not return to Java after each call, so without a
    // frame its local references would pile up. If the push fails, its exception is cleared and
    // the call-out goes on without a frame.
    explicit LocalFrame(JNIEnv* env) : env_(env), pushed_(env->PushLocalFrame(16) == 0) {
        if (!pushed_) env_->ExceptionClear();
    }
    ~LocalFrame() {
        // Popping without a successful push would release a frame that belongs to the caller.
        if (pushed_) env_->PopLocalFrame(nullptr);
    }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv* env_;
    bool pushed_;
};

// Clears the pending exception, if any, and describes it ("java.lang.X: text").
std::string TakeException(JNIEnv* env) {
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown) return "no Java exception";
    // Cleared before the lookups below, which must not run with an exception pending. The local
    // reference in thrown stays valid.
    env->ExceptionClear();
    std::string text = "a Java exception";
    if (jclass object = env->FindClass("java/lang/Object")) {
        if (jmethodID toString = env->GetMethodID(object, "toString", "()Ljava/lang/String;")) {
            auto description = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
            // If toString itself throws or returns null, the general text above is kept.
            if (!env->ExceptionCheck() && description) text = FromJavaString(env, description);
        }
    }
    // Describing the exception may itself have failed; leave nothing pending.
    env->ExceptionClear();
    return text;
}

// Covers a step that failed with a Java exception and one that merely returned null. With an
// exception the message reads like "Class X not found (java.lang.ClassNotFoundException: X)";
// without one it is just the first part.
[[noreturn]] void Fail(JNIEnv* env, const std::string& what) {
    const bool pending = env->ExceptionCheck();
    const std::string cause = pending ? TakeException(env) : std::string();
    throw std::runtime_error(pending ? what + " (" + cause + ")" : what);
}

}  // namespace

JniHostBridge::JniHostBridge(JavaVM* vm, jobject classLoader) : vm_(vm) {
    if (classLoader) {
        JNIEnv* env = AttachedEnv();
        // The caller's reference may be a local one that ends with its Java call, so a global one
        // is made. If the thread cannot be attached, classLoader_ stays null and lookups fall back
        // to FindClass.
        if (env) classLoader_ = env->NewGlobalRef(classLoader);
    }
}

JniHostBridge::~JniHostBridge() {
    if (!classLoader_) return;
    if (JNIEnv* env = AttachedEnv()) env->DeleteGlobalRef(classLoader_);
}

// A JNIEnv belongs to one thread, so it is fetched for each use and never stored. Returns null
// without a VM or when attaching fails.
JNIEnv* JniHostBridge::AttachedEnv() const {
    if (!vm_) return nullptr;
    void* env = nullptr;
    if (vm_->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK) return static_cast<JNIEnv*>(env);
    JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("preview frame thread"), nullptr};
#ifdef __ANDROID__
    JNIEnv* attached = nullptr;  // the NDK declares the out-parameter as JNIEnv**
#else
    void* attached = nullptr;
#endif
    // Attached as a daemon, the thread does not hold up the VM's shutdown.
    if (vm_->AttachCurrentThreadAsDaemon(&attached, &args) != JNI_OK) return nullptr;
    return static_cast<JNIEnv*>(attached);
}

// May return null with a Java exception still pending; CallOut checks for both and clears it
// through Fail.
jclass JniHostBridge::FindHostClass(JNIEnv* env) const {
    if (!classLoader_) return env->FindClass(kHostClassPath);
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    if (!loaderClass) return nullptr;
    jmethodID loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    if (!loadClass) return nullptr;
    jstring name = ToJavaString(env, kHostClassName);
    if (!name) return nullptr;
    return static_cast<jclass>(env->CallObjectMethod(classLoader_, loadClass, name));
}

void JniHostBridge::CallOut(std::string_view method, std::string_view argument) {
    JNIEnv* env = AttachedEnv();
    if (!env) throw std::runtime_error("This thread cannot be attached to the Java VM");
    // An exception left by someone else would make every call below fail.
    if (env->ExceptionCheck()) env->ExceptionClear();
    LocalFrame frame(env);
    const std::string className = kHostClassName;

    jclass hostClass = FindHostClass(env);
    if (env->ExceptionCheck() || !hostClass) Fail(env, "Class " + className + " not found");
    jfieldID instanceField = env->GetStaticFieldID(hostClass, "instance", kHostClassSignature);
    if (env->ExceptionCheck() || !instanceField) Fail(env, "Static field instance not found on " + className);
    jobject instance = env->GetStaticObjectField(hostClass, instanceField);
    if (env->ExceptionCheck()) Fail(env, "Cannot read " + className + ".instance");
    // The read succeeded and no Java exception is pending, so this throws directly instead of
    // going through Fail.
    if (!instance) throw std::runtime_error(className + ".instance is null");
    const std::string methodName(method);
    // The method must take exactly one String and return void. It is looked up on the host class,
    // but the call is virtual, so an override in the instance's own class is what runs.
    jmethodID target = env->GetMethodID(hostClass, methodName.c_str(), "(Ljava/lang/String;)V");
    if (env->ExceptionCheck() || !target) Fail(env, "Method " + methodName + "(String) not found on " + className);
    jstring text = ToJavaString(env, argument);
    if (!text) Fail(env, "Cannot pass the argument of " + methodName);
    env->CallVoidMethod(instance, target, text);
    if (env->ExceptionCheck()) throw std::runtime_error(TakeException(env));
}

}  // namespace preview::jni
