#include "engine/Material.h"

#include <algorithm>

namespace engine {

Material::Material(ShaderKind s, std::string n) : name(std::move(n)), shader(s) {
    colors_.push_back({"_Color", Color{1.f, 1.f, 1.f, 1.f}});
}

void Material::SetColor(std::string_view property, Color value) {
    ++version_;
    for (ColorProp& p : colors_)
        if (p.name == property) { p.value = value; return; }
    colors_.push_back({std::string(property), value});
}

Color Material::GetColor(std::string_view property) const {
    for (const ColorProp& p : colors_)
        if (p.name == property) return p.value;
    return Color{0.f, 0.f, 0.f, 1.f};
}

void Material::SetFloat(std::string_view property, float value) {
    ++version_;
    for (FloatProp& p : floats_)
        if (p.name == property) { p.value = value; return; }
    floats_.push_back({std::string(property), value});
}

float Material::GetFloat(std::string_view property, float fallback) const {
    for (const FloatProp& p : floats_)
        if (p.name == property) return p.value;
    return fallback;
}

Material::TextureProp* Material::FindTexture(std::string_view property) {
    for (TextureProp& p : textures_)
        if (p.name == property) return &p;
    return nullptr;
}

const Material::TextureProp* Material::FindTexture(std::string_view property) const {
    for (const TextureProp& p : textures_)
        if (p.name == property) return &p;
    return nullptr;
}

Material::TextureProp& Material::TextureSlot(std::string_view property) {
    ++version_;
    if (TextureProp* p = FindTexture(property)) return *p;
    textures_.push_back({std::string(property), nullptr});
    return textures_.back();
}

void Material::SetTexture(std::string_view property, std::shared_ptr<Texture> texture) {
    if (TextureProp* p = FindTexture(property); p && p->texture == texture) return;
    TextureSlot(property).texture = std::move(texture);
}

Texture* Material::GetTexture(std::string_view property) const {
    const TextureProp* p = FindTexture(property);
    return p && p->texture && !p->texture->destroyed() ? p->texture.get() : nullptr;
}

void Material::SetTextureScale(std::string_view property, glm::vec2 scale) { TextureSlot(property).scale = scale; }
void Material::SetTextureOffset(std::string_view property, glm::vec2 offset) { TextureSlot(property).offset = offset; }

glm::vec2 Material::GetTextureScale(std::string_view property) const {
    const TextureProp* p = FindTexture(property);
    return p ? p->scale : glm::vec2(1.f);
}

glm::vec2 Material::GetTextureOffset(std::string_view property) const {
    const TextureProp* p = FindTexture(property);
    return p ? p->offset : glm::vec2(0.f);
}

void Material::EnableKeyword(std::string_view keyword) {
    if (IsKeywordEnabled(keyword)) return;
    ++version_;
    keywords_.emplace_back(keyword);
}

void Material::DisableKeyword(std::string_view keyword) {
    auto it = std::find(keywords_.begin(), keywords_.end(), keyword);
    if (it == keywords_.end()) return;
    ++version_;
    keywords_.erase(it);
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return std::find(keywords_.begin(), keywords_.end(), keyword) != keywords_.end();
}

}  // namespace engine
