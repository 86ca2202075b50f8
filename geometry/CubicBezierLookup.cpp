#include "geometry/CubicBezierLookup.h"

#include <cmath>
#include <string>

#include <glm/geometric.hpp>

#include "engine/Log.h"
#include "engine/Math.h"

// Everything here is single-precision and evaluated in the order written; the
// target compiles with -ffp-contract=off so that no compiler fuses a
// multiply-add and changes the figures the paper geometry relies on.

namespace preview {
namespace {

// The lesser of a and b; b when a is NaN (the engine's min).
float Min(float a, float b) { return a < b ? a : b; }

// a + (b - a) t from whichever end is nearer: exactly a at t = 0, b at
// t = 1, and a wherever a == b.
float ExactLerp(float a, float b, float t) { return t <= 0.5f ? a + (b - a) * t : b - (b - a) * (1.f - t); }
glm::vec2 ExactLerp(glm::vec2 a, glm::vec2 b, float t) { return {ExactLerp(a.x, b.x, t), ExactLerp(a.y, b.y, t)}; }

// floor(x) and ceil(x) as table indices clamped to [0, last]. Decided in
// float before any conversion, so that x beyond int's range stays defined;
// NaN goes to 0. Inside (0, last) truncation is floor, and ceil is one more
// unless x is whole.
void NeighbourIndices(float x, int last, int& lo, int& hi) {
    if (!(x > 0.f)) {
        lo = hi = 0;
    } else if (x >= static_cast<float>(last)) {
        lo = hi = last;
    } else {
        lo = static_cast<int>(x);
        hi = static_cast<float>(lo) < x ? lo + 1 : lo;
    }
}

}  // namespace

glm::vec2 CubicBezierLookup::NormalOf(glm::vec2 tangent) {
    return engine::SafeNormalize(glm::vec2(-tangent.y, tangent.x));
}

CubicBezierLookup::CubicBezierLookup(std::uint32_t resolution)
    : pointsByT(static_cast<std::size_t>(resolution) * 2 + 1),
      pointsByD(resolution),
      offsetPointsByD(resolution),
      _resolution(resolution),
      stepSize(1.f / static_cast<float>(resolution - 1)),
      overSample(2),
      outerResolution(static_cast<int>(resolution) * overSample),
      outerStepSize(stepSize / static_cast<float>(overSample)),
      innerStepSize(stepSize) {}

void CubicBezierLookup::Recalculate(float maxLength, glm::vec2 start, glm::vec2 control1, glm::vec2 control2,
                                    glm::vec2 end, bool generateOffsetLookup, float offsetLookupDistance,
                                    bool flipOffsetDirection) {
    const float offset = flipOffsetDirection ? -offsetLookupDistance : offsetLookupDistance;

    glm::vec2 previousPosition = CalculateCubicBezier(start, control1, control2, end, 0.f);
    glm::vec2 previousOffsetPosition(0.f);
    float length = 0.f;
    float offsetLength = 0.f;
    for (int j = 0; j <= outerResolution; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(outerResolution);
        const glm::vec2 position = CalculateCubicBezier(start, control1, control2, end, t);
        const glm::vec2 tangent = CalculateCubicBezierTangent(start, control1, control2, end, t);
        const float step = glm::distance(previousPosition, position);
        const glm::vec2 offsetPosition = position + NormalOf(tangent) * offset;
        if (j > 0) offsetLength += glm::distance(previousOffsetPosition, offsetPosition);
        length += step;
        pointsByT[static_cast<std::size_t>(j)] = BezierPoint(length, offsetLength, position, tangent, t);
        previousPosition = position;
        previousOffsetPosition = offsetPosition;
    }
    maxD = length;
    maxOffsetD = offsetLength;

    RemapByDistance(pointsByD, pointsByT, _resolution, Min(maxLength, maxD), outerStepSize, innerStepSize, false,
                    0.f);
    if (generateOffsetLookup)
        RemapByDistance(offsetPointsByD, pointsByT, _resolution, Min(maxLength, maxOffsetD), outerStepSize,
                        innerStepSize, true, offset);
}

void CubicBezierLookup::RemapByDistance(std::vector<BezierPoint>& outputLookup,
                                        const std::vector<BezierPoint>& inputLookup, std::uint32_t resolution,
                                        float maxLength, float outerStepSize, float innerStepSize, bool useOffset,
                                        float offsetLookupDistance) {
    const std::size_t entries = resolution < outputLookup.size() ? resolution : outputLookup.size();
    // The normal is finite (or zero), so with no offset the point is the
    // position itself; skip the normalization then.
    const auto pointOf = [offsetLookupDistance](const BezierPoint& sample) {
        return offsetLookupDistance == 0.f ? sample.position
                                           : sample.position + NormalOf(sample.tangent) * offsetLookupDistance;
    };

    glm::vec2 previousPoint = pointOf(inputLookup[0]);
    float previousDistance = 0.f;
    std::size_t i = 0;
    for (const BezierPoint& sample : inputLookup) {
        const float sampleDistance = useOffset ? sample.offsetDistance : sample.distance;
        const glm::vec2 point = pointOf(sample);
        for (; i < entries; ++i) {
            const float target = (static_cast<float>(i) * innerStepSize) * maxLength;
            if (!(target <= sampleDistance)) break;
            if (target == sampleDistance) {
                outputLookup[i] = BezierPoint(sampleDistance, 0.f, point, sample.tangent, sample.t);
            } else if (previousDistance < target) {
                const float f = (target - previousDistance) / (sampleDistance - previousDistance);
                outputLookup[i] = BezierPoint(target, 0.f, previousPoint * (1.f - f) + point * f, sample.tangent,
                                              sample.t - outerStepSize + f * outerStepSize);
            } else if (target < previousDistance) {
                engine::Log("Warning: Distance to previous point is ahead of the point we are currently considering");
            }
            // A target equal to the previous distance leaves its entry as it was.
        }
        previousDistance = sampleDistance;
        previousPoint = point;
    }

    if (i != outputLookup.size()) {
        engine::Log("Warning: Index mismatch, final dIndex: " + std::to_string(static_cast<long long>(i) - 1) +
                    " and outputTable's last element index: " +
                    std::to_string(static_cast<long long>(outputLookup.size()) - 1) + "(should be equal)");
    }
}

CubicBezierLookup::BezierPoint CubicBezierLookup::InterpolatedPointByD(float d) const {
    return InterpolatedPoint(d, pointsByD);
}

CubicBezierLookup::BezierPoint CubicBezierLookup::InterpolatedOffsetPointByD(float d) const {
    return InterpolatedPoint(d, offsetPointsByD);
}

CubicBezierLookup::BezierPoint CubicBezierLookup::InterpolatedPoint(float t,
                                                                    const std::vector<BezierPoint>& bezierPoints) {
    if (bezierPoints.empty()) return BezierPoint();
    const int last = static_cast<int>(bezierPoints.size()) - 1;
    const float x = static_cast<float>(last) * t;
    int lo, hi;
    NeighbourIndices(x, last, lo, hi);
    // On an entry this is 0 / 0; beyond either end lo == hi and it is an
    // infinity, which Interpolate's clamp turns into 0 or 1.
    float f = (x - static_cast<float>(lo)) / static_cast<float>(hi - lo);
    if (std::isnan(f)) f = 0.f;
    return Interpolate(bezierPoints[static_cast<std::size_t>(lo)], bezierPoints[static_cast<std::size_t>(hi)], f);
}

CubicBezierLookup::BezierPoint CubicBezierLookup::Interpolate(const BezierPoint& a, const BezierPoint& b, float t) {
    t = t < 0.f ? 0.f : (t > 1.f ? 1.f : t);
    return BezierPoint(engine::Lerp(a.distance, b.distance, t), engine::Lerp(a.offsetDistance, b.offsetDistance, t),
                       engine::Lerp(a.position, b.position, t),
                       engine::Lerp(engine::SafeNormalize(a.tangent), engine::SafeNormalize(b.tangent), t),
                       engine::Lerp(a.t, b.t, t));
}

// The curve s^3 start + 3 s^2 t control1 + 3 s t^2 control2 + t^3 end,
// evaluated by de Casteljau's construction with a lerp that is exact at both
// ends and for equal points. It is the same polynomial; summing the four
// Bernstein terms instead would put a degenerate curve (all points equal)
// an ulp off its start, since the weights do not add up to exactly 1 in
// single precision, and would not return the end exactly at t = 1.
glm::vec2 CubicBezierLookup::CalculateCubicBezier(glm::vec2 start, glm::vec2 control1, glm::vec2 control2,
                                                  glm::vec2 end, float t) {
    const glm::vec2 a = ExactLerp(start, control1, t), b = ExactLerp(control1, control2, t),
                    c = ExactLerp(control2, end, t);
    return ExactLerp(ExactLerp(a, b, t), ExactLerp(b, c, t), t);
}

// The raw derivative -3 s^2 start + (3 s^2 - 6 t s) control1 +
// (6 t s - 3 t^2) control2 + 3 t^2 end, written over the control polygon's
// edges: 3 (s^2 (control1 - start) + 2 s t (control2 - control1) + t^2 (end - control2)).
// Same polynomial; exactly (0, 0) when the points coincide.
glm::vec2 CubicBezierLookup::CalculateCubicBezierTangent(glm::vec2 start, glm::vec2 control1, glm::vec2 control2,
                                                         glm::vec2 end, float t) {
    const float s = 1.f - t;
    return 3.f * (s * s * (control1 - start) + 2.f * s * t * (control2 - control1) + t * t * (end - control2));
}

}  // namespace preview
