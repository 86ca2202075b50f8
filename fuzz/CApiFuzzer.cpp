// The C API as a host app drives it, on the no-GPU backend: the input bytes
// choose the calls and their arguments (configurations of every type and
// size including hostile ones, notifications naming good, bad and missing
// image files, taps, touches, keys, sizes, camera words, frames of any
// length, preferences at a FIFO, a folder or a file of its own, and a
// preview destroyed and created again while the host frees what it handed
// the old one). Image requests from the preview are answered
// as a host would, with one of a fixed set of files. Nothing may crash, leak
// or trip a sanitizer.
//
// What one input may do: up to 400 calls, any number of previews in turn,
// and frames worth 240 of a small product. A frame costs one more for each
// 250 elements in the largest count taken since its preview was created, so
// a 10,000-element product (41 a frame) is built and runs its first five
// frames, while products of up to 249 elements get all 240. Every hostile
// value above is still sent; only the number of frames a large product runs
// within one input is bounded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/preview_c.h"
#include "tests/support/TestImages.h"

namespace {

// Files the host may name, laid out once per process in a fresh folder.
struct Files {
    testimages::TempFolder temp;
    std::string folder = temp.path().string();
    std::vector<std::string> paths;

    Files() {
        const auto pixel = [](int x, int y) {
            return testimages::Rgba{static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 3), 120, 255};
        };
        Write("small.jpeg", testimages::EncodeJpeg(24, 16, pixel, 80));
        Write("small.png", testimages::EncodePng(20, 12, pixel));
        Write("large.jpeg", testimages::EncodeJpeg(1600, 1100, pixel, 80));  // slow: loads pile up behind it
        const std::vector<std::uint8_t> jpeg = testimages::EncodeJpeg(40, 30, pixel, 80);
        Write("truncated.jpeg", {jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)});
        Write("text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
        std::filesystem::create_directory(temp / "folder.jpeg");
        ::mkfifo((temp / "fifo.jpeg").c_str(), 0600);
        for (const char* extra : {"missing.jpeg", "folder.jpeg", "fifo.jpeg"}) paths.push_back(temp / extra);
        paths.push_back("file://" + (temp / "small.jpeg"));
        paths.push_back("file://elsewhere" + (temp / "small.jpeg"));
        paths.push_back("http://127.0.0.1/page.jpeg");
        paths.push_back("relative/page.jpeg");
        paths.push_back("/dev/zero");
        paths.push_back("");
    }
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        testimages::WriteFile(temp / name, bytes);
        paths.push_back(temp / name);
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

// What the host hands one preview: its log and call-out state, freed by the
// host once the preview is destroyed (so a preview that keeps using it is
// caught).
struct HostSide {
    std::vector<int> requestedPages;
    bool coverRequested = false;
    size_t logLines = 0;
};

void LogLine(void* user, const char*) { ++static_cast<HostSide*>(user)->logLines; }

int CallOut(void* user, const char* method, const char* argument) {
    HostSide& host = *static_cast<HostSide*>(user);
    const std::string m = method;
    if (m == "requestTextureForPageAtIndex") {
        char* end = nullptr;
        const long index = std::strtol(argument, &end, 10);
        if (host.requestedPages.size() < 4096) host.requestedPages.push_back(static_cast<int>(index));
    } else if (m == "requestTexturesForBookCover") {
        host.coverRequested = true;
    }
    return m == "backdropTapped" ? 1 : 0;  // a failing call-out now and then
}

class Session {
public:
    explicit Session(FuzzedDataProvider& in) : in_(in) {}
    ~Session() { Destroy(); }

