// Material properties: what is set reads back by name and by handle however
// many a material has, and a clone is a copy of its own; every change, copy
// and assignment gives a version no material had, which the newest change
// anywhere then is.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Material.h"

namespace {

// Drives engine::Material through its public setters, getters, Clone and assignment, with each
// test building materials of its own. Most tests loop over a table of cases, and SCOPED_TRACE
// names the row that failed. Expected property values are worked out again from the loop index, so
// a loop that sets and the loop that checks it must keep the same formula. The change counter is
// read through a static call and shared between materials, so it is compared with a reading taken
// just before, not with fixed numbers.
struct Counts {
    const char* name;
    int colors, floats, textures;
};

// The property names of one kind: "_<kind>0", "_<kind>1", ...
std::vector<std::string> Names(const char* kind, int count) {
    // A count of 0 gives an empty list, and the loops over that kind then do nothing. For "F" and
    // 2 the result is "_F0", "_F1".
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("_" + std::string(kind) + std::to_string(i));
    return names;
}

TEST(Material, PropertiesReadBackByNameAndHandleAndCloneIntoCopiesOfTheirOwn) {
    // From none past the default "_Color" to more than any shader reads.
    const Counts cases[] = {{"none", 0, 0, 0}, {"a few", 0, 3, 1}, {"what the shaders read", 0, 4, 2},
                            {"more", 1, 5, 3}, {"many more", 6, 11, 7}};
    for (const Counts& c : cases) {
        SCOPED_TRACE(c.name);
        const auto colors = Names("C", c.colors), floats = Names("F", c.floats), textures = Names("T", c.textures);
        engine::Material original;
        std::vector<std::shared_ptr<engine::Texture>> images;
        // Every other one by handle, so both ways of adding are mixed.
        for (int i = 0; i < c.colors; ++i) {
            // Red differs for each index, about 0.3 at i = 3, so a value that lands in a
            // neighbour's slot is noticed.
            const engine::Color v{0.1f * static_cast<float>(i), 0.5f, 0.25f, 1.f};
            if (i % 2)
                original.SetColor(engine::MaterialProperty::Of(colors[i]), v);
            else
                original.SetColor(colors[i], v);
        }
        for (int i = 0; i < c.floats; ++i) {
            // Halves such as 0.5, 1.5 and 2.5 are exact in a float, and none equals the 0 that an
            // unset float reads as.
            const float v = static_cast<float>(i) + 0.5f;
            if (i % 2)
                original.SetFloat(engine::MaterialProperty::Of(floats[i]), v);
            else
                original.SetFloat(floats[i], v);
        }
        for (int i = 0; i < c.textures; ++i) {
            // Four bytes make the single RGBA pixel. The list keeps each texture alive, so the
            // addresses compared below stay valid and differ from one another.
            images.push_back(engine::Texture::Create(1, 1, std::vector<uint8_t>(4, 255)));
            if (i % 2)
                original.SetTexture(engine::MaterialProperty::Of(textures[i]), images.back());
            else
                original.SetTexture(textures[i], images.back());
            // Scale and offset go in by name even where the texture went in by handle, so both
            // must find the same slot. The x scale starts at 2 and so never equals the unset scale
            // of 1.
            original.SetTextureScale(textures[i], {static_cast<float>(i + 2), 1.f});
            original.SetTextureOffset(textures[i], {0.f, static_cast<float>(i)});
        }

        // The copy is taken after the last setter on the original. The checks wait until the clone
        // has been changed, as storage shared by the two would only show up then.
        const std::shared_ptr<engine::Material> clone = original.Clone();
        // The clone changes every property; the original keeps its own.
        for (int i = 0; i < c.colors; ++i) clone->SetColor(colors[i], engine::Color{1.f, 0.f, 0.f, 1.f});
        for (int i = 0; i < c.floats; ++i) clone->SetFloat(floats[i], -1.f);
        for (int i = 0; i < c.textures; ++i) {
            // Setting null replaces the copied texture but must leave the rest of the slot, whose
            // offset is checked on the clone below. The offset is not set again here for that
            // reason.
            clone->SetTexture(textures[i], nullptr);
            clone->SetTextureScale(textures[i], {9.f, 9.f});
        }

        EXPECT_EQ(original.color(), (engine::Color{1.f, 1.f, 1.f, 1.f}));  // "_Color" is there from the start
        for (int i = 0; i < c.colors; ++i) {
            // The same expression as when it was set, so it gives the same float and exact
            // comparison holds although 0.1 has no exact binary form.
            const engine::Color v{0.1f * static_cast<float>(i), 0.5f, 0.25f, 1.f};
            EXPECT_EQ(original.GetColor(colors[i]), v) << colors[i];
            EXPECT_EQ(original.GetColor(engine::MaterialProperty::Of(colors[i])), v) << colors[i];
            EXPECT_EQ(clone->GetColor(engine::MaterialProperty::Of(colors[i])), (engine::Color{1.f, 0.f, 0.f, 1.f}));
        }
        for (int i = 0; i < c.floats; ++i) {
            const float v = static_cast<float>(i) + 0.5f;
            EXPECT_EQ(original.GetFloat(floats[i]), v) << floats[i];
            EXPECT_EQ(original.GetFloat(engine::MaterialProperty::Of(floats[i])), v) << floats[i];
            EXPECT_EQ(clone->GetFloat(engine::MaterialProperty::Of(floats[i])), -1.f) << floats[i];
        }
        for (int i = 0; i < c.textures; ++i) {
            // GetTexture returns a plain pointer, so this compares identity: the very texture that
            // was set, not one with equal pixels.
            EXPECT_EQ(original.GetTexture(textures[i]), images[i].get()) << textures[i];
            EXPECT_EQ(original.GetTexture(engine::MaterialProperty::Of(textures[i])), images[i].get());
            EXPECT_EQ(original.GetTextureScale(textures[i]), glm::vec2(static_cast<float>(i + 2), 1.f));
            EXPECT_EQ(original.GetTextureOffset(engine::MaterialProperty::Of(textures[i])),
                      glm::vec2(0.f, static_cast<float>(i)));
            EXPECT_EQ(clone->GetTexture(textures[i]), nullptr) << textures[i];
            EXPECT_EQ(clone->GetTextureScale(engine::MaterialProperty::Of(textures[i])), glm::vec2(9.f, 9.f));
            // Only the original was given an offset, so from i = 1 on, where it is not zero, the
            // value can only have come over with the copy.
            EXPECT_EQ(clone->GetTextureOffset(textures[i]), glm::vec2(0.f, static_cast<float>(i)));
        }
        // What was never set reads back as unset on both.
        EXPECT_EQ(clone->GetFloat("_Unset", 7.f), 7.f);
        EXPECT_EQ(original.GetTexture("_Unset"), nullptr);
    }
}

// The rows run in order on the same material and build on each other. The assignment comes after
// the shader and queue rows, which is why b is expected to hold Unlit and 3000 at the end. A row
// moved or inserted has to respect that.
TEST(Material, EveryChangeCopyAndAssignmentIsTheNewestChangeAnywhere) {
    engine::Material a, b;
    // Held outside the table so that the reference returned by the "cloned" row still points to a
    // living material when its version is read.
    std::shared_ptr<engine::Material> clone;
    const auto texture = engine::Texture::Create(1, 1, std::vector<uint8_t>(4, 255));
    const struct {
        const char* name;
        // Returns the material whose version must be new: the target for an assignment, the copy
        // for a clone, and a itself for the other rows.
        std::function<const engine::Material&()> change;
    } changes[] = {
        {"colour", [&]() -> const engine::Material& { a.SetColor({0.5f, 0.f, 0.f, 1.f}); return a; }},
        {"float", [&]() -> const engine::Material& { a.SetFloat("_Metallic", 0.3f); return a; }},
        {"texture", [&]() -> const engine::Material& { a.SetMainTexture(texture); return a; }},
        {"shader", [&]() -> const engine::Material& { a.SetShader(engine::ShaderKind::Unlit); return a; }},
        {"queue", [&]() -> const engine::Material& { a.SetRenderQueue(3000); return a; }},
        {"keyword", [&]() -> const engine::Material& { a.EnableKeyword("_NORMALMAP"); return a; }},
        {"assigned", [&]() -> const engine::Material& { b = a; return b; }},
        {"cloned", [&]() -> const engine::Material& { clone = a.Clone(); return *clone; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // Both are read before the change runs. For the last two rows, a is the source of the
        // copy, so a version copied along with the properties would equal "was" and fail.
        const uint64_t before = engine::Material::LastChange(), was = a.version();
        const engine::Material& changed = c.change();
        EXPECT_GT(changed.version(), before);
        EXPECT_NE(changed.version(), was);
        EXPECT_EQ(engine::Material::LastChange(), changed.version());
    }
    EXPECT_EQ(b.shader(), engine::ShaderKind::Unlit);
    EXPECT_EQ(b.renderQueue(), 3000);
    // Restating what is there changes nothing.
    const uint64_t settled = engine::Material::LastChange();
    // The same texture pointer a already holds, so the setter has to notice this and leave the
    // counter alone.
    a.SetMainTexture(texture);
    EXPECT_EQ(engine::Material::LastChange(), settled);
}

// Names longer than a string keeps inside itself, so a handle's name is the
// interned one and not a copy that happened to fit.
constexpr char kLongName[] = "_AFloatWithANameLongerThanAnyInlineBuffer";
// Has 40 characters, for the same reason as the property name above.
constexpr char kLongKeyword[] = "_A_KEYWORD_LONGER_THAN_ANY_INLINE_BUFFER";

TEST(Material, NeverSetPropertiesReadAsTheirFallbacksByNameAndHandle) {
    engine::Material fresh;
    engine::Material scaledOnly;  // a texture slot made by its scale alone holds no texture
    scaledOnly.SetTextureScale("_MainTex", {2.f, 3.f});
    const std::shared_ptr<engine::Material> clone = scaledOnly.Clone();
    // The rows hold references, not copies, so the materials and the clone must outlive the table.
    const struct {
        const char* name;
        const engine::Material& material;
        const char* property;
    } cases[] = {
        {"fresh, any name", fresh, "_Never"},
        {"fresh, a name a shader reads", fresh, "_MainTex"},
        {"a long name", fresh, kLongName},
        {"slot made by scale", scaledOnly, "_MainTex"},
        {"clone of that slot", *clone, "_MainTex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::MaterialProperty handle = engine::MaterialProperty::Of(c.property);
        // An unset colour reads as opaque black, with alpha 1. The rows with a "_MainTex" slot
        // also show that a texture property does not answer for a colour of the same name.
        EXPECT_EQ(c.material.GetColor(c.property), (engine::Color{0.f, 0.f, 0.f, 1.f}));
        EXPECT_EQ(c.material.GetColor(handle), (engine::Color{0.f, 0.f, 0.f, 1.f}));
        // The fallback differs between the two calls, 0.25 and 0.75, so one remembered from an
        // earlier call would show. Without one, the result is 0.
        EXPECT_EQ(c.material.GetFloat(c.property, 0.25f), 0.25f);
        EXPECT_EQ(c.material.GetFloat(handle, 0.75f), 0.75f);
        EXPECT_EQ(c.material.GetFloat(handle), 0.f);
        EXPECT_EQ(c.material.GetTexture(c.property), nullptr);
        EXPECT_EQ(c.material.GetTexture(handle), nullptr);
        EXPECT_EQ(c.material.GetTextureOffset(c.property), glm::vec2(0.f));
        EXPECT_EQ(c.material.GetTextureOffset(handle), glm::vec2(0.f));
    }
    // Scale falls back to 1, not 0. It is checked outside the table because two of the rows have a
    // scale of their own.
    EXPECT_EQ(fresh.GetTextureScale("_Never"), glm::vec2(1.f));
    EXPECT_EQ(fresh.GetTextureScale(engine::MaterialProperty::Of("_Never")), glm::vec2(1.f));
    EXPECT_EQ(clone->GetTextureScale(engine::MaterialProperty::Of("_MainTex")), glm::vec2(2.f, 3.f));
}

TEST(Material, AHandleAndItsNameMeetTheSameProperty) {
    const engine::MaterialProperty handle = engine::MaterialProperty::Of(kLongName);
    EXPECT_EQ(handle.name(), kLongName);
    // The string is a temporary, gone after this statement, yet its handle must equal the one made
    // from the array: equality goes by the name, not by where the characters came from.
    EXPECT_EQ(engine::MaterialProperty::Of(std::string(kLongName)), handle);
    EXPECT_FALSE(engine::MaterialProperty::Of("_Metallic") == handle);

    engine::Material m;
    // Each write uses one way in and the next read uses the other, with a new value each time
    // (0.5, 0.25, 0.125), so a second entry under the same name would return a stale number.
    m.SetFloat(kLongName, 0.5f);
    m.SetFloat(handle, 0.25f);  // the same property, changed in place
    EXPECT_EQ(m.GetFloat(kLongName), 0.25f);
    m.SetFloat(kLongName, 0.125f);
    EXPECT_EQ(m.GetFloat(handle), 0.125f);
    // Same length and different only in the case of the last character, so the lookup must compare
    // whole names, case included.
    EXPECT_EQ(m.GetFloat("_AFloatWithANameLongerThanAnyInlineBuffeR", -1.f), -1.f);  // one letter off
}

TEST(Material, KeywordsAreEnabledOnceAndCopiedIntoMaterialsOfTheirOwn) {
    engine::Material original;
    original.EnableKeyword("_NORMALMAP");
    original.EnableKeyword(kLongKeyword);
    original.EnableKeyword("_NORMALMAP");  // already on: one entry, so one Disable turns it off

    const std::shared_ptr<engine::Material> clone = original.Clone();
    engine::Material assigned;
    assigned = original;
    // Each copy is changed in its own way after copying, so every row below expects a different
    // set of keywords: the clone loses one, while the other loses the long one and gains "_OTHER".
    clone->DisableKeyword("_NORMALMAP");
    assigned.DisableKeyword(kLongKeyword);
    assigned.EnableKeyword("_OTHER");

    const struct {
        const char* name;
        const engine::Material& material;
        bool normalMap, longOne, other;
    } cases[] = {
        {"original", original, true, true, false},
        {"clone", *clone, false, true, false},
        {"assigned", assigned, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.material.IsKeywordEnabled("_NORMALMAP"), c.normalMap);
        EXPECT_EQ(c.material.IsKeywordEnabled(kLongKeyword), c.longOne);
        EXPECT_EQ(c.material.IsKeywordEnabled("_OTHER"), c.other);
        EXPECT_FALSE(c.material.IsKeywordEnabled("_NORMAL"));  // a prefix is another keyword
    }
    // Done last, since the table above still expects this keyword to be on in the original.
    original.DisableKeyword("_NORMALMAP");
    original.DisableKeyword("_NEVER_ON");  // nothing to do
    EXPECT_FALSE(original.IsKeywordEnabled("_NORMALMAP"));
    EXPECT_TRUE(original.IsKeywordEnabled(kLongKeyword));
}

}  // namespace
