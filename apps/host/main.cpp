// preview-host: a scriptable stand-in for the host app.
//
// Runs one preview headless and reads commands, one per line, from the file
// named on the command line or from standard input:
//   LoadConfig <json> | NotifyTextureForPage <json> |
//   NotifyTexturesForBookCover <json> | SetCameraBehaviour <word>
//                        the host operations, delivered before the next frame
//   frame [N] [DT]       run N frames (1) of DT seconds (1/60)
//   tap X Y              a completed tap at pixel (X, Y), origin bottom-left;
//                        runs the two frames the touch takes to land and lift
//   tapworld X Y Z       the same at the pixel where that world point is drawn
//   key NAME             down in the next frame, up in the one after
//   touch down|move|up ID X Y    a raw touch; ID a whole number in int range
//   size W H             the view's pixel size (1080 x 1920)
//   wait-images [N]      run frames of 1/60 s until no image load is in
//                        flight, at most N (1000); an error line when some
//                        still are
//   state                prints `state <json>`
//   sample               prints `sample FRAME TEXTURES TEXTURE_BYTES PENDING_LOADS`:
//                        the frames run, the textures held and their bytes, and
//                        the image loads not yet completed (cheap, for soaks)
// Everything the preview logs is printed as `log <line>`, every call-out as
// `callout <method> <argument>`, in the order they happen. A bad command
// prints `error <reason>` and the harness goes on. Lines starting with # and
// blank lines are skipped.
//
// Options: --rig (with the test rig), --assets DIR, --prefs FILE, --gl
// (draw with the GLES backend, where this build has it).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/Preview.h"
#include "api/RendererFactory.h"
#include "apps/host/HarnessState.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/Texture.h"
#include "engine/images/ImageLoader.h"

namespace {

struct Harness {
    explicit Harness(preview::Preview& p) : preview(p) {}
    preview::Preview& preview;
    std::vector<engine::Key> keysToRelease;
    int nextTouchId = 1000;

    void Frame(float dt) {
        preview.RunFrame(dt);
        for (engine::Key k : keysToRelease) preview.Key(k, false);
        keysToRelease.clear();
    }

    void Tap(float x, float y) {
        const int id = nextTouchId++;
        preview.Touch(id, engine::TouchPhase::Began, x, y);
        Frame(1.f / 60.f);
        preview.Touch(id, engine::TouchPhase::Ended, x, y);
        Frame(1.f / 60.f);
    }

    // Returns an error text, or empty on success.
    std::string Run(const std::string& line) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string rest;
        std::getline(in >> std::ws, rest);

        using Op = preview::InboundOperation;
        if (command == "LoadConfig") return Post(Op::LoadConfig, rest);
        if (command == "NotifyTextureForPage") return Post(Op::NotifyTextureForPage, rest);
        if (command == "NotifyTexturesForBookCover") return Post(Op::NotifyTexturesForBookCover, rest);
        if (command == "SetCameraBehaviour") return Post(Op::SetCameraBehaviour, rest);

