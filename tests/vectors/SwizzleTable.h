// The row type of the generated swizzle table (SwizzleTable.generated.h).
#pragma once

#include "vectors/ShaderTypes.h"

template <class V>
struct SwizzleRow {
    const char* name;
    int length;       // 2, 3 or 4
    int indices[4];   // the component each letter names
    ShaderTypes::Vector4 (*readView)(V& v);         // through the writable view
    ShaderTypes::Vector4 (*readConst)(const V& v);  // through the const overload
    void (*write)(V& v, const float* in);           // assigns in[0..length)
};

// A swizzle's value in a Vector4, unused components 0.
inline ShaderTypes::Vector4 Widen(ShaderTypes::Vector2 v) { return ShaderTypes::Vector4(v); }
inline ShaderTypes::Vector4 Widen(ShaderTypes::Vector3 v) { return ShaderTypes::Vector4(v); }
inline ShaderTypes::Vector4 Widen(ShaderTypes::Vector4 v) { return v; }
