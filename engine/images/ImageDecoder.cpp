#include "engine/images/ImageDecoder.h"

#include <fcntl.h>
// jpeglib.h uses FILE and size_t without including their headers.
#include <cstdio>
#include <jpeglib.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "engine/images/BandConversion.h"
#include "engine/images/ColorManagement.h"
#include "engine/images/ImageMetadata.h"

namespace engine {
namespace {

DecodedImage Failure(std::string reason) {
    DecodedImage image;
    image.error = std::move(reason);
    return image;
}

std::string PixelCountText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Averages rows of RGBA8 pixels down from source size to target size by
// area: a target pixel is the mean of the source area it covers, with the
// source pixels cut by its edges counted by the fraction inside (a box
// filter of exactly source / target pixels per axis, so fine stripes average
// to grey instead of beating). Across a row each target pixel gathers a
// fixed number of weighted source pixels; down the image each source row
// adds into the one or two target rows it overlaps. Rows arrive top first
// and leave bottom first, as textures want them. Memory: the tap tables and
// three float rows of the target width.
class RowShrinker {
public:
    RowShrinker(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, std::uint8_t* out)
        : sourceHeight_(sourceHeight),
          targetWidth_(targetWidth),
          targetHeight_(targetHeight),
          out_(out),
          norm_(static_cast<float>(static_cast<double>(targetWidth) * targetHeight /
                                   (static_cast<double>(sourceWidth) * sourceHeight))),
          taps_(std::min(sourceWidth, (sourceWidth + targetWidth - 1) / targetWidth + 1)),
          tapStart_(static_cast<std::size_t>(targetWidth)),
          tapWeight_(static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(taps_), 0.f),
          row_(static_cast<std::size_t>(targetWidth) * 4u),
          current_(row_.size(), 0.f),
          next_(row_.size(), 0.f) {
        const std::int64_t S = sourceWidth, T = targetWidth;
        for (std::int64_t t = 0; t < T; ++t) {
            // Target pixel t spans [t S, (t + 1) S) in units of 1 / (S T);
            // source pixel x spans [x T, (x + 1) T).
            const std::int64_t first = std::min(t * S / T, S - taps_);
            tapStart_[static_cast<std::size_t>(t)] = static_cast<int>(first);
            for (int k = 0; k < taps_; ++k) {
                const std::int64_t x = first + k;
                const std::int64_t overlap = std::min((x + 1) * T, (t + 1) * S) - std::max(x * T, t * S);
                if (overlap > 0)
                    tapWeight_[static_cast<std::size_t>(t * taps_ + k)] =
                        static_cast<float>(static_cast<double>(overlap) / T);
            }
        }
    }

    void PushRow(const std::uint8_t* row) {
        for (std::size_t t = 0; t < tapStart_.size(); ++t) {
            const std::uint8_t* p = row + static_cast<std::size_t>(tapStart_[t]) * 4u;
            const float* w = &tapWeight_[t * static_cast<std::size_t>(taps_)];
            float px[4] = {0.f, 0.f, 0.f, 0.f};
            for (int k = 0; k < taps_; ++k, p += 4)
                for (int c = 0; c < 4; ++c) px[c] += p[c] * w[k];
            std::copy(px, px + 4, &row_[t * 4u]);
        }
        // Source row y spans [y T, (y + 1) T) down the image, in the same units.
        const std::int64_t S = sourceHeight_, T = targetHeight_, y = sourceRow_;
        const std::int64_t boundary = (targetRow_ + 1) * S;
        const float here = (y + 1) * T <= boundary ? 1.f : static_cast<float>(static_cast<double>(boundary - y * T) / T);
        const float there = 1.f - here;
        for (std::size_t i = 0; i < row_.size(); ++i) {
            current_[i] += row_[i] * here;
            next_[i] += row_[i] * there;
        }
        ++sourceRow_;
        // The target row is whole once the source has reached its far edge.
        if ((y + 1) * T >= boundary) Emit();
    }

private:
    void Emit() {
        if (targetRow_ < targetHeight_) {
            std::uint8_t* dst = out_ + static_cast<std::size_t>(targetHeight_ - 1 - targetRow_) *
                                           static_cast<std::size_t>(targetWidth_) * 4u;
            for (std::size_t i = 0; i < current_.size(); ++i)
                dst[i] = static_cast<std::uint8_t>(std::min(current_[i] * norm_ + 0.5f, 255.f));
        }
        ++targetRow_;
        std::swap(current_, next_);
        std::fill(next_.begin(), next_.end(), 0.f);
    }

