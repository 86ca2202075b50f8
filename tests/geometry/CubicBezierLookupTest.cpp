// CubicBezierLookup: sampling, resampling by arc length, the offset table and
// its flip, interpolation at and beyond the ends, the two warning lines.
//
// Tolerances: a table entry's position comes from summing 100 single-precision
// chord lengths and blending neighbours, so positions and lengths are good to
// a few float ulps of the curve's size per step: 2e-6 for unit-sized curves.
// Against the true arc (computed here in double over 100000 steps) the
// 101-sample polyline is shorter by the chord error, about 1e-5 relative for
// the unit quarter arc used below, so entries are compared within 1e-4.
// Between entries the lookup runs along the chord of two entries L / 49
// apart, which lies inside the arc by its sagitta (L / 49)^2 / 8, 1.2e-4 for
// L = 1.5: points between entries are compared within 2e-4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "AllocationCounter.h"
#include "engine/Log.h"
#include "geometry/CubicBezierLookup.h"

using preview::CubicBezierLookup;
using BezierPoint = CubicBezierLookup::BezierPoint;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTol = 2e-6f;

// Holds the four points in the order Recalculate takes them. It stays a plain aggregate so the
// curves below can be written as nested braces.
struct Curve {
    glm::vec2 start, control1, control2, end;
};

// A straight curve along +x from 0 to length, with its controls at thirds:
// parameter and arc length agree, the derivative is (length, 0) everywhere.
Curve Straight(float length = 1.f) {
    // With these controls the Bernstein sum collapses: (1 - t)^2 t L + 2 (1 - t) t^2 L + t^3 L = L
    // t. That is why tests can read a fraction of the length straight off as x.
    return {{0.f, 0.f}, {length / 3.f, 0.f}, {2.f * length / 3.f, 0.f}, {length, 0.f}};
}

// The usual cubic approximation of a unit quarter circle, from (1, 0) to (0, 1).
Curve QuarterArc() {
    // This is 4/3 (sqrt(2) - 1), the control length that puts the middle of the curve on the
    // circle: at t = 0.5 both coordinates are (4 + 3k) / 8 = 0.70711, so the radius there is 1.
    const float k = 0.5522847f;
    return {{1.f, 0.f}, {1.f, k}, {k, 1.f}, {0.f, 1.f}};
}

// Takes the curve as one value and leaves the offset curve off by default. Note the order: the
// member call wants maxLength before the points, this helper wants it after them.
void Recalculate(CubicBezierLookup& lookup, const Curve& c, float maxLength, bool offset = false,
                 float offsetDistance = 0.f, bool flip = false) {
    lookup.Recalculate(maxLength, c.start, c.control1, c.control2, c.end, offset, offsetDistance, flip);
}

// Reference geometry in double precision.
glm::dvec2 PointAt(const Curve& c, double t) {
    // The points are widened to double before any product, so the reference carries no
    // single-precision rounding beyond that of the control points themselves.
    const double s = 1.0 - t;
    return s * s * s * glm::dvec2(c.start) + 3.0 * s * s * t * glm::dvec2(c.control1) +
           3.0 * s * t * t * glm::dvec2(c.control2) + t * t * t * glm::dvec2(c.end);
}
// Sums 100000 chords. The parameter is divided out afresh from i on each step instead of being
// accumulated, so the last one is exactly 1 and the walk ends on the curve's end.
double ArcLength(const Curve& c) {
    double length = 0.0;
    glm::dvec2 previous = PointAt(c, 0.0);
    for (int i = 1; i <= 100000; ++i) {
        const glm::dvec2 p = PointAt(c, i / 100000.0);
        length += glm::length(p - previous);
        previous = p;
    }
    return length;
}
// Walks the same chords as ArcLength and stops in the one that contains target. A target longer
// than the curve, infinity included, runs through the loop and gives the end point. The target
// should not be negative, and the curve must not be a single point, or the division by step has
// nothing to work with.
glm::dvec2 PointAtArcLength(const Curve& c, double target) {
    double length = 0.0;
    glm::dvec2 previous = PointAt(c, 0.0);
    for (int i = 1; i <= 100000; ++i) {
        const glm::dvec2 p = PointAt(c, i / 100000.0);
        const double step = glm::length(p - previous);
        // Linear within the chord: with length 0.50000, step 0.00002 and target 0.500005 the point
        // lies a quarter of the way along it.
        if (length + step >= target) return previous + (p - previous) * ((target - length) / step);
        length += step;
        previous = p;
    }
    return previous;
}

