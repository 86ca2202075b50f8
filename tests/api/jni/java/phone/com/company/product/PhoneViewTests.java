package com.company.product;

import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;

/**
 * PreviewNative driven the way a phone's GL view drives it, on a headless
 * context: the picture shows the product, taps arrive in the phone's
 * top-left coordinates, preferences reach their file, a lost context comes
 * back from the image files alone, and snapshots leave the view's picture
 * as it was. Each test throws AssertionError on failure; the native runner
 * calls them one by one. `pictures`, when not null, is a folder that keeps
 * the pictures for a person to look at.
 */
final class PhoneViewTests {
    private PhoneViewTests() {}

    private static final String PRINTS =
        "{\"productType\":\"loosePrints\",\"finishType\":\"gloss\",\"productWidth\":0.2,\"productHeight\":0.15,"
        + "\"numberOfElements\":6,\"baseColor\":{\"r\":0.2,\"g\":0.3,\"b\":0.8},"
        + "\"backdropColor\":{\"r\":0.9,\"g\":0.9,\"b\":0.9}}";

    static void check(boolean condition, String message) {
        if (!condition) throw new AssertionError(message);
    }

    /** The prints' image is saturated green, which nothing else in the scene is. */
    static boolean isPrintGreen(int argb) {
        int r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
        return g > 120 && r < g / 2 && b < g / 2;
    }

    static int greenPixels(int[] argb) {
        int n = 0;
        for (int p : argb) n += isPrintGreen(p) ? 1 : 0;
        return n;
    }

    /** Pixels that differ by more than `tolerance` in some colour channel. */
    static int pixelsApart(int[] a, int[] b, int tolerance) {
        check(a.length == b.length, "pictures of different sizes");
        int apart = 0;
        for (int i = 0; i < a.length; ++i)
            for (int shift = 0; shift <= 16; shift += 8)
                if (Math.abs(((a[i] >> shift) & 0xff) - ((b[i] >> shift) & 0xff)) > tolerance) {
                    ++apart;
                    break;
                }
        return apart;
    }

