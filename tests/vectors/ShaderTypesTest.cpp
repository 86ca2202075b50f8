// ShaderTypes: constructors, arithmetic, equality, conversions, indexer,
// colour aliases and the swizzle rule (names, count, order, write order).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "AllocationCounter.h"
#include "vectors/ShaderTypes.h"

using ShaderTypes::Vector2;
using ShaderTypes::Vector3;
using ShaderTypes::Vector4;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN compares unequal to itself, so the tests below detect it with std::isnan or by its bits, not
// by expecting it to equal a NaN.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Unpacking to a std::vector<float> lets one table hold cases for three different types. Comparing
// two such vectors also compares their lengths, so a result of the wrong size fails too.
std::vector<float> Components(Vector2 v) { return {v.x, v.y}; }
std::vector<float> Components(Vector3 v) { return {v.x, v.y, v.z}; }
std::vector<float> Components(Vector4 v) { return {v.x, v.y, v.z, v.w}; }

// Compile-time probes for what must not exist.
template <class V> constexpr bool kHasMixedAlphabetSwizzle = requires(V v) { v.xg(); };
// These probes are templates because an invalid expression that depends on V turns a requires
// expression false, whereas outside a template it would stop the build.
template <class V> constexpr bool kHasScalarTimesVector = requires(V v) { 2.0f * v; };
template <class V> constexpr bool kHasUnaryMinus = requires(V v) { -v; };
// A const vector has nothing to write through, so its swizzle must not be assignable. C++ normally
// lets a class temporary be assigned to, so such a write would compile and be lost unless
// assignment rejects temporaries.
template <class V> constexpr bool kConstSwizzleAssignable = requires(const V v, Vector2 w) { v.xy() = w; };
// Inside requires, V(v) = v is an expression that builds a temporary copy and assigns to it.
// Written as a statement it would declare a variable named v.
template <class V> constexpr bool kTemporaryAssignable = requires(V v) { V(v) = v; };
// is_convertible_v asks about implicit conversion alone. Vector2(3) still compiles, as the
// constructor cases show, but a bare float must not turn into a vector unnoticed.
template <class V> constexpr bool kImplicitFromFloat = std::is_convertible_v<float, V>;
template <class V> constexpr bool kHasZ = requires(V v) { v.z; };

}  // namespace

// ---- Type properties -------------------------------------------------------

static_assert(sizeof(Vector2) == 2 * sizeof(float) && sizeof(Vector3) == 3 * sizeof(float) &&
              sizeof(Vector4) == 4 * sizeof(float));
// Together with the size checks this leaves no room for padding or extra stored state, for example
// a member kept to support swizzles.
static_assert(std::is_standard_layout_v<Vector2> && std::is_standard_layout_v<Vector3> &&
              std::is_standard_layout_v<Vector4>);
// Permits copying with memcpy. Giving a vector its own copy constructor or copy assignment body
// would break this.
static_assert(std::is_trivially_copyable_v<Vector2> && std::is_trivially_copyable_v<Vector3> &&
              std::is_trivially_copyable_v<Vector4>);
// Both x and g exist on these types, so it is the mixing of the two letter sets that rules the
// name out.
static_assert(!kHasMixedAlphabetSwizzle<Vector3> && !kHasMixedAlphabetSwizzle<Vector4>);
static_assert(!kHasScalarTimesVector<Vector2> && !kHasScalarTimesVector<Vector3> && !kHasScalarTimesVector<Vector4>);
static_assert(!kHasUnaryMinus<Vector2> && !kHasUnaryMinus<Vector3> && !kHasUnaryMinus<Vector4>);
static_assert(!kConstSwizzleAssignable<Vector3> && !kConstSwizzleAssignable<Vector4>);
static_assert(!kTemporaryAssignable<Vector2> && !kTemporaryAssignable<Vector4>);
static_assert(!kImplicitFromFloat<Vector2> && !kImplicitFromFloat<Vector3> && !kImplicitFromFloat<Vector4>);
static_assert(!kHasZ<Vector2>);
// Conversion is implicit in both directions, which the glm tests below rely on when they
// initialise one type from the other with =.
static_assert(std::is_convertible_v<glm::vec3, Vector3> && std::is_convertible_v<Vector3, glm::vec3>);
// Everything is usable in constant expressions.
static_assert(Vector3(1, 2, 3).zyx() == Vector3(3, 2, 1));
// The float and the pair fill x, y and z and leave w at 0, giving (1, 2, 3, 0), which reads
// backwards as (0, 3, 2, 1).
static_assert(Vector4(1, Vector2(2, 3)).wzyx() == Vector4(0, 3, 2, 1));

