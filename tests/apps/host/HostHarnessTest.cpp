// The host harness end to end: a script plays the host, and the output shows
// the conversation in order (call-outs, log lines, state, errors).
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

// `options` go before the script's path (for instance "--rig --assets DIR").
std::vector<std::string> RunHarness(const std::string& script, const std::string& options = {}) {
    // One file per test: ctest runs the tests of this file side by side.
    const std::string path = ::testing::TempDir() + "harness-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::ofstream(path) << script;
    const std::string command = std::string(PREVIEW_HOST_BINARY) + " " + options + " " + path;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    std::string current;
    std::array<char, 4096> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) {
        for (size_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                lines.push_back(current);
                current.clear();
            } else {
                current += buffer[i];
            }
        }
    }
    pclose(pipe);
    std::remove(path.c_str());
    return lines;
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return lines.size();
}

TEST(HostHarness, ScriptPlaysTheHostAndTheOutputKeepsTheOrder) {
    const std::vector<std::string> out = RunHarness(
        "# a comment, then a blank line\n\n"
        R"(LoadConfig {"productType":"loosePrints","finishType":"gloss","productWidth":0.2,"productHeight":0.15,"numberOfElements":3,"backdropColor":{"r":0.5,"g":0.25,"b":1}})"
        "\nframe 2\n"
        R"(NotifyTextureForPage {"index":0,"imagePath":"/nonexistent/page00000.jpeg"})"
        "\nframe 90\nstate\n"
        "tap 2 2\n"
        "SetCameraBehaviour sideways\n"
        "frame\n"
        "bogus command\nframe many\nsize 0 10\nkey NoSuchKey\n");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "callout sceneCoordinatorIsReady ");
    const size_t request = IndexOf(out, "log Requesting texture for page at index 0");
    ASSERT_LT(request, out.size());
    EXPECT_EQ(out[request + 1], "callout requestTextureForPageAtIndex 0");
    EXPECT_LT(IndexOf(out, "callout requestTextureForPageAtIndex 2"), out.size());
    EXPECT_EQ(IndexOf(out, "callout requestTextureForPageAtIndex 3"), out.size());  // only three prints

    const size_t tapped = IndexOf(out, "log Backdrop tapped");
    ASSERT_LT(tapped, out.size());
    EXPECT_EQ(out[tapped + 1], "log Informing that scene backdrop has been tapped");
    EXPECT_EQ(out[tapped + 2], "callout backdropTapped ");
    EXPECT_LT(IndexOf(out, "log Unknown camera behaviour: sideways"), out.size());

    std::string stateLine;
    for (const std::string& l : out)
        if (l.rfind("state ", 0) == 0) stateLine = l.substr(6);
    const auto state = nlohmann::json::parse(stateLine, nullptr, false);
    ASSERT_TRUE(state.is_object()) << stateLine;
    EXPECT_EQ(state["productType"], "loosePrints");
    EXPECT_NEAR(state["backdropColor"][0].get<float>(), 0.4f, 1e-5f);
    EXPECT_EQ(state["curtainAlpha"].get<float>(), 0.f);  // element 0 was notified: faded
    EXPECT_EQ(state["paging"]["numberOfSteps"], 2);
    EXPECT_EQ(state["camera"]["mode"], "FullUserControl");
    ASSERT_EQ(state["prints"].size(), 3u);
    EXPECT_EQ(state["prints"][0]["pile"], "first");
    EXPECT_EQ(state["elements"][0]["neededState"], "Immediate");
    EXPECT_EQ(state["elements"][0]["hasTexture"], false);  // the file does not exist
    EXPECT_GE(state["drawCalls"].get<int>(), 3);  // backdrop, prints, their shadow
    EXPECT_LE(state["drawCalls"].get<int>(), 40);

    int errors = 0;
    for (const std::string& l : out) errors += l.rfind("error ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(errors, 4);
    EXPECT_LT(IndexOf(out, "error unknown command: bogus"), out.size());
}