// Compares representations, not values: two NaNs with the same bits match, which == would deny,
// and 0 differs from -0, which == would accept. Tests for untouched entries need this strictness.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares all seven floats of a point. The failure text leaves out offsetDistance and t, so a
// message whose printed numbers agree points to one of those two, or to a difference below the
// printed precision.
testing::AssertionResult SamePoint(const BezierPoint& a, const BezierPoint& b) {
    if (SameBits(a.distance, b.distance) && SameBits(a.offsetDistance, b.offsetDistance) &&
        SameBits(a.position.x, b.position.x) && SameBits(a.position.y, b.position.y) &&
        SameBits(a.tangent.x, b.tangent.x) && SameBits(a.tangent.y, b.tangent.y) && SameBits(a.t, b.t))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "points differ: d " << a.distance << " vs " << b.distance << ", pos ("
                                       << a.position.x << ", " << a.position.y << ") vs (" << b.position.x << ", "
                                       << b.position.y << "), tangent (" << a.tangent.x << ", " << a.tangent.y
                                       << ") vs (" << b.tangent.x << ", " << b.tangent.y << ")";
}

// entry with its tangent normalized: what the interpolating calls return on an entry.
BezierPoint Normalized(BezierPoint p) {
    // Tests compare this result bit for bit with what the lookup returns, so the cutoff and the
    // division by the length have to follow the lookup's own arithmetic. Multiplying by a
    // reciprocal instead could change the last bit and fail them.
    const float length = glm::length(p.tangent);
    if (length > 0.00001f) p.tangent /= length;
    else p.tangent = glm::vec2(0.f);
    return p;
}

}  // namespace

// A resolution of 50 means 50 entries in each table and 101 curve samples, two per entry plus one,
// so samples are 1/100 apart in t. A lookup before the first Recalculate must already work: it
// blends zero entries, and their zero tangents must stay zero and not become NaN.
TEST(CubicBezierLookup, ConstructorSizesTheTablesAndZeroesThem) {
    CubicBezierLookup lookup(50);
    EXPECT_EQ(lookup.resolution(), 50u);
    EXPECT_EQ(lookup.samples().size(), 101u);
    EXPECT_EQ(lookup.pointsByD.size(), 50u);
    EXPECT_EQ(lookup.offsetPointsByD.size(), 50u);
    for (const BezierPoint& p : lookup.pointsByD) EXPECT_TRUE(SamePoint(p, BezierPoint()));
    EXPECT_TRUE(SamePoint(lookup.InterpolatedPointByD(0.5f), BezierPoint()));
}

// The maximum of 10 is far beyond the curve, so fractions refer to its whole length. With 50
// entries a fraction of 0.5 falls at 49 * 0.5 = 24.5, between entries 24 and 25, so this goes
// through blending and does not just read an entry.
TEST(CubicBezierLookup, StraightCurveHasUnitLengthAndItsMidpointInTheMiddle) {
    CubicBezierLookup lookup(50);
    Recalculate(lookup, Straight(), 10.f);
    EXPECT_NEAR(lookup.curveLength(), 1.f, kTol);
    const BezierPoint mid = lookup.InterpolatedPointByD(0.5f);
    EXPECT_NEAR(mid.position.x, 0.5f, kTol);
    EXPECT_NEAR(mid.position.y, 0.f, kTol);
    EXPECT_NEAR(mid.tangent.x, 1.f, kTol);
    EXPECT_NEAR(mid.tangent.y, 0.f, kTol);
    EXPECT_NEAR(mid.distance, 0.5f, kTol);
    EXPECT_NEAR(mid.t, 0.5f, 1e-3f) << "an estimate, but close on a straight curve";
}

