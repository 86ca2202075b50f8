// The image decoder on any bytes: either a refusal with a reason, or pixels
// that fit the size asked for. The corpus holds JPEG, PNG and WebP files,
// plain and with what the decoder reads besides the pixels (ICC profiles in
// one or several chunks, EXIF orientations, CMYK and YCCK, PNG gamma), so
// the colour conversion and the turning upright are fuzzed too. The first
// byte picks the largest edge, so shrinking is fuzzed as well, and whether
// a helper takes every band of the conversion, which must then give the
// same result as the decode on its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>

#include "engine/images/ImageDecoder.h"

namespace {

// Runs each task at once, on the decoding thread: the helper's way through
// the conversion, taken by every band, without a thread to make runs differ.
class HelperOnTheSameThread final : public engine::DecodeHelpers {
public:
    bool TryRun(std::function<void()> task) override {
        task();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr int kEdges[] = {2048, 1, 7, 64, 300};
    const int maxEdge = kEdges[data[0] % std::size(kEdges)];
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const engine::DecodedImage image = engine::DecodeImage(bytes, maxEdge);
    if (data[0] / std::size(kEdges) % 2 == 1) {
        HelperOnTheSameThread helper;
        const engine::DecodedImage helped = engine::DecodeImage(bytes, maxEdge, &helper);
        if (helped.error != image.error || helped.rgba != image.rgba) {
            std::fprintf(stderr, "helped decode differs: \"%s\" against \"%s\"\n", helped.error.c_str(),
                         image.error.c_str());
            std::abort();
        }
    }
    if (!image.ok()) return 0;
    const bool fits = image.width >= 1 && image.height >= 1 && image.width <= maxEdge && image.height <= maxEdge &&
                      image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
    if (!fits) {
        std::fprintf(stderr, "decoded %d x %d with %zu bytes for a largest edge of %d\n", image.width, image.height,
                     image.rgba.size(), maxEdge);
        std::abort();
    }
    return 0;
}