TEST(HostHarness, KeysStepThePagingAndTapWorldDealsAPrint) {
    const std::vector<std::string> out = RunHarness(
        R"(LoadConfig {"productType":"loosePrints","finishType":"matte","productWidth":0.2,"productHeight":0.15,"numberOfElements":5})"
        "\nframe 30\nkey X\nframe 2\nstate\n"
        "tapworld 0.04 0 0\nframe 120\nstate\n");
    std::vector<nlohmann::json> states;
    for (const std::string& l : out)
        if (l.rfind("state ", 0) == 0) states.push_back(nlohmann::json::parse(l.substr(6)));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]["paging"]["targetTrailingStepIndex"], 1);
    EXPECT_EQ(states[1]["paging"]["targetTrailingStepIndex"], 2);
    EXPECT_EQ(states[1]["prints"][1]["pile"], "dealt");
    EXPECT_EQ(states[1]["prints"][2]["pile"], "first");
}

TEST(HostHarness, AnImageTheScriptNamesLoadsOntoItsPrint) {
    const std::string page = std::string(PREVIEW_SAMPLE_ASSETS_DIR) + "/page00000.jpeg";
    const std::vector<std::string> out = RunHarness(
        R"(LoadConfig {"productType":"loosePrints","finishType":"gloss","productWidth":0.2,"productHeight":0.15,"numberOfElements":1})"
        "\nframe 2\nNotifyTextureForPage {\"index\":0,\"imagePath\":\"" + page + "\"}\nwait-images\nstate\n");
    std::string stateLine;
    for (const std::string& l : out) {
        EXPECT_NE(l.rfind("error ", 0), 0u) << l;
        if (l.rfind("state ", 0) == 0) stateLine = l.substr(6);
    }
    const auto state = nlohmann::json::parse(stateLine, nullptr, false);
    ASSERT_TRUE(state.is_object()) << stateLine;
    EXPECT_EQ(state["elements"][0]["hasTexture"], true);
    EXPECT_EQ(state["prints"][0]["hasImage"], true);
}

TEST(HostHarness, BadTouchIdsAndImageWaitsAreRefusedWithAnErrorLine) {
    const std::vector<std::string> out = RunHarness(
        "touch down 1e10 5 5\ntouch down 2147483648 5 5\ntouch down 1.5 5 5\ntouch down 7 5 5\n"
        "touch up 7 5 5\nwait-images 0\nwait-images 2 3\nframe 3\n");
    const std::vector<std::string> expected = {
        "error touch ID is not a whole number in int range: 1e10",
        "error touch ID is not a whole number in int range: 2147483648",
        "error touch ID is not a whole number in int range: 1.5",
        "error wait-images takes a frame count from 1 to 1000000",
        "error wait-images takes a frame count from 1 to 1000000",
    };
    for (const std::string& line : expected) EXPECT_LT(IndexOf(out, line), out.size()) << line;
    // The valid touch still taps the backdrop.
    EXPECT_LT(IndexOf(out, "callout backdropTapped "), out.size());
}