    static void keep(String pictures, String name, int[] argb, int width, int height) throws Exception {
        if (pictures == null) return;
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_ARGB);
        image.setRGB(0, 0, width, height, argb, 0, width);
        ImageIO.write(image, "png", new File(pictures, name + ".png"));
    }

    /** Shows the prints: the configuration, then frames until they have faded in and settled. */
    static PhoneView showPrints(String preferencesPath, int width, int height, String printImage)
        throws InterruptedException {
        OverrideVantorActivity.takeCalls();
        PhoneView view = new PhoneView(preferencesPath, width, height, printImage);
        check(view.frames(1, 1f / 60f).contains("sceneCoordinatorIsReady()"), "the preview never said it was ready");
        PhoneView.ok(PreviewNative.loadConfig(view.preview, PRINTS), "loadConfig");
        for (int i = 0; i < 15; ++i) {
            view.frames(10, 1f / 30f);
            Thread.sleep(5);  // the image workers
        }
        return view;
    }

    interface ViewTest {
        void run(PhoneView view) throws Exception;
    }

    /** Runs `test` on a view showing the prints, and closes the view whatever happens. */
    static void onPrints(String preferencesPath, int width, int height, String printImage, ViewTest test)
        throws Exception {
        PhoneView view = showPrints(preferencesPath, width, height, printImage);
        try {
            test.run(view);
        } finally {
            view.destroy();
        }
    }

    static void showsThePrintsTakesTapsAndKeepsPreferences(String printImage, String preferencesPath, String pictures)
        throws Exception {
        onPrints(preferencesPath, 360, 640, printImage, view -> {
            // The pivot view lifts the pile off the view's middle, so a touch
            // mirrored top for bottom would miss it.
            PhoneView.ok(PreviewNative.setCameraBehaviour(view.preview, "pivot"), "setCameraBehaviour");
            view.frames(60, 1f / 30f);
            int w = view.width, h = view.height;
            // The snapshot at the view's size shows the top print (about 2 % of the view).
            int[] picture = new int[w * h];
            PhoneView.ok(PreviewNative.snapshot(view.preview, w, h, picture), "snapshot");
            keep(pictures, "phone-view", picture, w, h);
            int green = greenPixels(picture), top = h, bottom = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (isPrintGreen(picture[y * w + x])) {
                        top = Math.min(top, y);
                        bottom = Math.max(bottom, y);
                    }
            check(green > w * h / 100, "the prints are not on view: " + green + " green pixels");
            check(top > 20, "no backdrop above the prints to tap");
            check(h - 1 - (top + bottom) / 2 > bottom + 40, "the pile's mirror image would still be on the pile");

            // A tap on the empty top of the view reaches the Java host as backdropTapped.
            view.tap(w / 2f, 10f);
            check(view.frames(3, 1f / 60f).contains("backdropTapped()"), "no backdropTapped for a tap on the backdrop");

            // A tap on the pile deals a print, which stores the discovery in
            // the preferences file; the host hears no backdropTapped.
            int y = (top + bottom) / 2, rowGreen = 0, rowSumX = 0;
            for (int x = 0; x < w; ++x)
                if (isPrintGreen(picture[y * w + x])) {
                    ++rowGreen;
                    rowSumX += x;
                }
            view.tap((float) rowSumX / rowGreen, y);
            String calls = view.frames(3, 1f / 60f);
            check(!calls.contains("backdropTapped()"), "a tap on the pile reached the host as backdropTapped");
            Path preferences = Path.of(preferencesPath);
            check(Files.exists(preferences), "no preferences file at " + preferencesPath);
            String stored = Files.readString(preferences);
            check(stored.contains("discoveredTouchPrints"), "preferences hold no discovery: " + stored);
        });
    }

    static void comesBackFromALostContextFromItsFilesAlone(String printImage, String preferencesPath, String pictures)
        throws Exception {
        onPrints(preferencesPath, 360, 640, printImage, view -> {
            int[] before = view.steadyFrame();
            keep(pictures, "before-context-loss", before, view.width, view.height);
            check(OverrideVantorActivity.takeCalls().isEmpty(), "calls left before the loss");

            view.surfaceDestroyed();
            view.surfaceCreated();
            PhoneView.ok(PreviewNative.surfaceChanged(view.preview, view.width, view.height), "surfaceChanged");
            int[] after = view.steadyFrame();
            keep(pictures, "after-context-loss", after, view.width, view.height);

            // Within 1 level: the same files decoded and uploaded again, drawn
            // by the same software renderer; a face left untextured differs by
            // far more.
            int apart = pixelsApart(before, after, 1);
            check(apart == 0, apart + " pixels differ after the context came back");
            String calls = OverrideVantorActivity.takeCalls();
            check(calls.isEmpty(), "the host was asked again: " + calls);
        });
    }

    static void snapshotsLeaveTheViewAsItWas(String printImage, String preferencesPath, String pictures)
        throws Exception {
        onPrints(preferencesPath, 1080, 1920, printImage, view -> {
            int[] before = view.steadyFrame();
            int[] square = new int[512 * 512];
            PhoneView.ok(PreviewNative.snapshot(view.preview, 512, 512, square), "snapshot");
            keep(pictures, "square-snapshot", square, 512, 512);
            // The square shows more of the table beside the prints than the
            // portrait view does, so they cover about 1/60 of it: 1/100, as
            // for the view.
            check(greenPixels(square) > 512 * 512 / 100, "the square snapshot lost the prints");

            view.frames(1, 0f);
            int[] after = TestGlContext.readFrame();
            keep(pictures, "after-snapshot", after, view.width, view.height);
            // Exactly: nothing moved between the two frames, and the snapshot
            // must not have touched the view's target, size or camera.
            int apart = pixelsApart(before, after, 0);
            check(apart == 0, apart + " pixels of the view changed after a snapshot");

            // A side beyond what this GPU can draw is refused with its own status.
            int tooLong = TestGlContext.maxTargetSize() + 1;
            int status = PreviewNative.snapshot(view.preview, tooLong, 1, new int[tooLong]);
            check(status == 3, "a snapshot " + tooLong + " wide gave status " + status);
        });
    }
}
