// The texture streamer on a fake clock with a sink that uploads one mip
// level per piece: a burst of loaded images is spread over frames within
// the budget, each request completes only once all its levels are in (its
// CPU copy let go), in the order the requests were made, and a streamer that goes away hands
// the waiting textures back whole.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestImages.h"
#include "engine/Scene.h"
#include "engine/Texture.h"
#include "engine/images/ImageLoader.h"
#include "render/TextureStreamer.h"

namespace {

using namespace testimages;

// One level per piece, each costing `pieceCost` seconds on the fake clock.
class LevelSink final : public render::UploadSink {
public:
    explicit LevelSink(double& clock, double pieceCost) : clock_(clock), pieceCost_(pieceCost) {}
    bool UploadPiece(engine::Texture& texture) override {
        clock_ += pieceCost_;
        int& next = nextLevel_[&texture];
        uploads.push_back({frame, &texture, next});
        ++next;
        return next == engine::MipLevelCount(texture.width(), texture.height());
    }
    struct Upload {
        int frame;
        const engine::Texture* texture;
        int level;
    };
    std::vector<Upload> uploads;
    int frame = 0;

private:
    double& clock_;
    double pieceCost_;
    std::map<const engine::Texture*, int> nextLevel_;
};

struct Burst {
    TempFolder folder;
    engine::Scene scene;
    std::vector<std::shared_ptr<engine::ImageRequest>> requests;

    // Three images, the first the slowest to decode, so the later ones are
    // ready first.
    Burst() {
        WriteFile(folder / "big.png", EncodePng(512, 512, [](int x, int y) { return Rgba{uint8_t(x), uint8_t(y), 9, 255}; }));
        WriteFile(folder / "mid.png", EncodePng(32, 16, [](int, int) { return Rgba{0, 200, 0, 255}; }));
        WriteFile(folder / "small.png", EncodePng(8, 8, [](int, int) { return Rgba{0, 0, 200, 255}; }));
        for (const char* name : {"big.png", "mid.png", "small.png"}) requests.push_back(scene.images().Request(folder / name));
    }
};

struct BudgetCase {
    const char* name;
    double budget;            // seconds
    int mostPiecesPerFrame;   // with pieces of 0.3 ms
};

TEST(TextureStreamer, SpreadsABurstOverFramesWithinTheBudgetAndKeepsTheOrder) {
    const BudgetCase cases[] = {
        // Pieces start while less than the budget is spent: at 0, 0.3, 0.6 and 0.9 ms.
        {"1 ms", 1e-3, 4},
        // Still one piece a frame, or nothing would ever arrive.
        {"no budget", 0.0, 1},
    };
    for (const BudgetCase& k : cases) {
        SCOPED_TRACE(k.name);
        Burst burst;
        double clock = 0;
        LevelSink sink(clock, 0.3e-3);
        render::TextureStreamer streamer([&clock] { return clock; });
        std::map<int, int> piecesPerFrame;
        std::vector<int> doneAt(burst.requests.size(), -1);
        std::vector<size_t> completionOrder;
        for (int frame = 1; frame < 5000 && completionOrder.size() < burst.requests.size(); ++frame) {
            sink.frame = frame;
            burst.scene.RunFrame(1.f / 60.f);
            for (size_t i = 0; i < burst.requests.size(); ++i)
                if (burst.requests[i]->done() && doneAt[i] < 0) {
                    doneAt[i] = frame;
                    completionOrder.push_back(i);
                }
            piecesPerFrame[frame] = streamer.Step(burst.scene.images(), sink, k.budget);
            burst.scene.EndFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(completionOrder, (std::vector<size_t>{0, 1, 2})) << "in the order asked for";

        int most = 0, framesUploading = 0;
        for (const auto& [frame, pieces] : piecesPerFrame) {
            most = std::max(most, pieces);
            framesUploading += pieces > 0;
        }
        EXPECT_EQ(most, k.mostPiecesPerFrame);
        // 10 + 6 + 4 levels.
        ASSERT_EQ(sink.uploads.size(), 20u);
        EXPECT_GE(framesUploading, 20 / k.mostPiecesPerFrame);

        for (size_t i = 0; i < burst.requests.size(); ++i) {
            const engine::Texture* texture = burst.requests[i]->texture().get();
            ASSERT_NE(texture, nullptr);
            int lastLevelFrame = -1, levels = 0;
            for (const auto& u : sink.uploads)
                if (u.texture == texture) {
                    EXPECT_EQ(u.level, levels++) << "level by level, from the largest";
                    lastLevelFrame = u.frame;
                }
            EXPECT_EQ(levels, engine::MipLevelCount(texture->width(), texture->height()));
            // Handed out only after its last level went up, without its CPU
            // copy (the sink leaves it; the loader lets it go).
            EXPECT_GT(doneAt[i], lastLevelFrame) << "request " << i;
            EXPECT_TRUE(texture->pixels().empty() && texture->mipLevels().empty()) << "request " << i;
        }
        // One texture at a time, oldest first, each starting a frame.
        for (size_t u = 1; u < sink.uploads.size(); ++u) {
            const auto& upload = sink.uploads[u];
            if (upload.texture == sink.uploads[u - 1].texture) continue;
            EXPECT_EQ(upload.level, 0);
            EXPECT_GT(upload.frame, sink.uploads[u - 1].frame) << "a texture's first piece opens its frame";
        }
    }
}

TEST(TextureStreamer, WithoutItTheWaitingTexturesArriveWholeOnTheCpu) {
    Burst burst;
    double clock = 0;
    LevelSink sink(clock, 0.3e-3);
    auto streamer = std::make_unique<render::TextureStreamer>([&clock] { return clock; });
    // Claim the uploads and let two of the first image's ten levels go up.
    for (int frame = 0; frame < 5000 && sink.uploads.size() < 2; ++frame) {
        burst.scene.RunFrame(1.f / 60.f);
        streamer->Step(burst.scene.images(), sink, 0.0);
        burst.scene.EndFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const auto& request : burst.requests) ASSERT_FALSE(request->done()) << "held back for the streamer";
    streamer.reset();
    for (int frame = 0; frame < 5000 && burst.scene.images().pendingCount() > 0; ++frame) {
        burst.scene.RunFrame(1.f / 60.f);
        burst.scene.EndFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The fake uploads nothing for real: the half-streamed one and those
    // behind it keep their pixels and levels for a backend's first draw.
    const size_t levels[] = {9, 5, 3};
    for (size_t i = 0; i < burst.requests.size(); ++i) {
        ASSERT_TRUE(burst.requests[i]->done());
        const auto& texture = burst.requests[i]->texture();
        ASSERT_NE(texture, nullptr);
        EXPECT_FALSE(texture->pixels().empty());
        EXPECT_EQ(texture->mipLevels().size(), levels[i]);
    }
}

}  // namespace