TEST(HostHarness, BoxOfPrintsOpensClosesAndDealsEndToEnd) {
    // The box front is at z 0.06 (the box stands 0.076 behind the prints).
    const std::vector<std::string> out = RunHarness(
        R"(LoadConfig {"productType":"boxedPrints","finishType":"gloss","productWidth":0.09,"productHeight":0.105,"numberOfElements":3})"
        "\nframe 2\nstate\n"
        R"(NotifyTextureForPage {"index":0,"imagePath":"/nonexistent/page00000.jpeg"})"
        "\nframe 90\nstate\nframe 200\nstate\n"
        "tapworld 0 0.06 0.06\nframe 2\nstate\nframe 70\nstate\n"
        "tapworld 0 0.15 0.06\nframe 70\nstate\n"  // on the inner box, risen above the sleeve
        "tapworld 0.03 0.001 0\nframe 2\nstate\n");
    std::vector<nlohmann::json> states;
    for (const std::string& l : out)
        if (l.rfind("state ", 0) == 0) states.push_back(nlohmann::json::parse(l.substr(6)));
    ASSERT_EQ(states.size(), 7u);
    struct Expected {
        const char* boxState;
        const char* printsParent;
        int target;  // the prints' paging target
    } expected[] = {
        {"WaitingForFirstAnimation", "rig", 0},  // loaded, not yet faded in
        {"Animating", "rig", 0},                 // faded in: the first animation plays
        {"Closed", "product", 0},                // handed over
        {"Animating", "product", 0},             // a tap on the box
        {"Open", "product", 0},
        {"Closed", "product", 0},                // another tap closes it
        {"Closed", "product", 1},                // a tap on the prints deals
    };
    for (size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& box = states[i]["box"];
        EXPECT_EQ(states[i]["productType"], "boxedPrints");
        EXPECT_EQ(box["boxState"], expected[i].boxState);
        EXPECT_EQ(box["printsParent"], expected[i].printsParent);
        EXPECT_EQ(states[i]["paging"]["targetTrailingStepIndex"], expected[i].target);
        EXPECT_EQ(box["sizeFactor"], 0.f);
        EXPECT_EQ(box["outerScale"], nlohmann::json::array({1.f, 1.f, 1.f}));
        EXPECT_EQ(states[i]["prints"].size(), 3u) << "the inner product's prints";
        EXPECT_EQ(states[i]["elements"].size(), 3u);
    }
    EXPECT_EQ(states[0]["box"]["hintAlpha"], 0.f);
    EXPECT_NEAR(states[2]["box"]["hintAlpha"].get<float>(), 0.8f, 1e-6f);
    EXPECT_TRUE(states[6]["box"]["hintAlpha"].is_null()) << "the first deal removed the hint";

    const size_t finished = IndexOf(out, "log Finished animation");
    ASSERT_LT(finished, out.size());
    int finishedCount = 0, boxTaps = 0;
    for (const std::string& l : out) {
        finishedCount += l == "log Finished animation" ? 1 : 0;
        boxTaps += l.rfind("log BoxedPrintsController received raycast hit: ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(finishedCount, 3);
    EXPECT_EQ(boxTaps, 2) << "the tap on the prints reached them directly";
}

// A 10-page hardback with the rig's sample images: every leaf turned
// forwards and back again. Each turning leaf gets its sheet, which carries
// its pages and lands; the blocks end as they began.
TEST(HostHarness, BookTurnsEveryLeafForwardsAndBackAgain) {
    std::string script =
        "frame 2\n"
        R"(LoadConfig {"productType":"hardbackBook","finishType":"gloss","productWidth":0.27,"productHeight":0.21,"numberOfElements":10})"
        "\nframe 120\n";
    // Frames of no time let the decoding threads finish the images asked
    // for, while nothing on the table moves.
    const std::string settleImages = "frame 4000 0\n";
    script += settleImages + "state\n";
    constexpr int kSteps = 6;  // the cover and five leaves
    for (int i = 0; i < kSteps; ++i)
        script += "tapworld 0.06 0.012 0\nframe 12\n" + settleImages + "state\nframe 80\nstate\n";
    for (int i = 0; i < kSteps; ++i)
        script += "tapworld -0.06 0.012 0\nframe 12\n" + settleImages + "state\nframe 80\nstate\n";
    const std::vector<std::string> out = RunHarness(script, "--rig --assets " PREVIEW_SAMPLE_ASSETS_DIR);
    std::vector<nlohmann::json> states;
    for (const std::string& l : out)
        if (l.rfind("state ", 0) == 0) states.push_back(nlohmann::json::parse(l.substr(6), nullptr, false));
    ASSERT_EQ(states.size(), 1u + 4u * kSteps);
    const nlohmann::json& first = states[0]["book"];
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["bookCoverType"], "Hardback");
    EXPECT_EQ(first["numberOfPages"], 10);
    EXPECT_EQ(first["blocks"]["right"]["under"], "page:9");
    EXPECT_TRUE(first["blocks"]["right"]["visible"].get<bool>());
    EXPECT_FALSE(first["blocks"]["left"]["visible"].get<bool>());

    for (int n = 0; n < 2 * kSteps; ++n) {
        const bool forwards = n < kSteps;
        // The step being taken: the leaf that turns is paging sheet `sheet`.
        const int sheet = forwards ? n : 2 * kSteps - 1 - n;
        const int key = sheet - 1;  // the cover (sheet 0) is the rig
        SCOPED_TRACE((forwards ? "forwards, sheet " : "back, sheet ") + std::to_string(sheet));
        const nlohmann::json& mid = states[1 + 2 * n]["book"];
        const nlohmann::json& landed = states[2 + 2 * n]["book"];
        if (key < 0) {
            EXPECT_TRUE(mid["sheets"].empty());
            const float p = mid["frontCoverAnimProgress"].get<float>();
            EXPECT_GT(p, 0.f);
            EXPECT_LT(p, 1.f);
        } else {
            ASSERT_EQ(mid["sheets"].size(), 1u) << mid.dump();
            EXPECT_EQ(mid["sheets"][0]["key"], key);
            EXPECT_EQ(mid["sheets"][0]["top"], "page:" + std::to_string(2 * key));
            EXPECT_EQ(mid["sheets"][0]["bottom"], "page:" + std::to_string(2 * key + 1));
            const float q = mid["sheets"][0]["pageTurnProgress"].get<float>();
            EXPECT_GT(q, 0.f);
            EXPECT_LT(q, 1.f);
        }
        EXPECT_TRUE(landed["sheets"].empty()) << "the leaf landed";
        const nlohmann::json& paging = states[2 + 2 * n]["paging"];
        EXPECT_EQ(paging["trailingStepIndex"], forwards ? sheet + 1 : sheet);
        EXPECT_TRUE(paging["inFlight"].empty());
    }
    const nlohmann::json& last = states.back()["book"];
    EXPECT_EQ(last["blocks"], first["blocks"]) << "the blocks end as they began";
    EXPECT_EQ(last["frontCoverAnimProgress"], 0.f);
}

// A 40 x 20 grey JPEG stored on its side: its EXIF orientation 6 (a quarter
// turn clockwise) makes it 20 x 40 upright.
std::vector<unsigned char> SidewaysJpeg() {
    std::vector<unsigned char> grey(40 * 20, 128);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, grey.data(), 40, 0, 20, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 90, 0);
    std::vector<unsigned char> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    // APP1: "Exif\0\0", a big-endian TIFF header and one IFD entry, the orientation.
    const std::vector<unsigned char> app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                             0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    out.insert(out.begin() + 2, app1.begin(), app1.end());
    return out;
}