    void Create() {
        Destroy();
        host_ = std::make_unique<HostSide>();
        preview_options o{};
        const Files& files = TheFiles();
        // Preferences only ever inside the fuzzer's own folder: a bug in how
        // they are written must not be able to replace a file of the system.
        static const std::string prefsFifo = files.folder + "/fifo.jpeg", prefsFolder = files.folder + "/folder.jpeg",
                                 prefsFile = files.folder + "/prefs.json";
        switch (in_.ConsumeIntegralInRange(0, 3)) {
            case 0: break;
            case 1: o.preferences_path = prefsFifo.c_str(); break;
            case 2: o.preferences_path = prefsFolder.c_str(); break;
            case 3:
                std::filesystem::remove(prefsFile);  // each input starts from no file
                o.preferences_path = prefsFile.c_str();
                break;
        }
        if (in_.ConsumeBool()) {
            o.log = LogLine;
            o.log_user = host_.get();
        }
        o.callout = CallOut;
        o.callout_user = host_.get();
        o.width = Size();
        o.height = Size();
        o.pixels_per_inch = Number();
        o.test_rig = in_.ConsumeIntegralInRange(0, 7) == 0;
        o.renderer = PREVIEW_RENDERER_NONE;
        elements_ = 0;
        if (preview_create(&o, &preview_) != PREVIEW_OK) preview_ = nullptr;
    }

    void Destroy() {
        preview_destroy(preview_);
        preview_ = nullptr;
        host_.reset();
    }

    // One call chosen by the input; false when the input is used up.
    bool Step() {
        if (in_.remaining_bytes() == 0) return false;
        if (!preview_) {
            Create();
            return true;
        }
        switch (in_.ConsumeIntegralInRange(0, 13)) {
            case 0: preview_load_config(preview_, Config().c_str()); break;
            case 1: preview_load_config(preview_, in_.ConsumeRandomLengthString(512).c_str()); break;
            case 2: {
                nlohmann::json doc{{"index", Index()}, {"imagePath", Path()}};
                preview_notify_texture_for_page(preview_, doc.dump().c_str());
                break;
            }
            case 3: preview_notify_texture_for_page(preview_, in_.ConsumeRandomLengthString(256).c_str()); break;
            case 4: {
                nlohmann::json doc{{"frontImagePath", Path()}, {"spineImagePath", Path()}, {"backImagePath", Path()}};
                preview_notify_textures_for_book_cover(preview_, doc.dump().c_str());
                break;
            }
            case 5: {
                static const char* words[] = {"regular", "pivot", "turntable", "", "Turntable", "spin"};
                preview_set_camera_behaviour(preview_, words[in_.ConsumeIntegralInRange<size_t>(0, 5)]);
                break;
            }
            case 6:
                preview_touch(preview_, in_.ConsumeIntegralInRange(-2, 12), in_.ConsumeIntegralInRange(-1, 4),
                              Number(), Number());
                break;
            case 7: {
                // A tap: down and up a frame apart, near the middle of the view.
                const float x = in_.ConsumeFloatingPointInRange(0.f, 1080.f), y = in_.ConsumeFloatingPointInRange(0.f, 1920.f);
                const int id = in_.ConsumeIntegralInRange(0, 9);
                preview_touch(preview_, id, PREVIEW_TOUCH_DOWN, x, y);
                Frame(1.f / 60.f);
                preview_touch(preview_, id, PREVIEW_TOUCH_UP, x, y);
                break;
            }
            case 8: {
                static const char* keys[] = {"X", "Z", "W", "Equals", "Minus", "Space", "Escape", "Nope", ""};
                preview_key(preview_, keys[in_.ConsumeIntegralInRange<size_t>(0, 8)], in_.ConsumeBool());
                break;
            }
            case 9: preview_resize(preview_, Size(), Size()); break;
            case 10: {
                static const float steps[] = {1.f / 60.f, 0.f, 0.5f, 1.f, -1.f, 1e9f, std::nanf("")};
                const float dt = steps[in_.ConsumeIntegralInRange<size_t>(0, 6)];
                for (int n = in_.ConsumeIntegralInRange(1, 40); n > 0; --n) Frame(dt);
                break;
            }
            case 11: AnswerRequests(); break;
            case 12: Create(); break;  // the host recreates its view and frees what it gave the old one
            case 13: Frame(1.f / 60.f); break;
        }
        return true;
    }

private:
    // Frames are what an input spends its time on: each input gets a budget
    // so none runs into the timeout, and a frame is priced by the size of
    // the product it may show (under the sanitizers a frame of a
    // 10,000-element product costs as much as hundreds of small ones).
    void Frame(float dt) {
        const int cost = 1 + elements_ / kElementsPerFrameUnit;
        if (budgetLeft_ < cost) return;
        budgetLeft_ -= cost;
        preview_run_frame(preview_, dt);
    }

