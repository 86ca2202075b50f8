/*
 * Generates images pixel by pixel in code and places simple box objects in a scene with them. The
 * texture makers fill an RGBA byte buffer and move it into a texture. The two scene builders take
 * their finishes from MakePaperMaterial, then adjust textures or colours on the material they got
 * back. They return pointers to renderers attached to objects in the scene, so those pointers are
 * good only while the objects exist.
 */
#include "content/SampleContent.h"

#include <algorithm>
#include <cmath>

#include "content/Primitives.h"

namespace content {

namespace {
// Clamps first, so out-of-range colours saturate instead of wrapping; the added 0.5 rounds to
// nearest, so 0.5 becomes 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }
}  // namespace

std::shared_ptr<engine::Texture> MakeCheckerTexture(int size, int cells, engine::Color a, engine::Color b,
                                                    bool mipmaps) {
    std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
    // Both limits keep the divisions valid: cells below 1 counts as 1, and a cell is at least one
    // pixel wide. The division truncates, so size 10 with 4 cells gives 2-pixel cells and five of
    // them across.
    const int cell = std::max(1, size / std::max(1, cells));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const engine::Color& c = (((x / cell) + (y / cell)) & 1) ? b : a;
            uint8_t* p = &px[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = ToByte(c.r); p[1] = ToByte(c.g); p[2] = ToByte(c.b); p[3] = ToByte(c.a);
        }
    return engine::Texture::Create(size, size, std::move(px), mipmaps);
}

std::shared_ptr<engine::Texture> MakeSamplePageTexture(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const float fy = (y + 0.5f) / h;  // 0 at the bottom row
        for (int x = 0; x < w; ++x) {
            const float fx = (x + 0.5f) / w;
            float r, g, b;
            // Sky gradient.
            r = 0.35f + 0.45f * fy; g = 0.55f + 0.35f * fy; b = 0.85f + 0.1f * fy;
            // Sun.
            const float dx = fx - 0.7f, dy = (fy - 0.72f) * h / w;
            // The vertical distance was scaled by h / w, so both are in page widths and the sun
            // stays round on any page shape. Its radius is sqrt(0.012), about 0.11 of the width.
            if (dx * dx + dy * dy < 0.012f) { r = 1.f; g = 0.85f; b = 0.35f; }
            // Hills.
            const float hill = 0.32f + 0.08f * std::sin(fx * 7.f) + 0.05f * std::sin(fx * 17.f + 1.f);
            if (fy < hill) { r = 0.18f + 0.2f * fy; g = 0.45f + 0.4f * fy; b = 0.2f; }
            // White border, like a printed photo.
            const float border = 0.05f;
            // Tested last so that the frame covers sky, sun and hills. Scaling by w / h makes the
            // frame equally thick in pixels on all four sides: on a 200 x 400 page it is 10
            // pixels, 0.05 of the width and 0.025 of the height.
            if (fx < border || fx > 1.f - border || fy < border * w / h || fy > 1.f - border * w / h) {
                r = g = b = 0.97f;
            }
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = ToByte(r); p[1] = ToByte(g); p[2] = ToByte(b); p[3] = 255;
        }
    }
    return engine::Texture::Create(w, h, std::move(px), true);
}

// Makes a new material on each call, so a caller may set its texture or colour without changing
// other paper.
std::shared_ptr<engine::Material> MakePaperMaterial(bool gloss) {
    auto m = std::make_shared<engine::Material>(engine::ShaderKind::Standard, gloss ? "Gloss paper" : "Matte paper");
    if (gloss) {
        m->SetColor(engine::Color{0.95f, 0.95f, 0.95f, 1.f});
        m->SetFloat("_Metallic", 0.85f);
        m->SetFloat("_GlossMapScale", 0.93f);
    } else {
        m->SetColor(engine::Color{0.85f, 0.85f, 0.85f, 1.f});
        m->SetFloat("_Metallic", 0.633f);
        m->SetFloat("_GlossMapScale", 0.776f);
    }
    return m;
}

