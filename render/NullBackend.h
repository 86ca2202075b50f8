// NullBackend: the no-GPU renderer. It draws nothing and keeps what it was
// given, so logic tests and the host harness run without GL and can still
// ask what the last frame would have shown.
//
// The record points into the scene: read it before the objects it names are
// destroyed. Once its vectors have grown, recording allocates nothing.
// Each Render() rebuilds `lastFrame` from the scene: every active, enabled
// MeshRenderer with a mesh, and every active, enabled TextLabel. Textures a
// frame shows are "uploaded" by dropping their CPU pixels, as a GPU backend
// would, so residency behaves alike on both.
#pragma once

#include <string>
#include <vector>

#include "engine/Color.h"
#include "engine/RenderBackend.h"

namespace engine {
class MeshRenderer;
class Object;
class TextLabel;
class Texture;
}

namespace render {

struct RecordedDraw {
    const engine::MeshRenderer* renderer = nullptr;
    const engine::Object* object = nullptr;
    engine::Color color;                  // "_Color" of material 0
    const engine::Texture* mainTexture;   // "_MainTex" of material 0, or nullptr
};

struct RecordedFrame {
    std::vector<RecordedDraw> draws;
    std::vector<const engine::TextLabel*> labels;
};

class NullBackend final : public engine::RenderBackend {
public:
    void Render(engine::Scene& scene) override;
    const char* name() const override { return "null"; }

    const RecordedFrame& lastFrame() const { return lastFrame_; }
    int framesRendered() const { return framesRendered_; }

private:
    RecordedFrame lastFrame_;
    int framesRendered_ = 0;
};

}  // namespace render
