// A decode's colour conversion shared with helpers: the same bytes as a
// decode on one thread whoever converts which band (a helper that runs
// every band, one on a thread of its own, one that starts only after the
// decode, none at all), a file damaged midway still failing with its
// reason, and the loader lending exactly its idle workers while converted
// images still arrive in the order asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "TestImages.h"
#include "engine/Scene.h"
#include "engine/images/ImageDecoder.h"
#include "engine/images/ImageLoader.h"

namespace {

using namespace testimages;
using Bytes = std::vector<std::uint8_t>;

// Takes every task and runs it at once, on the decoding thread: each band
// goes the helper's way.
class InlineHelpers final : public engine::DecodeHelpers {
public:
    bool TryRun(std::function<void()> task) override {
        ++accepted;
        task();
        return true;
    }
    int accepted = 0;
};

// One thread of its own taking every task, as a loader's idle worker does.
class ThreadHelpers final : public engine::DecodeHelpers {
public:
    ThreadHelpers() : thread_([this] { Run(); }) {}
    ~ThreadHelpers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    bool TryRun(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ++accepted;
        wake_.notify_one();
        return true;
    }
    std::atomic<int> accepted = 0;

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

// Takes every task but runs none until told, after the decode has ended: the
// decoder does all the work itself, and the late tasks find nothing to touch.
class LateHelpers final : public engine::DecodeHelpers {
public:
    bool TryRun(std::function<void()> task) override {
        tasks.push_back(std::move(task));
        return true;
    }
    void RunAll() {
        for (auto& task : tasks) task();
        tasks.clear();
    }
    std::vector<std::function<void()>> tasks;
};

class RefusingHelpers final : public engine::DecodeHelpers {
public:
    bool TryRun(std::function<void()>) override { return false; }
};

// Samples of every value, so that each band converts to colours of its own.
Bytes Noise(int width, int height, int channels, std::uint32_t seed) {
    Bytes samples(static_cast<size_t>(width) * height * channels);
    for (std::uint8_t& s : samples) s = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    return samples;
}

// Images whose conversion is banded, one of each way it is: 61 pixels wide
// (not a multiple of the 8 the converters take at a time) and 150 rows high,
// 10 bands with a short last one, more bands than the decoder has buffers.
struct Fixture {
    const char* name;
    Bytes file;
    int maxEdge;
};
std::vector<Fixture> ConvertedImages() {
    constexpr int kWidth = 61, kHeight = 150;
    JpegSpec p3, adobe, cmyk, ycck, large;
    p3.width = adobe.width = cmyk.width = ycck.width = kWidth;
    p3.height = adobe.height = cmyk.height = ycck.height = kHeight;
    p3.app2 = IccChunks(DisplayP3(), 1, {1});
    adobe.app2 = IccChunks(AdobeRgb(), 1, {1});
    cmyk.input = ycck.input = JCS_CMYK;
    cmyk.stored = JCS_CMYK;
    ycck.stored = JCS_YCCK;
    // Decoded at half scale and averaged down, then converted once whole.
    large.width = 400, large.height = 300;
    large.app2 = p3.app2;
    PngSpec png;
    png.width = kWidth, png.height = kHeight, png.icc = DisplayP3();
    return {
        {"P3 JPEG", EncodeJpegWith(p3, Noise(kWidth, kHeight, 3, 1)), 2048},
        {"Adobe RGB JPEG", EncodeJpegWith(adobe, Noise(kWidth, kHeight, 3, 2)), 2048},
        {"Adobe CMYK JPEG", EncodeJpegWith(cmyk, Noise(kWidth, kHeight, 4, 3)), 2048},
        {"YCCK JPEG", EncodeJpegWith(ycck, Noise(kWidth, kHeight, 4, 4)), 2048},
        {"P3 JPEG decoded shrunk", EncodeJpegWith(large, Noise(400, 300, 3, 5)), 150},
        {"P3 PNG", EncodePngWith(png, Noise(kWidth, kHeight, 4, 6)), 2048},
    };
}

TEST(BandConversion, HelpedDecodesGiveTheBytesOfADecodeOnOneThread) {
    for (const Fixture& f : ConvertedImages()) {
        const engine::DecodedImage serial = engine::DecodeImage(f.file, f.maxEdge);
        ASSERT_TRUE(serial.ok()) << f.name << ": " << serial.error;
        ASSERT_EQ(serial.note, "") << f.name;

        InlineHelpers inlined;
        ThreadHelpers threaded;
        LateHelpers late;
        RefusingHelpers refusing;
        struct Way {
            const char* name;
            engine::DecodeHelpers* helpers;
        } ways[] = {{"every band helped", &inlined},
                    {"a helper thread", &threaded},
                    {"a helper that starts late", &late},
                    {"no helper idle", &refusing}};
        for (const Way& w : ways) {
            const engine::DecodedImage helped = engine::DecodeImage(f.file, f.maxEdge, w.helpers);
            late.RunAll();
            ASSERT_TRUE(helped.ok()) << f.name << ", " << w.name << ": " << helped.error;
            EXPECT_EQ(helped.width, serial.width) << f.name << ", " << w.name;
            EXPECT_EQ(helped.height, serial.height) << f.name << ", " << w.name;
            EXPECT_TRUE(helped.rgba == serial.rgba) << f.name << ", " << w.name;
        }
        // The helpers were offered the work, or the rows above show nothing.
        EXPECT_GT(inlined.accepted, 0) << f.name;
        EXPECT_GT(threaded.accepted, 0) << f.name;
    }
}

TEST(BandConversion, AFileDamagedMidwayFailsWithItsReasonWhileHelped) {
    const Bytes whole = ConvertedImages()[0].file;
    // Cut in the middle of the picture, and two bytes that no scan holds
    // (a marker) written over it there.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    Bytes damaged = whole;
    damaged[whole.size() / 2] = 0xFF, damaged[whole.size() / 2 + 1] = 0xC4;
    for (const Bytes& file : {cut, damaged}) {
        const engine::DecodedImage serial = engine::DecodeImage(file, 2048);
        ASSERT_FALSE(serial.ok());
        ASSERT_EQ(serial.error.rfind("corrupt or truncated JPEG: ", 0), 0u) << serial.error;
        InlineHelpers inlined;
        ThreadHelpers threaded;
        LateHelpers late;
        for (engine::DecodeHelpers* helpers : std::initializer_list<engine::DecodeHelpers*>{&inlined, &threaded, &late}) {
            const engine::DecodedImage helped = engine::DecodeImage(file, 2048, helpers);
            late.RunAll();
            EXPECT_EQ(helped.error, serial.error);
            EXPECT_TRUE(helped.rgba.empty());
        }
        EXPECT_GT(inlined.accepted, 0);
    }
}

TEST(ImageLoader, LendsItsIdleWorkersAndNoMore) {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool release = false;
    std::vector<std::thread::id> threads;
    engine::ImageLoader loader(engine::ImageLoader::Settings{2048, 2});
    // Lets blocked workers go on every way out, before the loader joins them.
    struct Release {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& release;
        ~Release() {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            changed.notify_all();
        }
    } releaseOnExit{mutex, changed, release};
    engine::DecodeHelpers& helpers = loader.decodeHelpers();
    const auto blocker = [&] {
        std::unique_lock lock(mutex);
        ++running;
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    const auto waitFor = [&](auto&& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), condition);
    };
    // The workers start waiting soon after they are started; until then
    // none is idle.
    const auto lendWhenIdle = [&] {
        for (int i = 0; i < 10000; ++i) {
            if (helpers.TryRun(blocker)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    ASSERT_TRUE(lendWhenIdle());
    ASSERT_TRUE(waitFor([&] { return running == 1; }));
    ASSERT_TRUE(lendWhenIdle());
    ASSERT_TRUE(waitFor([&] { return running == 2; }));
    // Both are helping: a third help is refused at once, not queued.
    bool ranAnyway = false;
    EXPECT_FALSE(helpers.TryRun([&] { ranAnyway = true; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(threads[0], threads[1]);
        EXPECT_NE(threads[0], std::this_thread::get_id());
        EXPECT_NE(threads[1], std::this_thread::get_id());
        release = true;
    }
    changed.notify_all();
    // Back from helping, they are idle again.
    bool ranLater = false;
    for (int i = 0; i < 10000 && !helpers.TryRun([&] {
             std::lock_guard lock(mutex);
             ranLater = true;
             changed.notify_all();
         });
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitFor([&] { return ranLater; }));
    EXPECT_FALSE(ranAnyway);
}

TEST(ImageLoader, ConvertedImagesArriveInTheOrderAskedWithTheirOwnPixels) {
    // Large converted images beside small plain ones, so that the workers
    // are sometimes both decoding and sometimes one helps the other.
    TempFolder folder;
    JpegSpec p3, cmyk;
    p3.width = cmyk.width = 640, p3.height = cmyk.height = 480;
    p3.app2 = IccChunks(DisplayP3(), 1, {1});
    cmyk.input = JCS_CMYK, cmyk.stored = JCS_YCCK;
    const std::vector<Bytes> files = {
        EncodeJpegWith(p3, Noise(640, 480, 3, 7)),
        EncodePng(16, 16, [](int, int) { return Rgba{10, 20, 30, 255}; }),
        EncodeJpegWith(cmyk, Noise(640, 480, 4, 8)),
        EncodeJpegWith(p3, Noise(640, 480, 3, 9)),
        EncodeJpeg(32, 32, [](int x, int) { return Rgba{std::uint8_t(x * 8), 0, 0, 255}; }),
    };
    engine::Scene scene;
    std::vector<std::shared_ptr<engine::ImageRequest>> requests;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = folder / ("image" + std::to_string(i));
        WriteFile(path, files[i]);
        requests.push_back(scene.images().Request(path));
    }
    std::vector<int> doneInFrame(files.size(), -1);
    for (int frame = 0; frame < 5000 && doneInFrame.back() < 0; ++frame) {
        scene.RunFrame(1.f / 60.f);
        scene.EndFrame();
        for (size_t i = 0; i < requests.size(); ++i)
            if (doneInFrame[i] < 0 && requests[i]->done()) doneInFrame[i] = frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_NE(requests[i]->texture(), nullptr) << i << ": " << requests[i]->error();
        if (i > 0) {
            EXPECT_LE(doneInFrame[i - 1], doneInFrame[i]) << "image " << i << " came before image " << i - 1;
        }
        const engine::DecodedImage serial = engine::DecodeImage(files[i], 2048);
        EXPECT_TRUE(requests[i]->texture()->pixels() == serial.rgba) << "image " << i;
    }
}

}  // namespace