std::vector<engine::MeshRenderer*> AddSampleObjects(engine::Scene& scene) {
    std::vector<engine::MeshRenderer*> out;
    auto page = MakeSamplePageTexture(512, 512);
    // A closed book: cover-coloured block with a gloss picture on top.
    {
        engine::Object& o = scene.CreateObject("Sample book");
        // The height is half the box's 0.03 thickness, which rests a centred box on y 0; the print
        // below follows the same rule.
        o.transform().localPosition = {-0.04f, 0.015f, 0.f};
        o.transform().SetLocalEulerAngles({0.f, -12.f, 0.f});
        auto& r = o.AddComponent<engine::MeshRenderer>();
        r.mesh = MakeBox({0.21f, 0.03f, 0.21f});
        auto top = MakePaperMaterial(true);
        top->SetMainTexture(page);
        auto cover = std::make_shared<engine::Material>(engine::ShaderKind::Standard, "Cover");
        cover->SetColor(engine::Color{0.55f, 0.12f, 0.1f, 1.f});
        cover->SetFloat("_Metallic", 0.f);
        cover->SetFloat("_GlossMapScale", 0.35f);
        r.sharedMaterials = {top, cover};
        out.push_back(&r);
    }
    // A matte print beside it.
    {
        engine::Object& o = scene.CreateObject("Sample print");
        o.transform().localPosition = {0.15f, 0.0005f, -0.06f};
        o.transform().SetLocalEulerAngles({0.f, 20.f, 0.f});
        auto& r = o.AddComponent<engine::MeshRenderer>();
        r.mesh = MakeBox({0.1f, 0.001f, 0.15f});
        auto top = MakePaperMaterial(false);
        top->SetMainTexture(page);
        // The second slot gets its own matte material, since sharing the first would put the
        // picture there too.
        r.sharedMaterials = {top, MakePaperMaterial(false)};
        out.push_back(&r);
    }
    return out;
}

std::vector<engine::MeshRenderer*> AddObjectGrid(engine::Scene& scene, int count, int materialCount, float spacing) {
    std::vector<engine::MeshRenderer*> out;
    auto mesh = MakeBox({0.07f, 0.004f, 0.07f});
    std::vector<std::shared_ptr<engine::Material>> mats;
    for (int i = 0; i < std::max(1, materialCount); ++i) {
        auto m = MakePaperMaterial(i % 2 == 0);
        const float h = static_cast<float>(i) / std::max(1, materialCount);
        // Replaces the paper colour but keeps the gloss or matte settings, which alternate. Hues
        // are evenly spaced and stop short of 1, which would repeat hue 0: four materials get 0,
        // 0.25, 0.5 and 0.75.
        m->SetColor(engine::HSVToRGB(h, 0.5f, 0.9f));
        mats.push_back(m);
    }
    // The smallest square that holds count: 30 gives 6 columns. With count 0 the loop below does
    // not run, so nothing divides by zero columns.
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    for (int i = 0; i < count; ++i) {
        engine::Object& o = scene.CreateObject("Grid " + std::to_string(i));
        const float x = (static_cast<float>(i % columns) - (columns - 1) * 0.5f) * spacing;
        // Centred on the full square, not on the rows in use: 30 objects fill five of six rows, so
        // at spacing 0.09 z runs from -0.225 to 0.135.
        const float z = (static_cast<float>(i / columns) - (columns - 1) * 0.5f) * spacing;
        o.transform().localPosition = {x, 0.002f + 0.01f * static_cast<float>(i % 3), z};
        // Varies the turn repeatably, within -20 to 19 degrees: object 6 gives 42 % 40 - 20 = -18.
        o.transform().SetLocalEulerAngles({0.f, static_cast<float>(i * 7 % 40) - 20.f, 0.f});
        auto& r = o.AddComponent<engine::MeshRenderer>();
        r.mesh = mesh;
        const auto& m = mats[static_cast<size_t>(i) % mats.size()];
        r.sharedMaterials = {m, m};
        out.push_back(&r);
    }
    return out;
}

}  // namespace content
