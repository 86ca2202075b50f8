// JniNatives: the host app's calls into the preview, through JNI.
//
// The static native methods of com.company.product.PreviewNative (its Java
// source ships beside this file) forward to the C interface (api/preview_c.h):
//   long create(String assetFolder, int width, int height, boolean testRig)
//   void destroy(long preview)
//   int  runFrame(long preview, float deltaSeconds)
//   int  loadConfig(long preview, String productConfigJson)
//   int  notifyTextureForPage(long preview, String pageTextureJson)
//   int  notifyTexturesForBookCover(long preview, String coverTexturesJson)
//   int  setCameraBehaviour(long preview, String behaviour)
// The int results are the C interface's status codes; create returns 0 when
// it fails. A preview made by create calls out through a JniHostBridge that
// looks the host class up with PreviewNative's own class loader. A failed
// call-out is logged as "Exception calling out to Android" and the failure's
// message, and never reaches the host as an exception.
//
// The four host operations may come from any Java thread; create, runFrame
// and destroy belong to the thread that renders the view, as in the C
// interface. A handle of 0 gets PREVIEW_ERROR_INVALID_ARGUMENT.
#pragma once

#include <jni.h>

namespace preview::jni {

// Binds the natives above to `nativeClass` (com.company.product.PreviewNative).
// Returns false, with the Java exception cleared, when the class lacks one.
bool RegisterPreviewNatives(JNIEnv* env, jclass nativeClass);

}  // namespace preview::jni
