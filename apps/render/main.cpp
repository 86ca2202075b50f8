// preview-render: the preview headless (EGL surfaceless, OpenGL ES 3.0),
// written to PNG files. Needs no display.
//
//   preview-render [--assets DIR] [--out DIR] [--frames N] [--every N]
//                  [--size WxH] [--config FILE.json] [--no-rig] [--dt S]
//                  [--fps] [--sample] [--prefs FILE]
//
// Runs N frames (240) of S seconds (1/60) with the standard scene and the
// test rig, and writes every Nth frame (--every, 60) as OUT/frame-NNNNN.png
// and the last one also as OUT/last.png (OUT defaults to "out"). A frame
// the render interval skipped is drawn for its screenshot all the same.
// Exit code 1 when no GL context can be had or a file cannot be written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/Preview.h"
#include "content/SampleContent.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "render/EglHeadlessBackend.h"
#include "render/FrameRateDisplay.h"
#include "render/Screenshot.h"
#include "scene/HostBridge.h"

namespace {
void Usage() {
    std::fprintf(stderr,
                 "usage: preview-render [--assets DIR] [--out DIR] [--frames N] [--every N] [--size WxH]\n"
                 "                      [--config FILE.json] [--no-rig] [--dt S] [--fps] [--sample] [--prefs FILE]\n"
                 "                      [--tap-every N]\n"
                 "  --tap-every N  from frame 120 on, tap just right of the product's centre every\n"
                 "                 N frames (deals prints, turns pages), so the pictures show it moving\n");
}
}  // namespace

int main(int argc, char** argv) {
    std::string assets, out = "out", config, prefs;
    int frames = 240, every = 60, width = 540, height = 960, tapEvery = 0;
    bool rig = true, fps = false, sample = false;
    float dt = 1.f / 60.f;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--assets") assets = next();
        else if (a == "--out") out = next();
        else if (a == "--frames") frames = std::atoi(next());
        else if (a == "--every") every = std::atoi(next());
        else if (a == "--size") {
            if (std::sscanf(next(), "%dx%d", &width, &height) != 2) { Usage(); return 2; }
        } else if (a == "--config") {
            std::ifstream f(next());
            std::stringstream ss;
            ss << f.rdbuf();
            config = ss.str();
        } else if (a == "--no-rig") rig = false;
        else if (a == "--dt") dt = static_cast<float>(std::atof(next()));
        else if (a == "--fps") fps = true;
        else if (a == "--sample") sample = true;
        else if (a == "--prefs") prefs = next();
        else if (a == "--tap-every") tapEvery = std::atoi(next());
        else if (a == "-h" || a == "--help") { Usage(); return 0; }
        else { Usage(); return 2; }
    }
    if (frames < 1) frames = 1;
    std::string error;
    auto backend = render::EglHeadlessBackend::Create(width, height, {}, &error);
    if (!backend) {
        std::fprintf(stderr, "preview-render: no GL context: %s\n", error.c_str());
        return 1;
    }
    render::EglHeadlessBackend* gl = backend.get();
    engine::Log("preview-render: " + gl->renderer().glVersion() + " on " + gl->renderer().glRendererName());
    std::error_code ec;
    std::filesystem::create_directories(out, ec);

    // Call-outs go to standard output (the rig answers the image requests).
    preview::PrintingHostBridge bridge;
    preview::PreviewOptions po;
    po.hostBridge = &bridge;
    po.assetFolder = assets;
    po.preferencesPath = prefs;
    po.testRig = rig;
    po.testRigConfiguration = config;
    po.width = width;
    po.height = height;
    preview::Preview preview(po, std::move(backend));
    if (fps) render::AddFrameRateDisplay(preview.scene(), true);
    if (sample) content::AddSampleObjects(preview.scene());

    int written = 0;
    constexpr int kFirstTapFrame = 120;  // the curtain has lifted by then
    for (int f = 1; f <= frames; ++f) {
        if (tapEvery > 0 && f >= kFirstTapFrame && (f - kFirstTapFrame) % tapEvery <= 1) {
            if (const engine::Camera* camera = preview.scene().mainCamera()) {
                // Right of the centre line: the side that steps forwards.
                const glm::vec3 centre = camera->WorldToScreenPoint({0.04f, 0.f, 0.f});
                const bool down = (f - kFirstTapFrame) % tapEvery == 0;
                preview.Touch(1, down ? engine::TouchPhase::Began : engine::TouchPhase::Ended, centre.x, centre.y);
            }
        }
        preview.RunFrame(dt);
        const bool last = f == frames;
        if (!last && (every <= 0 || f % every != 0)) continue;
        if (!preview.renderedLastFrame()) gl->Render(preview.scene());
        char name[64];
        std::snprintf(name, sizeof name, "frame-%05d.png", f);
        const std::string path = (std::filesystem::path(out) / name).string();
        if (!render::SaveScreenshot(*gl, path, &error)) {
            std::fprintf(stderr, "preview-render: %s\n", error.c_str());
            return 1;
        }
        ++written;
        if (last) {
            const std::string lastPath = (std::filesystem::path(out) / "last.png").string();
            if (!render::SaveScreenshot(*gl, lastPath, &error)) {
                std::fprintf(stderr, "preview-render: %s\n", error.c_str());
                return 1;
            }
        }
    }
    std::printf("preview-render: wrote %d image(s) to %s\n", written, out.c_str());
    return 0;
}
