// NullBackend: the no-GPU renderer. It draws nothing and keeps what it was
// given, so logic tests and the host harness run without GL and can still
// ask what the last frame would have shown.
//
// Each Render() builds the frame's DrawList exactly as the GLES renderer
// does (same gathering, shadow fit, sorting and batching), so `lastFrame`
// has one draw per draw call the GLES backend would issue for the frame
// (shadow, surfaces, text), in its order, and draw-call budgets can be
// checked without a GPU. Skinned meshes are baked for it, as for a GPU.
// It also lists every TextLabel the frame draws.
// Textures a frame draws are "uploaded" by dropping their CPU pixels, as a
// GPU backend would, so residency behaves alike on both.
//
// The record points into the scene and into this backend: read it before
// the objects it names are destroyed or the next frame is rendered. Once its
// vectors have grown, recording allocates nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/RenderBackend.h"
#include "render/DrawList.h"
#include "render/ShadowFit.h"

namespace engine {
class TextLabel;
}

namespace render {

struct RecordedFrame {
    std::span<const DrawCall> draws;
    std::vector<const engine::TextLabel*> labels;
};

class NullBackend final : public engine::RenderBackend {
public:
    void Render(engine::Scene& scene) override;
    const char* name() const override { return "null"; }
    int drawCalls() const override { return static_cast<int>(lastFrame_.draws.size()); }

    const RecordedFrame& lastFrame() const { return lastFrame_; }
    // The list the last frame was drawn from: its instances, and what it
    // had to work out again.
    const DrawList& drawList() const { return list_; }
    int framesRendered() const { return framesRendered_; }

    // What the GLES renderer's options would be (its defaults): whether a
    // shadow pass is drawn and how large its map may be.
    bool shadows = true;
    int maxShadowMapSize = 2048;

private:
    // Mesh layouts straight from the mesh, kept on the mesh (as a GPU
    // backend keeps its buffers) and rebuilt when its version changes; a
    // mesh that holds another backend's attachment is laid out per lookup.
    class CpuLayouts final : public MeshLayoutSource {
    public:
        const MeshLayout& Layout(const engine::Mesh& mesh) override;

    private:
        MeshLayout layout_;
    };

    DrawList list_;
    CasterFootprint footprint_;
    CpuLayouts layouts_;
    RecordedFrame lastFrame_;
    int framesRendered_ = 0;
};

}  // namespace render