// The samples are the raw material of the tables: evenly spaced in t, each with the length run up
// so far. The end values are compared exactly because at t = 1 every term but the end point's
// vanishes, and the curve length is the last running sum.
TEST(CubicBezierLookup, SamplesAreUniformInTheParameterWithRunningLengths) {
    CubicBezierLookup lookup(50);
    const Curve arc = QuarterArc();
    Recalculate(lookup, arc, 10.f);
    const auto& samples = lookup.samples();
    EXPECT_EQ(samples.front().distance, 0.f);
    EXPECT_EQ(samples.front().t, 0.f);
    EXPECT_EQ(samples.back().t, 1.f);
    EXPECT_EQ(samples.back().position, arc.end);
    EXPECT_EQ(samples.back().distance, lookup.curveLength());
    for (std::size_t j = 1; j < samples.size(); ++j) {
        // Exact equality requires t to be computed as j / 100; adding up steps of 0.01 would drift
        // away in the last bits.
        EXPECT_EQ(samples[j].t, static_cast<float>(j) / 100.f) << j;
        EXPECT_GE(samples[j].distance, samples[j - 1].distance) << j;
    }
    EXPECT_NEAR(lookup.curveLength(), ArcLength(arc), 1e-4);
}

TEST(CubicBezierLookup, EntriesSitAtEvenArcLengthStepsWithTheSamplesRawTangent) {
    // Straight curve of length 2: the derivative is (2, 0) everywhere, so raw
    // table tangents are (2, 0) and interpolated ones (1, 0).
    CubicBezierLookup lookup(50);
    // The maximum of 1.5 is shorter than the curve's length of 2, so the 50 entries cover only the
    // first 1.5 and sit 1.5 / 49 apart.
    Recalculate(lookup, Straight(2.f), 1.5f);
    const float step = 1.f / 49.f;
    for (std::size_t i = 0; i < 50; ++i) {
        const BezierPoint& e = lookup.pointsByD[i];
        // The grouping matters for this exact comparison: index times step first, then times the
        // covered length. Another order of the same product may round differently.
        EXPECT_EQ(e.distance, (static_cast<float>(i) * step) * 1.5f) << "entry " << i;
        EXPECT_EQ(e.offsetDistance, 0.f) << "entry " << i;
        EXPECT_NEAR(e.position.x, e.distance, 4e-6f) << "entry " << i;
        EXPECT_NEAR(e.tangent.x, 2.f, 4e-6f) << "entry " << i;
    }
    EXPECT_NEAR(lookup.InterpolatedPointByD(0.3f).tangent.x, 1.f, kTol);
}

TEST(CubicBezierLookup, MaxLengthLimitsTheCoveredLength) {
    // The arc is about 1.571 long, so the first two rows cut it short and the last two cover all
    // of it.
    const Curve arc = QuarterArc();
    const double arcLength = ArcLength(arc);
    struct Row { const char* name; float maxLength; };
    const Row rows[] = {{"a third of the arc", 0.5f}, {"most of the arc", 1.5f}, {"beyond the arc", 5.f},
                        {"infinite", kInf}};
    for (const Row& r : rows) {
        CubicBezierLookup lookup(50);
        engine::LogCapture log;
        Recalculate(lookup, arc, r.maxLength);
        const BezierPoint last = lookup.InterpolatedPointByD(1.f);
        if (r.maxLength < lookup.curveLength()) {
            // Exact equality relies on the resolution: for 50 entries, 49 * (1 / 49) rounds back
            // to 1 in single precision, so the last target is maxLength itself.
            EXPECT_EQ(last.distance, r.maxLength) << r.name;
            const glm::dvec2 expected = PointAtArcLength(arc, r.maxLength);
            EXPECT_NEAR(last.position.x, expected.x, 1e-4) << r.name;
            EXPECT_NEAR(last.position.y, expected.y, 1e-4) << r.name;
        } else {
            EXPECT_EQ(last.distance, lookup.curveLength()) << r.name;
            EXPECT_EQ(last.position, arc.end) << r.name << ": exactly the curve's end";
        }
        // A fraction refers to the covered length, not to the whole curve: with a maximum of 0.5
        // the middle lies 0.25 along the arc. The min also turns the infinite row into the arc's
        // own length.
        const glm::dvec2 mid = PointAtArcLength(arc, 0.5 * std::min<double>(r.maxLength, arcLength));
        EXPECT_NEAR(lookup.InterpolatedPointByD(0.5f).position.x, mid.x, 2e-4) << r.name;
        EXPECT_NEAR(lookup.InterpolatedPointByD(0.5f).position.y, mid.y, 2e-4) << r.name;
        EXPECT_TRUE(log.lines().empty()) << r.name;
    }
}

