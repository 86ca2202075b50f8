package com.company.product;

/**
 * The preview's native entry points, for the host app. Load the library
 * ("preview") first; create, runFrame and destroy belong to the thread that
 * renders the view, the four host operations may come from any thread.
 * Results are status codes: 0 success, 1 invalid argument, 2 internal error.
 */
public final class PreviewNative {
    private PreviewNative() {}

    /** Returns the preview's handle, or 0 when it cannot be made. */
    public static native long create(String assetFolder, int width, int height, boolean testRig);

    public static native void destroy(long preview);

    public static native int runFrame(long preview, float deltaSeconds);

    public static native int loadConfig(long preview, String productConfigJson);

    public static native int notifyTextureForPage(long preview, String pageTextureJson);

    public static native int notifyTexturesForBookCover(long preview, String coverTexturesJson);

    public static native int setCameraBehaviour(long preview, String behaviour);
}
