// LineEnvelope: a bound on the largest (or the smallest) of a set of lines
// c + m * o evaluated in single precision, over an interval of o, for an
// owner that asks for many o at once and needs a value no line's float
// result passes (a booklet's spreads: each layer lies at its own paper
// offset o from one shared fold, and its bounds must hold the fold's points
// moved by o).
//
// Build works out the lines' upper and lower envelopes in double
// precision: each splits the o axis into segments, each led by one line.
// Leaders(lo, hi) gives the lines leading some segment that meets
// [lo, hi]: at every o there, one of them leads. Slack(a) bounds what
// rounding can hide: for |o| <= a, every line's float value lies within
// it of the greatest (smallest) float value of the leaders, with room left
// for the float sum that adds (takes away) the slack (see the .cpp). So
// largest: max over the leaders of (c + m * o) + Slack, all in float, is at
// least every line's float value at o, and is above the largest by no more
// than about twice the slack (a few millionths of C + M |o|). Intervals
// that move one way (the layers, a run after another) cost amortised O(1)
// a query, and a few passes over the lines per build. Build keeps its arrays'
// capacity: rebuilding for sets no larger allocates nothing. Any thread,
// one owner.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec2.hpp>

namespace preview {

class LineEnvelope {
public:
    // lines[k] = (c, m), the line c + m * o. False (and no leaders) when a
    // line is not finite.
    bool Build(std::span<const glm::vec2> lines);
    // The lines that lead the upper (`largest`) or the lower envelope
    // somewhere in [lo, hi]: at least one once built with lines; every line
    // when lo or hi is not finite.
    std::span<const uint32_t> Leaders(float lo, float hi, bool largest);
    // What to add to the leaders' largest float value (or take from their
    // smallest) for every o with |o| <= a (see the .cpp), rounded upwards:
    // a float's relative error is below 2^-24, so a step of 2^-20 up
    // before rounding keeps it above.
    float Slack(float a) const {
        const double slack = kRelativeSlack * (maxC_ + maxM_ * std::fabs(static_cast<double>(a))) + kAbsoluteSlack;
        return static_cast<float>(slack * (1.0 + 0x1p-20));
    }
    std::size_t HeldBytes() const;

private:
    static constexpr double kRelativeSlack = 0x1p-21, kAbsoluteSlack = 0x1p-120;
    // One envelope: the largest of the lines times `sign`.
    struct Hull {
        explicit Hull(double s) : sign(s) {}
        double sign;
        std::vector<uint32_t> leaders;  // from o = -infinity on
        std::vector<double> breaks;     // segment i covers [breaks[i - 1], breaks[i]]; the ends are unbounded
        std::size_t cursor = 0;         // the segment of the last query's lo
    };
    struct Line {
        double c, m;
    };
    // Makes h's leaders from the lines in order_ (by slope for h's sign).
    void Lead(Hull& h, bool reversed);

    std::vector<Line> lines_;
    std::vector<uint32_t> order_, all_;
    Hull upper_{1.0}, lower_{-1.0};
    double maxC_ = 0.0, maxM_ = 0.0;  // the largest |c| and |m|: the evaluation's error bound
};

}  // namespace preview
