/*
 * Converts text in both directions one code point at a time. Going to Java, NextCodePoint decodes
 * the UTF-8 and ToJavaString splits whatever exceeds 16 bits into a surrogate pair; coming back,
 * FromJavaString joins the pairs and AppendUtf8 encodes the result. Neither direction keeps state
 * between calls.
 */
#include "api/jni/JniStrings.h"

#include <cstdint>
#include <vector>

namespace preview::jni {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point starting at text[i], advancing i past it.
char32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    int length;
    char32_t cp;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, cp = lead & 0x07;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < length; ++k) {
        // The offending byte is not consumed, so it starts the next code point: E2 41 gives U+FFFD
        // and then "A".
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // length counts continuation bytes, so it picks the smallest value that needs that many: C0 80
    // decodes to 0, below 0x80, and is replaced.
    if (cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kReplacement;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

jstring ToJavaString(JNIEnv* env, std::string_view text) {
    std::vector<jchar> units;
    // No code point takes more UTF-16 units than it had bytes (four bytes give two units), so this
    // reserve is enough.
    units.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t cp = NextCodePoint(text, i);
        if (cp < 0x10000) {
            units.push_back(static_cast<jchar>(cp));
        } else {
            // U+1F600 leaves 0xF600 after the subtraction: the upper bits are 0x3D and the low ten
            // 0x200, giving D83D DE00.
            units.push_back(static_cast<jchar>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<jchar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return env->NewString(units.data(), static_cast<jsize>(units.size()));
}

std::string FromJavaString(JNIEnv* env, jstring text) {
    if (!text) return {};
    const jsize length = env->GetStringLength(text);
    std::vector<jchar> units(static_cast<size_t>(length));
    env->GetStringRegion(text, 0, length, units.data());
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        // The bound check on i + 1 comes before the read, so a high surrogate that ends the text
        // falls to the next branch and is replaced.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace preview::jni