// Fractions outside 0 to 1 must be held to the end entries before they become an index, since
// converting a huge or infinite float to an integer is undefined. NaN counts as the start.
// 1.0000001f is the next float above 1, the closest overshoot a caller can produce.
TEST(CubicBezierLookup, FractionsAtAndBeyondTheEndsGiveTheEndEntries) {
    CubicBezierLookup lookup(50);
    Recalculate(lookup, QuarterArc(), 10.f);
    const BezierPoint first = Normalized(lookup.pointsByD.front());
    const BezierPoint last = Normalized(lookup.pointsByD.back());
    struct Row { const char* name; float d; bool atEnd; };
    const Row rows[] = {
        {"0", 0.f, false},          {"-0", -0.f, false},      {"slightly below 0", -1e-7f, false},
        {"-0.5", -0.5f, false},     {"-1e30", -1e30f, false}, {"-infinity", -kInf, false},
        {"NaN (our choice)", kNaN, false},
        {"1", 1.f, true},           {"slightly above 1", 1.0000001f, true},
        {"1.5", 1.5f, true},        {"1e30", 1e30f, true},    {"+infinity", kInf, true},
    };
    for (const Row& r : rows) {
        const BezierPoint p = lookup.InterpolatedPointByD(r.d);
        // Compared by bits, so the ends must come out free of any blending error, with only the
        // tangent normalized.
        EXPECT_TRUE(SamePoint(p, r.atEnd ? last : first)) << "d = " << r.name;
        EXPECT_NEAR(glm::length(p.tangent), 1.f, kTol) << "d = " << r.name;
    }
}

// On an entry the neighbours below and above can be one and the same, and a blend weight divided
// by their spacing would be 0 / 0. Eighths are exact in binary, so each fraction here lands
// precisely on its entry.
TEST(CubicBezierLookup, FractionsExactlyOnAnEntryReturnThatEntryWithoutDivisionFault) {
    // Resolution 9: x = 8 * d is exact for d = k / 8.
    CubicBezierLookup lookup(9);
    Recalculate(lookup, QuarterArc(), 10.f);
    for (int k = 0; k <= 8; ++k) {
        const BezierPoint p = lookup.InterpolatedPointByD(static_cast<float>(k) / 8.f);
        EXPECT_TRUE(SamePoint(p, Normalized(lookup.pointsByD[static_cast<std::size_t>(k)]))) << "entry " << k;
        EXPECT_FALSE(std::isnan(p.distance) || std::isnan(p.position.x) || std::isnan(p.tangent.x)) << k;
    }
}

TEST(CubicBezierLookup, BetweenEntriesBlendsTheNeighbours) {
    CubicBezierLookup lookup(9);
    Recalculate(lookup, QuarterArc(), 10.f);
    const BezierPoint a = lookup.pointsByD[2], b = lookup.pointsByD[3];
    const BezierPoint p = lookup.InterpolatedPointByD(2.25f / 8.f);  // a quarter of the way from entry 2 to 3
    EXPECT_NEAR(p.distance, a.distance + (b.distance - a.distance) * 0.25f, kTol);
    EXPECT_NEAR(p.position.x, a.position.x + (b.position.x - a.position.x) * 0.25f, kTol);
    EXPECT_NEAR(p.position.y, a.position.y + (b.position.y - a.position.y) * 0.25f, kTol);
    // Each tangent is normalized first and blended afterwards, in contrast to the other fields,
    // which blend as stored. Blending the raw derivatives would weight the direction by their
    // lengths.
    const glm::vec2 ta = glm::normalize(a.tangent), tb = glm::normalize(b.tangent);
    EXPECT_NEAR(p.tangent.x, ta.x + (tb.x - ta.x) * 0.25f, kTol);
    EXPECT_NEAR(p.tangent.y, ta.y + (tb.y - ta.y) * 0.25f, kTol);
}

