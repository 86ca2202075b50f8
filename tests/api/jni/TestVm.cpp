/*
 * Starts the Java VM on first need and drives the test host class through its static methods and
 * fields. Every helper goes through Env(), which goes through Vm(), so no set-up call is needed.
 * The VM pointer is set without a lock, so the first use must finish before other threads join in.
 */
#include "TestVm.h"

#include <gtest/gtest.h>

#include "api/jni/JniStrings.h"

// The VM handles its own SEGVs (safepoints, null checks); under the
// sanitizers those must stay its own, and its allocations are not leaks.
extern "C" const char* __asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"; }

namespace testvm {
namespace {

JavaVM* gVm = nullptr;

// A void function of its own because ASSERT_EQ returns without a value, which Vm() could not do.
void CreateVm() {
    std::string classPath = std::string("-Djava.class.path=") + PREVIEW_TEST_CLASSES;
    // -Xcheck:jni makes the VM check the JNI calls made to it, and -Xrs cuts down its use of
    // operating system signals. The closing JNI_FALSE makes an unrecognised option fail the
    // creation instead of being ignored.
    JavaVMOption options[] = {{classPath.data(), nullptr}, {const_cast<char*>("-Xcheck:jni"), nullptr},
                              {const_cast<char*>("-Xrs"), nullptr}};
    JavaVMInitArgs args{JNI_VERSION_1_6, static_cast<jint>(std::size(options)), options, JNI_FALSE};
    void* env = nullptr;
    ASSERT_EQ(JNI_CreateJavaVM(&gVm, &env, &args), JNI_OK);
}

}  // namespace

JavaVM* Vm() {
    if (!gVm) CreateVm();
    return gVm;
}

// A JNIEnv belongs to one thread, so it is asked for afresh each time. A thread the VM does not
// know yet is attached here and stays attached.
JNIEnv* Env() {
    void* env = nullptr;
    if (Vm()->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) Vm()->AttachCurrentThread(&env, nullptr);
    return static_cast<JNIEnv*>(env);
}

jclass HostClass() {
    // Kept as a global reference: the test thread never returns to Java, so
    // its local references would pile up.
    static jclass host = [] {
        jclass local = Env()->FindClass("com/company/product/OverrideVantorActivity");
        EXPECT_NE(local, nullptr);
        return static_cast<jclass>(Env()->NewGlobalRef(local));
    }();
    return host;
}

std::string TakeCalls() {
    JNIEnv* env = Env();
    jmethodID take = env->GetStaticMethodID(HostClass(), "takeCalls", "()Ljava/lang/String;");
    auto calls = static_cast<jstring>(env->CallStaticObjectMethod(HostClass(), take));
    EXPECT_FALSE(env->ExceptionCheck());
    // The text has to be converted before the reference to the Java string is dropped.
    std::string text = preview::jni::FromJavaString(env, calls);
    env->DeleteLocalRef(calls);
    return text;
}

void SetHostFailure(const std::string& message) {
    JNIEnv* env = Env();
    jfieldID field = env->GetStaticFieldID(HostClass(), "failWith", "Ljava/lang/String;");
    // An empty message is stored as a Java null, not as an empty string.
    jstring text = message.empty() ? nullptr : preview::jni::ToJavaString(env, message);
    env->SetStaticObjectField(HostClass(), field, text);
    env->DeleteLocalRef(text);
}

void SetHostInstance(bool present) {
    JNIEnv* env = Env();
    jclass host = HostClass();
    jfieldID field = env->GetStaticFieldID(host, "instance", "Lcom/company/product/OverrideVantorActivity;");
    jobject instance = nullptr;
    if (present) instance = env->NewObject(host, env->GetMethodID(host, "<init>", "()V"));
    // From here the static field keeps the new host alive, so the local reference can go; with
    // `present` false, the null drops the previous host.
    env->SetStaticObjectField(host, field, instance);
    env->DeleteLocalRef(instance);
}

// Only the path's reference is released here; the loader's is left to the caller and is valid only
// on this thread.
jobject IsolatedLoader(const std::string& folder) {
    JNIEnv* env = Env();
    jmethodID make = env->GetStaticMethodID(HostClass(), "isolatedLoader", "(Ljava/lang/String;)Ljava/lang/ClassLoader;");
    jstring path = preview::jni::ToJavaString(env, folder);
    jobject loader = env->CallStaticObjectMethod(HostClass(), make, path);
    EXPECT_FALSE(env->ExceptionCheck());
    env->DeleteLocalRef(path);
    return loader;
}

}  // namespace testvm
