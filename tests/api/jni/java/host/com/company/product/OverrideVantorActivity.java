package com.company.product;

import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.List;

/** The host activity as the tests play it: records every call-out. */
public class OverrideVantorActivity {
    public static OverrideVantorActivity instance = new OverrideVantorActivity();

    private static final List<String> calls = new ArrayList<>();
    /** When set, every call-out throws an IllegalStateException with this text. */
    public static String failWith = null;

    private static synchronized void record(String method, String argument) {
        if (failWith != null) throw new IllegalStateException(failWith);
        calls.add(method + "(" + argument + ")");
    }

    /** The calls so far, one a line, and forgets them. */
    public static synchronized String takeCalls() {
        String all = String.join("\n", calls);
        calls.clear();
        return all;
    }

    /** A loader that sees only the classes under `folder`, none of the test's. */
    public static ClassLoader isolatedLoader(String folder) throws Exception {
        return new URLClassLoader(new URL[] {new File(folder).toURI().toURL()}, null);
    }

    public void sceneCoordinatorIsReady(String argument) { record("sceneCoordinatorIsReady", argument); }

    public void requestTextureForPageAtIndex(String argument) { record("requestTextureForPageAtIndex", argument); }

    public void requestTexturesForBookCover(String argument) { record("requestTexturesForBookCover", argument); }

    public void backdropTapped(String argument) { record("backdropTapped", argument); }
}
