// The candidates of a line envelope: evaluated in single precision, they
// give the extreme value and the first line reaching it exactly as a pass
// over every line does, for sets made to tie, nearly coincide and cross.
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

struct Extreme {
    float value;
    uint32_t line;
};

// The first line, of `which`, with the largest (or smallest) value at o.
template <class Lines>
Extreme First(const std::vector<glm::vec2>& lines, const Lines& which, float o, bool largest) {
    Extreme e{0.f, ~0u};
    for (uint32_t k : which) {
        const float v = At(lines[k], o);
        if (e.line == ~0u || (largest ? e.value < v : v < e.value)) e = {v, k};
    }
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

TEST(LineEnvelope, TheCandidatesGiveTheFirstExtremeAsAPassOverEveryLine) {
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
        bool spreadOut;  // apart from one another: a few candidates at a time
    } sets[] = {
        {"random", Random(rng, 60), true},
        {"an arc's", Arc(40), true},
        {"crowded", Crowded(rng, 50), false},
        {"tied", ties, false},
        {"nearly flat", flat, false},
        {"one", {{0.5f, -2.f}}, false},
    };
    // Offsets as a stack's layers give them (in order, both ways), and
    // others anywhere, including 0 and its neighbours.
    std::vector<float> offsets;
    for (int layer = 0; layer < 400; ++layer) offsets.push_back(0.0005f * 0.5f - 0.0005f * 1.71f * static_cast<float>(layer));
    for (int layer = 400; layer-- > 0;) offsets.push_back(0.0005f * 1.71f * static_cast<float>(layer) + 0.0005f * 0.5f);
    std::uniform_real_distribution<float> anywhere(-3.f, 3.f);
    for (int i = 0; i < 400; ++i) offsets.push_back(anywhere(rng) * std::pow(10.f, anywhere(rng)));
    for (float o : {0.f, -0.f, 1e-38f, -1e-38f, 1e-45f, 1e30f, -1e30f}) offsets.push_back(o);
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        preview::LineEnvelope envelope;
        ASSERT_TRUE(envelope.Build(set.lines));
        std::vector<uint32_t> every(set.lines.size());
        for (uint32_t k = 0; k < every.size(); ++k) every[k] = k;
        int wrong = 0;
        std::size_t most = 0;
        for (float o : offsets)
            for (bool largest : {true, false}) {
                const auto candidates = envelope.Candidates(o, largest);
                most = std::max(most, candidates.size());
                const Extreme want = First(set.lines, every, o, largest);
                const Extreme got = First(set.lines, candidates, o, largest);
                if (got.line != want.line || std::bit_cast<uint32_t>(got.value) != std::bit_cast<uint32_t>(want.value)) {
                    if (++wrong <= 5) ADD_FAILURE() << "at o = " << o << (largest ? " largest" : " smallest") << ": line "
                                                    << got.line << " " << got.value << ", want " << want.line << " "
                                                    << want.value;
                }
                // The same candidates serve every float of the window, its
                // ends included, and the window holds the offset asked.
                if (!std::isfinite(o)) continue;
                EXPECT_TRUE(envelope.InWindow(o, largest)) << o;
                const auto [lo, hi] = envelope.FloatWindow(largest);
                for (float end : {lo, hi}) {
                    const Extreme atEnd = First(set.lines, every, end, largest);
                    const Extreme fromWindow = First(set.lines, candidates, end, largest);
                    if (fromWindow.line != atEnd.line ||
                        std::bit_cast<uint32_t>(fromWindow.value) != std::bit_cast<uint32_t>(atEnd.value)) {
                        if (++wrong <= 5) ADD_FAILURE() << "at the window's end " << end << " of o = " << o;
                    }
                }
            }
        EXPECT_EQ(wrong, 0);
        if (set.spreadOut) {
            EXPECT_LE(most, set.lines.size() / 4);
        }
    }
    preview::LineEnvelope broken;
    EXPECT_FALSE(broken.Build(std::vector<glm::vec2>{{0.f, 1.f}, {std::nanf(""), 0.f}}));
}

}  // namespace
