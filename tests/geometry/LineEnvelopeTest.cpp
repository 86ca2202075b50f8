// A line envelope's leaders over an interval, moved out by its slack: in
// single precision they bound every line's value at every offset of the
// interval, and tightly, for sets made to tie, nearly coincide and cross.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/LineEnvelope.h"

namespace {

// What an owner evaluates: c + m * o, one product and one sum in float.
float At(glm::vec2 line, float o) {
    const float product = line.y * o;
    return line.x + product;
}

// The largest (or smallest) value of the lines `which` at o.
template <class Lines>
float Extreme(const std::vector<glm::vec2>& lines, const Lines& which, float o, bool largest) {
    float e = largest ? -INFINITY : INFINITY;
    for (uint32_t k : which) e = largest ? std::max(e, At(lines[k], o)) : std::min(e, At(lines[k], o));
    return e;
}

std::vector<glm::vec2> Random(std::mt19937& rng, int n) {
    std::uniform_real_distribution<float> c(-0.5f, 0.5f), m(-1.f, 1.f);
    std::vector<glm::vec2> lines;
    for (int i = 0; i < n; ++i) lines.emplace_back(c(rng), m(rng));
    return lines;
}

// Points of an arc with their normals, as a leaf wrapped round a cylinder
// gives them: the lines of one coordinate offset along the normal.
std::vector<glm::vec2> Arc(int n) {
    std::vector<glm::vec2> lines;
    for (int i = 0; i < n; ++i) {
        const float a = 3.1415927f * static_cast<float>(i) / static_cast<float>(n - 1);
        lines.emplace_back(-std::sin(a) * 0.0005f, std::sin(a));
    }
    return lines;
}

// Lines one float step apart in value or slope, so that rounding decides.
std::vector<glm::vec2> Crowded(std::mt19937& rng, int n) {
    std::vector<glm::vec2> lines;
    std::uniform_int_distribution<int> steps(-3, 3);
    const glm::vec2 base(0.3141f, -0.2718f);
    for (int i = 0; i < n; ++i) {
        float c = base.x, m = base.y;
        for (int s = steps(rng); s != 0; s += s > 0 ? -1 : 1) c = std::nextafter(c, s > 0 ? 1.f : -1.f);
        for (int s = steps(rng); s != 0; s += s > 0 ? -1 : 1) m = std::nextafter(m, s > 0 ? 1.f : -1.f);
        lines.emplace_back(c, m);
    }
    return lines;
}

TEST(LineEnvelope, TheLeadersMovedOutByTheSlackBoundEveryLineOverTheInterval) {
    std::mt19937 rng(7);
    std::vector<glm::vec2> ties;  // equal lines, equal slopes, and lines equal at o = 0
    for (int i = 0; i < 12; ++i) ties.emplace_back(i % 3 == 0 ? 0.25f : -0.f, static_cast<float>(i % 4) * 0.5f - 0.75f);
    ties.emplace_back(0.f, 0.f);
    ties.emplace_back(-0.f, -0.f);
    std::vector<glm::vec2> flat(20, glm::vec2(0.125f, 0.f));
    flat[7] = {0.125f, 1e-30f};
    flat[13] = {0.1250001f, -1e-30f};
    const struct {
        const char* name;
        std::vector<glm::vec2> lines;
        bool spreadOut;  // apart from one another: a few lead a run of layers
    } sets[] = {
        {"random", Random(rng, 60), true},
        {"an arc's", Arc(40), true},
        {"crowded", Crowded(rng, 50), false},
        {"tied", ties, false},
        {"nearly flat", flat, false},
        {"one", {{0.5f, -2.f}}, false},
    };
    // Intervals as a stack's runs of 64 layers give them (in order, both
    // faces), single offsets, and others anywhere, including 0 and its
    // neighbours; each is tried at its ends and offsets between.
    std::vector<std::pair<float, float>> intervals;
    const auto layer = [](int k, bool upper) {
        const float t = 0.0005f, l = static_cast<float>(k);
        return upper ? t * 0.5f - t * 1.71f * l : t * 1.71f * l + t * 0.5f;
    };
    for (bool upper : {true, false})
        for (int k = 0; k < 2500; k += 64)
            intervals.emplace_back(std::min(layer(k, upper), layer(k + 63, upper)),
                                   std::max(layer(k, upper), layer(k + 63, upper)));
    std::uniform_real_distribution<float> anywhere(-3.f, 3.f);
    for (int i = 0; i < 200; ++i) {
        const float a = anywhere(rng) * std::pow(10.f, anywhere(rng)), b = a + std::fabs(anywhere(rng)) * 0.01f;
        intervals.emplace_back(a, a);
        intervals.emplace_back(a, b);
    }
    for (float o : {0.f, -0.f, 1e-38f, -1e-38f, 1e-45f, 1e30f, -1e30f}) intervals.emplace_back(o, o);
    intervals.emplace_back(-1e-30f, 1e-30f);
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        preview::LineEnvelope envelope;
        ASSERT_TRUE(envelope.Build(set.lines));
        std::vector<uint32_t> every(set.lines.size());
        for (uint32_t k = 0; k < every.size(); ++k) every[k] = k;
        int wrong = 0;
        std::size_t most = 0;
        for (const auto& [lo, hi] : intervals)
            for (bool largest : {true, false}) {
                const auto leaders = envelope.Leaders(lo, hi, largest);
                ASSERT_FALSE(leaders.empty());
                if (lo != hi && std::fabs(lo) < 3.f) most = std::max(most, leaders.size());
                const float slack = envelope.Slack(std::max(std::fabs(lo), std::fabs(hi)));
                for (int step = 0; step <= 16; ++step) {
                    const float o = step == 16 ? hi : lo + (hi - lo) * (static_cast<float>(step) / 16.f);
                    // As the owner moves each leader's value out, then takes the extreme.
                    float bound = largest ? -INFINITY : INFINITY;
                    for (uint32_t k : leaders) {
                        const float v = largest ? At(set.lines[k], o) + slack : At(set.lines[k], o) - slack;
                        bound = largest ? std::max(bound, v) : std::min(bound, v);
                    }
                    const float want = Extreme(set.lines, every, o, largest);
                    const bool holds = largest ? bound >= want : bound <= want;
                    // Tight: beyond by little more than the slack.
                    const bool tight = std::fabs(bound - want) <= 3.f * slack;
                    if (!holds || !tight) {
                        if (++wrong <= 5) ADD_FAILURE() << "at o = " << o << " in [" << lo << ", " << hi << "]"
                                                        << (largest ? " largest" : " smallest") << ": bound " << bound
                                                        << ", extreme " << want << ", slack " << slack;
                    }
                }
            }
        EXPECT_EQ(wrong, 0);
        if (set.spreadOut) {
            EXPECT_LE(most, set.lines.size() / 8) << "a run of layers is led by a few lines";
        }
        EXPECT_EQ(envelope.Leaders(0.f, NAN, true).size(), set.lines.size()) << "not finite: every line";
    }
    preview::LineEnvelope broken;
    EXPECT_FALSE(broken.Build(std::vector<glm::vec2>{{0.f, 1.f}, {std::nanf(""), 0.f}}));
}

}  // namespace