        std::istringstream args(rest);
        if (command == "frame") {
            long n = 1;
            float dt = 1.f / 60.f;
            std::string a, b, extra;
            args >> a >> b >> extra;
            if (!extra.empty()) return "frame takes at most two numbers";
            if (!a.empty() && !ParseLong(a, n)) return "frame count is not a whole number: " + a;
            if (!b.empty() && !ParseFloat(b, dt)) return "frame time is not a number: " + b;
            if (n < 0 || n > 1000000) return "frame count out of range";
            if (!(dt >= 0.f && dt <= 1.f)) return "frame time out of range (0 to 1 s)";
            for (long i = 0; i < n; ++i) Frame(dt);
            return {};
        }
        if (command == "tap" || command == "tapworld") {
            std::vector<float> v;
            if (!Numbers(args, command == "tap" ? 2 : 3, v)) return command + " needs " + (command == "tap" ? "X Y" : "X Y Z");
            glm::vec2 px(v[0], v[1]);
            if (command == "tapworld") {
                engine::Camera* cam = preview.scene().mainCamera();
                if (!cam) return "no main camera";
                const glm::vec3 s = cam->WorldToScreenPoint({v[0], v[1], v[2]});
                if (s.z <= 0.f) return "world point is behind the camera";
                px = {s.x, s.y};
            }
            Tap(px.x, px.y);
            return {};
        }
        if (command == "key") {
            std::string name, extra;
            args >> name >> extra;
            const engine::Key key = engine::KeyFromName(name);
            if (name.empty() || !extra.empty() || key == engine::Key::Unknown) return "unknown key: " + rest;
            preview.Key(key, true);
            keysToRelease.push_back(key);
            return {};
        }
        if (command == "touch") {
            std::string phase, idText;
            args >> phase >> idText;
            std::vector<float> v;
            if (!Numbers(args, 2, v)) return "touch needs down|move|up ID X Y";
            long id = 0;
            if (!ParseLong(idText, id) || id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
                return "touch ID is not a whole number in int range: " + idText;
            engine::TouchPhase p;
            if (phase == "down") p = engine::TouchPhase::Began;
            else if (phase == "move") p = engine::TouchPhase::Moved;
            else if (phase == "up") p = engine::TouchPhase::Ended;
            else return "touch phase must be down, move or up: " + phase;
            preview.Touch(static_cast<int>(id), p, v[0], v[1]);
            return {};
        }
        if (command == "wait-images") {
            long cap = 1000;
            std::string a, extra;
            args >> a >> extra;
            if (!extra.empty() || (!a.empty() && !ParseLong(a, cap)) || cap < 1 || cap > 1000000)
                return "wait-images takes a frame count from 1 to 1000000";
            // One frame first: an image the host has just named starts loading in it.
            Frame(1.f / 60.f);
            for (long i = 1; i < cap && preview.scene().images().pendingCount() > 0; ++i) {
                // Decoding runs on workers in real time; headless frames take none.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                Frame(1.f / 60.f);
            }
            if (preview.scene().images().pendingCount() > 0)
                return "image loads still in flight after " + std::to_string(cap) + " frames";
            return {};
        }
        if (command == "size") {
            std::vector<float> v;
            constexpr int kMax = preview::Preview::kMaxViewSize;
            if (!Numbers(args, 2, v) || v[0] < 1 || v[1] < 1 || v[0] > kMax || v[1] > kMax)
                return "size needs W H (1 to " + std::to_string(kMax) + ")";
            preview.Resize(static_cast<int>(v[0]), static_cast<int>(v[1]));
            return {};
        }
        if (command == "state") {
            std::cout << "state " << preview::DescribeState(preview).dump(-1, ' ', false,
                                                                           nlohmann::json::error_handler_t::replace)
                      << '\n' << std::flush;
            return {};
        }
        if (command == "sample") {
            std::cout << "sample " << preview.scene().frameCount() << ' ' << engine::Texture::ResidentCount() << ' '
                      << engine::Texture::ResidentBytes() << ' ' << preview.scene().images().pendingCount() << '\n'
                      << std::flush;
            return {};
        }
        return "unknown command: " + command;
    }

    std::string Post(preview::InboundOperation op, const std::string& argument) {
        preview.Post(op, argument);
        return {};
    }

    static bool ParseFloat(const std::string& s, float& out) {
        try {
            size_t used = 0;
            out = std::stof(s, &used);
            return used == s.size() && std::isfinite(out);
        } catch (...) {
            return false;
        }
    }
    static bool ParseLong(const std::string& s, long& out) {
        try {
            size_t used = 0;
            out = std::stol(s, &used);
            return used == s.size();
        } catch (...) {
            return false;
        }
    }
    static bool Numbers(std::istringstream& in, size_t count, std::vector<float>& out) {
        std::string word;
        while (in >> word) {
            float f;
            if (!ParseFloat(word, f)) return false;
            out.push_back(f);
        }
        return out.size() == count;
    }
};

int Usage() {
    std::cerr << "usage: preview-host [--rig] [--assets DIR] [--prefs FILE] [--gl] [SCRIPT]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    preview::PreviewOptions options;
    preview::RendererKind renderer = preview::RendererKind::None;
    std::string scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rig") options.testRig = true;
        else if (a == "--gl") renderer = preview::RendererKind::GlesHeadless;
        else if (a == "--assets" && i + 1 < argc) options.assetFolder = argv[++i];
        else if (a == "--prefs" && i + 1 < argc) options.preferencesPath = argv[++i];
        else if (!a.empty() && a[0] == '-') return Usage();
        else if (scriptPath.empty()) scriptPath = a;
        else return Usage();
    }

    engine::SetLogSink([](std::string_view line) { std::cout << "log " << line << '\n' << std::flush; });
    preview::PrintingHostBridge bridge;
    options.hostBridge = &bridge;
    auto backend = preview::CreateRenderer(renderer);
    if (!backend) {
        std::cout << "error the requested renderer is not available\n";
        return 1;
    }
    preview::Preview preview(options, std::move(backend));
    Harness harness(preview);

    std::ifstream file;
    if (!scriptPath.empty()) {
        file.open(scriptPath);
        if (!file) {
            std::cout << "error cannot open script: " << scriptPath << '\n';
            return 1;
        }
    }
    std::istream& in = scriptPath.empty() ? std::cin : file;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const std::string error = harness.Run(line.substr(start));
        if (!error.empty()) std::cout << "error " << error << '\n' << std::flush;
    }
    engine::SetLogSink({});
    return 0;
}