    int sourceHeight_, targetWidth_, targetHeight_;
    std::uint8_t* out_;
    float norm_;                    // target pixels per source pixel
    int taps_;                      // source pixels gathered per target pixel
    std::vector<int> tapStart_;     // first source column of each target column
    std::vector<float> tapWeight_;  // taps_ weights per target column, in source pixels
    std::vector<float> row_;        // this source row, averaged across to the target width
    std::vector<float> current_, next_;  // target rows being built
    int sourceRow_ = 0;
    std::int64_t targetRow_ = 0;
};

// Rows converted at a time in place once an image is whole: a helper's
// share of the work, large enough that handing it over costs little beside it.
constexpr int kFinishBandRows = 32;

// Converts to sRGB and turns upright: the last steps of every decode, on
// the final, shrunk pixels.
DecodedImage Finish(DecodedImage image, const ColorConverter& converter, int orientation, DecodeHelpers* helpers) {
    if (converter.converts()) {
        BandConversion conversion(converter, false, image.width, 0, helpers);
        const auto pitch = static_cast<std::ptrdiff_t>(image.width) * 4;
        std::uint8_t* const pixels = image.rgba.data();
        for (int y = 0; y < image.height; y += kFinishBandRows) {
            std::uint8_t* const rows = pixels + y * pitch;
            conversion.Convert(rows, rows, std::min(kFinishBandRows, image.height - y), pitch);
        }
        conversion.Finish();
    }
    Orient(image, orientation);
    return image;
}

// libjpeg reports errors by calling back, and a callback that returns makes
// it carry on with damaged data: these jump back to the call that started
// the failing step, with libjpeg's own text of the error kept.
struct JpegErrors : jpeg_error_mgr {
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void JpegError(j_common_ptr jpeg) {
    auto* errors = static_cast<JpegErrors*>(jpeg->err);
    (*errors->format_message)(jpeg, errors->message);
    std::longjmp(errors->jump, 1);
}

// Any warning fails the decode: a truncated file must not come out as a
// page that is grey below the cut. Trace messages (level 1 and up) are not
// wanted at all.
void JpegMessage(j_common_ptr jpeg, int level) {
    if (level < 0) JpegError(jpeg);
}

void JpegSilence(j_common_ptr) {}

// Crafted progressive files can hold thousands of tiny scans, each one a
// pass over the whole image: the decode stops beyond this many.
constexpr int kMaxJpegScans = 500;

void JpegProgress(j_common_ptr jpeg) {
    if (!jpeg->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(jpeg)->input_scan_number <= kMaxJpegScans) return;
    auto* errors = static_cast<JpegErrors*>(jpeg->err);
    std::snprintf(errors->message, sizeof errors->message, "Progressive JPEG image has more than %d scans",
                  kMaxJpegScans);
    std::longjmp(errors->jump, 1);
}

// One decompressor, released on every path out; Run(Start) makes it one
// for a file.
struct JpegDecoder {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    jpeg_progress_mgr progress{};