// The tangents (2, 0) and (0, 3) become (1, 0) and (0, 1), so halfway gives (0.5, 0.5), of length
// 0.71 and not 1. Callers that need a unit tangent between entries have to normalize it
// themselves. Weights outside 0 to 1, infinities included, give one of the two points.
TEST(CubicBezierLookup, InterpolateClampsAndBlendsNormalizedTangentsWithoutRenormalizing) {
    const BezierPoint a(1.f, 2.f, {0.f, 0.f}, {2.f, 0.f}, 0.f);
    const BezierPoint b(3.f, 6.f, {4.f, 8.f}, {0.f, 3.f}, 1.f);
    struct Row { float t; BezierPoint expected; };
    const Row rows[] = {
        {0.5f, {2.f, 4.f, {2.f, 4.f}, {0.5f, 0.5f}, 0.5f}},
        {-1.f, {1.f, 2.f, {0.f, 0.f}, {1.f, 0.f}, 0.f}},
        {2.f, {3.f, 6.f, {4.f, 8.f}, {0.f, 1.f}, 1.f}},
        {-kInf, {1.f, 2.f, {0.f, 0.f}, {1.f, 0.f}, 0.f}},
        {kInf, {3.f, 6.f, {4.f, 8.f}, {0.f, 1.f}, 1.f}},
    };
    for (const Row& r : rows) EXPECT_TRUE(SamePoint(CubicBezierLookup::Interpolate(a, b, r.t), r.expected)) << r.t;
    // A vanishing tangent normalizes to (0, 0), not NaN.
    const BezierPoint still(0.f, 0.f, {1.f, 1.f}, {1e-6f, 0.f}, 0.f);
    // The length of 1e-6 is under the 1e-5 cutoff that Normalized uses too.
    EXPECT_EQ(CubicBezierLookup::Interpolate(still, still, 0.5f).tangent, glm::vec2(0.f));
}

// With all four points equal the length is 0, so every target is 0 too. The table must still be
// filled to its last entry, otherwise the index mismatch would be logged.
TEST(CubicBezierLookup, DegenerateCurveGivesZeroLengthsAndTheStartPointEverywhere) {
    for (const glm::vec2 point : {glm::vec2(0.f), glm::vec2(0.25f, -0.5f), glm::vec2(3.f, 7.f)}) {
        SCOPED_TRACE("point (" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")");
        CubicBezierLookup lookup(50);
        engine::LogCapture log;
        // The offset is switched on so that the second table also goes through the case of zero
        // length and no direction, where there is no normal to move along.
        lookup.Recalculate(1.f, point, point, point, point, true, 0.1f, false);
        EXPECT_EQ(lookup.curveLength(), 0.f);
        for (const BezierPoint& e : lookup.pointsByD) {
            EXPECT_EQ(e.position, point);
            EXPECT_EQ(e.tangent, glm::vec2(0.f));
            EXPECT_EQ(e.distance, 0.f);
        }
        EXPECT_EQ(lookup.InterpolatedPointByD(0.7f).position, point);
        EXPECT_EQ(lookup.InterpolatedPointByD(0.7f).tangent, glm::vec2(0.f));
        EXPECT_TRUE(log.lines().empty());
    }
}

// The direction +x turned counter-clockwise is +y, so a positive distance moves the line up; flip
// reverses the sign, and two reversals cancel. A parallel of a straight line keeps its length, so
// the fraction d still equals x.
TEST(CubicBezierLookup, OffsetCurveLiesOnTheNormalsSideAndFlipsToTheOther) {
    struct Row { const char* name; float offset; bool flip; float expectedY; };
    const Row rows[] = {
        {"positive offset: +y", 0.1f, false, 0.1f},
        {"positive offset flipped: -y", 0.1f, true, -0.1f},
        {"negative offset: -y", -0.1f, false, -0.1f},
        {"negative offset flipped: +y", -0.1f, true, 0.1f},
    };
    for (const Row& r : rows) {
        CubicBezierLookup lookup(50);
        Recalculate(lookup, Straight(), 10.f, true, r.offset, r.flip);
        EXPECT_NEAR(lookup.offsetCurveLength(), 1.f, kTol) << r.name;
        for (float d : {0.f, 0.25f, 0.5f, 1.f}) {
            const BezierPoint p = lookup.InterpolatedOffsetPointByD(d);
            EXPECT_NEAR(p.position.x, d, kTol) << r.name << " d " << d;
            EXPECT_NEAR(p.position.y, r.expectedY, kTol) << r.name << " d " << d;
            EXPECT_EQ(p.offsetDistance, 0.f) << r.name;
        }
        EXPECT_NEAR(lookup.InterpolatedPointByD(0.5f).position.y, 0.f, kTol) << r.name << ": main curve unmoved";
    }
}

