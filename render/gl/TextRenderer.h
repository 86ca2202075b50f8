// TextRenderer: TextLabels drawn with FreeType glyph atlases (internal to
// render/). One R8 atlas per pixel size, made the first time that size is
// drawn (Latin-1 glyphs); the frame's quads go into one streaming buffer
// that is refilled in place. Needs a current GLES 3.0 context.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/gl/Gl.h"

namespace engine {
class TextLabel;
}

namespace render {

class TextRenderer {
public:
    explicit TextRenderer(std::string fontPath);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Draws the labels over a target of this size (blending on, depth off).
    // Returns the number of draw calls.
    int Draw(const std::vector<engine::TextLabel*>& labels, int width, int height, uint64_t& glObjectsCreated);
    void Release(uint64_t& glObjectsDeleted);
    bool fontLoaded() const { return face_ != nullptr; }

private:
    struct Glyph {
        float u0, v0, u1, v1;
        int w, h, bearingX, bearingY;
        float advance;
    };
    struct Atlas {
        GLuint texture = 0;
        int width = 0, height = 0;
        float lineHeight = 0.f, ascender = 0.f;
        Glyph glyphs[256];
    };
    struct Vertex {
        float x, y, u, v;
        uint8_t r, g, b, a;
    };
    Atlas* AtlasFor(int pixelSize, uint64_t& glObjectsCreated);
    void Layout(const engine::TextLabel& label, Atlas& atlas, int width, int height);
    bool Init(uint64_t& glObjectsCreated);

    std::string fontPath_;
    void* library_ = nullptr;  // FT_Library
    void* face_ = nullptr;     // FT_Face
    bool initTried_ = false;
    GLuint program_ = 0, vao_ = 0, vbo_ = 0;
    GLint uViewSize_ = -1, uAtlas_ = -1;
    std::size_t vboBytes_ = 0;
    std::map<int, std::unique_ptr<Atlas>> atlases_;
    std::vector<Vertex> vertices_;
    std::vector<uint32_t> codepoints_;
};

// Compiles and links a program; logs and returns 0 on failure.
GLuint BuildProgram(const char* vertexBody, const char* fragmentBody, const char* defines, std::string* error);

}  // namespace render
