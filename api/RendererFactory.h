// RendererFactory: picks the render backend an embedding asks for, so the C
// API and the programs need not know which backends this build has.
#pragma once

#include <memory>

#include "engine/RenderBackend.h"

namespace preview {

enum class RendererKind {
    None,                // the no-GPU backend
    GlesCurrentContext,  // GLES 3.0 into the context current on this thread (or, when none is yet, the first one made current there)
    GlesHeadless,        // GLES 3.0 offscreen, on a context of its own (no display needed)
};

// nullptr (with a log line) when this build or machine cannot provide it.
std::unique_ptr<engine::RenderBackend> CreateRenderer(RendererKind kind);

}  // namespace preview