    JpegDecoder() {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = JpegError;
        errors.emit_message = JpegMessage;
        errors.output_message = JpegSilence;
        progress.progress_monitor = JpegProgress;
    }
    // Releases nothing until Start has made the decompressor.
    ~JpegDecoder() { jpeg_destroy_decompress(&info); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Runs `step`, a call or calls into libjpeg; false when libjpeg failed in
    // it, the reason in errors.message. libjpeg leaves by a jump, which skips
    // destructors: `step` must hold nothing that needs one.
    template <typename Step>
    bool Run(Step&& step) {
        if (setjmp(errors.jump) != 0) return false;
        step();
        return true;
    }

    // Makes the decompressor (which can fail, out of memory) and reads the
    // header of `bytes`.
    void Start(std::span<const std::uint8_t> bytes) {
        jpeg_create_decompress(&info);
        info.progress = &progress;
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
    }
};

// A libjpeg failure in words: a feature this decoder lacks is not damage.
DecodedImage JpegFailure(const JpegErrors& errors) {
    const std::string message = errors.message;
    // libjpeg's own texts for valid files it cannot decode ("Unsupported JPEG
    // data precision 12", "Unsupported JPEG process: SOF type 0xc3").
    if (const size_t at = message.find("Unsupported "); at != std::string::npos)
        return Failure("unsupported JPEG feature: " + message.substr(at + 12));
    return Failure("corrupt or truncated JPEG: " + message);
}

// Rows decoded at a time when they are converted or shrunk on their way
// into the image: few enough to stay in cache between the decoder writing
// them and the next step reading them.
constexpr int kJpegBandRows = 16;

DecodedImage DecodeJpeg(std::span<const std::uint8_t> bytes, int maxEdge, DecodeHelpers* helpers) {
    JpegDecoder jpeg;
    jpeg_decompress_struct& info = jpeg.info;
    if (!jpeg.Run([&] { jpeg.Start(bytes); })) return JpegFailure(jpeg.errors);
    const int width = static_cast<int>(info.image_width), height = static_cast<int>(info.image_height);
    if (width <= 0 || height <= 0) return Failure("JPEG header gives no size");
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels)
        return Failure("JPEG header claims " + PixelCountText(width, height) + " pixels, above the 64 megapixel limit");

    // Every layout decodes to 4 bytes a pixel, so shrinking works alike on
    // all; CMYK becomes RGBA only once shrunk.
    const JpegMarkers markers = ReadJpegMarkers(bytes);
    DecodedImage image;
    PixelLayout layout = PixelLayout::Rgba;
    info.out_color_space = JCS_EXT_RGBA;
    switch (info.jpeg_color_space) {
        case JCS_RGB:
        case JCS_YCbCr: break;
        case JCS_GRAYSCALE: layout = PixelLayout::Gray; break;
        case JCS_CMYK:
        case JCS_YCCK:
            info.out_color_space = JCS_CMYK;
            // Adobe's marker means the values are stored inverted (YCCK always has it).
            layout = markers.adobeTransform >= 0 ? PixelLayout::InvertedCmyk : PixelLayout::Cmyk;
            break;
        default:
            return Failure("unsupported colour space in JPEG (" + std::to_string(info.num_components) +
                           " components)");
    }
    const ColorConverter converter =
        markers.iccProblem.empty() ? ColorConverter::ForProfile(markers.icc, layout, image.note)
                                   : ColorConverter::ForUnusableProfile(markers.iccProblem, layout, image.note);
    const int orientation = markers.exif.empty() ? 1 : ExifOrientation(markers.exif);

    const ImageSize target = FitWithin(width, height, maxEdge);
    // The smallest DCT scale that still covers the target, so the final
    // averaging only ever shrinks; full size when none does. Only 1/2, 1/4
    // and 1/8 have the decoder's fast reduced-size inverse DCTs; the other
    // eighths decode slower than full size.
    int scaledWidth = width, scaledHeight = height;
    for (const int denom : {2, 4, 8}) {
        const int w = (width + denom - 1) / denom, h = (height + denom - 1) / denom;
        if (w < target.width || h < target.height) break;
        info.scale_num = 1;
        info.scale_denom = static_cast<unsigned>(denom);
        scaledWidth = w;
        scaledHeight = h;
    }

    image.width = target.width;
    image.height = target.height;
    image.rgba.resize(static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) * 4u);
    const bool fullSize = scaledWidth == target.width && scaledHeight == target.height;
    // A full-size YCCK image leaves the decoder before its last colour step,
    // which the conversion takes faster. Shrunk ones are averaged as CMYK:
    // averaging before that step (it clamps) would change their colours.
    const bool ycck = fullSize && info.jpeg_color_space == JCS_YCCK;
    if (ycck) info.out_color_space = JCS_YCCK;
    if (!jpeg.Run([&] { jpeg_start_decompress(&info); })) return JpegFailure(jpeg.errors);
    const std::size_t pitch = static_cast<std::size_t>(scaledWidth) * 4u;
    std::uint8_t* const out = image.rgba.data();

