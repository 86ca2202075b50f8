// The viewer's mouse, keyboard and touch-screen mapping, on synthetic SDL
// events (no window, no SDL_Init): which touches come out, where, and when.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "apps/viewer/MouseTouchMapper.h"

namespace {

using engine::TouchPhase;
using viewer::MouseTouchMapper;

// Feeds hand-made SDL events to the mapper and checks the touches it emits. The builder functions
// fill in just the event fields a test needs, and a rig sets the window and view sizes and
// collects the mapper's callbacks as records of this type in the order they come. Mouse, key and
// finger events act as soon as they are handled, while the wheel pinch advances only when the
// mapper is ticked. Taking the collected touches also clears them, so each check sees just what
// happened since the last one.
struct Out {
    int id;
    TouchPhase phase;
    float x, y;
};

// Positions are in window units with y counted down from the top edge; the mapper scales them to
// view pixels and flips y.
SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}
SDL_Event Motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
SDL_Event Wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    return e;
}
SDL_Event Key(Uint32 type, SDL_Keycode sym) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    return e;
}
// SDL gives finger positions as fractions of the window from 0 to 1, not in window units as for
// the mouse.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// A 500 x 400 window drawn at twice the pixels: 1000 x 800.
struct Rig {
    std::vector<Out> out;
    // The callback captures this rig's address, so a rig must not be copied or moved. The list is
    // declared before the mapper so that it exists first and is destroyed last.
    MouseTouchMapper mapper{[this](int id, TouchPhase p, float x, float y) { out.push_back({id, p, x, y}); }};
    Rig() { mapper.SetViewSize(500, 400, 1000, 800); }
    // Swaps in an empty list, so a later check cannot count old touches again.
    std::vector<Out> Take() { return std::exchange(out, {}); }
};

void ExpectTouch(const Out& o, int id, TouchPhase phase, float x, float y) {
    EXPECT_EQ(o.id, id);
    EXPECT_EQ(o.phase, phase);
    EXPECT_NEAR(o.x, x, 1e-3f);
    EXPECT_NEAR(o.y, y, 1e-3f);
}

TEST(MouseTouchMapper, LeftDragIsOneFingerInViewPixelsFromTheBottomLeft) {
    Rig rig;
    EXPECT_TRUE(rig.mapper.Handle(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 100)));
    rig.mapper.Handle(Motion(110, 90));
    rig.mapper.Handle(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 110, 90));
    const auto out = rig.Take();
    ASSERT_EQ(out.size(), 3u);
    // Twice the window position with y flipped: x is 100 * 2 = 200, y is (400 - 100) * 2 = 600.
    ExpectTouch(out[0], 1, TouchPhase::Began, 200, 600);
    ExpectTouch(out[1], 1, TouchPhase::Moved, 220, 620);
    ExpectTouch(out[2], 1, TouchPhase::Ended, 220, 620);
}

TEST(MouseTouchMapper, RightDragIsTwoFingersMovingTogether) {
    Rig rig;
    rig.mapper.Handle(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 250, 200));
    rig.mapper.Handle(Motion(250, 190));
    rig.mapper.Handle(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 250, 190));
    const auto out = rig.Take();
    ASSERT_EQ(out.size(), 6u);
    // The press at (250, 200) is the view point (500, 400); the fingers land half the spacing to
    // its left and right.
    const float half = MouseTouchMapper::kTwoFingerSpacing / 2;
    ExpectTouch(out[0], 1, TouchPhase::Began, 500 - half, 400);
    ExpectTouch(out[1], 2, TouchPhase::Began, 500 + half, 400);
    // Ten window units up are 20 view pixels, added to both fingers so that their spacing stays
    // the same.
    ExpectTouch(out[2], 1, TouchPhase::Moved, 500 - half, 420);
    ExpectTouch(out[3], 2, TouchPhase::Moved, 500 + half, 420);
    EXPECT_EQ(out[4].phase, TouchPhase::Ended);
    EXPECT_EQ(out[5].phase, TouchPhase::Ended);
}

TEST(MouseTouchMapper, ModifierDragTwistsTwoFingersAboutThePressPoint) {
    for (SDL_Keycode modifier : {SDLK_LCTRL, SDLK_RALT}) {
        Rig rig;
        EXPECT_FALSE(rig.mapper.Handle(Key(SDL_KEYDOWN, modifier)));  // keys still reach the preview
        rig.mapper.Handle(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 250, 200));
        rig.mapper.Handle(Motion(300, 200));  // 100 px right: 1 radian
        const auto out = rig.Take();
        ASSERT_EQ(out.size(), 4u);
        // The first two touches are the landings; the last two are the moves, taken here relative
        // to the press point (500, 400).
        const glm::vec2 a(out[2].x - 500.f, out[2].y - 400.f), b(out[3].x - 500.f, out[3].y - 400.f);
        EXPECT_NEAR(a.x, -b.x, 1e-3f);  // opposite about the press point
        EXPECT_NEAR(a.y, -b.y, 1e-3f);
        // The second finger starts at angle 0, to the right of the press point, so its angle after
        // the drag is the whole twist.
        EXPECT_NEAR(std::atan2(b.y, b.x), 1.f, 1e-4f);
        EXPECT_NEAR(glm::length(b), MouseTouchMapper::kTwoFingerSpacing / 2, 1e-3f);
        rig.mapper.Handle(Key(SDL_KEYUP, modifier));
        rig.mapper.Handle(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 300, 200));
        // Drops the touches of the twist's end so that the next count covers the new press alone.
        rig.Take();
        // Without the modifier a left drag is one finger again.
        rig.mapper.Handle(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 250, 200));
        EXPECT_EQ(rig.Take().size(), 1u);
    }
}

