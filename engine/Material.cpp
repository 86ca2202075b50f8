/*
 * Keeps a material's colours, floats, textures and keywords in short lists that are searched
 * linearly, by name or by interned handle. Setters take a new change stamp, which becomes both the
 * material's version and the latest change of any material, so caches can tell when to refresh.
 * Getters never add entries: a property that is absent reads as a default. Texture, scale and
 * offset share one entry per property, made by whichever is set first.
 */
#include "engine/Material.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "engine/ChangeStamp.h"

namespace engine {

namespace {

// Process-wide table of interned names. Entries are only ever added, so a handle stays good for
// the life of the process.
struct PropertyNames {
    std::mutex mutex;
    std::set<std::string, std::less<>> names;  // set nodes never move: handles point at them
};

PropertyNames& Names() {
    static PropertyNames names;
    return names;
}

template <class Prop>
bool Is(const Prop& p, std::string_view name) { return p.name == name; }
template <class Prop>
bool Is(const Prop& p, MaterialProperty id) { return p.id == id; }

// Serves const and mutable lists alike, returning null when nothing matches. The pointer goes into
// the list, so it holds only until the list grows.
template <class Props, class Key>
auto* Find(Props& props, const Key& key) {
    for (auto& p : props)
        if (Is(p, key)) return &p;
    // The cast gives both returns the same pointer type, const or not, which the deduced return
    // type requires. The index is never evaluated, so an empty list is fine.
    return static_cast<decltype(&props[0])>(nullptr);
}

MaterialProperty Handle(std::string_view name) { return MaterialProperty::Of(name); }
MaterialProperty Handle(MaterialProperty id) { return id; }

// Overwrites the entry in place or appends one. With a string key the name table is locked only
// when the property is new to this material, since Find compares text without interning.
template <class Props, class Key, class Value>
void Set(Props& props, const Key& key, const Value& value) {
    if (auto* p = Find(props, key)) {
        p->value = value;
        return;
    }
    const MaterialProperty id = Handle(key);
    // A material gains its few properties one by one: room for some more
    // at once (a clone's lists come exactly full).
    if (props.size() == props.capacity()) props.reserve(props.size() + 4);
    // The name is read from the handle, so string and handle keys fill the entry the same way.
    props.push_back({id, id.name(), value});
}

}  // namespace

// Equal names always yield the same address, because the set holds each text once. The lock covers
// both lookup and insertion, so two threads interning one new name get the same handle.
MaterialProperty MaterialProperty::Of(std::string_view name) {
    PropertyNames& n = Names();
    std::lock_guard lock(n.mutex);
    auto it = n.names.find(name);
    if (it == n.names.end()) it = n.names.emplace(name).first;
    return MaterialProperty(&*it);
}

namespace {
// A plain variable, unlike the atomic counter behind the stamps, so materials must be changed on
// one thread.
uint64_t lastMaterialChange = 0;
}  // namespace

// One stamp goes to both places. While LastChange() returns the same number, no material has taken
// a new version, and a cache can skip checking them one by one.
void Material::Version::Next() { value = lastMaterialChange = NextChangeStamp(); }

uint64_t Material::LastChange() { return lastMaterialChange; }

void Material::SetShader(ShaderKind shader) {
    version_.Next();
    shader_ = shader;
}

void Material::SetRenderQueue(int queue) {
    version_.Next();
    renderQueue_ = queue;
}

Material::Material(ShaderKind s, std::string n) : name(std::move(n)), shader_(s) {
    // With this entry color() reads white from the start; without it GetColor would return its
    // default for a missing property, opaque black.
    colors_.push_back({MaterialProperty::Of("_Color"), "_Color", Color{1.f, 1.f, 1.f, 1.f}});
}

void Material::SetColor(std::string_view property, Color value) {
    version_.Next();
    Set(colors_, property, value);
}
void Material::SetColor(MaterialProperty property, Color value) {
    version_.Next();
    Set(colors_, property, value);
}
Color Material::GetColor(std::string_view property) const {
    const ColorProp* p = Find(colors_, property);
    return p ? p->value : Color{0.f, 0.f, 0.f, 1.f};
}
Color Material::GetColor(MaterialProperty property) const {
    const ColorProp* p = Find(colors_, property);
    return p ? p->value : Color{0.f, 0.f, 0.f, 1.f};
}

void Material::SetFloat(std::string_view property, float value) {
    version_.Next();
    Set(floats_, property, value);
}
void Material::SetFloat(MaterialProperty property, float value) {
    version_.Next();
    Set(floats_, property, value);
}
float Material::GetFloat(std::string_view property, float fallback) const {
    const FloatProp* p = Find(floats_, property);
    return p ? p->value : fallback;
}
float Material::GetFloat(MaterialProperty property, float fallback) const {
    const FloatProp* p = Find(floats_, property);
    return p ? p->value : fallback;
}

// Finds or adds the property's entry for a caller about to write to it, so it stamps a new version
// even when the entry exists. Use the returned reference at once: adding another texture property
// may move the list.
template <class Key>
Material::TextureProp& Material::TextureSlot(const Key& property) {
    version_.Next();
    if (TextureProp* p = Find(textures_, property)) return *p;
    const MaterialProperty id = Handle(property);
    textures_.push_back({id, id.name(), nullptr});
    return textures_.back();
}

// Setting a texture that is already there, or none where there is none
// (which reads back as unset), changes nothing.
void Material::SetTexture(std::string_view property, const std::shared_ptr<Texture>& texture) {
    // Compared before TextureSlot is called, as that would already stamp a version and could add
    // an empty entry. The test is on the pointer: new pixels in the same texture object do not
    // count as a change here.
    if (TextureProp* p = Find(textures_, property); p ? p->texture == texture : !texture) return;
    TextureSlot(property).texture = texture;
}
void Material::SetTexture(MaterialProperty property, const std::shared_ptr<Texture>& texture) {
    if (TextureProp* p = Find(textures_, property); p ? p->texture == texture : !texture) return;
    TextureSlot(property).texture = texture;
}

Texture* Material::GetTexture(std::string_view property) const {
    const TextureProp* p = Find(textures_, property);
    // A destroyed texture reads as null although the entry still holds a share in the object. The
    // raw pointer returned carries no ownership.
    return p && p->texture && !p->texture->destroyed() ? p->texture.get() : nullptr;
}
Texture* Material::GetTexture(MaterialProperty property) const {
    const TextureProp* p = Find(textures_, property);
    return p && p->texture && !p->texture->destroyed() ? p->texture.get() : nullptr;
}

// Works before any texture is set, by adding an entry with a null texture. Unlike SetTexture, it
// takes a new version even when the value is the same.
void Material::SetTextureScale(std::string_view property, glm::vec2 scale) { TextureSlot(property).scale = scale; }
void Material::SetTextureOffset(std::string_view property, glm::vec2 offset) { TextureSlot(property).offset = offset; }

glm::vec2 Material::GetTextureScale(std::string_view property) const {
    const TextureProp* p = Find(textures_, property);
    return p ? p->scale : glm::vec2(1.f);
}
glm::vec2 Material::GetTextureScale(MaterialProperty property) const {
    const TextureProp* p = Find(textures_, property);
    return p ? p->scale : glm::vec2(1.f);
}
glm::vec2 Material::GetTextureOffset(std::string_view property) const {
    const TextureProp* p = Find(textures_, property);
    return p ? p->offset : glm::vec2(0.f);
}
glm::vec2 Material::GetTextureOffset(MaterialProperty property) const {
    const TextureProp* p = Find(textures_, property);
    return p ? p->offset : glm::vec2(0.f);
}

namespace {
// Interned on first use and then kept, so the shorthands below do not lock the name table on every
// call.
const MaterialProperty& ColorProperty() {
    static const MaterialProperty id = MaterialProperty::Of("_Color");
    return id;
}
const MaterialProperty& MainTexProperty() {
    static const MaterialProperty id = MaterialProperty::Of("_MainTex");
    return id;
}
}  // namespace

Color Material::color() const { return GetColor(ColorProperty()); }
void Material::SetColor(Color value) { SetColor(ColorProperty(), value); }
Texture* Material::mainTexture() const { return GetTexture(MainTexProperty()); }
void Material::SetMainTexture(const std::shared_ptr<Texture>& t) { SetTexture(MainTexProperty(), t); }

namespace {
// Keywords are asked for by name: their interned names are compared, so the
// renderer's question for every item takes no lock.
auto Named(std::string_view keyword) {
    return [keyword](MaterialProperty k) { return k.name() == keyword; };
}
}  // namespace

void Material::EnableKeyword(std::string_view keyword) {
    // Keeps each keyword in the list at most once, which is why DisableKeyword can stop after
    // erasing one. Enabling it again leaves the version alone.
    if (IsKeywordEnabled(keyword)) return;
    version_.Next();
    keywords_.push_back(MaterialProperty::Of(keyword));
}

void Material::DisableKeyword(std::string_view keyword) {
    auto it = std::find_if(keywords_.begin(), keywords_.end(), Named(keyword));
    if (it == keywords_.end()) return;
    version_.Next();
    keywords_.erase(it);
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return std::any_of(keywords_.begin(), keywords_.end(), Named(keyword));
}

}  // namespace engine
