#include "geometry/LineEnvelope.h"

#include <algorithm>
#include <cmath>

namespace preview {
namespace {

// Float c + m * o is within u |m o| + u |c + fl(m o)| <= 2.0001 u (C + M |o|)
// of the exact value (u = 2^-24; one rounding for the product, one for the
// sum), for every line of a set with |c| <= C, |m| <= M. At any o the exact
// leader is a leader of o's segment, so every line's float value is within
// twice that of the leaders' extreme float value; the float sum that adds
// the slack may round it back by half a step of a value below
// 1.0001 (C + M |o|), that is by another u (C + M |o|). So 5.0003 u is
// enough: 8 u leaves room for the double precision the envelopes are
// worked out in (a break rounded to the wrong side moves the leader's value
// by about 2^-52 M |o|) and for the rounding of the slack itself (kept by
// the header). The constant term covers results that round to subnormals.

}  // namespace

bool LineEnvelope::Build(std::span<const glm::vec2> lines) {
    const auto n = static_cast<uint32_t>(lines.size());
    lines_.resize(n);
    order_.resize(n);
    all_.resize(n);
    maxC_ = maxM_ = 0.0;
    bool finite = true;
    for (uint32_t k = 0; k < n; ++k) {
        finite = finite && std::isfinite(lines[k].x) && std::isfinite(lines[k].y);
        lines_[k] = {lines[k].x, lines[k].y};
        maxC_ = std::max(maxC_, std::fabs(lines_[k].c));
        maxM_ = std::max(maxM_, std::fabs(lines_[k].m));
        order_[k] = all_[k] = k;
    }
    if (!finite) {
        lines_.clear();
        all_.clear();
        order_.clear();
    }
    // By slope, and of equal slopes the highest first; read backwards, the
    // order of the negated lines.
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        const Line &x = lines_[a], &y = lines_[b];
        return x.m != y.m ? x.m < y.m : x.c > y.c;
    });
    Lead(upper_, false);
    Lead(lower_, true);
    return finite;
}

void LineEnvelope::Lead(Hull& h, bool reversed) {
    const std::size_t n = order_.size();
    // As many segments as lines at most: reserved at once,
    // so that a set of the same size allocates nothing however it lies.
    h.leaders.clear();
    h.leaders.reserve(n);
    h.breaks.clear();
    h.breaks.reserve(n);
    h.cursor = 0;
    // Where line b, steeper than a (as signed), overtakes it.
    const auto meet = [&](uint32_t a, uint32_t b) {
        return (lines_[a].c - lines_[b].c) / (lines_[b].m - lines_[a].m);
    };
    std::vector<uint32_t>& L = h.leaders;
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t k = order_[reversed ? n - 1 - i : i];
        // Of equal slopes, the first either way is the highest (as signed).
        if (!L.empty() && lines_[L.back()].m == lines_[k].m) continue;
        while (L.size() >= 2 && meet(L[L.size() - 2], k) <= meet(L[L.size() - 2], L.back())) L.pop_back();
        L.push_back(k);
    }
    for (std::size_t i = 0; i + 1 < L.size(); ++i) {
        // Rounding may leave two meeting points out of order: a segment
        // then covers nothing, and the segments still cover the axis.
        h.breaks.push_back(meet(L[i], L[i + 1]));
        if (i > 0) h.breaks[i] = std::max(h.breaks[i], h.breaks[i - 1]);
    }
}

std::span<const uint32_t> LineEnvelope::Leaders(float lo, float hi, bool largest) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return all_;
    Hull& h = largest ? upper_ : lower_;
    if (h.leaders.empty()) return {};
    // From the last query's segment to lo's, then on to hi's.
    std::size_t i = h.cursor;
    while (i > 0 && lo < h.breaks[i - 1]) --i;
    while (i + 1 < h.leaders.size() && lo > h.breaks[i]) ++i;
    h.cursor = i;
    std::size_t j = i;
    while (j + 1 < h.leaders.size() && hi > h.breaks[j]) ++j;
    return {h.leaders.data() + i, j - i + 1};
}


std::size_t LineEnvelope::HeldBytes() const {
    std::size_t n = lines_.capacity() * sizeof(Line) + (order_.capacity() + all_.capacity()) * sizeof(uint32_t);
    for (const Hull* h : {&upper_, &lower_})
        n += h->leaders.capacity() * sizeof(uint32_t) + h->breaks.capacity() * sizeof(double);
    return n;
}

}  // namespace preview
