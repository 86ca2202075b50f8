// JniNatives: the host app's calls into the preview, through JNI.
//
// The static native methods of com.company.product.PreviewNative (its Java
// source ships beside this file, with the order a phone's GL view calls
// them in) forward to the C interface (api/preview_c.h):
//   long create(String assetFolder, String preferencesPath, float densityDpi, boolean testRig)
//   void destroy(long preview)
//   int  surfaceCreated(long preview), surfaceDestroyed(long preview), contextLost(long preview)
//   int  surfaceChanged(long preview, int width, int height)
//   int  drawFrame(long preview, float deltaSeconds)
//   int  touch(long preview, int pointerId, int phase, float x, float y)
//   int  snapshot(long preview, int width, int height, int[] argbOut)
//   int  loadConfig / notifyTextureForPage / notifyTexturesForBookCover /
//        setCameraBehaviour(long preview, String text)
// The int results are the C interface's status codes; create returns 0 when
// it fails. create makes a GLES preview that sets its renderer up in the
// first frame after surfaceCreated; surfaceCreated, surfaceDestroyed and
// contextLost all tell it that the context it drew in is gone
// (preview_context_lost). touch takes the phone's coordinates (pixels from
// the view's top-left corner) and turns them into the preview's bottom-left
// ones with the height of the last surfaceChanged; before one it is refused.
// snapshot writes packed ARGB ints, rows top first (Android's Bitmap layout).
// Log lines go through the C interface's log callback to the platform log
// on a phone and to stdout elsewhere.
//
// A preview made by create calls out through a JniHostBridge that looks the
// host class up with PreviewNative's own class loader. A failed call-out is
// logged as "Exception calling out to Android" and the failure's message,
// and never reaches the host as an exception.
//
// The four host operations and touch may come from any Java thread; the
// others belong to the thread that renders the view, as in the C interface.
// A handle of 0 gets PREVIEW_ERROR_INVALID_ARGUMENT.
#pragma once

#include <jni.h>

namespace preview::jni {

// Binds the natives above to `nativeClass` (com.company.product.PreviewNative).
// Returns false, with the Java exception cleared, when the class lacks one.
bool RegisterPreviewNatives(JNIEnv* env, jclass nativeClass);

}  // namespace preview::jni
