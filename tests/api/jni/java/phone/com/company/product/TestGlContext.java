package com.company.product;

/**
 * A headless GLES 3.0 context standing in for a phone view's, made current
 * on the calling thread by the test's natives; its framebuffer 0 is a
 * pbuffer of the view's size, so the presented frame can be read back.
 */
final class TestGlContext {
    private TestGlContext() {}

    /** Makes a new context current, replacing (and destroying) any before it. */
    static native boolean create(int width, int height);

    /** Destroys the context and every GL object in it. */
    static native void destroy();

    /** Framebuffer 0 as packed ARGB, rows top first. */
    static native int[] readFrame();

    /** The largest side this context can draw. */
    static native int maxTargetSize();
}
