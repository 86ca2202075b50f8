// preview-lookbook: a contact sheet of the looks, headless (EGL surfaceless).
//
//   preview-lookbook [--assets DIR] [--out FILE.png] [--cell N]
//
// Every product type this build has, with the test rig's pages, in its
// telling states (at the start: a closed book or box, a pile; mid-way
// through a box's first animation; at rest; mid-turn or mid-deal; after
// three turns or deals), in a gloss and a matte finish on a dark, a white and
// a saturated backdrop, portrait and landscape. One row per product, state
// and orientation; one column per finish and backdrop; each cell labelled.
// A person judges the looks from it at a glance, and a change to the
// renderer is reviewed on it. Cells are N pixels on their long side (360).
// Writes OUT (out/lookbook.png). Exit code 1 when no GL context can be had
// or the file cannot be written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/Preview.h"
#include "content/PreviewScene.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/images/ImageLoader.h"
#include "engine/TextLabel.h"
#include "messages/HostMessages.h"
#include "render/EglHeadlessBackend.h"
#include "render/Screenshot.h"
#include "scene/SceneCoordinator.h"

namespace {

struct Backdrop {
    const char* name;
    preview::RGBTuple color;
};
constexpr Backdrop kBackdrops[] = {
    {"dark", {0.13f, 0.13f, 0.14f}}, {"white", {0.95f, 0.95f, 0.93f}}, {"saturated", {0.12f, 0.38f, 0.72f}}};
constexpr const char* kFinishes[] = {"gloss", "matte"};

// When each state is captured, in seconds of preview time; a state with a
// tap before it taps just right of the product's centre first.
struct State {
    const char* name;
    int taps;        // taps since the previous state, 0.8 s apart
    float seconds;   // time after the last tap (or the previous state)
};
constexpr State kStates[] = {{"start", 0, 1.6f}, {"at rest", 0, 4.f}, {"mid-turn or deal", 1, 0.35f},
                             {"after three", 2, 2.5f}};
constexpr int kStateCount = static_cast<int>(sizeof kStates / sizeof kStates[0]);
constexpr float kDt = 1.f / 30.f;

void Usage() { std::fprintf(stderr, "usage: preview-lookbook [--assets DIR] [--out FILE.png] [--cell N]\n"); }

// Runs frames for `seconds`, giving the image decoders (which run in real
// time, while these frames take almost none) up to 30 ms a frame, so that
// the pictures show what a device would. Only frames with images still on
// their way are drawn, since drawing is what uploads them; the others run
// the scene alone.
void Run(preview::Preview& preview, float seconds) {
    for (float t = 0.f; t < seconds; t += kDt) {
        for (int i = 0; i < 30 && preview.scene().images().pendingCount() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        preview.scene().renderSettings().renderInterval = preview.scene().images().pendingCount() > 0 ? 1 : 1 << 30;
        preview.RunFrame(kDt);
    }
}

void Tap(preview::Preview& preview) {
    const engine::Camera* camera = preview.scene().mainCamera();
    if (!camera) return;
    const glm::vec3 p = camera->WorldToScreenPoint({0.04f, 0.f, 0.f});
    preview.Touch(1, engine::TouchPhase::Began, p.x, p.y);
    preview.RunFrame(kDt);
    preview.Touch(1, engine::TouchPhase::Ended, p.x, p.y);
    preview.RunFrame(kDt);
}

void Blit(const engine::Image& cell, engine::Image& sheet, int x0, int y0) {
    for (int y = 0; y < cell.height && y0 + y < sheet.height; ++y)
        std::memcpy(&sheet.rgba[(static_cast<size_t>(y0 + y) * sheet.width + x0) * 4],
                    &cell.rgba[static_cast<size_t>(y) * cell.width * 4], static_cast<size_t>(cell.width) * 4);
}

}  // namespace

int main(int argc, char** argv) {
    std::string assets, out = "out/lookbook.png";
    int cell = 360;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc && a != "-h" && a != "--help") {
            Usage();
            return 2;
        }
        if (a == "--assets") assets = argv[++i];
        else if (a == "--out") out = argv[++i];
        else if (a == "--cell") cell = std::atoi(argv[++i]);
        else if (a == "-h" || a == "--help") { Usage(); return 0; }
        else { Usage(); return 2; }
    }
    if (cell < 64 || cell > 2048) {
        std::fprintf(stderr, "preview-lookbook: --cell takes 64 to 2048 pixels\n");
        return 2;
    }
    engine::LogCapture quiet;  // the products' own log lines would drown the progress
    engine::Scene probe;
    const content::PreviewSceneParts probeParts = content::BuildPreviewScene(probe, {});
    std::vector<std::string> types;
    for (const char* type : content::kProductTypes)
        if (!content::TestRigConfigurationFor(*probeParts.coordinator, "", type).empty()) types.push_back(type);

    const int shortSide = cell * 9 / 16;
    const int columns = 2 * 3;
    const glm::ivec2 sizes[2] = {{shortSide, cell}, {cell, shortSide}};
    const char* orientations[2] = {"portrait", "landscape"};
    const int rowsPerOrientation = static_cast<int>(types.size()) * kStateCount;
    engine::Image sheet;
    sheet.width = columns * cell;  // landscape rows; portrait ones leave the right side empty
    sheet.height = rowsPerOrientation * (cell + shortSide);
    sheet.rgba.assign(static_cast<size_t>(sheet.width) * sheet.height * 4, 40);
    for (size_t i = 3; i < sheet.rgba.size(); i += 4) sheet.rgba[i] = 255;

    int y0 = 0;
    for (int o = 0; o < 2; ++o) {
        const glm::ivec2 size = sizes[o];
        for (const std::string& type : types) {
            for (int column = 0; column < columns; ++column) {
                const char* finish = kFinishes[column / 3];
                const Backdrop& backdrop = kBackdrops[column % 3];
                auto config = preview::ParseProductConfig(content::TestRigConfigurationFor(*probeParts.coordinator, "", type));
                config->finishType = finish;
                config->backdropColor = backdrop.color;
                std::string error;
                auto backend = render::EglHeadlessBackend::Create(size.x, size.y, {}, &error);
                if (!backend) {
                    std::fprintf(stderr, "preview-lookbook: no GL context: %s\n", error.c_str());
                    return 1;
                }
                render::EglHeadlessBackend* gl = backend.get();
                preview::PreviewOptions po;
                po.assetFolder = assets;
                po.testRig = true;
                po.testRigConfiguration = preview::ToJson(*config);
                po.width = size.x;
                po.height = size.y;
                preview::Preview preview(po, std::move(backend));
                engine::Object& labelObject = preview.scene().CreateObject("Look book label");
                auto& label = labelObject.AddComponent<engine::TextLabel>();
                label.pixelSize = static_cast<float>(std::max(11, cell / 30));
                label.margin = label.pixelSize * 0.5f;
                const bool light = backdrop.color.r + backdrop.color.g + backdrop.color.b > 1.5f;
                label.color = light ? engine::Color{0.1f, 0.1f, 0.1f, 1.f} : engine::Color{1.f, 1.f, 1.f, 1.f};
                for (int s = 0; s < kStateCount; ++s) {
                    for (int t = 0; t < kStates[s].taps; ++t) {
                        if (t > 0) Run(preview, 0.8f);
                        Tap(preview);
                    }
                    Run(preview, kStates[s].seconds);
                    label.text = type + " " + finish + "\n" + backdrop.name + " " + orientations[o] + "\n" + kStates[s].name;
                    gl->Render(preview.scene());
                    engine::Image picture;
                    if (!gl->renderer().ReadPixels(picture)) {
                        std::fprintf(stderr, "preview-lookbook: no pixels for %s\n", type.c_str());
                        return 1;
                    }
                    const int row = (&type - types.data()) * kStateCount + s;
                    Blit(picture, sheet, column * size.x, y0 + row * size.y);
                }
                std::printf("preview-lookbook: %s %s %s %s\n", type.c_str(), finish, backdrop.name, orientations[o]);
                std::fflush(stdout);
            }
        }
        y0 += rowsPerOrientation * size.y;
    }
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(out).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::string error;
    if (!render::WritePng(sheet, out, &error)) {
        std::fprintf(stderr, "preview-lookbook: %s\n", error.c_str());
        return 1;
    }
    std::printf("preview-lookbook: wrote %s (%dx%d)\n", out.c_str(), sheet.width, sheet.height);
    return 0;
}
