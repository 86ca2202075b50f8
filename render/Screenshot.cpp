/*
 * Converts between RGBA8 images and PNG files through libspng. WritePng and ReadPng each open the
 * file, set up a context on it and report a failure as false plus an optional reason.
 * SaveScreenshot pulls the backend's last frame into a temporary image and hands it to WritePng.
 */
#include "render/Screenshot.h"

#include <spng.h>

#include <cstdio>
#include <memory>

namespace render {

namespace {
struct FileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};
struct CtxFree {
    void operator()(spng_ctx* c) const { if (c) spng_ctx_free(c); }
};
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}
}  // namespace

bool WritePng(const engine::Image& image, const std::string& path, std::string* error) {
    // Four bytes a pixel: a 2 x 3 image must hold exactly 24. The sides are widened before
    // multiplying, so the product is not computed in int.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return Fail(error, "image has no pixels");
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return Fail(error, "cannot open " + path + " for writing");
    // Declared after the file and so destroyed before it: the context holds the FILE pointer and
    // must not outlive it.
    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return Fail(error, "spng_ctx_new failed");
    spng_set_png_file(ctx.get(), file.get());
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(image.width);
    ihdr.height = static_cast<uint32_t>(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx.get(), &ihdr);
    // SPNG_FMT_PNG says the pixels already have the header's format, so none are converted; the
    // finalize flag also writes the PNG's end marker.
    const int rc = spng_encode_image(ctx.get(), image.rgba.data(), image.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc != 0) return Fail(error, std::string("PNG encoding failed: ") + spng_strerror(rc));
    return true;
}

bool ReadPng(const std::string& path, engine::Image& image, std::string* error) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return Fail(error, "cannot open " + path);
    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
    if (!ctx) return Fail(error, "spng_ctx_new failed");
    spng_set_png_file(ctx.get(), file.get());
    spng_ihdr ihdr{};
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != 0) return Fail(error, std::string("not a PNG: ") + spng_strerror(rc));
    size_t size = 0;
    if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); rc != 0) return Fail(error, spng_strerror(rc));
    image.width = static_cast<int>(ihdr.width);
    image.height = static_cast<int>(ihdr.height);
    image.rgba.resize(size);
    // The TRNS flag turns a PNG's transparency chunk into alpha. The image was resized above, so a
    // failed decode does not leave the caller's old picture intact.
    if (int rc = spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); rc != 0)
        return Fail(error, std::string("PNG decoding failed: ") + spng_strerror(rc));
    return true;
}

bool SaveScreenshot(engine::RenderBackend& backend, const std::string& path, std::string* error) {
    engine::Image image;
    if (!backend.ReadPixels(image))
        return Fail(error, std::string("the ") + backend.name() + " backend has no pixels to save");
    return WritePng(image, path, error);
}

}  // namespace render
