// CubicBezierLookup: arc-length lookup over one 2D cubic Bezier curve and,
// optionally, its offset curve (the curve moved sideways along its normal by
// a fixed distance, so that both faces of a thick block of paper can follow
// one curve).
//
// It answers, in constant time and many times per frame: where is the point
// a fraction d of the way along the covered length, measured by arc length,
// and which way does the curve run there. Points live in the cross-section
// plane of the paper (x across the book, y up), in the caller's units
// (metres). It knows nothing of meshes; the deformers and the loose prints
// ask it for points.
//
// Created once by its owner with a resolution (every user passes 50; at
// least 2 is required): the constructor allocates the sample table
// (2 x resolution + 1 entries) and the two resampled tables (resolution
// entries each), all-zero until the first Recalculate. Recalculate rewrites
// them in place whenever the curve changes and allocates nothing except the
// strings of its two warning lines; lookups allocate nothing. A plain
// object, not a component; copying copies the tables.
//
// Failures: none thrown. A resampling target behind the previous sample, and
// a pass that fills fewer or more entries than a table holds, each log one
// line ("Warning: ...") and leave the affected entries as they were.
// Frame thread only; other objects may read the tables in the same frame.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

namespace preview {

class CubicBezierLookup {
public:
    // One entry of a table. Fields in this order.
    struct BezierPoint {
        // Arc length from the start of the curve this entry belongs to (the
        // main curve, or the offset curve in the offset table).
        float distance = 0.f;
        // Sample table: arc length of the offset curve up to this sample.
        // Resampled tables: always 0.
        float offsetDistance = 0.f;
        glm::vec2 position{0.f};
        // Tables: the curve's raw derivative. Interpolated points: the blend
        // of the neighbours' normalized tangents (not normalized again).
        glm::vec2 tangent{0.f};
        // Curve parameter, 0 at the start and 1 at the end (an estimate in
        // blended entries that no user reads).
        float t = 0.f;

        BezierPoint() = default;
        BezierPoint(float distance, float offsetDistance, glm::vec2 position, glm::vec2 tangent, float t)
            : distance(distance), offsetDistance(offsetDistance), position(position), tangent(tangent), t(t) {}
    };

    // The tangent turned a quarter turn counter-clockwise, normalized (zero
    // for a vanishing tangent): the side of the curve its offset lies on and
    // the way a surface laid along it faces.
    static glm::vec2 NormalOf(glm::vec2 tangent);

private:
    // Samples at uniform steps of the curve parameter: 2 x resolution + 1.
    std::vector<BezierPoint> pointsByT;

public:
    // The main curve resampled at uniform steps of arc length: resolution entries.
    std::vector<BezierPoint> pointsByD;
    // The offset curve resampled at uniform steps of its own arc length:
    // resolution entries, rewritten only by Recalculate with an offset lookup.
    std::vector<BezierPoint> offsetPointsByD;

private:
    float maxD = 0.f;        // length of the main curve, summed over the samples
    float maxOffsetD = 0.f;  // length of the offset curve, summed over the samples
    std::uint32_t _resolution;
    float stepSize;          // 1 / (resolution - 1)
    int overSample;          // 2
    int outerResolution;     // resolution x 2
    float outerStepSize;     // stepSize / overSample
    float innerStepSize;     // stepSize

public:
    // Allocates the three tables; resolution must be at least 2.
    explicit CubicBezierLookup(std::uint32_t resolution);

    // Samples the curve start-control1-control2-end and rebuilds pointsByD
    // over the arc length from 0 to min(maxLength, curve length); with
    // generateOffsetLookup also offsetPointsByD, for the curve moved by
    // offsetLookupDistance along its normal (the tangent turned a quarter
    // turn counter-clockwise; the other side with flipOffsetDirection), over
    // min(maxLength, offset curve length). Allocates nothing.
    void Recalculate(float maxLength, glm::vec2 start, glm::vec2 control1, glm::vec2 control2, glm::vec2 end,
                     bool generateOffsetLookup, float offsetLookupDistance, bool flipOffsetDirection);

    // The point at fraction d of the covered length of the main curve: 0 is
    // the start, 1 the end of the covered length; below 0 gives the first
    // entry and above 1 the last, each with its tangent normalized.
    BezierPoint InterpolatedPointByD(float d) const;
    // The same on the offset curve (all-zero before any offset lookup).
    BezierPoint InterpolatedOffsetPointByD(float d) const;

    // Blends a and b at t limited to [0, 1]: distances, t and positions
    // linearly; tangents as the blend of the normalized tangents.
    static BezierPoint Interpolate(const BezierPoint& a, const BezierPoint& b, float t);

    // Read-only views for diagnostics and tests.
    float curveLength() const { return maxD; }
    float offsetCurveLength() const { return maxOffsetD; }
    std::uint32_t resolution() const { return _resolution; }
    const std::vector<BezierPoint>& samples() const { return pointsByT; }

private:
    static void RemapByDistance(std::vector<BezierPoint>& outputLookup, const std::vector<BezierPoint>& inputLookup,
                                std::uint32_t resolution, float maxLength, float outerStepSize, float innerStepSize,
                                bool useOffset, float offsetLookupDistance);
    static BezierPoint InterpolatedPoint(float t, const std::vector<BezierPoint>& bezierPoints);
    static glm::vec2 CalculateCubicBezier(glm::vec2 start, glm::vec2 control1, glm::vec2 control2, glm::vec2 end,
                                          float t);
    static glm::vec2 CalculateCubicBezierTangent(glm::vec2 start, glm::vec2 control1, glm::vec2 control2,
                                                 glm::vec2 end, float t);
};

}  // namespace preview