    if (fullSize && !converter.converts()) {
        // Straight into the image's rows, bottom row first.
        std::vector<JSAMPROW> rows(static_cast<std::size_t>(scaledHeight));
        for (int y = 0; y < scaledHeight; ++y) rows[static_cast<std::size_t>(y)] = out + static_cast<std::size_t>(scaledHeight - 1 - y) * pitch;
        JSAMPROW* const first = rows.data();
        const bool read = jpeg.Run([&] {
            while (info.output_scanline < info.output_height)
                jpeg_read_scanlines(&info, first + info.output_scanline, info.output_height - info.output_scanline);
            jpeg_finish_decompress(&info);
        });
        if (!read) return JpegFailure(jpeg.errors);
        return Finish(std::move(image), ColorConverter{}, orientation, nullptr);
    }

    if (fullSize) {
        // Converted from bands into the image's rows, bottom row first; a
        // helper converts one band while the next decodes.
        BandConversion conversion(converter, ycck, scaledWidth, kJpegBandRows, helpers);
        BandConversion* const bands = &conversion;
        const std::ptrdiff_t down = -static_cast<std::ptrdiff_t>(pitch);
        const bool read = jpeg.Run([&] {
            while (info.output_scanline < info.output_height) {
                const auto y = static_cast<std::size_t>(info.output_scanline);
                std::uint8_t* const band = bands->Buffer();
                JSAMPROW bandRows[kJpegBandRows];
                for (int r = 0; r < kJpegBandRows; ++r) bandRows[r] = band + static_cast<std::size_t>(r) * pitch;
                JDIMENSION filled = 0;
                while (filled < kJpegBandRows && info.output_scanline < info.output_height)
                    filled += jpeg_read_scanlines(&info, bandRows + filled, kJpegBandRows - filled);
                bands->Convert(band, out + (static_cast<std::size_t>(scaledHeight) - 1 - y) * pitch,
                               static_cast<int>(filled), down);
            }
            jpeg_finish_decompress(&info);
        });
        if (!read) return JpegFailure(jpeg.errors);
        conversion.Finish();
        return Finish(std::move(image), ColorConverter{}, orientation, nullptr);
    }

