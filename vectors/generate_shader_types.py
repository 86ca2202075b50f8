#!/usr/bin/env python3
"""Generates the members of ShaderTypes::Vector2, Vector3 and Vector4 from one rule.

The rule, for a vector of n components (n = 2, 3, 4):
  - fields x, y, z, w as far as n; colour aliases r, g, b, a over the same fields;
  - constructors: one for every way of filling the first components in order
    from floats and strictly smaller vectors of the family (leftover components
    are 0), plus the copy constructor;
  - component-wise arithmetic (+ - * / between vectors, * / by a scalar),
    equality field by field, conversions to and from glm::vec<n>, an indexer;
  - swizzles: every string of 2, 3 or 4 letters drawn from one alphabet,
    positional (x y z w) or colour (r g b a), never mixed, repeats allowed.
    Order: length 2 positional, length 2 colour, length 3 positional, ...;
    within a group lexicographic in component order (x before y before z before w).

Outputs (committed, so that reading and indexing the code needs no build):
  vectors/ShaderTypes.generated.h        the three classes and their swizzle bases
  tests/vectors/SwizzleTable.generated.h one test row per swizzle

Usage: generate_shader_types.py            rewrite both files
       generate_shader_types.py --check    exit 1 if either file is out of date
"""

import itertools
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HEADER = ROOT / "vectors" / "ShaderTypes.generated.h"
TEST_TABLE = ROOT / "tests" / "vectors" / "SwizzleTable.generated.h"

POSITIONAL = "xyzw"
COLOUR = "rgba"
SIZES = (2, 3, 4)


def type_name(n):
    return f"Vector{n}"


def glm_name(n):
    return f"glm::vec{n}"


def swizzles(n):
    """(name, indices) for every swizzle of an n-component vector, in declaration order."""
    out = []
    for length in SIZES:
        for alphabet in (POSITIONAL, COLOUR):
            for indices in itertools.product(range(n), repeat=length):
                out.append(("".join(alphabet[i] for i in indices), indices))
    return out


def constructor_signatures(n):
    """Every sequence of parts (1 = float, k = Vector<k>, k < n) filling at most n components."""
    def compositions(total):
        if total == 0:
            yield ()
            return
        for part in range(1, min(total, n - 1) + 1):
            for rest in compositions(total - part):
                yield (part,) + rest

    sigs = []
    for total in range(1, n + 1):
        sigs.extend(compositions(total))
    # Documented order: lexicographic by parameter list, float before Vector2
    # before Vector3, a list before its extensions.
    sigs.sort()
    return sigs


def constructor(n, sig):
    params, inits = [], []
    component = 0
    for k, part in enumerate(sig):
        arg = f"a{k}"
        if part == 1:
            params.append(f"float {arg}")
            inits.append(f"{POSITIONAL[component]}({arg})")
            component += 1
        else:
            params.append(f"const {type_name(part)}& {arg}")
            for j in range(part):
                inits.append(f"{POSITIONAL[component]}({arg}.{POSITIONAL[j]})")
                component += 1
    explicit = "explicit " if len(sig) == 1 else ""
    return (f"    constexpr {explicit}{type_name(n)}({', '.join(params)}) noexcept\n"
            f"        : {', '.join(inits)} {{}}")


def vector_class(n):
    T = type_name(n)
    G = glm_name(n)
    fields = POSITIONAL[:n]
    L = []
    L.append(f"class {T} : public detail::Swizzles{n}<{T}> {{")
    L.append("public:")
    for f in fields:
        L.append(f"    float {f} = 0.0f;")
    L.append("")
    L.append("    // Zero; then each constructor fills the components in order, the rest stay 0.")
    L.append(f"    constexpr {T}() noexcept = default;")
    for sig in constructor_signatures(n):
        L.append(constructor(n, sig))
    L.append(f"    constexpr {T}(const {T}&) noexcept = default;")
    L.append("    // Assignable as an lvalue only, like a float: assigning to a temporary")
    L.append("    // (the value a swizzle of a const vector returns) does not compile.")
    L.append(f"    constexpr {T}& operator=(const {T}&) & noexcept = default;")
    L.append("")
    L.append("    // Implicit conversions from and to the engine's vector of the same size.")
    L.append(f"    constexpr {T}(const {G}& v) noexcept : "
             + ", ".join(f"{f}(v.{f})" for f in fields) + " {}")
    L.append(f"    constexpr operator {G}() const noexcept {{ return {G}("
             + ", ".join(fields) + "); }")
    L.append("")
    L.append(f"    // 0 = x, 1 = y{', 2 = z' if n > 2 else ''}{', 3 = w' if n > 3 else ''}; "
             "any other index throws std::out_of_range, and changes nothing.")
    for qual, ret in (("&", "float&"), ("const&", "float")):
        L.append(f"    constexpr {ret} operator[](int i) {qual} {{")
        L.append("        switch (i) {")
        for i, f in enumerate(fields):
            L.append(f"            case {i}: return {f};")
        L.append("            default: detail::ThrowIndexOutOfRange();")
        L.append("        }")
        L.append("    }")
    L.append("")
    L.append("    // Component-wise; no checks (division by zero gives infinities or NaN).")
    for op in "+-*/":
        L.append(f"    friend constexpr {T} operator{op}({T} a, {T} b) noexcept {{ return {T}("
                 + ", ".join(f"a.{f} {op} b.{f}" for f in fields) + "); }")
    for op in "*/":
        L.append(f"    friend constexpr {T} operator{op}({T} a, float s) noexcept {{ return {T}("
                 + ", ".join(f"a.{f} {op} s" for f in fields) + "); }")
    for op in "+-*/":
        L.append(f"    constexpr {T}& operator{op}=({T} o) & noexcept {{ return *this = *this {op} o; }}")
    for op in "*/":
        L.append(f"    constexpr {T}& operator{op}=(float s) & noexcept {{ return *this = *this {op} s; }}")
    L.append("")
    L.append("    // Field by field as floats: NaN differs from everything, -0 equals +0.")
    L.append(f"    friend constexpr bool operator==({T} a, {T} b) noexcept {{ return "
             + " && ".join(f"a.{f} == b.{f}" for f in fields) + "; }")
    L.append(f"    friend constexpr bool operator!=({T} a, {T} b) noexcept {{ return !(a == b); }}")
    L.append("};")
    return "\n".join(L)


