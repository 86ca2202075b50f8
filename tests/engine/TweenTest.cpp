// Tweens on frame time: easing, end values, ping-pong, cancelling, and their
// end with their object.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Scene.h"
#include "engine/Tween.h"

namespace {

TEST(Tweens, EaseEndpointsPingPongCancelAndOwner) {
    engine::Scene scene;
    engine::Object& o = scene.CreateObject("o");
    std::vector<float> values;
    bool completed = false;
    scene.tweens().Float(o, 1.f, 0.f, 1.f).SetEase(engine::Ease::InOutQuad)
        .OnStep([&](float v) { values.push_back(v); })
        .OnComplete([&] { completed = true; });
    for (int i = 0; i < 4; ++i) scene.RunFrame(0.25f);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_FLOAT_EQ(values[0], 1.f - 0.125f);  // 2 t^2 at t = 0.25
    EXPECT_FLOAT_EQ(values[1], 0.5f);
    EXPECT_FLOAT_EQ(values[3], 0.f);  // the last step is exactly the end value
    EXPECT_TRUE(completed);
    EXPECT_EQ(scene.tweens().count(), 0u);

    // Endless ping-pong: there, back, there again; never completes.
    float last = -1.f;
    bool pingCompleted = false;
    engine::TweenHandle h = scene.tweens().Float(o, 0.f, 1.f, 1.f).SetPingPong().SetRepeatForever()
        .OnStep([&](float v) { last = v; }).OnComplete([&] { pingCompleted = true; });
    scene.RunFrame(1.f);
    EXPECT_FLOAT_EQ(last, 1.f);
    scene.RunFrame(1.f);
    EXPECT_FLOAT_EQ(last, 0.f);
    scene.RunFrame(0.5f);
    EXPECT_FLOAT_EQ(last, 0.5f);
    EXPECT_TRUE(h.active());
    h.Cancel();
    scene.RunFrame(0.25f);
    EXPECT_FLOAT_EQ(last, 0.5f);
    EXPECT_FALSE(h.active());
    EXPECT_FALSE(pingCompleted);

    // A tween dies with its object.
    int steps = 0;
    scene.tweens().Float(o, 0.f, 1.f, 5.f).OnStep([&](float) { ++steps; });
    o.Destroy();
    scene.EndFrame();
    scene.RunFrame(0.1f);
    EXPECT_EQ(steps, 0);
}

}  // namespace
