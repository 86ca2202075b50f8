// MathsExtensions: rotation, the hard clamps and the soft resistance clamp.
//
// Tolerances: the quoted figures are single-precision results given to 7 or 8
// significant digits, so they are compared within 1e-6 (under 10 ulps near 1).
// Values on or inside the range must come back bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "camera/MathsExtensions.h"

using preview::MathsExtensions;

namespace {
// Checks the MathsExtensions helpers with tables of inputs and expected results, plus one sweep
// over a whole interval. The soft clamp is tested for its figures beyond the limits, its exactness
// inside them, its shape, NaN and degenerate resistance, then for its vector forms. The hard
// clamps and the rotation follow. The tests share nothing but the NaN and infinity constants, so
// they can run in any order.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
}  // namespace

// A value d past a limit comes out r * d / (d + r) past it. For 1.2 in 0..1 with r = 0.1, d is
// 0.2, so the excess is 0.02 / 0.3 = 0.0666667.
TEST(MathsExtensions, ResistanceClampGivesWayWithGrowingResistance) {
    struct Row { float value, minValue, maxValue, r, expected; };
    const Row rows[] = {
        {1.2f, 0.f, 1.f, 0.1f, 1.0666667f},
        {1.1f, 0.f, 1.f, 0.1f, 1.05f},
        {-0.2f, 0.f, 1.f, 0.1f, -0.06666667f},
        {100.f, 0.f, 1.f, 0.1f, 1.099899f},
        {-1.1f, -1.f, 1.f, 0.6f, -1.0857143f},
        {12.f, 2.f, 4.f, 2.f, 5.6f},    // 2 * 8 / (8 + 2) past the limit
        {-3.f, 2.f, 4.f, 0.5f, 1.5454545f},  // 0.5 * 5 / 5.5 past the limit
    };
    for (const Row& r : rows)
        EXPECT_NEAR(MathsExtensions::ResistanceClamp(r.value, r.minValue, r.maxValue, r.r), r.expected, 1e-6f)
            << r.value << " in [" << r.minValue << ", " << r.maxValue << "] with " << r.r;
    EXPECT_LT(MathsExtensions::ResistanceClamp(100.f, 0.f, 1.f, 0.1f), 1.1f);
    // At 1e30 adding r to the distance is lost to rounding, so the result may land on the bound
    // 1.1 itself. That is why the next check allows equality where the one for 100 does not.
    EXPECT_GT(MathsExtensions::ResistanceClamp(1e30f, 0.f, 1.f, 0.1f), 1.09f);
    EXPECT_LE(MathsExtensions::ResistanceClamp(1e30f, 0.f, 1.f, 0.1f), 1.1f);
}

TEST(MathsExtensions, ResistanceClampPassesValuesOnAndInsideTheRangeUnchanged) {
    struct Row { float minValue, maxValue, r; };
    const Row ranges[] = {{0.f, 1.f, 0.1f}, {-1.f, 1.f, 0.6f}, {2.f, 4.f, 2.f}, {-5.f, -3.f, 0.25f}};
    for (const Row& range : ranges)
        for (float fraction : {0.f, 1e-6f, 0.25f, 0.5f, 0.999999f, 1.f}) {
            // Fractions 0 and 1 hit the limits exactly, because the widths of these ranges are
            // exact in single precision. The fractions next to them fall just inside, where a
            // wrong comparison or needless arithmetic would alter the last bits.
            const float value = range.minValue + (range.maxValue - range.minValue) * fraction;
            EXPECT_EQ(MathsExtensions::ResistanceClamp(value, range.minValue, range.maxValue, range.r), value)
                << value << " in [" << range.minValue << ", " << range.maxValue << "]";
        }
}