    // Answers every image request so far with files of the fixed set.
    void AnswerRequests() {
        std::vector<int> pages;
        pages.swap(host_->requestedPages);
        for (int index : pages) {
            nlohmann::json doc{{"index", index}, {"imagePath", Path()}};
            preview_notify_texture_for_page(preview_, doc.dump().c_str());
        }
        if (std::exchange(host_->coverRequested, false)) {
            nlohmann::json doc{{"frontImagePath", Path()}, {"spineImagePath", Path()}, {"backImagePath", Path()}};
            preview_notify_textures_for_book_cover(preview_, doc.dump().c_str());
        }
    }

    std::string Config() {
        static const char* types[] = {"loosePrints", "hardbackBook", "softcoverBook", "booklet", "boxedPrints", "", "cube"};
        static const char* finishes[] = {"gloss", "matt", ""};
        static const int counts[] = {0, 1, 2, 3, 7, 40, 10000, -1, 10001};
        nlohmann::json doc;
        doc["productType"] = types[in_.ConsumeIntegralInRange<size_t>(0, 6)];
        doc["finishType"] = finishes[in_.ConsumeIntegralInRange<size_t>(0, 2)];
        doc["productWidth"] = Length();
        doc["productHeight"] = Length();
        const int elements = in_.ConsumeBool() ? counts[in_.ConsumeIntegralInRange<size_t>(0, 8)]
                                               : in_.ConsumeIntegral<int>();
        doc["numberOfElements"] = elements;
        // A count out of range is refused with the whole document; a document
        // taken may still name a product the preview cannot build, leaving
        // the one before on view, so frames are priced by the largest count
        // taken since the preview was created.
        if (elements <= 10000) elements_ = std::max(elements_, elements);
        for (const char* colour : {"baseColor", "backdropColor"})
            doc[colour] = {{"r", Number()}, {"g", Number()}, {"b", Number()}};
        return doc.dump();
    }

    float Length() {
        static const float lengths[] = {0.1f, 0.15f, 0.3f, 0.21f, 0.f, -0.2f, 1e-7f, 40.f, 3e38f};
        return in_.ConsumeBool() ? lengths[in_.ConsumeIntegralInRange<size_t>(0, 8)]
                                 : in_.ConsumeFloatingPointInRange(-1.f, 2.f);
    }

    // Any float: ordinary ones mostly, with the extremes a host may send.
    float Number() {
        static const float specials[] = {0.f, -0.f, 1.f, -1.f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                         std::nanf(""), std::numeric_limits<float>::denorm_min()};
        return in_.ConsumeBool() ? specials[in_.ConsumeIntegralInRange<size_t>(0, 8)]
                                 : in_.ConsumeFloatingPointInRange(-2000.f, 3000.f);
    }

    int Size() {
        static const int sizes[] = {0, 1, 2, 540, 1080, 1920, 16384, 16385, -1, INT_MAX, INT_MIN};
        return in_.ConsumeBool() ? sizes[in_.ConsumeIntegralInRange<size_t>(0, 10)] : in_.ConsumeIntegralInRange(1, 4096);
    }

    int Index() {
        return in_.ConsumeBool() ? in_.ConsumeIntegralInRange(-1, 12) : in_.ConsumeIntegral<int>();
    }

    std::string Path() {
        const std::vector<std::string>& paths = TheFiles().paths;
        return paths[in_.ConsumeIntegralInRange<size_t>(0, paths.size() - 1)];
    }

    FuzzedDataProvider& in_;
    std::unique_ptr<HostSide> host_;
    preview_t* preview_ = nullptr;
    static constexpr int kElementsPerFrameUnit = 250;
    int budgetLeft_ = 240;  // small-product frames per input
    int elements_ = 0;      // the largest count sent that could be taken
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A preview without a log callback logs to stdout; the fuzzer's own
    // report goes to stderr, which stays.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    TheFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Session session(in);
    session.Create();
    for (int calls = 0; calls < 400 && session.Step(); ++calls) {
    }
    return 0;
}
