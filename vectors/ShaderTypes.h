// ShaderTypes: shader-style vector values for geometry written like shader
// code. Vector2, Vector3 and Vector4 hold public float fields x, y, z, w; they
// add component-wise arithmetic, field-by-field equality, an indexer, colour
// aliases (r = x, g = y, b = z, a = w) and every swizzle of 2 to 4 letters
// from one alphabet (xyzw or rgba, never mixed, repeats allowed), readable and
// writable. They convert implicitly to and from glm::vec2/vec3/vec4.
//
// Not here: scalar * vector, unary minus, dot products, lengths, hashing.
// Plain values: copied on assignment, no heap, no identity, usable from any
// thread. Every member is a few float moves, inlined; sizeof(VectorN) is
// N floats and the types are standard-layout and trivially copyable.
//
// Spelling. Swizzles and colour aliases are calls: `v.zyx()` reads,
// `v.xy() = w` writes (in letter order, so with a repeated letter the later
// write wins), `v.r() = 1` writes x. Why not the field spelling `v.zyx`: a
// field that reads or writes its vector must find that vector from its own
// address, and C++ gives a member exactly one well-defined way to do so,
// pointer-interconvertibility, which holds only for the first non-static
// member of a standard-layout class or for the active member of a union.
// With 962 swizzles all but one would have to reach the parent through
// offsetof arithmetic outside their own (empty) object, through std::launder
// over bytes not reachable from it, or by calling members of inactive union
// members; each is undefined behaviour that the sanitizers do not see and the
// optimiser may exploit. A proxy that stores a pointer costs 8 bytes per
// swizzle. A call is well-defined and free after inlining; it costs the
// parentheses. On a non-const lvalue it returns a small view holding a
// reference (assignable, compound-assignable, converting to the result
// vector); on a const vector or a temporary it returns the value, and
// assigning to that does not compile. Like any reference view, do not keep
// one (`auto s = v.xy();`) past the life of v; write `Vector2 s = v.xy();`.
// A view converts to glm only through its vector: `glm::vec2(Vector2(v.xy()))`.
//
// The members are generated from the family's one rule by
// vectors/generate_shader_types.py into ShaderTypes.generated.h; the
// swizzle members are templates, so a translation unit pays only for the
// swizzles it uses.
#pragma once

#include <cstddef>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace ShaderTypes {

class Vector2;
class Vector3;
class Vector4;

namespace detail {

// Throws std::out_of_range with an empty message (out of line, so that this
// header needs no <stdexcept>).
[[noreturn]] void ThrowIndexOutOfRange();

template <int M> struct VectorOfSize;
template <> struct VectorOfSize<2> { using type = Vector2; };
template <> struct VectorOfSize<3> { using type = Vector3; };
template <> struct VectorOfSize<4> { using type = Vector4; };
template <int M> using VectorOf = typename VectorOfSize<M>::type;

// Component I of a vector by name, with no pointer arithmetic.
template <int I, class V>
constexpr auto& Component(V& v) noexcept {
    static_assert(I >= 0 && I < 4);
    if constexpr (I == 0) return v.x;
    else if constexpr (I == 1) return v.y;
    else if constexpr (I == 2) return v.z;
    else return v.w;
}

// The writable view of swizzle I... of a vector lvalue of type V; R is the
// swizzle's own type (and so, by argument-dependent lookup, brings R's
// operators into expressions on views).
template <class V, class R, int... I>
class SwizzleRef {
public:
    constexpr explicit SwizzleRef(V& v) noexcept : v_(v) {}
    constexpr SwizzleRef(const SwizzleRef&) noexcept = default;

    constexpr operator R() const noexcept { return R(Component<I>(v_)...); }

    // value is taken by value, so `v.yx() = v` reads v before writing it.
    constexpr SwizzleRef& operator=(R value) noexcept {
        Write(value, std::make_index_sequence<sizeof...(I)>());
        return *this;
    }
    constexpr SwizzleRef& operator=(const SwizzleRef& other) noexcept { return *this = R(other); }

    constexpr SwizzleRef& operator+=(R o) noexcept { return *this = R(*this) + o; }
    constexpr SwizzleRef& operator-=(R o) noexcept { return *this = R(*this) - o; }
    constexpr SwizzleRef& operator*=(R o) noexcept { return *this = R(*this) * o; }
    constexpr SwizzleRef& operator/=(R o) noexcept { return *this = R(*this) / o; }
    constexpr SwizzleRef& operator*=(float s) noexcept { return *this = R(*this) * s; }
    constexpr SwizzleRef& operator/=(float s) noexcept { return *this = R(*this) / s; }

private:
    template <std::size_t... K>
    constexpr void Write(const R& value, std::index_sequence<K...>) noexcept {
        constexpr int target[] = {I...};
        // A comma fold runs left to right: letter k is written k-th.
        ((Component<target[K]>(v_) = Component<static_cast<int>(K)>(value)), ...);
    }

    V& v_;
};

// What every generated swizzle member calls. V derives from this (through
// SwizzlesN<V>), so the downcast names the vector the member was called on.
template <class V>
class SwizzleSupport {
protected:
    constexpr V& Self() noexcept { return static_cast<V&>(*this); }
    constexpr const V& Self() const noexcept { return static_cast<const V&>(*this); }

    template <int... I>
    constexpr SwizzleRef<V, VectorOf<sizeof...(I)>, I...> Ref() noexcept {
        return SwizzleRef<V, VectorOf<sizeof...(I)>, I...>(Self());
    }
    template <int... I>
    constexpr VectorOf<sizeof...(I)> Val() const noexcept {
        return VectorOf<sizeof...(I)>(Component<I>(Self())...);
    }
};

}  // namespace detail
}  // namespace ShaderTypes

#define PREVIEW_SHADER_TYPES_INTERNAL
#include "vectors/ShaderTypes.generated.h"
#undef PREVIEW_SHADER_TYPES_INTERNAL