// ---- Constructors ----------------------------------------------------------

struct ConstructorCase {
    // Spells out the parameter list, with f for a float and V2 to V4 for the vectors, and is
    // printed when the case fails.
    const char* name;
    std::vector<float> actual;
    std::vector<float> expected;
};

// A single float is not spread over the components: Vector3(5) is (5, 0, 0), whereas glm::vec3(5)
// would be (5, 5, 5). Code moved over from glm can trip on this.
TEST(ShaderTypesConstructors, EveryParameterListFillsComponentsInOrderAndZeroesTheRest) {
    const Vector2 a2(1, 2);
    const Vector3 a3(1, 2, 3);
    const Vector4 a4(1, 2, 3, 4);
    const ConstructorCase cases[] = {
        {"Vector2()", Components(Vector2()), {0, 0}},
        {"Vector2(f)", Components(Vector2(3)), {3, 0}},
        {"Vector2(f,f)", Components(Vector2(3, 4)), {3, 4}},
        {"Vector2(V2)", Components(Vector2(a2)), {1, 2}},
        {"Vector3()", Components(Vector3()), {0, 0, 0}},
        {"Vector3(f)", Components(Vector3(5)), {5, 0, 0}},
        {"Vector3(f,f)", Components(Vector3(5, 6)), {5, 6, 0}},
        {"Vector3(f,f,f)", Components(Vector3(5, 6, 7)), {5, 6, 7}},
        {"Vector3(f,V2)", Components(Vector3(9, a2)), {9, 1, 2}},
        {"Vector3(V2)", Components(Vector3(a2)), {1, 2, 0}},
        {"Vector3(V2,f)", Components(Vector3(a2, 9)), {1, 2, 9}},
        {"Vector3(V3)", Components(Vector3(a3)), {1, 2, 3}},
        {"Vector4()", Components(Vector4()), {0, 0, 0, 0}},
        {"Vector4(f)", Components(Vector4(5)), {5, 0, 0, 0}},
        {"Vector4(f,f)", Components(Vector4(5, 6)), {5, 6, 0, 0}},
        {"Vector4(f,f,f)", Components(Vector4(5, 6, 7)), {5, 6, 7, 0}},
        {"Vector4(f,f,f,f)", Components(Vector4(5, 6, 7, 8)), {5, 6, 7, 8}},
        {"Vector4(f,f,V2)", Components(Vector4(5, 6, a2)), {5, 6, 1, 2}},
        {"Vector4(f,V2)", Components(Vector4(1, Vector2(2, 3))), {1, 2, 3, 0}},
        {"Vector4(f,V2,f)", Components(Vector4(5, a2, 6)), {5, 1, 2, 6}},
        {"Vector4(f,V3)", Components(Vector4(5, a3)), {5, 1, 2, 3}},
        {"Vector4(V2)", Components(Vector4(a2)), {1, 2, 0, 0}},
        {"Vector4(V2,f)", Components(Vector4(a2, 5)), {1, 2, 5, 0}},
        {"Vector4(V2,f,f)", Components(Vector4(a2, 5, 6)), {1, 2, 5, 6}},
        {"Vector4(V2,V2)", Components(Vector4(Vector2(1, 2), Vector2(3, 4))), {1, 2, 3, 4}},
        {"Vector4(V3)", Components(Vector4(Vector3(1, 2, 3))), {1, 2, 3, 0}},
        {"Vector4(V3,f)", Components(Vector4(a3, 5)), {1, 2, 3, 5}},
        {"Vector4(V4)", Components(Vector4(a4)), {1, 2, 3, 4}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(ShaderTypesConstructors, AcceptSwizzleViewsWhereTheyTakeVectors) {
    Vector4 v(1, 2, 3, 4);
    // wz reads (4, 3) and yx reads (2, 1). Views have to convert to Vector2 here without a cast.
    EXPECT_EQ(Vector4(v.wz(), v.yx()), Vector4(4, 3, 2, 1));
    EXPECT_EQ(Vector3(v.zw(), 7), Vector3(3, 4, 7));
    EXPECT_EQ(Vector2(v.ab()), Vector2(4, 3));
}

// ---- Arithmetic and equality -----------------------------------------------

TEST(ShaderTypesArithmetic, IsComponentWise) {
    const Vector4 a(1, 2, 3, 4), b(8, 6, 4, 2);
    EXPECT_EQ(a + b, Vector4(9, 8, 7, 6));
    EXPECT_EQ(a - b, Vector4(-7, -4, -1, 2));
    EXPECT_EQ(a * b, Vector4(8, 12, 12, 8));
    // Exact comparison works because the expected 4.f / 3.f is the same float division the
    // operator performs.
    EXPECT_EQ(b / a, Vector4(8, 3, 4.f / 3.f, 0.5f));
    EXPECT_EQ(a * 2.f, Vector4(2, 4, 6, 8));
    EXPECT_EQ(a / 2.f, Vector4(0.5f, 1, 1.5f, 2));
    EXPECT_EQ(Vector3(1, 2, 3) + Vector3(1, 1, 1), Vector3(2, 3, 4));
    EXPECT_EQ(Vector2(1, 2) * Vector2(3, 4), Vector2(3, 8));

    // Steps: (1, 2, 3) becomes (2, 3, 4), then (4, 6, 8), then (4, 5, 6) and finally (1, 5, 3).
    // The components diverge, so a mix-up between them shows.
    Vector3 c(1, 2, 3);
    c += Vector3(1, 1, 1);
    c *= 2.f;
    c -= Vector3(0, 1, 2);
    c /= Vector3(4, 1, 2);
    EXPECT_EQ(c, Vector3(1, 5, 3));
}

TEST(ShaderTypesArithmetic, DivisionByZeroGivesInfinitiesWithoutError) {
    const Vector2 q = Vector2(1, 2) / Vector2(0, 2);
    EXPECT_EQ(q.x, kInf);
    EXPECT_EQ(q.y, 1.f);
    // 0 / 0 is NaN, not infinity, and this also covers the scalar divisor.
    EXPECT_TRUE(std::isnan((Vector2(0, 1) / 0.f).x));
}

// The signed zero and NaN rows would both come out the other way if equality compared raw bytes.
TEST(ShaderTypesEquality, ComparesFieldByFieldAsFloats) {
    struct Case { const char* name; Vector4 a, b; bool equal; };
    const Case cases[] = {
        {"identical", {1, 2, 3, 4}, {1, 2, 3, 4}, true},
        {"x differs", {0, 2, 3, 4}, {1, 2, 3, 4}, false},
        {"w differs", {1, 2, 3, 4}, {1, 2, 3, 5}, false},
        {"signed zeros are equal", {0.f, -0.f, 0, 0}, {-0.f, 0.f, 0, 0}, true},
        {"NaN equals nothing, itself included", {kNaN, 0, 0, 0}, {kNaN, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // Checked separately so that the two operators stay opposites, also for NaN, where == is
        // false and != must be true.
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }
    EXPECT_TRUE(Vector2(1, 2) == Vector2(1, 2));
    EXPECT_TRUE(Vector3(1, 2, 3) != Vector3(1, 2, 4));
}

// ---- Conversions -----------------------------------------------------------

TEST(ShaderTypesConversions, RoundTripThroughGlmKeepsEveryBit) {
    // Values that == handles badly or that a careless conversion could alter: negative zero equals
    // positive zero, NaN never equals itself, and a denormal may be flushed to zero. Hence the
    // comparison of bits.
    const float awkward[4] = {-0.f, std::numeric_limits<float>::denorm_min(), kInf, kNaN};
    const Vector4 v(awkward[0], awkward[1], awkward[2], awkward[3]);
    const glm::vec4 g = v;
    const Vector4 back = g;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(g[i]), std::bit_cast<std::uint32_t>(awkward[i])) << i;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back[i]), std::bit_cast<std::uint32_t>(awkward[i])) << i;
    }
    const Vector2 v2 = glm::vec2(1.5f, -2.5f);
    const glm::vec2 g2 = v2;
    EXPECT_EQ(g2, glm::vec2(1.5f, -2.5f));
    const Vector3 v3 = glm::vec3(1, 2, 3);
    EXPECT_EQ(glm::vec3(v3), glm::vec3(1, 2, 3));
}

TEST(ShaderTypesConversions, MixWithGlmInArithmetic) {
    const Vector3 v(1, 2, 3);
    const glm::vec3 g(1, 1, 1);
    // The glm operand stands on the right here and on the left in the next check, so both orders
    // must resolve to a vector result.
    EXPECT_EQ(v + g, Vector3(2, 3, 4));
    EXPECT_EQ(g - v, Vector3(0, -1, -2));
    EXPECT_EQ(glm::vec2(Vector2(v.zy())), glm::vec2(3, 2));
}

// ---- Indexer ---------------------------------------------------------------

template <class V>
void ExpectIndexOutOfRange(int n, int index) {
    // The helper runs inside loops over several types, so a failure needs this label, such as
    // "Vector3[-1]", to tell which call it came from. The caller must pass an n that matches V.
    SCOPED_TRACE("Vector" + std::to_string(n) + "[" + std::to_string(index) + "]");
    V v;
    // Distinct non-zero values make a stray write by a failed access visible in the comparison
    // with the copy below.
    for (int i = 0; i < n; ++i) v[i] = float(i + 1);
    const V before = v;
    // Reading through a const reference selects the const indexer, so both overloads are covered.
    const V& constView = v;
    EXPECT_THROW((void)constView[index], std::out_of_range);
    EXPECT_THROW(v[index] = 99.f, std::out_of_range);
    EXPECT_EQ(v, before) << "a failed write changed the vector";
    try {
        // EXPECT_THROW does not hand over the exception, so the write is repeated to inspect it.
        // If nothing is thrown here, the check above has already reported it.
        v[index] = 1.f;
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "") << "the error carries no message of its own";
    }
}

