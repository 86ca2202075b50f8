// TextLabel: a line or block of on-screen text in a corner of the view.
//
// The renderer draws active labels over the scene with DejaVu Sans; the
// no-GPU backend records them. Lines break at '\n'. Sizes are in pixels.
#pragma once

#include <string>

#include "engine/Color.h"
#include "engine/Object.h"

namespace engine {

enum class ScreenCorner : uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

class TextLabel : public Component {
public:
    std::string text;
    ScreenCorner corner = ScreenCorner::TopLeft;
    float pixelSize = 28.f;  // glyph height
    float margin = 16.f;     // from the corner
    Color color{1.f, 1.f, 1.f, 1.f};
};

}  // namespace engine
