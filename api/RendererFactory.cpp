#include "api/RendererFactory.h"

#include "engine/Log.h"
#include "render/NullBackend.h"

namespace preview {

std::unique_ptr<engine::RenderBackend> CreateRenderer(RendererKind kind) {
    switch (kind) {
        case RendererKind::None: return std::make_unique<render::NullBackend>();
        case RendererKind::GlesCurrentContext:
        case RendererKind::GlesHeadless:
            engine::Log("This build has no GLES renderer");
            return nullptr;
    }
    return nullptr;
}

}  // namespace preview