TEST(MouseTouchMapper, TheWheelPinchesOverFramesAndLiftsOnceItRests) {
    Rig rig;
    // The pinch is centred on the last known pointer position, so the pointer has to be placed
    // before the wheel turns.
    rig.mapper.Handle(Motion(250, 200));
    rig.mapper.Handle(Wheel(1));
    rig.mapper.Tick();  // the landing frame: no movement yet
    auto out = rig.Take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].phase, TouchPhase::Began);
    const float span0 = out[1].x - out[0].x;
    EXPECT_NEAR(span0, MouseTouchMapper::kPinchStartSpan, 1e-3f);

    rig.mapper.Tick();  // the first notch spreads the fingers
    out = rig.Take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].phase, TouchPhase::Moved);
    EXPECT_NEAR(out[1].x - out[0].x, span0 * MouseTouchMapper::kPinchPerNotch, 1e-3f);
    EXPECT_NEAR((out[1].x + out[0].x) / 2, 500.f, 1e-3f);  // about the pointer

    // Together with the first notch this is 1 - 2 = -1, so the fingers must end up closer than
    // where they landed.
    rig.mapper.Handle(Wheel(-2));
    rig.mapper.Tick();
    out = rig.Take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_LT(out[1].x - out[0].x, span0);

    // A click while the wheel's fingers are down is not a third finger.
    rig.mapper.Handle(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10));
    EXPECT_TRUE(rig.Take().empty());
    // The tick that moved the fingers does not count as rest: one tick short of the limit nothing
    // is lifted, and the next tick lifts both.
    for (int i = 0; i < MouseTouchMapper::kWheelRestFrames - 1; ++i) rig.mapper.Tick();
    EXPECT_TRUE(rig.Take().empty());
    rig.mapper.Tick();
    out = rig.Take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].phase, TouchPhase::Ended);
    EXPECT_EQ(out[1].phase, TouchPhase::Ended);
}

TEST(MouseTouchMapper, TouchScreenFingersPassThroughAndTheirMouseEchoesAreDropped) {
    Rig rig;
    rig.mapper.Handle(Finger(SDL_FINGERDOWN, 7001, 0.25f, 0.25f));
    rig.mapper.Handle(Finger(SDL_FINGERDOWN, 7002, 0.75f, 0.5f));
    // The echo's window position (125, 100) is the first finger's own spot, view (250, 600). It is
    // reported as handled but adds no touch.
    SDL_Event echo = Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 125, 100);
    echo.button.which = SDL_TOUCH_MOUSEID;
    EXPECT_TRUE(rig.mapper.Handle(echo));
    rig.mapper.Handle(Finger(SDL_FINGERMOTION, 7001, 0.3f, 0.25f));
    rig.mapper.Handle(Finger(SDL_FINGERUP, 7001, 0.3f, 0.25f));
    rig.mapper.Handle(Finger(SDL_FINGERMOTION, 9999, 0.5f, 0.5f));  // never landed
    const auto out = rig.Take();
    ASSERT_EQ(out.size(), 4u);
    // Ids are slots counted from 100, not SDL's finger ids. The position is 0.25 * 1000 = 250 and
    // (1 - 0.25) * 800 = 600.
    ExpectTouch(out[0], 100, TouchPhase::Began, 250, 600);
    ExpectTouch(out[1], 101, TouchPhase::Began, 750, 400);
    ExpectTouch(out[2], 100, TouchPhase::Moved, 300, 600);
    ExpectTouch(out[3], 100, TouchPhase::Ended, 300, 600);
    // The freed slot is used again.
    rig.mapper.Handle(Finger(SDL_FINGERDOWN, 7003, 0.5f, 0.5f));
    // Finger 7002 still holds 101, so the lowest free slot is 100.
    EXPECT_EQ(rig.Take().at(0).id, 100);
}

TEST(MouseTouchMapper, LosingFocusCancelsTheMouseGesture) {
    Rig rig;
    rig.mapper.Handle(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 100, 100));
    // Discards the two landings, leaving only what the focus loss causes.
    rig.Take();
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    rig.mapper.Handle(focus);
    const auto out = rig.Take();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].phase, TouchPhase::Cancelled);
    EXPECT_EQ(out[1].phase, TouchPhase::Cancelled);
    // The button's release afterwards produces nothing.
    rig.mapper.Handle(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 100, 100));
    // The gesture ended with the cancel, so a second end for the same ids would be unbalanced.
    EXPECT_TRUE(rig.Take().empty());
}

}  // namespace
