// JniHostBridge: the call-outs to the host app on a phone, through JNI.
//
// Each call-out is made in four steps: look up the host's activity class
// com.company.product.OverrideVantorActivity, read its static field
// `instance`, call the named method on it with one String, and, if any step
// fails (class, field or method missing, `instance` null, or the method
// throwing), clear the pending Java exception and throw std::runtime_error
// with the failure's message. The scene coordinator catches that and logs
// "Exception calling out to Android" and the message; so a misbehaving host
// never leaves an exception pending in the VM nor stops a frame.
//
// The class is looked up afresh on every call (the host may replace its
// activity) through `classLoader` when one is given: threads that native
// code attached to the VM see only the system classes through FindClass, so
// the loader of the app's own classes has to be captured on a Java thread
// beforehand. Without a loader, FindClass is used.
//
// It keeps a global reference to the loader and releases it when destroyed,
// which must happen while the VM is alive. CallOut may come from any thread:
// an unattached one is attached as a daemon thread and stays attached (a
// frame thread calls out again and again).
#pragma once

#include <jni.h>

#include <string_view>

#include "scene/HostBridge.h"

namespace preview::jni {

class JniHostBridge final : public HostBridge {
public:
    static constexpr const char* kHostClassName = "com.company.product.OverrideVantorActivity";

    // `classLoader` may be nullptr; any reference kind, copied to a global one.
    JniHostBridge(JavaVM* vm, jobject classLoader);
    ~JniHostBridge() override;
    JniHostBridge(const JniHostBridge&) = delete;
    JniHostBridge& operator=(const JniHostBridge&) = delete;

    void CallOut(std::string_view method, std::string_view argument) override;

private:
    JNIEnv* AttachedEnv() const;
    jclass FindHostClass(JNIEnv* env) const;

    JavaVM* vm_;
    jobject classLoader_ = nullptr;
};

}  // namespace preview::jni
