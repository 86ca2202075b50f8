// The host harness end to end: a script plays the host, and the output shows
// the conversation in order (call-outs, log lines, state, errors).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> RunHarness(const std::string& script) {
    // One file per test: ctest runs the tests of this file side by side.
    const std::string path = ::testing::TempDir() + "harness-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::ofstream(path) << script;
    const std::string command = std::string(PREVIEW_HOST_BINARY) + " " + path;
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

}  // namespace
