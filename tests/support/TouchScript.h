// TouchScript: synthetic touch sequences for gesture tests, one Frame per
// scene frame, written the way a finger moves (Down, Move, Up, Cancel).
// Feed() hands a frame's events to an Input before the frame runs.
#pragma once

#include <vector>

#include "engine/Input.h"

namespace testsupport {

struct TouchEvent {
    int id;
    engine::TouchPhase phase;
    float x, y;  // pixels, origin bottom-left
};

// One frame: what happened to the touches before it, and its length.
struct TouchFrame {
    std::vector<TouchEvent> events;
    float dt = 1.f / 60.f;
};
using TouchScript = std::vector<TouchFrame>;

inline TouchEvent Down(int id, float x, float y) { return {id, engine::TouchPhase::Began, x, y}; }
inline TouchEvent Move(int id, float x, float y) { return {id, engine::TouchPhase::Moved, x, y}; }
inline TouchEvent Up(int id, float x, float y) { return {id, engine::TouchPhase::Ended, x, y}; }
inline TouchEvent Cancel(int id, float x, float y) { return {id, engine::TouchPhase::Cancelled, x, y}; }
// A frame with nothing new, `seconds` long.
inline TouchFrame Hold(float seconds) { return {{}, seconds}; }

// One touch landing at (x0, y0), then moved by (dx, dy) in each of `frames` frames.
inline TouchScript Drag(int id, float x0, float y0, float dx, float dy, int frames) {
    TouchScript s{{{Down(id, x0, y0)}}};
    for (int i = 1; i <= frames; ++i) s.push_back({{Move(id, x0 + dx * i, y0 + dy * i)}});
    return s;
}
inline TouchScript Then(TouchScript a, const TouchScript& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void Feed(engine::Input& input, const TouchFrame& frame) {
    for (const TouchEvent& e : frame.events) input.SetTouch(e.id, e.phase, {e.x, e.y});
}

}  // namespace testsupport