    // Averaged down as the rows arrive, a band at a time, and converted
    // once shrunk.
    std::vector<std::uint8_t> band(pitch * kJpegBandRows);
    JSAMPROW bandRows[kJpegBandRows];
    for (int r = 0; r < kJpegBandRows; ++r) bandRows[r] = band.data() + static_cast<std::size_t>(r) * pitch;
    RowShrinker shrinker(scaledWidth, scaledHeight, target.width, target.height, out);
    RowShrinker* const shrink = &shrinker;
    const bool read = jpeg.Run([&] {
        while (info.output_scanline < info.output_height) {
            JDIMENSION filled = 0;
            while (filled < kJpegBandRows && info.output_scanline < info.output_height)
                filled += jpeg_read_scanlines(&info, bandRows + filled, kJpegBandRows - filled);
            for (JDIMENSION r = 0; r < filled; ++r) shrink->PushRow(bandRows[r]);
        }
        jpeg_finish_decompress(&info);
    });
    if (!read) return JpegFailure(jpeg.errors);
    return Finish(std::move(image), converter, orientation, helpers);
}

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// A PNG's colours, by the chunks' precedence: an embedded profile, then the
// sRGB chunk, then gamma and chromaticities.
ColorConverter PngConverter(spng_ctx* ctx, std::span<const std::uint8_t> bytes, const spng_ihdr& ihdr,
                            std::string& note) {
    const bool grey =
        ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    const PixelLayout layout = grey ? PixelLayout::Gray : PixelLayout::Rgba;
    spng_iccp iccp{};
    if (spng_get_iccp(ctx, &iccp) == 0)
        return ColorConverter::ForProfile({reinterpret_cast<const std::uint8_t*>(iccp.profile), iccp.profile_len},
                                          layout, note);
    if (PngHasChunk(bytes, "iCCP"))
        return ColorConverter::ForUnusableProfile("damaged colour profile (it does not unpack)", layout, note);
    std::uint8_t intent = 0;
    if (spng_get_srgb(ctx, &intent) == 0) return {};
    PngChromaticity chunks;
    double gamma = 0;
    if (spng_get_gama(ctx, &gamma) == 0) chunks.gamma = gamma;
    spng_chrm c{};
    if (spng_get_chrm(ctx, &c) == 0)
        chunks.chrm = {c.white_point_x, c.white_point_y, c.red_x, c.red_y, c.green_x, c.green_y, c.blue_x, c.blue_y};
    return ColorConverter::ForPngChunks(chunks, note);
}

int PngOrientation(spng_ctx* ctx) {
    spng_exif exif{};
    if (spng_get_exif(ctx, &exif) != 0 || !exif.data) return 1;
    return ExifOrientation({reinterpret_cast<const std::uint8_t*>(exif.data), exif.length});
}

DecodedImage DecodePng(std::span<const std::uint8_t> bytes, int maxEdge, DecodeHelpers* helpers) {
    std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(0));
    if (!ctx) return Failure("cannot start the PNG decoder");
    // Text and other ancillary chunks are skipped, but a file made of huge
    // ones must not be buffered whole.
    spng_set_chunk_limits(ctx.get(), 16u << 20, 64u << 20);
    if (int r = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()); r != 0)
        return Failure(std::string("corrupt or truncated PNG: ") + spng_strerror(r));
    spng_ihdr ihdr{};
    if (int r = spng_get_ihdr(ctx.get(), &ihdr); r != 0)
        return Failure(std::string("corrupt or truncated PNG: ") + spng_strerror(r));
    if (static_cast<std::uint64_t>(ihdr.width) * ihdr.height > kMaxImagePixels)
        return Failure("PNG header claims " + PixelCountText(ihdr.width, ihdr.height) +
                       " pixels, above the 64 megapixel limit");
    if (ihdr.width > kMaxImageEdge || ihdr.height > kMaxImageEdge)
        return Failure("PNG header claims " + PixelCountText(ihdr.width, ihdr.height) + " pixels, an edge above " +
                       std::to_string(kMaxImageEdge));
    const int width = static_cast<int>(ihdr.width), height = static_cast<int>(ihdr.height);
    const ImageSize target = FitWithin(width, height, maxEdge);

    DecodedImage image;
    const ColorConverter converter = PngConverter(ctx.get(), bytes, ihdr, image.note);
    image.width = target.width;
    image.height = target.height;
    image.rgba.resize(static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) * 4u);
    RowShrinker shrinker(width, height, target.width, target.height, image.rgba.data());
    const std::size_t pitch = static_cast<std::size_t>(width) * 4u;

    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        // Interlaced passes fill the image out of order: it has to be whole first.
        std::vector<std::uint8_t> full(pitch * static_cast<std::size_t>(height));
        if (int r = spng_decode_image(ctx.get(), full.data(), full.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); r != 0)
            return Failure(std::string("corrupt or truncated PNG: ") + spng_strerror(r));
        for (int y = 0; y < height; ++y) shrinker.PushRow(full.data() + static_cast<std::size_t>(y) * pitch);
        return Finish(std::move(image), converter, PngOrientation(ctx.get()), helpers);
    }
    if (int r = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        r != 0)
        return Failure(std::string("corrupt or truncated PNG: ") + spng_strerror(r));
    std::vector<std::uint8_t> row(pitch);
    for (int y = 0; y < height; ++y) {
        const int r = spng_decode_row(ctx.get(), row.data(), row.size());
        // The last row reports the end of the image instead of success.
        if (r != 0 && !(r == SPNG_EOI && y == height - 1))
            return Failure(std::string("corrupt or truncated PNG: ") + spng_strerror(r));
        shrinker.PushRow(row.data());
    }
    return Finish(std::move(image), converter, PngOrientation(ctx.get()), helpers);
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

std::string WebPStatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory decoding WebP";
        default: return "corrupt or truncated WebP";
    }
}

