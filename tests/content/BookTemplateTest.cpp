// The softcover relief: every call hands out a texture of its own with the
// same relief, whatever became of the textures handed out before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "content/BookTemplate.h"
#include "engine/Texture.h"

namespace {

TEST(BookTemplate, EachReliefIsATextureOfItsOwnWithTheSameTiltedNormals) {
    constexpr int kSize = content::kSoftcoverNormalMapSize;
    auto first = content::MakeSoftcoverNormalMap();
    ASSERT_TRUE(first);
    const std::vector<std::uint8_t> firstPixels = first->pixels();
    first->Destroy();  // as a preview going away frees its textures

    auto second = content::MakeSoftcoverNormalMap();
    auto third = content::MakeSoftcoverNormalMap();
    ASSERT_TRUE(second && third);
    EXPECT_NE(second.get(), third.get());
    EXPECT_EQ(second->wrapMode, engine::WrapMode::Repeat);
    EXPECT_TRUE(second->keepPixels);
    // Taking one texture's pixels (as an upload does) leaves the next one whole.
    const std::vector<std::uint8_t> secondPixels = second->TakePixels().front();
    EXPECT_EQ(secondPixels, firstPixels);
    EXPECT_EQ(third->pixels(), firstPixels);
    EXPECT_EQ(content::MakeSoftcoverNormalMap()->pixels(), firstPixels);

    // A faint relief: normals lean a little both ways about the surface's.
    ASSERT_EQ(firstPixels.size(), static_cast<size_t>(kSize) * kSize * 4);
    std::uint8_t minX = 255, maxX = 0, minZ = 255;
    for (size_t i = 0; i < firstPixels.size(); i += 4) {
        minX = std::min(minX, firstPixels[i]);
        maxX = std::max(maxX, firstPixels[i]);
        minZ = std::min(minZ, firstPixels[i + 2]);
    }
    EXPECT_LT(minX, 120);
    EXPECT_GT(maxX, 136);
    EXPECT_GT(minZ, 230);

    // Another size is made to order.
    auto small = content::MakeSoftcoverNormalMap(16);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 16);
    EXPECT_EQ(small->pixels().size(), 16u * 16u * 4u);
}

}  // namespace