TEST(CubicBezierLookup, OffsetCurveOfAnArcHasItsOwnLengthAndTable) {
    // The quarter arc's normal (tangent turned counter-clockwise) points to
    // the centre: a positive offset is the inner arc, radius 0.9; flipped, the
    // outer one, radius 1.1. Both are (close to) quarter circles.
    const Curve arc = QuarterArc();
    struct Row { bool flip; float radius; };
    for (const Row r : {Row{false, 0.9f}, Row{true, 1.1f}}) {
        CubicBezierLookup lookup(50);
        Recalculate(lookup, arc, 10.f, true, 0.1f, r.flip);
        // The radius scales the length: about 0.9 * 1.571 = 1.414 inside and 1.1 * 1.571 = 1.728
        // outside. Fractions of the offset table refer to these lengths and not to the main
        // curve's.
        EXPECT_NEAR(lookup.offsetCurveLength(), r.radius * lookup.curveLength(), 1e-3f) << r.radius;
        EXPECT_EQ(lookup.offsetPointsByD.back().distance, lookup.offsetCurveLength()) << r.radius;
        for (float d : {0.f, 0.3f, 0.6f, 1.f}) {
            const BezierPoint p = lookup.InterpolatedOffsetPointByD(d);
            EXPECT_NEAR(glm::length(p.position), r.radius, 1e-3f) << r.radius << " d " << d;
            EXPECT_NEAR(p.distance, d * lookup.offsetCurveLength(), 1e-5f) << r.radius << " d " << d;
        }
        // maxLength shorter than the offset curve limits the offset table too.
        Recalculate(lookup, arc, 1.f, true, 0.1f, r.flip);
        // The limit of 1 is shorter than both the inner and the outer curve, so it takes effect in
        // either row.
        EXPECT_EQ(lookup.offsetPointsByD.back().distance, 1.f) << r.radius;
    }
}

TEST(CubicBezierLookup, OffsetTableChangesOnlyWhenAnOffsetLookupIsAskedFor) {
    CubicBezierLookup lookup(50);
    Recalculate(lookup, Straight(), 10.f, false, 0.1f, false);
    EXPECT_TRUE(SamePoint(lookup.InterpolatedOffsetPointByD(0.5f), BezierPoint())) << "all zero before";
    Recalculate(lookup, Straight(), 10.f, true, 0.1f, false);
    // Has to be a copy, as Recalculate writes into the same vector. The next call changes the
    // curve, the distance and the flip together, so any write to the offset table would show.
    const std::vector<BezierPoint> offsetTable = lookup.offsetPointsByD;
    Recalculate(lookup, QuarterArc(), 10.f, false, 0.3f, true);
    for (std::size_t i = 0; i < offsetTable.size(); ++i)
        EXPECT_TRUE(SamePoint(lookup.offsetPointsByD[i], offsetTable[i])) << "entry " << i;
}

