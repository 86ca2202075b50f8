package com.company.product;

/**
 * A phone's GL view as the tests play it: the calls that a GLSurfaceView,
 * its renderer and the host activity make into PreviewNative, in their
 * order, with the host answering every image request from one file.
 */
final class PhoneView {
    final long preview;
    final int width;
    final int height;
    private final String imagePath;

    PhoneView(String preferencesPath, int width, int height, String imagePath) {
        this.width = width;
        this.height = height;
        this.imagePath = imagePath;
        preview = PreviewNative.create(null, preferencesPath, 400f, false);
        PhoneViewTests.check(preview != 0, "create failed");
        surfaceCreated();
        ok(PreviewNative.surfaceChanged(preview, width, height), "surfaceChanged");
    }

    /** onSurfaceCreated: a new context is current. */
    void surfaceCreated() {
        PhoneViewTests.check(TestGlContext.create(width, height), "no headless GLES 3.0 context");
        ok(PreviewNative.surfaceCreated(preview), "surfaceCreated");
    }

    /** The app goes to the background: the surface goes, and the context with it. */
    void surfaceDestroyed() {
        ok(PreviewNative.surfaceDestroyed(preview), "surfaceDestroyed");
        TestGlContext.destroy();
    }

    /** onDrawFrame `count` times; the host answers what was asked. Returns the call-outs seen. */
    String frames(int count, float deltaSeconds) {
        StringBuilder seen = new StringBuilder();
        for (int i = 0; i < count; ++i) {
            ok(PreviewNative.drawFrame(preview, deltaSeconds), "drawFrame");
            String calls = OverrideVantorActivity.takeCalls();
            if (calls.isEmpty()) continue;
            seen.append(calls).append('\n');
            for (String call : calls.split("\n")) {
                String prefix = "requestTextureForPageAtIndex(";
                if (!call.startsWith(prefix)) continue;
                String index = call.substring(prefix.length(), call.length() - 1);
                String json = "{\"index\":" + index + ",\"imagePath\":\"" + imagePath + "\"}";
                ok(PreviewNative.notifyTextureForPage(preview, json), "notifyTextureForPage");
            }
        }
        return seen.toString();
    }

    /**
     * Frames without time passing until the picture stops changing (loads finishing); the last.
     * Stopped means five equal frames in a row: images land a few frames apart (a frame starts
     * at most one upload, and a busy machine can stretch one over two frames), so two equal
     * frames can fall between two landings.
     */
    int[] steadyFrame() throws InterruptedException {
        int[] last = null;
        int same = 0;
        for (int i = 0; i < 100; ++i) {
            frames(1, 0f);
            int[] frame = TestGlContext.readFrame();
            same = java.util.Arrays.equals(frame, last) ? same + 1 : 0;
            if (same == 4) break;
            last = frame;
            Thread.sleep(10);
        }
        return last;
    }

    /** A finger down and up at one point of the view, from its top-left corner. */
    void tap(float x, float y) {
        ok(PreviewNative.touch(preview, 0, PreviewNative.TOUCH_DOWN, x, y), "touch down");
        ok(PreviewNative.touch(preview, 0, PreviewNative.TOUCH_UP, x, y), "touch up");
    }

    void destroy() {
        PreviewNative.destroy(preview);
        TestGlContext.destroy();
    }

    static void ok(int status, String what) {
        PhoneViewTests.check(status == 0, what + " returned status " + status);
    }
}
