package com.company.product;

/**
 * The preview's native entry points, for the host app's GL view. Load the
 * library ("preview") first.
 *
 * A phone view calls them in this order, on the view's GL thread:
 * create, then surfaceCreated (a GLES 3.0 context is current) and
 * surfaceChanged(width, height), then drawFrame once per display frame;
 * surfaceDestroyed or contextLost when the context (and every GL object in
 * it) is gone, surfaceCreated again with the next context; destroy last.
 * The four host operations and touch may come from any thread; they are
 * queued and take effect at the next drawFrame. snapshot belongs to the GL
 * thread, between frames.
 *
 * Results are status codes: 0 success, 1 invalid argument, 2 internal
 * error (the reason is in the log), 3 a size beyond what the GPU can draw.
 */
public final class PreviewNative {
    private PreviewNative() {}

    public static final int TOUCH_DOWN = 0;
    public static final int TOUCH_MOVE = 1;
    public static final int TOUCH_UP = 2;
    public static final int TOUCH_CANCEL = 3;

    /**
     * Returns the preview's handle, or 0 when it cannot be made.
     * assetFolder: the app's read-only images (may be null); preferencesPath:
     * the file that keeps the preview's preferences (null keeps them in memory);
     * densityDpi: the display's pixels per inch (0: 400); testRig: the built-in
     * stand-in host answers the image requests.
     */
    public static native long create(String assetFolder, String preferencesPath, float densityDpi, boolean testRig);

    public static native void destroy(long preview);

    /** A new GLES 3.0 context is current; one made before it, if any, is gone. */
    public static native int surfaceCreated(long preview);

    public static native int surfaceChanged(long preview, int width, int height);

    public static native int drawFrame(long preview, float deltaSeconds);

    /**
     * The view's surface is gone, and with it the context (a GLSurfaceView's
     * default on pause). A view that keeps its context across a pause does
     * not call it: the preview would make its GL objects again beside the
     * old ones.
     */
    public static native int surfaceDestroyed(long preview);

    /** The context was lost (EGL_CONTEXT_LOST) with every GL object in it. */
    public static native int contextLost(long preview);

    /**
     * One pointer of a motion event, in the view's pixels from its top-left
     * corner; call it once per pointer. phase: one of the TOUCH_ values.
     */
    public static native int touch(long preview, int pointerId, int phase, float x, float y);

    /**
     * Draws the scene offscreen at width x height into argbOut (at least
     * width * height entries), as packed ARGB rows top first, the layout
     * Bitmap.createBitmap(int[], ...) takes. The view's own picture is left
     * as it was. argbOut is written only on success.
     */
    public static native int snapshot(long preview, int width, int height, int[] argbOut);

    public static native int loadConfig(long preview, String productConfigJson);

    public static native int notifyTextureForPage(long preview, String pageTextureJson);

    public static native int notifyTexturesForBookCover(long preview, String coverTexturesJson);

    public static native int setCameraBehaviour(long preview, String behaviour);
}