TEST(ShaderTypesIndexer, ReadsAndWritesComponentsByPosition) {
    Vector4 v(1, 2, 3, 4);
    EXPECT_EQ(v[0], 1.f);
    EXPECT_EQ(v[3], 4.f);
    v[2] = 9.f;
    EXPECT_EQ(v, Vector4(1, 2, 9, 4));
    Vector2 u(5, 6);
    u[1] = 7.f;
    EXPECT_EQ(u, Vector2(5, 7));
}

TEST(ShaderTypesIndexer, ThrowsOutOfRangeForReadAndWriteOutsideTheComponents) {
    // Covers the neighbours of the valid range, -1 and n, as well as extremes such as the smallest
    // int, which cannot be negated without overflow.
    for (int index : {-1, 2, 3, 1000, std::numeric_limits<int>::min()}) ExpectIndexOutOfRange<Vector2>(2, index);
    for (int index : {-1, 3, 4}) ExpectIndexOutOfRange<Vector3>(3, index);
    for (int index : {-1, 4, std::numeric_limits<int>::max()}) ExpectIndexOutOfRange<Vector4>(4, index);
}

// ---- Colour aliases and swizzles ---------------------------------------------

TEST(ShaderTypesColourAliases, ReadAndWriteThePositionalFields) {
    Vector4 v(1, 2, 3, 4);
    EXPECT_EQ(v.r(), 1.f);
    EXPECT_EQ(v.a(), 4.f);
    // On a non-const vector the aliases give write access to the stored fields; on the const c
    // below they can still be read.
    v.r() = 5;
    v.g() = 6;
    v.b() = 7;
    v.a() = 8;
    EXPECT_EQ(v, Vector4(5, 6, 7, 8));
    const Vector2 c(9, 10);
    EXPECT_EQ(c.g(), 10.f);
}