TEST(MathsExtensions, ResistanceClampIsContinuousMonotonicAndBoundedByTheDistance) {
    // Closed form: a value d beyond a limit comes out r * d / (d + r) beyond it.
    const float lo = -0.5f, hi = 1.5f, r = 0.2f;
    // Minus infinity lets the first sample pass the order check.
    float previous = -kInf;
    // Integer steps keep rounding errors from adding up over the sweep from -4 to 6, which goes
    // well past both limits.
    for (int i = -4000; i <= 6000; ++i) {
        const float value = static_cast<float>(i) / 1000.f;
        const float out = MathsExtensions::ResistanceClamp(value, lo, hi, r);
        EXPECT_GE(out, previous) << value;
        EXPECT_GE(out, lo - r) << value;
        EXPECT_LE(out, hi + r) << value;
        float expected = value;
        // For example 1.7 is 0.2 past the upper limit, so 0.04 / 0.4 = 0.1 remains and 1.6 comes
        // out.
        if (value > hi) expected = hi + r * (value - hi) / ((value - hi) + r);
        if (value < lo) expected = lo - r * (lo - value) / ((lo - value) + r);
        EXPECT_NEAR(out, expected, 2e-6f) << value;
        previous = out;
    }
    // Slope 1 at the limit: a small overshoot passes almost freely.
    EXPECT_NEAR(MathsExtensions::ResistanceClamp(hi + 1e-3f, lo, hi, r) - hi, 1e-3f, 1e-5f);
}

TEST(MathsExtensions, ResistanceClampLetsNaNThrough) {
    // NaN equals nothing, itself included, so isnan is needed here. The second call has no
    // resistance distance, so NaN must survive the plain clamp as well.
    EXPECT_TRUE(std::isnan(MathsExtensions::ResistanceClamp(kNaN, 0.f, 1.f, 0.1f)));
    EXPECT_TRUE(std::isnan(MathsExtensions::ResistanceClamp(kNaN, 0.f, 1.f, 0.f)));
}

TEST(MathsExtensions, ResistanceClampWithoutResistanceDistanceIsThePlainClamp) {
    struct Row { float value, r, expected; };
    // A negative r put into the formula would pull 1.5 back inside the range: -0.1 * 0.5 / 0.4
    // gives 0.875. A NaN r must also end in the hard clamp, and a test for r <= 0 alone would not
    // catch it.
    const Row rows[] = {{1.5f, 0.f, 1.f}, {-0.5f, 0.f, 0.f}, {0.5f, 0.f, 0.5f}, {1.5f, -0.1f, 1.f},
                        {-2.f, -1.f, 0.f}, {7.f, kNaN, 1.f}};
    for (const Row& r : rows) EXPECT_EQ(MathsExtensions::ResistanceClamp(r.value, 0.f, 1.f, r.r), r.expected) << r.value;
}

TEST(MathsExtensions, VectorResistanceClampsWorkPerAxis) {
    // Different limits and resistances on the two axes reveal a mix-up between them.
    const glm::vec2 perAxis = MathsExtensions::ResistanceClamp(glm::vec2(1.2f, -1.1f), glm::vec2(0.f, -1.f),
                                                               glm::vec2(1.f, 1.f), glm::vec2(0.1f, 0.6f));
    EXPECT_NEAR(perAxis.x, 1.0666667f, 1e-6f);
    EXPECT_NEAR(perAxis.y, -1.0857143f, 1e-6f);

    // Percentage: x range 0..1 gives 0.3, y range -1..1 gives 0.6.
    const glm::vec2 percentage = MathsExtensions::ResistanceClamp(glm::vec2(1.3f, -1.1f), glm::vec2(0.f, -1.f),
                                                                  glm::vec2(1.f, 1.f), 0.3f);
    EXPECT_NEAR(percentage.x, MathsExtensions::ResistanceClamp(1.3f, 0.f, 1.f, 0.3f), 1e-7f);
    // The resistance distance is 0.3 * 1 and the overshoot 0.3, so 0.09 / 0.6 = 0.15 is left
    // beyond the limit.
    EXPECT_NEAR(percentage.x, 1.15f, 1e-6f);
    EXPECT_NEAR(percentage.y, -1.0857143f, 1e-6f);

    // An empty range on an axis has no soft zone: hard clamp there.
    const glm::vec2 empty = MathsExtensions::ResistanceClamp(glm::vec2(3.f, 0.5f), glm::vec2(2.f, 0.f),
                                                             glm::vec2(2.f, 1.f), 0.5f);
    // On x the width is 0, so the resistance distance is 0 and 3 stops at 2. On y 0.5 lies inside
    // 0..1 and stays.
    EXPECT_EQ(empty, glm::vec2(2.f, 0.5f));
}

