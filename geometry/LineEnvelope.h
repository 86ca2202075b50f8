// LineEnvelope: which of a set of lines c + m * o can give the largest (or
// the smallest) value at o once each is evaluated in single precision, for
// an owner that asks at many o and must find the extreme float value
// exactly (a booklet's spreads: each layer lies at its own paper offset o
// from one shared fold, and its bounds are the extremes of the fold's
// points moved by o).
//
// Build works out the lines' upper and lower envelopes in double
// precision: each splits the o axis into segments, each led by one line. A
// line is a candidate over a window of o when its exact value comes within
// twice the float evaluation's error of the leader's somewhere in the
// window: no other line's float value can reach the extreme one's (the
// error bound holds for one product and one sum, c + m * o or c - (-m) * o,
// and for every line of the set at once). A line on which the float values
// tie is a candidate too, so an owner that evaluates the candidates in
// ascending order and keeps the first extreme gets the same bits as a pass
// over every line.
//
// A window is the part of one segment where |o| lies between two
// neighbouring powers of two (the error bound grows with |o|), worked out
// when a query falls outside the last one: asking at o in order (the
// layers, one after another) costs amortised O(1) per query, and a few
// passes over the lines per build. Build keeps its arrays' capacity:
// rebuilding for sets no larger allocates nothing. Any thread, one owner.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

namespace preview {

class LineEnvelope {
public:
    // lines[k] = (c, m), the line c + m * o. False (and no candidates) when
    // a line is not finite.
    bool Build(std::span<const glm::vec2> lines);
    // The lines (ascending) that may give the largest (`largest`) or the
    // smallest float value at o; every line for an o that is not finite.
    std::span<const uint32_t> Candidates(float o, bool largest) {
        // Asked for layer after layer: the window mostly holds.
        Hull& h = largest ? upper_ : lower_;
        if (InWindow(o, largest)) return h.candidates;
        return Seek(h, o);
    }
    // Whether Candidates(o, largest) would give the last candidates it
    // gave (for that extreme) without moving its window.
    bool InWindow(float o, bool largest) const {
        const auto [lo, hi] = FloatWindow(largest);
        return o >= lo && o <= hi;
    }
    // The least and the greatest float of that window: InWindow(o) is
    // lo <= o <= hi (an empty window has lo > hi).
    std::pair<float, float> FloatWindow(bool largest) const {
        const Hull& h = largest ? upper_ : lower_;
        return {h.floatLo, h.floatHi};
    }
    std::size_t HeldBytes() const;

private:
    // One envelope: the largest of the lines times `sign`.
    struct Hull {
        explicit Hull(double s) : sign(s) {}
        double sign;
        std::vector<uint32_t> leaders;  // from o = -infinity on
        std::vector<double> breaks;     // segment i covers [breaks[i - 1], breaks[i]]; the ends are unbounded
        std::vector<uint32_t> candidates;  // the window's
        std::size_t cursor = 0;            // the window's segment
        double windowLo = 0.0, windowHi = -1.0;
        // The least and the greatest float in the window: a float lies in
        // the window exactly when it lies between these.
        float floatLo = 0.f, floatHi = -1.f;
    };
    struct Line {
        double c, m;
    };
    // Makes h's leaders from the lines in order_ (by slope for h's sign).
    void Lead(Hull& h, bool reversed);
    // Makes h's window holding o, and its candidates.
    void Window(Hull& h, double o) const;
    // Candidates past the window (every line when o is not finite).
    std::span<const uint32_t> Seek(Hull& h, double o) const;

    std::vector<Line> lines_;
    std::vector<uint32_t> order_, all_;
    Hull upper_{1.0}, lower_{-1.0};
    double maxC_ = 0.0, maxM_ = 0.0;  // the largest |c| and |m|: the evaluation's error bound
};

}  // namespace preview