DecodedImage DecodeWebP(std::span<const std::uint8_t> bytes, int maxEdge, DecodeHelpers* helpers) {
    WebPBitstreamFeatures features{};
    if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features); status != VP8_STATUS_OK)
        return Failure(WebPStatusText(status));
    const WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) return Failure("corrupt or truncated WebP");
    // The canvas, which for an animation can be larger than its first frame.
    const int width = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const int height = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    if (width <= 0 || height <= 0) return Failure("WebP header gives no size");
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels)
        return Failure("WebP header claims " + PixelCountText(width, height) + " pixels, above the 64 megapixel limit");

    DecodedImage image;
    const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
    WebPChunkIterator chunk{};
    ColorConverter converter;
    if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk))
        converter = ColorConverter::ForProfile({chunk.chunk.bytes, chunk.chunk.size}, PixelLayout::Rgba, image.note);
    WebPDemuxReleaseChunkIterator(&chunk);
    int orientation = 1;
    if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk))
        orientation = ExifOrientation({chunk.chunk.bytes, chunk.chunk.size});
    WebPDemuxReleaseChunkIterator(&chunk);

    const ImageSize target = FitWithin(width, height, maxEdge);
    image.width = target.width;
    image.height = target.height;
    image.rgba.resize(static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height) * 4u);
    const std::size_t pitch = static_cast<std::size_t>(target.width) * 4u;

    if (features.has_animation) {
        // An animation shows its first frame, composed on the canvas.
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return Failure("cannot start the WebP decoder");
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
            return Failure("corrupt or truncated WebP");
        RowShrinker shrinker(width, height, target.width, target.height, image.rgba.data());
        for (int y = 0; y < height; ++y)
            shrinker.PushRow(canvas + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4u);
        return Finish(std::move(image), converter, orientation, helpers);
    }

    // Still images decode straight into the texture's rows, scaled by the
    // decoder itself and flipped to bottom first.
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return Failure("cannot start the WebP decoder");
    config.options.flip = 1;
    if (target.width != width || target.height != height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = target.width;
        config.options.scaled_height = target.height;
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.rgba.data();
    config.output.u.RGBA.stride = static_cast<int>(pitch);
    config.output.u.RGBA.size = image.rgba.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return Failure(WebPStatusText(status));
    return Finish(std::move(image), converter, orientation, helpers);
}

// Closes a file descriptor on every path out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

ImageSize FitWithin(int width, int height, int maxEdge) {
    maxEdge = std::max(maxEdge, 1);
    if (width <= maxEdge && height <= maxEdge) return {width, height};
    const double scale = static_cast<double>(maxEdge) / std::max(width, height);
    const auto edge = [&](int e) { return std::clamp(static_cast<int>(std::lround(e * scale)), 1, maxEdge); };
    return {edge(width), edge(height)};
}

DecodedImage DecodeImage(std::span<const std::uint8_t> bytes, int maxEdge, DecodeHelpers* helpers) {
    static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return DecodeJpeg(bytes, maxEdge, helpers);
    if (bytes.size() >= sizeof kPngSignature && std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin()))
        return DecodePng(bytes, maxEdge, helpers);
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
        return DecodeWebP(bytes, maxEdge, helpers);
    if (bytes.empty()) return Failure("empty file");
    return Failure("not a JPEG, PNG or WebP image");
}

DecodedImage DecodeImageFile(const std::string& path, int maxEdge, DecodeHelpers* helpers) {
    // Non-blocking open, so a FIFO at the path cannot stall a worker; it is
    // then refused as not a regular file.
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return Failure("file not found");
        return Failure(std::string("cannot open file: ") + std::strerror(e));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return Failure(std::string("cannot read file: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return Failure("is a directory, not a file");
    if (!S_ISREG(info.st_mode)) return Failure("not a regular file");
    if (info.st_size == 0) return Failure("empty file");
    if (static_cast<std::uint64_t>(info.st_size) > kMaxImageFileBytes)
        return Failure("file larger than " + std::to_string(kMaxImageFileBytes >> 20) + " MiB");

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure(std::string("cannot read file: ") + std::strerror(errno));
        if (n == 0) break;  // shrank while being read: decode what is there
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return DecodeImage(bytes, maxEdge, helpers);
}

}  // namespace engine
