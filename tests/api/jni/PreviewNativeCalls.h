// PreviewNativeCalls: the JNI tests' way of calling
// com.company.product.PreviewNative's static natives through the VM, as the
// Java host does (bound first, as JNI_OnLoad binds them on a phone).
// Test code: a pending Java exception after a call fails the test.
#pragma once

#include <jni.h>

#include <vector>

namespace previewnative {

jclass Natives();
jlong Create(const char* assetFolder, const char* preferencesPath, float densityDpi = 400.f);
void Destroy(jlong handle);
// A native of signature (J)I: surfaceCreated, surfaceDestroyed, contextLost.
jint Lifecycle(const char* name, jlong handle);
jint SurfaceChanged(jlong handle, int width, int height);
jint DrawFrame(jlong handle, float deltaSeconds = 1.f / 60.f);
jint Touch(jlong handle, int pointerId, int phase, float x, float y);
// On success `argb` holds width * height packed ARGB pixels, rows top first.
jint Snapshot(jlong handle, int width, int height, std::vector<jint>& argb);
// One of the four host operations; a null `text` passes a Java null.
jint Operation(const char* name, jlong handle, const char* text);

}  // namespace previewnative
