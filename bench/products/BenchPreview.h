// BenchPreview: a whole preview on the no-GPU backend for the product
// benchmarks, its log lines swallowed and its call-outs recorded. The
// constructor loads one configuration and runs `frames` frames of 1/60 s, so
// the product is built (and its first images asked for) before timing starts.
#pragma once

#include <memory>
#include <string>

#include "api/Preview.h"
#include "engine/Log.h"
#include "render/NullBackend.h"

namespace benchsupport {

struct BenchPreview {
    preview::RecordingHostBridge bridge;
    engine::LogCapture quiet;
    preview::Preview preview{[this] {
                                 preview::PreviewOptions o;
                                 o.hostBridge = &bridge;
                                 return o;
                             }(),
                             std::make_unique<render::NullBackend>()};

    explicit BenchPreview(const std::string& configuration, int frames = 10) {
        preview.Post(preview::InboundOperation::LoadConfig, configuration);
        for (int i = 0; i < frames; ++i) preview.RunFrame(1.f / 60.f);
    }
};

}  // namespace benchsupport