TEST(ShaderTypesSwizzles, ReadTheNamedComponentsIntoTheSwizzlesOwnType) {
    Vector3 v(1, 2, 3);
    const Vector3 zyx = v.zyx();
    EXPECT_EQ(zyx, Vector3(3, 2, 1));
    const Vector2 w(7, 8);
    EXPECT_EQ(w.xxxx(), Vector4(7, 7, 7, 7));
    Vector4 u(1, 2, 3, 4);
    EXPECT_EQ(Vector2(u.ba()), Vector2(3, 4));
    // On a const vector or a temporary a swizzle is a plain vector, not a view. A view into a
    // temporary would refer to storage that is gone once the full expression ends.
    static_assert(std::is_same_v<decltype(w.xxxx()), Vector4>);
    static_assert(std::is_same_v<decltype(Vector3(1, 2, 3).xy()), Vector2>);
}

TEST(ShaderTypesSwizzles, WritesGoInLetterOrderAndTheLaterWriteWins) {
    // Lambdas without captures convert to this plain function pointer, so each row can carry its
    // own write.
    struct Case { const char* name; Vector4 start; void (*write)(Vector4&); Vector4 expected; };
    // Traces worth following: xx = (5, 6) writes 5 to x and then 6, so 6 stays. xyx = (1, 2, 3)
    // sets x to 1, y to 2, then x to 3. In the swap, the right side must be read whole before
    // writing, or (1, 2) would become (2, 2). With the same view type on both sides, assignment
    // must copy components and not rebind the view.
    const Case cases[] = {
        {"ba = (9, 8)", {1, 2, 3, 4}, [](Vector4& v) { v.ba() = Vector2(9, 8); }, {1, 2, 9, 8}},
        {"xx = (5, 6)", {1, 2, 3, 4}, [](Vector4& v) { v.xx() = Vector2(5, 6); }, {6, 2, 3, 4}},
        {"xyx = (1, 2, 3)", {0, 0, 7, 7}, [](Vector4& v) { v.xyx() = Vector3(1, 2, 3); }, {3, 2, 7, 7}},
        {"wzyx = (1, 2, 3, 4)", {0, 0, 0, 0}, [](Vector4& v) { v.wzyx() = Vector4(1, 2, 3, 4); }, {4, 3, 2, 1}},
        {"braced list", {1, 2, 3, 4}, [](Vector4& v) { v.zw() = {5, 6}; }, {1, 2, 5, 6}},
        {"from glm", {1, 2, 3, 4}, [](Vector4& v) { v.yz() = glm::vec2(7, 8); }, {1, 7, 8, 4}},
        {"+= on a view", {1, 2, 3, 4}, [](Vector4& v) { v.xw() += Vector2(10, 20); }, {11, 2, 3, 24}},
        {"*= scalar on a view", {1, 2, 3, 4}, [](Vector4& v) { v.yz() *= 2.f; }, {1, 4, 6, 4}},
        {"swap through views", {1, 2, 3, 4}, [](Vector4& v) { v.xy() = v.yx(); }, {2, 1, 3, 4}},
        {"same view type on both sides", {1, 2, 3, 4}, [](Vector4& v) { Vector4 o(5, 6, 7, 8); v.xy() = o.xy(); },
         {5, 6, 3, 4}},
        {"chained", {1, 2, 3, 4}, [](Vector4& v) { v.xy() = v.zw() = Vector2(9, 9); }, {9, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        // Works on a copy, since the table is const and the write needs a modifiable vector.
        Vector4 v = c.start;
        c.write(v);
        EXPECT_EQ(v, c.expected) << c.name;
    }

    Vector3 v3(1, 2, 3);
    v3.zzz() = Vector3(5, 6, 7);
    EXPECT_EQ(v3, Vector3(1, 2, 7)) << "only z is named, the last write wins";

    Vector2 self(1, 2);
    // y receives 1 and x receives 2. If the source were read during the writes, x would pick up
    // the new y and the result would be (1, 1).
    self.yx() = self;
    EXPECT_EQ(self, Vector2(2, 1)) << "the assigned value is read before it is written";
}

TEST(ShaderTypesSwizzles, ViewsTakePartInArithmeticAsTheirVectorType) {
    Vector4 v(1, 2, 3, 4);
    EXPECT_EQ(v.xy() + v.zw(), Vector2(4, 6));
    EXPECT_EQ(v.zyx() * 2.f, Vector3(6, 4, 2));
    EXPECT_TRUE(v.xy() == Vector2(1, 2));
    EXPECT_TRUE(v.xy() != v.yx());
    // rgb is (1, 2, 3) and bgr is (3, 2, 1), so the quotients are 1/3, 1 and 3.
    EXPECT_EQ(Vector3(v.rgb()) / Vector3(v.bgr()), Vector3(1.f / 3.f, 1, 3));
}

// ---- Allocation ------------------------------------------------------------

TEST(ShaderTypesAllocation, NoOperationAllocates) {
    // Created before the vectors so that their constructors and conversions fall within its
    // lifetime too. The loop contains no gtest checks, which could allocate by themselves.
    testsupport::AllocationCounter counter;
    Vector4 v(1, 2, 3, 4);
    Vector3 u(v.zyx());
    Vector2 w = glm::vec2(1, 2);
    for (int i = 0; i < 100; ++i) {
        v.xy() = v.yx() + w;
        u.zyx() += Vector3(v.ab(), 1) * 0.5f;
        // Both indices stay within 0 to 3, so the indexer does not throw; at i = 3 the source
        // wraps round to component 0.
        v[i % 4] = v[(i + 1) % 4] / 2.f;
        w = Vector2(glm::vec2(Vector2(u.xz())) * 2.f);
        v.r() += float(v == Vector4(u, 0));
    }
    EXPECT_EQ(counter.count(), 0u);
    // Uses the final values so that the loop's work has a visible result. An infinity or NaN in
    // one of the three terms makes the sum non-finite and fails the check.
    EXPECT_TRUE(std::isfinite(v.x + u.y + w.x));
}