TEST(CubicBezierLookup, LastEntryIsTheCurvesEndWithoutAMismatchLine) {
    // For several resolutions, including ones where (n - 1) * (1 / (n - 1))
    // rounds below 1 in single precision (42, 48).
    for (std::uint32_t resolution : {2u, 3u, 9u, 42u, 48u, 50u, 64u, 100u}) {
        // For 42 entries the step is 1 / 41, and 41 times its float value gives 0.99999994. The
        // last target then falls just short of the full length, yet it must still be filled and
        // land on the end within 1e-6.
        CubicBezierLookup lookup(resolution);
        engine::LogCapture log;
        // With the offset on, both tables are filled, so a mismatch in either one would be logged.
        Recalculate(lookup, QuarterArc(), 10.f, true, 0.05f, false);
        EXPECT_TRUE(log.lines().empty()) << resolution;
        EXPECT_NEAR(lookup.pointsByD.back().position.x, 0.f, 1e-6f) << resolution;
        EXPECT_NEAR(lookup.pointsByD.back().position.y, 1.f, 1e-6f) << resolution;
        if (resolution == 50) {
            // Only checked exactly for 50, where 49 * (1 / 49) rounds to 1 and the last target is
            // the full length.
            EXPECT_EQ(lookup.pointsByD.back().position, glm::vec2(0.f, 1.f));
        }
    }
}

TEST(CubicBezierLookup, TargetsBehindThePreviousSampleLogAndKeepTheirEntries) {
    // A negative maxLength puts every target after the first below 0, behind
    // sample 0: 49 warning lines, entry 0 rewritten, the rest left alone.
    CubicBezierLookup lookup(50);
    // Fills the table from another curve first, so that entries left alone can be told from
    // rewritten ones: the straight curve starts at (0, 0), the arc at (1, 0).
    Recalculate(lookup, Straight(), 10.f);
    const std::vector<BezierPoint> before = lookup.pointsByD;
    engine::LogCapture log;
    Recalculate(lookup, QuarterArc(), -1.f);
    // One line for each of entries 1 to 49; entry 0 has a target of 0, which sample 0 meets. The
    // mismatch warning does not appear among them.
    ASSERT_EQ(log.lines().size(), 49u);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line, "Warning: Distance to previous point is ahead of the point we are currently considering");
    EXPECT_EQ(lookup.pointsByD[0].position, QuarterArc().start);
    for (std::size_t i = 1; i < before.size(); ++i)
        EXPECT_TRUE(SamePoint(lookup.pointsByD[i], before[i])) << "entry " << i;
}

TEST(CubicBezierLookup, AnUnfilledTableLogsTheIndexMismatch) {
    // A NaN control point makes every length NaN: no target is reached.
    CubicBezierLookup lookup(50);
    Recalculate(lookup, Straight(), 10.f);
    const std::vector<BezierPoint> before = lookup.pointsByD;
    engine::LogCapture log;
    // Comparisons with NaN are false, so not even the first target counts as reached. The index of
    // the last filled entry stays at its initial -1, while a full table would end at 50 - 1 = 49.
    lookup.Recalculate(1.f, {0.f, 0.f}, {kNaN, 0.f}, {1.f, 1.f}, {2.f, 0.f}, false, 0.f, false);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "Warning: Index mismatch, final dIndex: -1 and outputTable's last element index: 49(should be equal)");
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(SamePoint(lookup.pointsByD[i], before[i])) << "entry " << i;
}

TEST(CubicBezierLookup, RecalculateAndLookupsAllocateNothing) {
    CubicBezierLookup lookup(50);
    // Created after the lookup, because the constructor does allocate its tables; from then on
    // they are only rewritten in place.
    testsupport::AllocationCounter counter;
    // Collects the results so the lookups cannot be optimized away, and shows at the end that none
    // of them was NaN or infinite.
    float sink = 0.f;
    for (int frame = 0; frame < 20; ++frame) {
        const float bend = 0.05f * static_cast<float>(frame);
        // The remainders by 2 and 3 run through all four combinations of offset and flip within
        // six frames. The maximum of 1.2 exceeds the straight first frame, of length 1, but cuts
        // the strongly bent last ones, so both cases of the limit are covered.
        lookup.Recalculate(1.2f, {0.f, 0.f}, {0.3f, bend}, {0.6f, bend}, {1.f, 0.f}, frame % 2 == 0, 0.01f,
                           frame % 3 == 0);
        for (int i = 0; i <= 100; ++i) {
            sink += lookup.InterpolatedPointByD(static_cast<float>(i) / 100.f).position.x;
            sink += lookup.InterpolatedOffsetPointByD(static_cast<float>(i) / 100.f).position.y;
        }
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}
