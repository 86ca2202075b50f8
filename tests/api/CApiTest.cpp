// The C interface: defaults from a zeroed options struct, statuses for bad
// arguments, call-outs and the log through C callbacks, a failing handler,
// and host operations sent from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/Preview.h"
#include "api/preview_c.h"
#include "render/NullBackend.h"
#include "scene/SceneCoordinator.h"
#include "engine/Log.h"

namespace {

// Drives the preview through its C entry points, and in a few tests through the C++ Preview class
// directly, checking both the returned statuses and what a host would observe. A Handle creates a
// preview whose two callbacks append to a HostRecord, and each access to the two lists takes the
// record's mutex. Most tests send operations, run frames and only then read the record, because
// effects such as texture requests are looked for after preview_run_frame, not when the sending
// call returns.
struct HostRecord {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> log;
    int status = 0;  // what the call-out handler answers
};

// Joins method and argument with one space, so an empty argument leaves a trailing space: the
// expected text is "backdropTapped ", not "backdropTapped".
int RecordCallOut(void* user, const char* method, const char* argument) {
    auto* h = static_cast<HostRecord*>(user);
    std::lock_guard lock(h->mutex);
    h->calls.push_back(std::string(method) + " " + argument);
    return h->status;
}

// Copies the line into the record, so the pointer is not needed once the callback returns.
void RecordLog(void* user, const char* line) {
    auto* h = static_cast<HostRecord*>(user);
    std::lock_guard lock(h->mutex);
    h->log.emplace_back(line);
}

// Owns one preview together with the record its callbacks write to. The mutex makes the struct
// impossible to copy or move, so the &host given to the preview stays valid for the Handle's whole
// life.
struct Handle {
    HostRecord host;
    preview_t* p = nullptr;
    explicit Handle(int status = 0) {
        // Stored before the preview exists, so no call-out can read the status while it is being
        // written.
        host.status = status;
        // The empty braces zero every field, leaving width and height at 0; that is accepted here,
        // whereas -1 is refused below.
        preview_options o{};
        o.callout = RecordCallOut;
        o.callout_user = &host;
        o.log = RecordLog;
        o.log_user = &host;
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed create leaves p
        // null and the test body goes on.
        EXPECT_EQ(preview_create(&o, &p), PREVIEW_OK);
    }
    // Runs before the members are destroyed, so host is still there for anything the preview logs
    // while it is torn down. p may be null, after a failed create or once a test has taken it
    // away.
    ~Handle() { preview_destroy(p); }
    // Matches a whole line, not part of one. It locks the record's mutex, which is not recursive,
    // so a caller must not already hold that lock.
    bool Logged(const std::string& line) {
        std::lock_guard lock(host.mutex);
        for (const auto& l : host.log)
            if (l == line) return true;
        return false;
    }
};

TEST(CApi, BadArgumentsAreRefusedWithAStatus) {
    preview_t* p = nullptr;
    EXPECT_EQ(preview_create(nullptr, &p), PREVIEW_ERROR_INVALID_ARGUMENT);
    preview_options negative{};
    negative.width = -1;
    EXPECT_EQ(preview_create(&negative, &p), PREVIEW_ERROR_INVALID_ARGUMENT);
    // Neither refused create has written a handle, so there is nothing to destroy.
    EXPECT_EQ(p, nullptr);
    preview_destroy(nullptr);  // does nothing

    Handle h;
    ASSERT_NE(h.p, nullptr);
    EXPECT_EQ(preview_load_config(nullptr, "{}"), PREVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(preview_load_config(h.p, nullptr), PREVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(preview_touch(h.p, 1, 9, 0, 0), PREVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(preview_touch(h.p, 1, PREVIEW_TOUCH_DOWN, NAN, 0), PREVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(preview_key(h.p, "NoSuchKey", 1), PREVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(preview_resize(h.p, 0, 100), PREVIEW_ERROR_INVALID_ARGUMENT);
    // A frame time that is not a number runs as a frame of 0 s.
    EXPECT_EQ(preview_run_frame(h.p, NAN), PREVIEW_OK);
    EXPECT_EQ(preview_run_frame(h.p, -5.f), PREVIEW_OK);
}

TEST(CApi, SnapshotsAndContextLossWithoutAGlRenderer) {
    Handle h;
    unsigned char pixels[4 * 4 * 4];
    // Fills all 64 bytes, 4 x 4 pixels of 4 bytes each, with a known value so that a write by the
    // refused snapshot can be noticed.
    std::fill(std::begin(pixels), std::end(pixels), 7);
    EXPECT_EQ(preview_snapshot(nullptr, 4, 4, pixels), PREVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(preview_snapshot(h.p, 4, 4, nullptr), PREVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(preview_snapshot(h.p, 0, 4, pixels), PREVIEW_ERROR_INVALID_ARGUMENT);
    // The no-GPU renderer draws no pixels: refused, said why, buffer untouched.
    EXPECT_EQ(preview_snapshot(h.p, 4, 4, pixels), PREVIEW_ERROR_INTERNAL);
    EXPECT_TRUE(h.Logged("Snapshot failed: no GLES renderer and context could draw it"));
    EXPECT_EQ(pixels[0], 7);
    EXPECT_EQ(preview_context_lost(nullptr), PREVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(preview_context_lost(h.p), PREVIEW_OK);
    EXPECT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
}

TEST(CApi, CallOutsAndTheLogReachTheHost) {
    Handle h;
    // This frame comes before any config, which puts the ready call-out at calls[0], ahead of the
    // texture requests.
    ASSERT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
    ASSERT_EQ(preview_load_config(h.p, R"({"productType":"loosePrints","productWidth":0.2,"productHeight":0.15,"numberOfElements":2})"),
              PREVIEW_OK);
    ASSERT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
    // Held to the end of the test, which is why the log is searched by hand below: Logged would
    // lock the same mutex a second time.
    std::lock_guard lock(h.host.mutex);
    // Has to be an ASSERT, since the next lines index the first three entries. More than three
    // call-outs are accepted.
    ASSERT_GE(h.host.calls.size(), 3u);
    EXPECT_EQ(h.host.calls[0], "sceneCoordinatorIsReady ");
    EXPECT_EQ(h.host.calls[1], "requestTextureForPageAtIndex 0");
    EXPECT_EQ(h.host.calls[2], "requestTextureForPageAtIndex 1");
    bool requestLogged = false;
    for (const auto& l : h.host.log) requestLogged = requestLogged || l == "Requesting texture for page at index 1";
    EXPECT_TRUE(requestLogged);
}

TEST(CApi, ATapThroughTheTouchCallsReachesTheHost) {
    Handle h;
    ASSERT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
    // A corner of the view shows only the backdrop.
    ASSERT_EQ(preview_touch(h.p, 4, PREVIEW_TOUCH_DOWN, 3.f, 3.f), PREVIEW_OK);
    ASSERT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
    // The finger moves from x = 3 to x = 4 before it lifts, and that still counts as a tap. The
    // down is handled in one frame, the move and up in the next.
    ASSERT_EQ(preview_touch(h.p, 4, PREVIEW_TOUCH_MOVE, 4.f, 3.f), PREVIEW_OK);
    ASSERT_EQ(preview_touch(h.p, 4, PREVIEW_TOUCH_UP, 4.f, 3.f), PREVIEW_OK);
    ASSERT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
    // A cancelled touch is no tap.
    ASSERT_EQ(preview_touch(h.p, 5, PREVIEW_TOUCH_DOWN, 3.f, 3.f), PREVIEW_OK);
    ASSERT_EQ(preview_touch(h.p, 5, PREVIEW_TOUCH_CANCEL, 3.f, 3.f), PREVIEW_OK);
    ASSERT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
    std::lock_guard lock(h.host.mutex);
    // Comparing the whole list shows that the first touch was reported once and that the cancelled
    // one added nothing.
    EXPECT_EQ(h.host.calls, (std::vector<std::string>{"sceneCoordinatorIsReady ", "backdropTapped "}));
}

TEST(CApi, AFailingHandlerIsLoggedAndTheFrameGoesOn) {
    Handle h(/*status=*/3);
    // The call-out that fails is the one the first frame makes, sceneCoordinatorIsReady. The
    // handler's 3 shows up in the log only; the frame itself still returns PREVIEW_OK.
    EXPECT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
    EXPECT_TRUE(h.Logged("Exception calling out to Android"));
    EXPECT_TRUE(h.Logged("Call-out handler returned status 3"));
    EXPECT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
}

TEST(CApi, TheLogGoesWithThePreviewThatSetIt) {
    const char* config = R"({"productType":"loosePrints","productWidth":0.2,"productHeight":0.15,"numberOfElements":1})";
    const auto logCount = [](Handle& h) {
        std::lock_guard lock(h.host.mutex);
        return h.host.log.size();
    };
    auto first = std::make_unique<Handle>();
    // The order of creation matters: the second preview takes the log over from the first, so
    // resetting the first destroys a preview that is no longer the owner.
    auto second = std::make_unique<Handle>();
    // Destroying a preview that no longer owns the log leaves the owner's sink alone.
    first.reset();
    ASSERT_EQ(preview_load_config(second->p, config), PREVIEW_OK);
    ASSERT_EQ(preview_run_frame(second->p, 1.f / 60.f), PREVIEW_OK);
    EXPECT_TRUE(second->Logged("Requesting texture for page at index 0"));

    // Once its owner is gone, a preview created without a sink logs to stdout,
    // never through the destroyed preview's host pointer.
    preview_destroy(std::exchange(second->p, nullptr));
    // Counted after the destroy, so lines logged during teardown belong to the baseline.
    const size_t linesBefore = logCount(*second);
    preview_t* third = nullptr;
    preview_options o{};
    // Capturing starts before the create and ends after the destroy, so it covers the third
    // preview's whole life.
    testing::internal::CaptureStdout();
    ASSERT_EQ(preview_create(&o, &third), PREVIEW_OK);
    ASSERT_EQ(preview_load_config(third, config), PREVIEW_OK);
    ASSERT_EQ(preview_run_frame(third, 1.f / 60.f), PREVIEW_OK);
    preview_destroy(third);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Requesting texture for page at index 0\n"), std::string::npos) << out;
    EXPECT_EQ(logCount(*second), linesBefore);
}

TEST(CApi, ViewSizesAreWholeNumbersAGlSurfaceCanHave) {
    Handle h;
    const struct {
        int width, height;
        preview_status expected;
    } cases[] = {
        {1, 1, PREVIEW_OK},
        {720, 16384, PREVIEW_OK},
        {720, 16385, PREVIEW_ERROR_INVALID_ARGUMENT},
        {720, INT_MAX, PREVIEW_ERROR_INVALID_ARGUMENT},
        {INT_MAX, 720, PREVIEW_ERROR_INVALID_ARGUMENT},
        {720, 0, PREVIEW_ERROR_INVALID_ARGUMENT},
        {-720, 720, PREVIEW_ERROR_INVALID_ARGUMENT},
    };
    // A frame follows each row, the refused ones included, to show that a refusal leaves the
    // preview able to run.
    for (const auto& c : cases) {
        EXPECT_EQ(preview_resize(h.p, c.width, c.height), c.expected) << c.width << " x " << c.height;
        EXPECT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
    }
    preview_options tooTall{};
    tooTall.width = 720;
    tooTall.height = INT_MAX;
    preview_t* refused = nullptr;
    EXPECT_EQ(preview_create(&tooTall, &refused), PREVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(refused, nullptr);
}

TEST(Preview, ResizeKeepsTheExactSizeAndRefusesWhatNoSurfaceCanHave) {
    // Declared before the preview and so destroyed after it, which keeps the capture in place
    // during the preview's destructor.
    engine::LogCapture quiet;
    preview::Preview preview(preview::PreviewOptions{}, std::make_unique<render::NullBackend>());
    // Above 2^24 a float no longer holds every whole number.
    EXPECT_TRUE(preview.Resize(16383, 16381));
    preview.RunFrame(1.f / 60.f);
    EXPECT_EQ(preview.scene().viewWidth(), 16383);
    EXPECT_EQ(preview.scene().viewHeight(), 16381);
    // 16777217 is 2^24 + 1; stored as a float it would become 16777216.
    EXPECT_FALSE(preview.Resize(720, 16777217));
    EXPECT_FALSE(preview.Resize(720, INT_MAX));
    // A refused size must not appear a frame later either, so the height is read again after this
    // one and is still 16381.
    preview.RunFrame(1.f / 60.f);
    EXPECT_EQ(preview.scene().viewHeight(), 16381);
}

TEST(Preview, ADensityThatIsNoPositiveNumberMeansTheDocumentedDefault) {
    engine::LogCapture quiet;
    const struct {
        float given, used;
    } cases[] = {{0.f, 400.f}, {-3.f, 400.f}, {NAN, 400.f}, {INFINITY, 400.f}, {326.f, 326.f}};
    // A check for "greater than zero" would let INFINITY through, so the table has it beside NAN.
    // Only 326 is used as given.
    for (const auto& c : cases) {
        preview::PreviewOptions o;
        o.pixelsPerInch = c.given;
        preview::Preview preview(o, std::make_unique<render::NullBackend>());
        EXPECT_EQ(preview.scene().gestures().pixelsPerInch, c.used) << c.given;
    }
}

TEST(CApi, OperationsFromManyThreadsEachArriveOnce) {
    Handle h;
    // Unsupported types are each refused with one log line, one per frame.
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> senders;
    std::atomic<int> sent{0};
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Makes each document distinct, for example "thread2-17" for the eighteenth one
                // from sender 2.
                const std::string json = R"({"productType":"thread)" + std::to_string(t) + "-" + std::to_string(i) + R"("})";
                if (preview_load_config(h.p, json.c_str()) == PREVIEW_OK) ++sent;
                // Each sender has its own touch id, 100 to 103, so one thread's down and up are
                // not mixed with another's.
                preview_touch(h.p, 100 + t, PREVIEW_TOUCH_DOWN, 1.f, 1.f);
                preview_touch(h.p, 100 + t, PREVIEW_TOUCH_UP, 1.f, 1.f);
            }
        });
    for (auto& s : senders) s.join();
    EXPECT_EQ(sent.load(), kThreads * kEach);
    // 4 x 25 = 100 documents at one per frame need 100 frames; the two extra ones leave room for a
    // document that was processed twice to show.
    for (int f = 0; f < kThreads * kEach + 2; ++f) ASSERT_EQ(preview_run_frame(h.p, 1.f / 60.f), PREVIEW_OK);
    int refused = 0;
    {
        std::lock_guard lock(h.host.mutex);
        for (const auto& l : h.host.log) refused += l == "We only support hardback books at the moment" ? 1 : 0;
    }
    // Fewer than 100 would mean a lost document, more a repeated one.
    EXPECT_EQ(refused, kThreads * kEach);  // every document arrived and was processed once
}

TEST(Preview, OperationsFromManyThreadsKeepEachSendersOrder) {
    engine::LogCapture quiet;
    preview::PreviewOptions o;
    preview::Preview preview(o, std::make_unique<render::NullBackend>());
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                preview.Post(preview::InboundOperation::LoadConfig,
                             R"({"productType":")" + std::to_string(t) + " " + std::to_string(i) + R"("})");
        });
    for (auto& s : senders) s.join();
    // next[t] is the index expected from sender t. The senders may interleave in whatever way they
    // like, as only the order within each one is checked.
    std::vector<int> next(kThreads, 0);
    for (int f = 0; f < kThreads * kEach; ++f) {
        preview.RunFrame(1.f / 60.f);
        // One document is taken per frame, so after each frame this holds the one just processed.
        const auto& config = preview.coordinator().previousProductConfig;
        ASSERT_TRUE(config);
        int thread = -1, index = -1;
        // A productType of "2 17" gives thread 2 and index 17, and next[2] must then be 17. The
        // ASSERT stops the test before an unparsed -1 could be used as an index.
        ASSERT_EQ(std::sscanf(config->productType.c_str(), "%d %d", &thread, &index), 2);
        EXPECT_EQ(index, next[thread]) << "thread " << thread;  // one thread's documents in the order sent
        next[thread] = index + 1;
    }
    // Each sender must have reached 25 after exactly 100 frames, so no document is missing.
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

}  // namespace
