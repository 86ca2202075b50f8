// preview-viewer: the preview in a window (SDL2, OpenGL ES 3.0).
//
//   preview-viewer [--assets DIR] [--size WxH] [--config FILE.json] [--no-rig]
//                  [--fps] [--sample] [--no-vsync] [--frames N]
//                  [--screenshot FILE.png] [--dt SECONDS] [--prefs FILE]
//
// The window shows the standard scene with the test rig (its built-in
// configuration, or the one in --config) unless --no-rig. Keys: F toggles
// the frame-rate display, F12 saves a screenshot, Escape quits; every other
// key goes to the preview (X / Z step pages, = / - zoom). The mouse's left
// button is the primary button. --frames N stops after N frames and, with
// --screenshot, writes the last frame as a PNG first (exit code 1 if that
// fails). --dt fixes the frame time (for repeatable screenshots).
// --check-window compares, at the last frame, what reached the window with
// the offscreen image (exit code 3 when they differ).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/viewer/ViewerApp.h"

namespace {
void Usage() {
    std::fprintf(stderr,
                 "usage: preview-viewer [--assets DIR] [--size WxH] [--config FILE.json] [--no-rig] [--fps]\n"
                 "                      [--sample] [--no-vsync] [--frames N] [--screenshot FILE.png] [--dt S]\n"
                 "                      [--prefs FILE]\n");
}
}  // namespace

int main(int argc, char** argv) {
    viewer::ViewerOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--assets") o.assetFolder = next();
        else if (a == "--size") {
            if (std::sscanf(next(), "%dx%d", &o.width, &o.height) != 2) { Usage(); return 2; }
        } else if (a == "--config") {
            std::ifstream f(next());
            std::stringstream ss;
            ss << f.rdbuf();
            o.testRigConfiguration = ss.str();
        } else if (a == "--no-rig") o.testRig = false;
        else if (a == "--fps") o.showFrameRate = true;
        else if (a == "--sample") o.sampleObjects = true;
        else if (a == "--no-vsync") o.vsync = false;
        else if (a == "--frames") o.frames = std::atoi(next());
        else if (a == "--screenshot") o.screenshotPath = next();
        else if (a == "--dt") o.fixedDeltaTime = static_cast<float>(std::atof(next()));
        else if (a == "--prefs") o.preferencesPath = next();
        else if (a == "--check-window") o.checkWindow = true;
        else if (a == "-h" || a == "--help") { Usage(); return 0; }
        else { Usage(); return 2; }
    }
    viewer::ViewerApp app(o);
    if (!app.Init()) return 1;
    return app.Run();
}
