// Every generated swizzle, one by one: the names, their count and order
// against the rule written out again here, independently of the generator;
// reads name the right components from an lvalue and from a const vector;
// writes land in letter order with the later write winning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SwizzleTable.generated.h"

using ShaderTypes::Vector2;
using ShaderTypes::Vector3;
using ShaderTypes::Vector4;

namespace {

// The swizzle rule, written out independently of the generator: lengths 2..4,
// positional then colour letters per length, lexicographic in component order.
std::vector<std::string> ExpectedSwizzleNames(int n) {
    const std::string alphabets[2] = {std::string("xyzw").substr(0, n), std::string("rgba").substr(0, n)};
    std::vector<std::string> names;
    for (int length = 2; length <= 4; ++length)
        for (const std::string& letters : alphabets) {
            int count = 1;
            for (int k = 0; k < length; ++k) count *= n;
            for (int code = 0; code < count; ++code) {
                std::string name(length, '?');
                int rest = code;
                for (int k = length - 1; k >= 0; --k, rest /= n) name[k] = letters[rest % n];
                names.push_back(name);
            }
        }
    return names;
}

template <class V, std::size_t Count>
std::vector<std::string> TableNames(const SwizzleRow<V> (&table)[Count]) {
    std::vector<std::string> names;
    for (const auto& row : table) names.emplace_back(row.name);
    return names;
}


template <class V, int N>
void CheckRow(const SwizzleRow<V>& row) {
    SCOPED_TRACE(std::string("swizzle ") + row.name);
    const float source[4] = {1.f, 2.f, 3.f, 4.f};
    V v;
    for (int i = 0; i < N; ++i) v[i] = source[i];
    const V before = v;

    const Vector4 viaView = row.readView(v);
    const Vector4 viaConst = row.readConst(v);
    EXPECT_EQ(v, before) << "reading changed the vector";
    for (int k = 0; k < 4; ++k) {
        const float expected = k < row.length ? source[row.indices[k]] : 0.f;
        EXPECT_EQ(viaView[k], expected) << "component " << k;
        EXPECT_EQ(viaConst[k], expected) << "component " << k;
    }

    const float written[4] = {10.f, 20.f, 30.f, 40.f};
    float expected[4] = {1.f, 2.f, 3.f, 4.f};
    for (int k = 0; k < row.length; ++k) expected[row.indices[k]] = written[k];
    row.write(v, written);
    for (int i = 0; i < N; ++i) EXPECT_EQ(v[i], expected[i]) << "component " << i;
}

}  // namespace

TEST(SwizzleTable, EveryVector2SwizzleReadsAndWritesItsComponents) {
    for (const auto& row : kVector2Swizzles) CheckRow<Vector2, 2>(row);
}

TEST(SwizzleTable, EveryVector3SwizzleReadsAndWritesItsComponents) {
    for (const auto& row : kVector3Swizzles) CheckRow<Vector3, 3>(row);
}

TEST(SwizzleTable, EveryVector4SwizzleReadsAndWritesItsComponents) {
    for (const auto& row : kVector4Swizzles) CheckRow<Vector4, 4>(row);
}

TEST(ShaderTypesSwizzles, CountsAndOrderFollowTheRule) {
    EXPECT_EQ(std::size(kVector2Swizzles), 56u);
    EXPECT_EQ(std::size(kVector3Swizzles), 234u);
    EXPECT_EQ(std::size(kVector4Swizzles), 672u);
    EXPECT_EQ(TableNames(kVector2Swizzles), ExpectedSwizzleNames(2));
    EXPECT_EQ(TableNames(kVector3Swizzles), ExpectedSwizzleNames(3));
    EXPECT_EQ(TableNames(kVector4Swizzles), ExpectedSwizzleNames(4));
    EXPECT_STREQ(kVector3Swizzles[0].name, "xx");
    EXPECT_STREQ(kVector3Swizzles[9].name, "rr");
}
