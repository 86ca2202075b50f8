// Material: which shader draws a surface and with what named properties.
//
// Properties are looked up by name ("_Color", "_Metallic", "_GlossMapScale",
// "_MainTex", "_BumpMap", "_Alpha"); setting a property that exists changes
// it in place without allocating, so products may restate them every frame.
// Names are the API; each is resolved once to a MaterialProperty handle
// (MaterialProperty::Of), and code that reads materials every frame (the
// renderer) keeps the handles and compares integers instead of strings.
// Shader keywords ("_NORMALMAP") switch shader variants.
// Materials are shared through std::shared_ptr; MeshRenderer::material(slot)
// hands out a per-object instance (a Clone() made on first access).
// Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ChangeStamp.h"
#include "engine/Color.h"
#include "engine/Math.h"
#include "engine/Texture.h"

namespace engine {

enum class ShaderKind : uint8_t {
    Standard,             // lit: "_Color" x "_MainTex", "_Metallic", "_GlossMapScale", optional "_BumpMap"
    StandardTransparent,  // as Standard, blended by the colour's alpha times "_Alpha"
    Unlit,                // "_Color" x "_MainTex", no lighting (the backdrop)
    UnlitTransparent,     // as Unlit, alpha-blended (the curtain, overlays)
};

// A property name resolved once. Equal names give equal handles, process
// wide; resolving takes a lock, so it belongs in set-up, not in loops.
// Reading the name back takes none: an interned name never moves or changes.
class MaterialProperty {
public:
    static MaterialProperty Of(std::string_view name);
    const std::string& name() const { return *name_; }
    bool operator==(const MaterialProperty&) const = default;

private:
    explicit MaterialProperty(const std::string* name) : name_(name) {}
    const std::string* name_;
};

class Material {
public:
    explicit Material(ShaderKind shader = ShaderKind::Standard, std::string name = {});

    std::string name;
    ShaderKind shader() const { return shader_; }
    void SetShader(ShaderKind shader);
    // Draw order among transparent materials; larger draws later.
    int renderQueue() const { return renderQueue_; }
    void SetRenderQueue(int queue);

private:
    // A change stamp that a copy does not share: a copied material is
    // another material, with a version of its own.
    struct Version {
        uint64_t value;
        Version() { Next(); }
        Version(const Version&) { Next(); }
        Version& operator=(const Version&) {
            Next();
            return *this;
        }
        void Next();
    };
    ShaderKind shader_;
    int renderQueue_ = 0;
    Version version_;

public:

    void SetColor(std::string_view property, Color value);
    // Black with alpha 1 for a colour never set ("_Color" defaults to white).
    Color GetColor(std::string_view property) const;
    void SetFloat(std::string_view property, float value);
    float GetFloat(std::string_view property, float fallback = 0.f) const;
    // Takes a reference only when it is another texture than the slot's
    // (products set every face's texture every frame).
    void SetTexture(std::string_view property, const std::shared_ptr<Texture>& texture);
    // nullptr when unset or destroyed.
    Texture* GetTexture(std::string_view property) const;
    void SetTextureScale(std::string_view property, glm::vec2 scale);
    void SetTextureOffset(std::string_view property, glm::vec2 offset);
    glm::vec2 GetTextureScale(std::string_view property) const;
    glm::vec2 GetTextureOffset(std::string_view property) const;

    // The same through resolved handles.
    void SetColor(MaterialProperty property, Color value);
    Color GetColor(MaterialProperty property) const;
    void SetFloat(MaterialProperty property, float value);
    float GetFloat(MaterialProperty property, float fallback = 0.f) const;
    void SetTexture(MaterialProperty property, const std::shared_ptr<Texture>& texture);
    Texture* GetTexture(MaterialProperty property) const;
    glm::vec2 GetTextureScale(MaterialProperty property) const;
    glm::vec2 GetTextureOffset(MaterialProperty property) const;

    // "_Color" and "_MainTex" shortcuts.
    Color color() const;
    void SetColor(Color value);
    Texture* mainTexture() const;
    void SetMainTexture(const std::shared_ptr<Texture>& t);

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;

    std::shared_ptr<Material> Clone() const { return std::make_shared<Material>(*this); }
    // A new value on every change, never one another material had
    // (engine/ChangeStamp.h), so a backend can skip unchanged state.
    uint64_t version() const { return version_.value; }
    // The newest version of any material: while it holds, no material has
    // changed, been made or been copied (a renderer then need not read each
    // of thousands of materials to tell that they are as they were).
    static uint64_t LastChange();

private:
    // Each property carries its handle and its name, so lookups by either
    // compare what they are given.
    struct ColorProp { MaterialProperty id; std::string name; Color value; };
    struct FloatProp { MaterialProperty id; std::string name; float value; };
    struct TextureProp {
        MaterialProperty id;
        std::string name;
        std::shared_ptr<Texture> texture;
        glm::vec2 scale{1.f};
        glm::vec2 offset{0.f};
    };
    template <class Key>
    TextureProp& TextureSlot(const Key& property);

    std::vector<ColorProp> colors_;
    std::vector<FloatProp> floats_;
    std::vector<TextureProp> textures_;
    std::vector<MaterialProperty> keywords_;  // interned like property names
};

}  // namespace engine