// With an inverted range the minimum wins: 4 in 5..3 is first cut to 3, then raised to 5.
TEST(MathsExtensions, ScalarClampIsMaxOfMinimumAndMinOfMaximum) {
    struct Row { const char* name; float value, minValue, maxValue, expected; };
    const Row rows[] = {
        {"inside", 0.5f, 0.f, 1.f, 0.5f},
        {"below", -2.f, 0.f, 1.f, 0.f},
        {"above", 2.f, 0.f, 1.f, 1.f},
        {"on the minimum", 0.f, 0.f, 1.f, 0.f},
        {"inverted range, value between", 4.f, 5.f, 3.f, 5.f},
        {"inverted range, value above both", 6.f, 5.f, 3.f, 5.f},
        {"inverted range, value below both", 1.f, 5.f, 3.f, 5.f},
        {"infinite value", kInf, 0.f, 1.f, 1.f},
    };
    for (const Row& r : rows) EXPECT_EQ(MathsExtensions::Clamp(r.value, r.minValue, r.maxValue), r.expected) << r.name;
    // std::min and std::max return their first argument when a comparison with NaN fails, so the
    // argument order in such a clamp decides whether NaN survives.
    EXPECT_TRUE(std::isnan(MathsExtensions::Clamp(kNaN, 0.f, 1.f)));
}

TEST(MathsExtensions, VectorClampIsTheOrdinaryClampPerComponent) {
    EXPECT_EQ(MathsExtensions::Clamp(glm::vec2(-1.f, 5.f), glm::vec2(0.f), glm::vec2(1.f, 2.f)), glm::vec2(0.f, 2.f));
    EXPECT_EQ(MathsExtensions::Clamp(glm::vec2(0.5f, 1.5f), glm::vec2(0.f), glm::vec2(1.f, 2.f)),
              glm::vec2(0.5f, 1.5f));
    // With an inverted range the ordinary clamp checks the minimum first,
    // unlike the scalar Clamp: 4 -> 5 (below the minimum), 6 -> 3 (above the maximum).
    EXPECT_EQ(MathsExtensions::Clamp(glm::vec2(4.f, 6.f), glm::vec2(5.f), glm::vec2(3.f)), glm::vec2(5.f, 3.f));
}

TEST(MathsExtensions, RotatedByTurnsCounterClockwise) {
    struct Row { const char* name; glm::vec2 v; float radians; glm::vec2 expected; };
    const float pi = std::numbers::pi_v<float>;
    const Row rows[] = {
        {"x by a quarter turn", {1.f, 0.f}, pi / 2.f, {0.f, 1.f}},
        {"x by minus a quarter turn", {1.f, 0.f}, -pi / 2.f, {0.f, -1.f}},
        {"y by a quarter turn", {0.f, 1.f}, pi / 2.f, {-1.f, 0.f}},
        {"half turn", {2.f, 3.f}, pi, {-2.f, -3.f}},
        {"0.3 radians", {2.f, 3.f}, 0.3f,
         {float(std::cos(0.3) * 2 - std::sin(0.3) * 3), float(std::sin(0.3) * 2 + std::cos(0.3) * 3)}},
    };
    for (const Row& r : rows) {
        const glm::vec2 out = MathsExtensions::RotatedBy(r.v, r.radians);
        EXPECT_NEAR(out.x, r.expected.x, 1e-6f) << r.name;
        EXPECT_NEAR(out.y, r.expected.y, 1e-6f) << r.name;
    }
    // The cosine of 0 is 1 and its sine 0, so no rounding occurs and exact equality holds.
    EXPECT_EQ(MathsExtensions::RotatedBy(glm::vec2(2.f, 3.f), 0.f), glm::vec2(2.f, 3.f)) << "exact for no turn";
}