TEST(HostHarness, StateReportsEachElementsTextureSizeUpright) {
    const std::string image = ::testing::TempDir() + "harness-sideways.jpeg";
    const std::vector<unsigned char> jpeg = SidewaysJpeg();
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                 static_cast<std::streamsize>(jpeg.size()));
    const std::vector<std::string> out = RunHarness(
        R"(LoadConfig {"productType":"loosePrints","finishType":"matte","productWidth":0.2,"productHeight":0.15,"numberOfElements":2})"
        "\nframe 2\n"
        R"(NotifyTextureForPage {"index":0,"imagePath":")" + image + R"("})"
        "\nwait-images\nstate\n");
    std::remove(image.c_str());
    std::string stateLine;
    for (const std::string& l : out)
        if (l.rfind("state ", 0) == 0) stateLine = l.substr(6);
    const auto state = nlohmann::json::parse(stateLine, nullptr, false);
    ASSERT_TRUE(state.is_object()) << stateLine;
    ASSERT_GE(state["elements"].size(), 2u);
    EXPECT_EQ(state["elements"][0]["textureSize"], nlohmann::json::array({20, 40}));
    EXPECT_TRUE(state["elements"][1]["textureSize"].is_null());
}

}  // namespace

namespace {

// The last `state` line before the line `marker` (a log line the script
// provokes with an unknown camera behaviour), parsed.
nlohmann::json StateBefore(const std::vector<std::string>& out, const std::string& marker) {
    std::string state;
    for (const std::string& l : out) {
        if (l == "log Unknown camera behaviour: " + marker) break;
        if (l.rfind("state ", 0) == 0) state = l.substr(6);
    }
    return nlohmann::json::parse(state, nullptr, false);
}

TEST(HostHarness, ATwelvePageBookletTurnsToTheBackCoverAndBack) {
    const std::string assets = PREVIEW_SAMPLE_ASSETS_DIR;
    std::string script =
        R"(LoadConfig {"productType":"booklet","productWidth":0.15,"productHeight":0.21,"numberOfElements":8,)"
        R"("baseColor":{"r":0.9,"g":0.2,"b":0.1},"backdropColor":{"r":0.8,"g":0.8,"b":0.8}})"
        "\nframe 2\n";
    script += R"(NotifyTexturesForBookCover {"frontImagePath":")" + assets + R"(/cover_front.jpeg","spineImagePath":")" +
              assets + R"(/cover_spine.jpeg","backImagePath":")" + assets + "/cover_back.jpeg\"}\n";
    for (int i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/page%05d.jpeg", i);
        script += "NotifyTextureForPage {\"index\":" + std::to_string(i) + ",\"imagePath\":\"" + assets + name + "\"}\n";
    }
    // The waits are bounded by the work, not the default 1000 frames: a
    // sanitizer build on a busy machine decodes the 15 images more slowly
    // than that many frames run.
    const std::string waitImages = "wait-images 1000000\n";
    script += "frame 60\n" + waitImages + "state\nSetCameraBehaviour closedOnFront\n";
    // Six taps right of the visible centre turn the six leaves.
    for (int i = 0; i < 6; ++i) script += "tapworld 0.05 0.005 0\nframe 10\n";
    script += "frame 400\n" + waitImages + "state\nSetCameraBehaviour closedOnBack\n";
    // Six taps left of it turn them back.
    for (int i = 0; i < 6; ++i) script += "tapworld -0.05 0.005 0\nframe 10\n";
    script += "frame 400\n" + waitImages + "state\nSetCameraBehaviour closedOnFrontAgain\n";
    const std::vector<std::string> out = RunHarness(script);
    for (const std::string& l : out) EXPECT_NE(l.rfind("error ", 0), 0u) << l;

