// TestVm: the one Java VM of a JNI test process, with the test host on its
// class path (the JVM allows one VM per process and no restart).
//
// TestVm::Env() creates the VM on first use, attached to the calling
// thread, and returns that thread's JNIEnv; the VM lives until the process
// ends. StaticString / SetStaticString / CallStaticString reach the test
// host class com.company.product.OverrideVantorActivity; IsolatedLoader
// makes a class loader that sees only the classes under a folder.
// Test code: a JNI failure here fails the test through gtest assertions.
#pragma once

#include <jni.h>

#include <string>

namespace testvm {

JavaVM* Vm();
JNIEnv* Env();
jclass HostClass();
// The calls the test host has recorded, one a line, and forgets them.
std::string TakeCalls();
// Sets the host's `failWith`: every call-out throws with it; empty clears it.
void SetHostFailure(const std::string& message);
// Puts a fresh host in `instance`, or null.
void SetHostInstance(bool present);
// A new local reference to a loader that sees only `folder`.
jobject IsolatedLoader(const std::string& folder);

}  // namespace testvm
