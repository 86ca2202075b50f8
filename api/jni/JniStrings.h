// JniStrings: text between the preview's UTF-8 and Java's UTF-16.
//
// JNI's own "UTF" calls use Java's modified UTF-8, which differs from real
// UTF-8 for NUL and for characters outside the Basic Multilingual Plane, so
// texts cross through UTF-16 instead. Malformed input never fails: bytes
// that are not valid UTF-8, and unpaired surrogates, become U+FFFD.
// Any thread attached to the VM; the JNIEnv must be the calling thread's.
#pragma once

#include <jni.h>

#include <string>
#include <string_view>

namespace preview::jni {

// A new local reference to a Java string holding `text`; nullptr, with a Java
// exception pending, only when the VM is out of memory.
jstring ToJavaString(JNIEnv* env, std::string_view text);
// The UTF-8 text of `text`; empty for a null reference.
std::string FromJavaString(JNIEnv* env, jstring text);

}  // namespace preview::jni