    // The host is asked for every page index of the texture manager, up to
    // numberOfElements + 3, although the faces show 0 to 7 only.
    EXPECT_LT(IndexOf(out, "callout requestTexturesForBookCover "), out.size());
    EXPECT_LT(IndexOf(out, "log Spawn spread: 2"), out.size());

    const struct {
        const char* marker;
        int trailing;
        float coverLeft, coverRight;  // the cover's leaves: 1 folded over, 0 flat on its side
        float containerX;             // half a page right of centre closed on the front, left on the back
        bool hint;
        // "spread/face" -> image, for faces whose image is needed at once
        // there: the window round the position and the two centre pages.
        std::vector<std::pair<std::string, std::string>> faces;
    } stages[] = {
        {"closedOnFront", 0, 1.f, 0.f, -0.075f, true,
         {{"2/leftBottom", "front"}, {"2/leftTop", "plain"}, {"2/rightTop", "plain"}, {"2/rightBottom", "back"},
          {"1/leftBottom", "page:0"}, {"0/rightTop", "page:4"}, {"0/rightBottom", "page:5"}}},
        {"closedOnBack", 6, 0.f, 1.f, 0.075f, false,
         {{"2/rightBottom", "back"}, {"1/rightBottom", "page:7"}, {"0/rightTop", "page:4"}, {"0/rightBottom", "page:5"}}},
        {"closedOnFrontAgain", 0, 1.f, 0.f, -0.075f, false, {{"2/leftBottom", "front"}, {"1/leftBottom", "page:0"}}},
    };
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.marker);
        const nlohmann::json state = StateBefore(out, stage.marker);
        ASSERT_TRUE(state.is_object());
        EXPECT_EQ(state["productType"], "booklet");
        EXPECT_EQ(state["paging"]["trailingStepIndex"], stage.trailing);
        EXPECT_EQ(state["paging"]["inFlight"].size(), 0u);
        const nlohmann::json& b = state["booklet"];
        EXPECT_EQ(b["numberOfPages"], 12);
        EXPECT_EQ(b["numberOfSheets"], 6);
        EXPECT_EQ(b["numberOfSpreads"], 3);
        EXPECT_NEAR(b["containerPosition"][0].get<float>(), stage.containerX, 1e-5f);
        EXPECT_NEAR(b["containerPosition"][1].get<float>(), 0.2f * 3 * 0.001f, 1e-6f);
        EXPECT_NEAR(b["collider"][0].get<float>(), 0.08f + 0.15f, 1e-5f);  // closed: one page wide
        EXPECT_NEAR(b["collider"][2].get<float>(), 0.21f + 0.08f, 1e-5f);
        EXPECT_EQ(b["hint"], stage.hint);
        ASSERT_EQ(b["spreads"].size(), 3u);
        EXPECT_EQ(b["spreads"][2]["layerIndex"], 2);
        EXPECT_EQ(b["spreads"][2]["leftAnimationProgress"].get<float>(), stage.coverLeft);
        EXPECT_EQ(b["spreads"][2]["rightAnimationProgress"].get<float>(), stage.coverRight);
        for (const auto& [where, image] : stage.faces) {
            const nlohmann::json& spread = b["spreads"][where[0] - '0'];
            EXPECT_EQ(spread[where.substr(2)], image) << where;
        }
    }
}

}  // namespace
