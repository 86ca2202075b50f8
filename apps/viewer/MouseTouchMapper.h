// MouseTouchMapper: the viewer's mouse, keyboard and touch screen as touches.
//
// The preview only understands touches, so a desktop window plays fingers:
//   left drag                  one finger (orbit; a click is a tap)
//   right drag                 two fingers moving together (pan)
//   wheel                      two fingers spreading or closing (pinch)
//   Ctrl or Alt + left drag    two fingers turning about the press point (twist),
//                              by 0.01 radians per pixel of horizontal movement
// Real touch-screen fingers pass through as touches of their own. Mouse
// events that SDL synthesises from touches are dropped, so a finger is never
// seen twice. Only one mouse gesture runs at a time; losing the window's
// focus cancels it.
//
// Positions go out in view pixels with the origin bottom-left, scaled from
// SDL's window coordinates by the sizes given to SetViewSize.
//
// The wheel pinch needs frames: its fingers land on the first notch, move
// at the next Tick, and lift once the wheel has rested for kWheelRestFrames
// frames. Call Tick() once per frame, before the preview runs the frame.
//
// Owned by the viewer's main loop; one thread (SDL's event thread). It does
// not own the sink, which receives every touch event as it is produced.
#pragma once

#include <SDL.h>

#include <array>
#include <functional>
#include <glm/glm.hpp>

#include "engine/Input.h"

namespace viewer {

class MouseTouchMapper {
public:
    using TouchSink = std::function<void(int id, engine::TouchPhase phase, float x, float y)>;

    static constexpr int kWheelRestFrames = 15;
    static constexpr float kTwoFingerSpacing = 120.f;  // pixels between the mouse's two fingers
    static constexpr float kPinchStartSpan = 300.f;    // pixels
    static constexpr float kPinchPerNotch = 1.15f;     // span factor of one wheel notch
    static constexpr float kTwistRadiansPerPixel = 0.01f;

    explicit MouseTouchMapper(TouchSink sink) : sink_(std::move(sink)) {}

    // The window's size in SDL window coordinates and the view's in pixels.
    // Sizes of 0 or less are ignored.
    void SetViewSize(int windowWidth, int windowHeight, int pixelWidth, int pixelHeight);
    // Maps one event; true if it was pointer or touch input that the mapper
    // consumed (key events are watched for the modifiers but never consumed).
    bool Handle(const SDL_Event& event);
    // Once per frame: moves the wheel pinch's fingers, or lifts them once the
    // wheel has rested.
    void Tick();

private:
    enum class MouseGesture { None, Orbit, Pan, Twist, Pinch };
    static constexpr int kMouseFirstId = 1;
    static constexpr int kFingerFirstId = 100;

    glm::vec2 ToPixels(float windowX, float windowY) const;
    void Emit(int id, engine::TouchPhase phase, glm::vec2 p) const;
    // The mouse gesture's fingers for pointer position p (pixels).
    void PlaceFingers(glm::vec2 p);
    void BeginMouse(MouseGesture gesture, glm::vec2 p);
    void EndMouse(engine::TouchPhase phase);
    void HandleFinger(const SDL_TouchFingerEvent& e, engine::TouchPhase phase);

    TouchSink sink_;
    glm::vec2 windowSize_{1.f}, pixelSize_{1.f};
    bool modifierHeld_[4] = {};  // left and right Ctrl, left and right Alt

    MouseGesture mouse_ = MouseGesture::None;
    glm::vec2 pressPoint_{0.f};
    glm::vec2 pointer_{0.f};
    std::array<glm::vec2, 2> fingers_{};
    float pinchSpan_ = kPinchStartSpan;
    int pendingNotches_ = 0;
    bool pinchLandedThisFrame_ = false;
    int wheelIdleFrames_ = 0;

    // Touch-screen fingers by slot; the slot gives the touch id.
    std::array<SDL_FingerID, engine::Input::kMaxTouches> fingerIds_{};
    std::array<bool, engine::Input::kMaxTouches> fingerUsed_{};
};

}  // namespace viewer