def swizzle_base(n):
    L = []
    L.append("template <class V>")
    L.append(f"class Swizzles{n} : public SwizzleSupport<V> {{")
    L.append("    using S = SwizzleSupport<V>;")
    L.append("")
    L.append("public:")
    L.append("    // Colour aliases: r = x, g = y, b = z, a = w.")
    for i, c in enumerate(COLOUR[:n]):
        L.append(f"    constexpr float& {c}() & noexcept {{ return Component<{i}>(S::Self()); }}")
        L.append(f"    constexpr float {c}() const& noexcept {{ return Component<{i}>(S::Self()); }}")
    L.append("")
    L.append("    // Swizzles: a writable view of a vector lvalue, a value otherwise.")
    for name, indices in swizzles(n):
        args = ", ".join(str(i) for i in indices)
        L.append(f"    constexpr auto {name}() & noexcept {{ return S::template Ref<{args}>(); }}")
        L.append(f"    constexpr auto {name}() const& noexcept {{ return S::template Val<{args}>(); }}")
    L.append("};")
    return "\n".join(L)


def header_text():
    parts = [
        "// Generated by vectors/generate_shader_types.py from the family's one rule; do not edit.",
        "// Included by vectors/ShaderTypes.h, which documents the types.",
        "#pragma once",
        "",
        "#ifndef PREVIEW_SHADER_TYPES_INTERNAL",
        "#error \"Include vectors/ShaderTypes.h, not this file.\"",
        "#endif",
        "",
        "namespace ShaderTypes {",
        "namespace detail {",
        "",
    ]
    for n in SIZES:
        parts.append(swizzle_base(n))
        parts.append("")
    parts.append("}  // namespace detail")
    parts.append("")
    for n in SIZES:
        parts.append(vector_class(n))
        parts.append("")
    for n in SIZES:
        parts.append(f"static_assert(sizeof({type_name(n)}) == {n} * sizeof(float));")
    parts.append("")
    parts.append("}  // namespace ShaderTypes")
    parts.append("")
    return "\n".join(parts)


def test_table_text():
    parts = [
        "// Generated by vectors/generate_shader_types.py; do not edit.",
        "// One row per swizzle, in declaration order: name, the components its",
        "// letters name, and functions that read it (from an lvalue and from a const",
        "// vector) and write it, going through the member itself.",
        "#pragma once",
        "",
        "#include \"SwizzleTable.h\"",
        "",
    ]
    for n in SIZES:
        T = type_name(n)
        parts.append(f"inline const SwizzleRow<ShaderTypes::{T}> k{T}Swizzles[] = {{")
        for name, indices in swizzles(n):
            m = len(indices)
            R = f"ShaderTypes::{type_name(m)}"
            idx = ", ".join(str(i) for i in indices)
            ins = ", ".join(f"in[{k}]" for k in range(m))
            parts.append(
                f"    {{\"{name}\", {m}, {{{idx}}}, "
                f"[](ShaderTypes::{T}& v) {{ return Widen({R}(v.{name}())); }}, "
                f"[](const ShaderTypes::{T}& v) {{ return Widen(v.{name}()); }}, "
                f"[](ShaderTypes::{T}& v, const float* in) {{ v.{name}() = {R}({ins}); }}}},")
        parts.append("};")
        parts.append("")
    return "\n".join(parts)


def main(argv):
    outputs = {HEADER: header_text(), TEST_TABLE: test_table_text()}
    if "--check" in argv:
        stale = [p for p, text in outputs.items() if not p.exists() or p.read_text() != text]
        for p in stale:
            print(f"{p.relative_to(ROOT)} is out of date: run vectors/generate_shader_types.py")
        return 1 if stale else 0
    for p, text in outputs.items():
        p.parent.mkdir(parents=True, exist_ok=True)
        if not p.exists() or p.read_text() != text:
            p.write_text(text)
            print(f"wrote {p.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
