// EXIF orientation: each of the eight turns a file can carry comes out
// upright (JPEG APP1, PNG eXIf, WebP EXIF; big- and little-endian), read
// back by an asymmetric mark, and a shrunk image is turned after shrinking.
#include <gtest/gtest.h>

#include "TestImages.h"
#include "engine/images/ImageDecoder.h"
#include "engine/images/ImageMetadata.h"

namespace {

using namespace testimages;
using Bytes = std::vector<std::uint8_t>;

// Flat blocks at quality 100 without subsampling come back within a
// couple of steps.
constexpr int kFlatJpegTolerance = 3;

TEST(ImageMetadata, EveryExifOrientationComesOutUpright) {
    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
    struct Row {
        int orientation;
        Corner red, green;  // where the stored top-left and top-right blocks show
    } rows[] = {
        {1, TopLeft, TopRight},    {2, TopRight, TopLeft},     {3, BottomRight, BottomLeft}, {4, BottomLeft, BottomRight},
        {5, TopLeft, BottomLeft},  {6, TopRight, BottomRight}, {7, BottomRight, TopRight},   {8, BottomLeft, TopLeft},
    };
    const auto at = [](const engine::DecodedImage& image, Corner corner) {
        const int x = corner == TopLeft || corner == BottomLeft ? 4 : image.width - 5;
        const int y = corner == TopLeft || corner == TopRight ? 4 : image.height - 5;
        return PixelAt(image, x, y);
    };
    for (const Row& r : rows) {
        JpegSpec jpeg;
        jpeg.width = 32, jpeg.height = 16;
        jpeg.exif = ExifOrientationBlock(r.orientation, true, true);
        PngSpec png;
        png.width = 32, png.height = 16;
        png.exif = ExifOrientationBlock(r.orientation, false, false);
        const Bytes marked = MarkedSamples(32, 16, 4);
        const PixelFunction markedPixel = [&marked](int x, int y) {
            const size_t i = (static_cast<size_t>(y) * 32 + x) * 4;
            return Rgba{marked[i], marked[i + 1], marked[i + 2], marked[i + 3]};
        };
        const struct {
            const char* name;
            Bytes file;
            int tolerance;
        } files[] = {{"jpeg", EncodeJpegWith(jpeg, MarkedSamples(32, 16, 3)), kFlatJpegTolerance},
                     {"png", EncodePngWith(png, marked), 0},
                     {"webp", WithWebPChunks(EncodeWebP(32, 16, markedPixel, true), {},
                                             ExifOrientationBlock(r.orientation, false, r.orientation % 2 == 0)),
                      0}};
        for (const auto& f : files) {
            const std::string where = std::string(f.name) + " orientation " + std::to_string(r.orientation);
            const engine::DecodedImage image = engine::DecodeImage(f.file, 2048);
            ASSERT_TRUE(image.ok()) << where << ": " << image.error;
            EXPECT_EQ(image.width, r.orientation >= 5 ? 16 : 32) << where;
            EXPECT_EQ(image.height, r.orientation >= 5 ? 32 : 16) << where;
            ExpectColorNear(at(image, r.red), {255, 0, 0, 255}, f.tolerance, where + " red");
            ExpectColorNear(at(image, r.green), {0, 255, 0, 255}, f.tolerance, where + " green");
        }
    }

    // Shrunk first, then turned: the upright texture is within the edge.
    JpegSpec big;
    big.width = 400, big.height = 200;
    big.exif = ExifOrientationBlock(6, true, false);
    const engine::DecodedImage image = engine::DecodeImage(EncodeJpegWith(big, MarkedSamples(400, 200, 3)), 100);
    ASSERT_TRUE(image.ok()) << image.error;
    EXPECT_EQ(image.width, 50);
    EXPECT_EQ(image.height, 100);
    ExpectColorNear(PixelAt(image, 45, 5), {255, 0, 0, 255}, kFlatJpegTolerance, "shrunk red");
}

}  // namespace
