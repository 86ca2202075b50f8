/*
 * Turns SDL mouse, wheel and touch-screen events into touch calls on one sink, in view pixels. A
 * mouse press or a wheel notch starts a gesture, which places one or two made-up fingers and sends
 * their landing. Motion or the per-frame Tick then places them again and sends moves, and a button
 * release, a rested wheel or lost focus lifts them. The current gesture is the shared state that
 * decides which events count, so a second one cannot start until it ends. Real fingers bypass all
 * this and have their own slots and ids.
 */
#include "apps/viewer/MouseTouchMapper.h"

#include <cmath>

namespace viewer {

using engine::TouchPhase;

void MouseTouchMapper::SetViewSize(int windowWidth, int windowHeight, int pixelWidth, int pixelHeight) {
    // The earlier sizes stay in force, which also keeps ToPixels from dividing by zero.
    if (windowWidth <= 0 || windowHeight <= 0 || pixelWidth <= 0 || pixelHeight <= 0) return;
    windowSize_ = {static_cast<float>(windowWidth), static_cast<float>(windowHeight)};
    pixelSize_ = {static_cast<float>(pixelWidth), static_cast<float>(pixelHeight)};
}

// SDL counts y downwards from the top, so y is flipped after scaling. With an 800x600 window and a
// 1600x1200 view, (100, 50) becomes (200, 1100).
glm::vec2 MouseTouchMapper::ToPixels(float windowX, float windowY) const {
    const glm::vec2 scale = pixelSize_ / windowSize_;
    return {windowX * scale.x, pixelSize_.y - windowY * scale.y};
}

void MouseTouchMapper::Emit(int id, TouchPhase phase, glm::vec2 p) const {
    // Calling an empty std::function would throw, so without a sink touches are dropped.
    if (sink_) sink_(id, phase, p.x, p.y);
}

void MouseTouchMapper::PlaceFingers(glm::vec2 p) {
    switch (mouse_) {
        case MouseGesture::Orbit: fingers_[0] = p; break;
        case MouseGesture::Pan: {
            const glm::vec2 half(kTwoFingerSpacing * 0.5f, 0.f);
            fingers_ = {p - half, p + half};
            break;
        }
        case MouseGesture::Twist: {
            // The angle comes from the total distance since the press, so rounding does not build
            // up and moving back undoes the turn. 157 pixels to the right give about 1.57 radians,
            // a quarter turn anticlockwise with y up.
            const float angle = (p.x - pressPoint_.x) * kTwistRadiansPerPixel;
            const glm::vec2 arm = kTwoFingerSpacing * 0.5f * glm::vec2(std::cos(angle), std::sin(angle));
            fingers_ = {pressPoint_ - arm, pressPoint_ + arm};
            break;
        }
        case MouseGesture::Pinch: {
            const glm::vec2 half(pinchSpan_ * 0.5f, 0.f);
            fingers_ = {pressPoint_ - half, pressPoint_ + half};
            break;
        }
        case MouseGesture::None: break;
    }
}

// The gesture, press point and span must be set before PlaceFingers, which reads them.
void MouseTouchMapper::BeginMouse(MouseGesture gesture, glm::vec2 p) {
    mouse_ = gesture;
    pressPoint_ = p;
    pinchSpan_ = kPinchStartSpan;
    PlaceFingers(p);
    const int count = gesture == MouseGesture::Orbit ? 1 : 2;
    for (int i = 0; i < count; ++i) Emit(kMouseFirstId + i, TouchPhase::Began, fingers_[static_cast<size_t>(i)]);
}

// Lifts the fingers where they were last placed, so the lift adds no movement. Does nothing when
// no gesture runs.
void MouseTouchMapper::EndMouse(TouchPhase phase) {
    if (mouse_ == MouseGesture::None) return;
    const int count = mouse_ == MouseGesture::Orbit ? 1 : 2;
    for (int i = 0; i < count; ++i) Emit(kMouseFirstId + i, phase, fingers_[static_cast<size_t>(i)]);
    mouse_ = MouseGesture::None;
    // Notches not yet applied must not leak into the next pinch.
    pendingNotches_ = 0;
}

// A finger keeps its slot, and so its touch id, from landing to lift. The third finger down gets
// slot 2 and id 102 if slots 0 and 1 are taken.
void MouseTouchMapper::HandleFinger(const SDL_TouchFingerEvent& e, TouchPhase phase) {
    int slot = -1;
    for (size_t i = 0; i < fingerIds_.size(); ++i)
        if (fingerUsed_[i] && fingerIds_[i] == e.fingerId) slot = static_cast<int>(i);
    if (slot < 0) {
        // A move or lift of a finger that never got a slot is ignored.
        if (phase != TouchPhase::Began) return;
        for (size_t i = 0; i < fingerIds_.size() && slot < 0; ++i)
            if (!fingerUsed_[i]) slot = static_cast<int>(i);
        if (slot < 0) return;  // more fingers than the preview tracks
        fingerUsed_[static_cast<size_t>(slot)] = true;
        fingerIds_[static_cast<size_t>(slot)] = e.fingerId;
    }
    // The slot is free for the next finger from here on, but the local index still gives this last
    // touch its id.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) fingerUsed_[static_cast<size_t>(slot)] = false;
    // Finger positions are fractions of the window.
    Emit(kFingerFirstId + slot, phase, {e.x * pixelSize_.x, (1.f - e.y) * pixelSize_.y});
}

bool MouseTouchMapper::Handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = event.type == SDL_KEYDOWN;
            switch (event.key.keysym.sym) {
                case SDLK_LCTRL: modifierHeld_[0] = down; break;
                case SDLK_RCTRL: modifierHeld_[1] = down; break;
                case SDLK_LALT: modifierHeld_[2] = down; break;
                case SDLK_RALT: modifierHeld_[3] = down; break;
                default: break;
            }
            return false;
        }
        case SDL_MOUSEBUTTONDOWN: {
            if (event.button.which == SDL_TOUCH_MOUSEID) return true;
            if (mouse_ != MouseGesture::None) return true;
            const glm::vec2 p = ToPixels(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            pointer_ = p;
            // Modifiers count only at the press; changing them during a drag does not switch the
            // gesture.
            const bool modifier = modifierHeld_[0] || modifierHeld_[1] || modifierHeld_[2] || modifierHeld_[3];
            if (event.button.button == SDL_BUTTON_LEFT) BeginMouse(modifier ? MouseGesture::Twist : MouseGesture::Orbit, p);
            else if (event.button.button == SDL_BUTTON_RIGHT) BeginMouse(MouseGesture::Pan, p);
            return true;
        }
        case SDL_MOUSEMOTION: {
            if (event.motion.which == SDL_TOUCH_MOUSEID) return true;
            // Kept up to date without a button too, since a wheel pinch starts at this point. A
            // running pinch stays centred where it began.
            pointer_ = ToPixels(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            if (mouse_ == MouseGesture::None || mouse_ == MouseGesture::Pinch) return true;
            PlaceFingers(pointer_);
            const int count = mouse_ == MouseGesture::Orbit ? 1 : 2;
            for (int i = 0; i < count; ++i) Emit(kMouseFirstId + i, TouchPhase::Moved, fingers_[static_cast<size_t>(i)]);
            return true;
        }
        case SDL_MOUSEBUTTONUP: {
            if (event.button.which == SDL_TOUCH_MOUSEID) return true;
            const bool left = event.button.button == SDL_BUTTON_LEFT;
            const bool right = event.button.button == SDL_BUTTON_RIGHT;
            // Only the button that began the gesture ends it, so a right click during a left drag
            // changes nothing.
            if ((left && (mouse_ == MouseGesture::Orbit || mouse_ == MouseGesture::Twist)) ||
                (right && mouse_ == MouseGesture::Pan))
                EndMouse(TouchPhase::Ended);
            return true;
        }
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) return true;
            if (mouse_ == MouseGesture::None) {
                BeginMouse(MouseGesture::Pinch, pointer_);
                pinchLandedThisFrame_ = true;
            }
            // Notches during a drag are swallowed, not saved for later.
            if (mouse_ != MouseGesture::Pinch) return true;
            // Scrolling up zooms in: the fingers spread.
            const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            // Several events in one frame add up and are applied together by Tick.
            pendingNotches_ += notches;
            wheelIdleFrames_ = 0;
            return true;
        }
        case SDL_FINGERDOWN: HandleFinger(event.tfinger, TouchPhase::Began); return true;
        case SDL_FINGERMOTION: HandleFinger(event.tfinger, TouchPhase::Moved); return true;
        case SDL_FINGERUP: HandleFinger(event.tfinger, TouchPhase::Ended); return true;
        case SDL_WINDOWEVENT:
            // Returns false afterwards, so the caller can still act on the window event.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) EndMouse(TouchPhase::Cancelled);
            return false;
        default: return false;
    }
}

void MouseTouchMapper::Tick() {
    if (mouse_ != MouseGesture::Pinch) return;
    // The fingers must be seen landing before they move.
    if (pinchLandedThisFrame_) {
        pinchLandedThisFrame_ = false;
        return;
    }
    if (pendingNotches_ != 0) {
        // One notch takes the span from 300 to 345 pixels, and two in one frame to about 397. The
        // limits are 20 and 1200, the upper one reached after ten notches up.
        pinchSpan_ *= std::pow(kPinchPerNotch, static_cast<float>(pendingNotches_));
        // Closing fingers must not cross; spreading must stay on screen-ish.
        pinchSpan_ = std::fmin(std::fmax(pinchSpan_, 20.f), 4.f * kPinchStartSpan);
        pendingNotches_ = 0;
        PlaceFingers(pressPoint_);
        for (int i = 0; i < 2; ++i) Emit(kMouseFirstId + i, TouchPhase::Moved, fingers_[static_cast<size_t>(i)]);
        return;
    }
    // Only frames without a net notch count, and each wheel event restarts the count, so the
    // fingers lift on the 15th quiet Tick in a row.
    if (++wheelIdleFrames_ >= kWheelRestFrames) EndMouse(TouchPhase::Ended);
}

}  // namespace viewer
