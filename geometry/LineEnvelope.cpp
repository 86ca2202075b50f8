#include "geometry/LineEnvelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace preview {
namespace {

// Float c + m * o is within u (|c| + |m o|) + u (1 + u) |m o| of the exact
// value (u = 2^-24; one rounding for the product, one for the sum): below
// 2.0001 u (C + M |o|) for every line of a set with |c| <= C, |m| <= M. A
// line that may round to the extreme float value is within twice that of
// the extreme exact value; twice that again leaves room for the double
// precision the envelopes are worked out in. The constant term covers
// results that round to subnormals.
constexpr double kRelativeError = 0x1p-21;
constexpr double kAbsoluteError = 0x1p-120;
// Windows reach no closer to 0 than this.
constexpr double kTiny = 0x1p-100;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();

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
    // As many segments and candidates as lines at most: reserved at once,
    // so that a set of the same size allocates nothing however it lies.
    h.leaders.clear();
    h.leaders.reserve(n);
    h.breaks.clear();
    h.breaks.reserve(n);
    h.candidates.clear();
    h.candidates.reserve(n);
    h.cursor = 0;
    h.windowLo = 0.0;
    h.windowHi = -1.0;
    h.floatLo = 0.f;
    h.floatHi = -1.f;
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

void LineEnvelope::Window(Hull& h, double o) const {
    std::size_t i = h.cursor;
    while (i > 0 && o < h.breaks[i - 1]) --i;
    while (i + 1 < h.leaders.size() && o > h.breaks[i]) ++i;
    h.cursor = i;
    // The powers of two around |o|, on its side of 0.
    double lo = -kTiny, hi = kTiny;
    const double a = std::fabs(o);
    if (a > kTiny) {
        int e = 0;
        std::frexp(a, &e);  // 2^(e-1) <= a < 2^e
        const double below = std::ldexp(1.0, e - 1), above = std::ldexp(1.0, e);
        lo = o > 0.0 ? below : -above;
        hi = o > 0.0 ? above : -below;
    }
    h.windowLo = std::max(lo, i > 0 ? h.breaks[i - 1] : -kInfinity);
    h.windowHi = std::min(hi, i + 1 < h.leaders.size() ? h.breaks[i] : kInfinity);
    // Rounded to the nearest float, then a step inwards when that fell outside.
    h.floatLo = static_cast<float>(h.windowLo);
    if (static_cast<double>(h.floatLo) < h.windowLo) h.floatLo = std::nextafter(h.floatLo, kFloatInfinity);
    h.floatHi = static_cast<float>(h.windowHi);
    if (static_cast<double>(h.floatHi) > h.windowHi) h.floatHi = std::nextafter(h.floatHi, -kFloatInfinity);
    // How far line k lies below the leader (as signed), less the
    // tolerance: concave in o (a line less |o|), so least at an end of the
    // window.
    const Line& d = lines_[h.leaders[i]];
    const double tolM = kRelativeError * maxM_;
    const double tolC = kRelativeError * maxC_ + kAbsoluteError;
    const auto under = [&](const Line& l, double x) {
        return h.sign * ((d.c + d.m * x) - (l.c + l.m * x)) - (tolC + tolM * std::fabs(x));
    };
    h.candidates.clear();
    for (uint32_t k = 0; k < lines_.size(); ++k)
        if (under(lines_[k], h.windowLo) <= 0.0 || under(lines_[k], h.windowHi) <= 0.0) h.candidates.push_back(k);
}

std::span<const uint32_t> LineEnvelope::Seek(Hull& h, double o) const {
    if (!std::isfinite(o)) return all_;
    if (h.leaders.empty()) return {};
    Window(h, o);
    return h.candidates;
}

std::size_t LineEnvelope::HeldBytes() const {
    std::size_t n = lines_.capacity() * sizeof(Line) + (order_.capacity() + all_.capacity()) * sizeof(uint32_t);
    for (const Hull* h : {&upper_, &lower_})
        n += (h->leaders.capacity() + h->candidates.capacity()) * sizeof(uint32_t) + h->breaks.capacity() * sizeof(double);
    return n;
}

}  // namespace preview
