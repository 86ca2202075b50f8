/*
 * Turns text labels into textured quads and draws them with one call per pixel size that has
 * something to show. Draw drives the work: Init sets up font, program and buffers on first use,
 * AtlasFor rasterises a size's glyphs into a texture once, and Layout appends each label's quads
 * to a vertex list shared by all labels of that size. Positions are in pixels with y growing
 * downward from the top of the target. Release frees the GL objects and so needs the context
 * current, while the destructor frees only the FreeType ones.
 */
#include "render/gl/TextRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "engine/Log.h"
#include "engine/TextLabel.h"
#include "render/gl/Shaders.h"

namespace render {

namespace {

// Returns 0 on failure, with the shader object already deleted, so the caller has nothing to free.
// The driver's log goes to error only when that pointer is set.
GLuint Compile(GLenum type, const std::string& source, std::string* error) {
    GLuint s = glCreateShader(type);
    const char* src = source.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[4096];
        GLsizei n = 0;
        glGetShaderInfoLog(s, sizeof log, &n, log);
        if (error) *error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + std::string(log, static_cast<size_t>(n));
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// A non-empty PREVIEW_FONT wins without a check that the file opens; otherwise the first candidate
// that can be opened is taken.
std::string DefaultFontPath() {
    if (const char* env = std::getenv("PREVIEW_FONT"); env && *env) return env;
    const char* candidates[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
        "/system/fonts/DejaVuSans.ttf",
    };
    for (const char* c : candidates)
        if (std::ifstream(c).good()) return c;
    // With no candidate readable a path is still returned, so the load in Init fails and its log
    // line names a file.
    return candidates[0];
}

// Adding 0.5 before the cast rounds to nearest instead of truncating: 0.5 becomes 127.5 + 0.5 =
// 128. The clamp keeps out-of-range colours from wrapping.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }

// The UTF-8 text's code points (invalid bytes count as Latin-1).
void Decode(const std::string& s, std::vector<uint32_t>& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t cp = c;
        size_t len = 1;
        // The lead byte gives the length and its low bits the top of the code point: C3 A9 gives
        // (3 << 6) | 0x29 = 233. The size tests keep a sequence cut off at the end of the text
        // from being read past it; its lead byte then stands for itself. Four-byte sequences
        // collapse to a single '?', as the atlas holds nothing above 255.
        if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) { cp = ((c & 0x1Fu) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu); len = 2; }
        else if (c >= 0xE0 && c < 0xF0 && i + 2 < s.size()) { cp = ((c & 0x0Fu) << 12) | ((static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 6) | (static_cast<uint8_t>(s[i + 2]) & 0x3Fu); len = 3; }
        else if (c >= 0xF0 && i + 3 < s.size()) { cp = '?'; len = 4; }
        out.push_back(cp);
        i += len;
    }
}

}  // namespace

GLuint BuildProgram(const char* vertexBody, const char* fragmentBody, const char* defines, std::string* error) {
    // GLSL ES wants #version on the very first line, so the defines can only follow it, and they
    // reach both shaders. Each define must bring its own newline.
    const std::string header = std::string("#version 300 es\n") + (defines ? defines : "");
    GLuint vs = Compile(GL_VERTEX_SHADER, header + "precision highp float;\n" + vertexBody, error);
    if (!vs) return 0;
    // Fragment shaders have no default precision for float or for sampler2DShadow in GLSL ES 3.00,
    // so both are declared before the body.
    GLuint fs = Compile(GL_FRAGMENT_SHADER, header + "precision highp float;\nprecision mediump sampler2DShadow;\n" + fragmentBody, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // Deleting an attached shader only marks it; GL frees it once the program that holds it is
    // gone. From here on the program is the only handle to clean up.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096];
        GLsizei n = 0;
        glGetProgramInfoLog(p, sizeof log, &n, log);
        if (error) *error = "link: " + std::string(log, static_cast<size_t>(n));
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

TextRenderer::TextRenderer(std::string fontPath) : fontPath_(fontPath.empty() ? DefaultFontPath() : std::move(fontPath)) {}

TextRenderer::~TextRenderer() {
    // The face belongs to the library, so it has to be closed first.
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// The program is deleted but not counted, matching Init, which adds only the vertex array and the
// buffer to its count. initTried_ stays set, so a Draw after this finds program_ at 0 and returns
// 0.
void TextRenderer::Release(uint64_t& deleted) {
    for (auto& [size, atlas] : atlases_)
        if (atlas->texture) { glDeleteTextures(1, &atlas->texture); ++deleted; }
    atlases_.clear();
    if (vbo_) { glDeleteBuffers(1, &vbo_); ++deleted; }
    if (vao_) { glDeleteVertexArrays(1, &vao_); ++deleted; }
    if (program_) glDeleteProgram(program_);
    vbo_ = vao_ = program_ = 0;
}

bool TextRenderer::Init(uint64_t& created) {
    // Setup is tried once. After a failure later calls return false at once, which keeps a missing
    // font from being opened and logged again every frame.
    if (initTried_) return face_ != nullptr && program_ != 0;
    initTried_ = true;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        engine::Log("Text: FreeType failed to start");
        return false;
    }
    // Stored before the font is opened, so the destructor can shut FreeType down even when the
    // font fails to load.
    library_ = lib;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, fontPath_.c_str(), 0, &face) != 0) {
        engine::Log("Text: cannot load font " + fontPath_);
        return false;
    }
    face_ = face;
    std::string error;
    program_ = BuildProgram(shaders::kTextVertex, shaders::kTextFragment, nullptr, &error);
    if (!program_) {
        engine::Log("Text: " + error);
        return false;
    }
    uViewSize_ = glGetUniformLocation(program_, "u_viewSize");
    uAtlas_ = glGetUniformLocation(program_, "u_atlas");
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    created += 2;
    glBindVertexArray(vao_);
    // glVertexAttribPointer records whichever buffer is bound at the time of the call, so the
    // buffer must be bound before the attributes are described.
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    // GL_TRUE maps the bytes 0..255 to 0..1 for the shader, so a colour takes four bytes per
    // vertex instead of four floats.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, r)));
    glBindVertexArray(0);
    return true;
}

// The map owns the atlas through a pointer of its own, so the returned address stays good when
// other sizes are added and until Release clears the map. Requires a loaded face, which Init
// guarantees to Draw.
TextRenderer::Atlas* TextRenderer::AtlasFor(int px, uint64_t& created) {
    auto it = atlases_.find(px);
    if (it != atlases_.end()) return it->second.get();
    FT_Face face = static_cast<FT_Face>(face_);
    // A width of 0 means the same as the height. The size is state on the one shared face, so it
    // must be set before the metrics and glyphs are read.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
    // make_unique zeroes the glyph table, so a character skipped below has no size and no advance.
    auto atlas = std::make_unique<Atlas>();
    // FreeType gives these metrics in 1/64 pixel: 1216 means 19 pixels.
    atlas->lineHeight = static_cast<float>(face->size->metrics.height) / 64.f;
    atlas->ascender = static_cast<float>(face->size->metrics.ascender) / 64.f;
    // Pack glyphs in rows of a fixed-width atlas.
    const int width = px <= 24 ? 256 : (px <= 64 ? 512 : 1024);
    struct Bitmap { int w, h; std::vector<uint8_t> data; };
    std::vector<Bitmap> bitmaps(256);
    int x = 1, y = 1, rowH = 0;
    std::vector<std::pair<int, int>> pos(256, {0, 0});
    for (int c = 32; c < 256; ++c) {
        // 127 to 159 are control codes; glyphOf in Layout sends them to '?'.
        if (c >= 127 && c < 160) continue;
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
        FT_GlyphSlot g = face->glyph;
        Glyph& gl = atlas->glyphs[c];
        gl.w = static_cast<int>(g->bitmap.width);
        gl.h = static_cast<int>(g->bitmap.rows);
        gl.bearingX = g->bitmap_left;
        gl.bearingY = g->bitmap_top;
        gl.advance = static_cast<float>(g->advance.x) / 64.f;
        Bitmap& b = bitmaps[static_cast<size_t>(c)];
        b.w = gl.w;
        b.h = gl.h;
        // The next FT_Load_Char overwrites the glyph slot, so the pixels are copied out now.
        // Source rows are pitch bytes apart, which may be more than the glyph's width, while the
        // copy is packed tightly.
        b.data.resize(static_cast<size_t>(gl.w) * static_cast<size_t>(gl.h));
        for (int r = 0; r < gl.h; ++r)
            std::copy_n(g->bitmap.buffer + r * g->bitmap.pitch, gl.w, b.data.begin() + r * gl.w);
        // Starts a new row when the glyph and its one-texel gap don't fit. In a 256-wide atlas a
        // 12-wide glyph at x = 245 would need 258, so it goes to x = 1 below the tallest glyph of
        // the current row. The empty texel keeps linear filtering from picking up a neighbour.
        if (x + gl.w + 1 > width) {
            x = 1;
            y += rowH + 1;
            rowH = 0;
        }
        pos[static_cast<size_t>(c)] = {x, y};
        x += gl.w + 1;
        rowH = std::max(rowH, gl.h);
    }
    // The height doubles from 16 until the last row and its gap fit: y = 60 with a row 15 high
    // needs 76, giving 128.
    int height = 16;
    while (height < y + rowH + 1) height *= 2;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // A second pass is needed because v coordinates divide by the height, which is known only once
    // every glyph has been placed.
    for (int c = 32; c < 256; ++c) {
        const Bitmap& b = bitmaps[static_cast<size_t>(c)];
        const auto [bx, by] = pos[static_cast<size_t>(c)];
        for (int r = 0; r < b.h; ++r)
            std::copy_n(b.data.begin() + r * b.w, b.w, pixels.begin() + (by + r) * width + bx);
        Glyph& gl = atlas->glyphs[c];
        gl.u0 = static_cast<float>(bx) / width;
        gl.v0 = static_cast<float>(by) / height;
        gl.u1 = static_cast<float>(bx + b.w) / width;
        gl.v1 = static_cast<float>(by + b.h) / height;
    }
    atlas->width = width;
    atlas->height = height;
    glGenTextures(1, &atlas->texture);
    ++created;
    glBindTexture(GL_TEXTURE_2D, atlas->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    // Puts back GL's default, so other uploads don't inherit the alignment of 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    Atlas* raw = atlas.get();
    atlases_.emplace(px, std::move(atlas));
    return raw;
}

// Appends to vertices_ without clearing it, which is what lets labels of one size share a draw.
void TextRenderer::Layout(const engine::TextLabel& label, Atlas& atlas, int width, int height) {
    Decode(label.text, codepoints_);
    if (codepoints_.empty()) return;
    // Line widths first (for right-aligned corners) and the block's height.
    auto glyphOf = [&](uint32_t cp) -> const Glyph& {
        // Everything without a slot in the atlas, tabs included, is shown as '?'. This also keeps
        // the index below 256.
        if (cp >= 256 || (cp >= 127 && cp < 160) || (cp < 32)) cp = '?';
        return atlas.glyphs[cp];
    };
    int lines = 1;
    // Each newline adds a line, even a trailing one, so "a\n" is two lines high and its second
    // line is empty.
    for (uint32_t cp : codepoints_) lines += cp == '\n';
    const float blockH = atlas.lineHeight * static_cast<float>(lines);
    const bool right = label.corner == engine::ScreenCorner::TopRight || label.corner == engine::ScreenCorner::BottomRight;
    const bool bottom = label.corner == engine::ScreenCorner::BottomLeft || label.corner == engine::ScreenCorner::BottomRight;
    // For a bottom corner the whole block is lifted: height 720, margin 10 and two lines of 20
    // start at 670.
    float top = bottom ? static_cast<float>(height) - label.margin - blockH : label.margin;
    // The shadow offset grows with the text but is at least one pixel: size 16 gives 1, size 48
    // gives 2.
    const float shadow = std::max(1.f, std::round(label.pixelSize / 24.f));
    const engine::Color c = label.color;
    // The target is sRGB: send linear colour.
    auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    // Alpha is coverage, not light, so it skips the curve. A channel of 0.5 becomes about 0.214
    // and is stored as 55.
    const uint8_t r = Byte(lin(c.r)), g = Byte(lin(c.g)), b = Byte(lin(c.b)), a = Byte(c.a);
    const uint8_t sa = Byte(c.a * 0.65f);
    size_t lineStart = 0;
    for (int line = 0; line < lines; ++line) {
        size_t lineEnd = lineStart;
        while (lineEnd < codepoints_.size() && codepoints_[lineEnd] != '\n') ++lineEnd;
        float lineW = 0.f;
        for (size_t i = lineStart; i < lineEnd; ++i) lineW += glyphOf(codepoints_[i]).advance;
        float penX = right ? static_cast<float>(width) - label.margin - lineW : label.margin;
        const float baseline = std::round(top + atlas.ascender + atlas.lineHeight * static_cast<float>(line));
        // Whole-pixel starts, here and for the baseline, line the glyph's texels up with the
        // target's pixels.
        penX = std::round(penX);
        for (size_t i = lineStart; i < lineEnd; ++i) {
            const Glyph& gl = glyphOf(codepoints_[i]);
            if (gl.w > 0 && gl.h > 0) {
                const float x0 = penX + static_cast<float>(gl.bearingX), y0 = baseline - static_cast<float>(gl.bearingY);
                const float x1 = x0 + static_cast<float>(gl.w), y1 = y0 + static_cast<float>(gl.h);
                // Triangles blend in the order they are listed, so the black shadow goes in first
                // and the glyph lands over it. Each visible glyph thus adds 12 vertices.
                for (int pass = 0; pass < 2; ++pass) {
                    const float o = pass == 0 ? shadow : 0.f;
                    const uint8_t cr = pass == 0 ? 0 : r, cg = pass == 0 ? 0 : g, cb = pass == 0 ? 0 : b;
                    const uint8_t ca = pass == 0 ? sa : a;
                    const Vertex v00{x0 + o, y0 + o, gl.u0, gl.v0, cr, cg, cb, ca};
                    const Vertex v10{x1 + o, y0 + o, gl.u1, gl.v0, cr, cg, cb, ca};
                    const Vertex v01{x0 + o, y1 + o, gl.u0, gl.v1, cr, cg, cb, ca};
                    const Vertex v11{x1 + o, y1 + o, gl.u1, gl.v1, cr, cg, cb, ca};
                    vertices_.insert(vertices_.end(), {v00, v10, v11, v00, v11, v01});
                }
            }
            penX += gl.advance;
        }
        lineStart = lineEnd + 1;
    }
}

int TextRenderer::Draw(const std::vector<engine::TextLabel*>& labels, int width, int height, uint64_t& created) {
    // An empty list returns before Init, so the font isn't opened until there is a label to draw.
    if (labels.empty() || !Init(created)) return 0;
    int calls = 0;
    glUseProgram(program_);
    glUniform2f(uViewSize_, static_cast<float>(width), static_cast<float>(height));
    glUniform1i(uAtlas_, 0);
    glBindVertexArray(vao_);
    // The array buffer binding isn't part of the vertex array's state, so the uploads below need
    // it bound separately.
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // AtlasFor binds a new texture to the active unit, so unit 0 is chosen before the loop.
    glActiveTexture(GL_TEXTURE0);
    // One draw per atlas (pixel size) in use; labels of one size batch together.
    // Sizes are few, so a small linear pass over the labels per size is fine.
    int done = 0;
    int lastSize = -1;
    // Takes the sizes in ascending order: labels of 30, 12 and 12 give a pass for 12 and then one
    // for 30. A label counts as done even if its text is empty, so the loop still ends.
    while (done < static_cast<int>(labels.size())) {
        int size = -1;
        for (const engine::TextLabel* l : labels) {
            const int s = std::max(4, static_cast<int>(std::lround(l->pixelSize)));
            if (s > lastSize && (size < 0 || s < size)) size = s;
        }
        if (size < 0) break;
        vertices_.clear();
        Atlas* atlas = AtlasFor(size, created);
        for (const engine::TextLabel* l : labels) {
            // Must round exactly as the search above does, or a label would match no pass.
            const int s = std::max(4, static_cast<int>(std::lround(l->pixelSize)));
            if (s != size) continue;
            ++done;
            Layout(*l, *atlas, width, height);
        }
        lastSize = size;
        if (vertices_.empty()) continue;
        const size_t bytes = vertices_.size() * sizeof(Vertex);
        if (bytes > vboBytes_) {
            // Growing to at least twice the old capacity keeps reallocations rare: 1000 bytes that
            // must hold 1200 become 2000.
            vboBytes_ = std::max(bytes, vboBytes_ * 2);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vboBytes_), nullptr, GL_DYNAMIC_DRAW);
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices_.data());
        glBindTexture(GL_TEXTURE_2D, atlas->texture);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
        ++calls;
    }
    glBindVertexArray(0);
    return calls;
}

}  // namespace render
