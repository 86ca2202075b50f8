// BandConversion: one image's colour conversion, a band of rows at a time,
// shared between the thread that decodes the image and a helper lent to it
// (DecodeHelpers).
//
// The decoder hands bands over as it finishes them, either rows it decoded
// into one of the band buffers this owns or rows already in place in the
// image, and goes on decoding. A helper, when one is idle, converts the
// waiting bands meanwhile, oldest first, and goes back to its own work as
// soon as none waits. What no helper takes the decoder converts itself:
// without a helper at hand right when it hands the band over (while its
// rows are still in cache, as a decode without helpers always does), when
// it needs a band buffer and every one holds rows waiting, and in Finish.
// So nobody waits for a helper to start, and a loader whose workers are all
// busy loses nothing. Every band goes to rows of its own and is converted
// by the same code whoever takes it: the bytes are those of a serial decode.
//
// Memory: kBuffers band buffers of the rows per band given at construction
// (none when only rows in place are handed over).
// Lifetime: the destructor, also a failed decode's way out, drops the bands
// still waiting and waits for one a helper is converting, which reads a
// band buffer and writes the image; a helper task that starts after that
// finds nothing to do.
// Threads: the decoding thread makes the calls; helpers run the tasks this
// gives them on their own threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/images/ColorManagement.h"
#include "engine/images/ImageDecoder.h"

namespace engine {

class BandConversion {
public:
    // Enough for the decoder to fill one band while a helper converts
    // another, with one to spare for a helper that starts late.
    static constexpr int kBuffers = 4;

    // Rows of `width` pixels converted by `converter` (by its ApplyYcck when
    // `ycck`). `bandRows` rows per band buffer, 0 for none; `helpers` may be
    // null, and the conversion then runs on the decoding thread alone.
    BandConversion(const ColorConverter& converter, bool ycck, int width, int bandRows, DecodeHelpers* helpers);
    ~BandConversion();
    BandConversion(const BandConversion&) = delete;
    BandConversion& operator=(const BandConversion&) = delete;

    // A band buffer of `bandRows` rows to decode into, rows width * 4 bytes
    // apart, the decoder's until it hands it back with Convert. Converts
    // waiting bands first when none is free.
    std::uint8_t* Buffer();
    // Hands over `rows` rows: row r at `in` + r * width * 4 goes converted
    // to `out` + r * outStep bytes (negative to place the rows bottom row
    // first). `in` is a buffer from Buffer() or rows in the image, which may
    // be converted in place (`out` == `in`).
    void Convert(const std::uint8_t* in, std::uint8_t* out, int rows, std::ptrdiff_t outStep);
    // Returns once every row handed over is converted.
    void Finish();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    DecodeHelpers* helpers_;
    std::vector<std::vector<std::uint8_t>> buffers_;
};

}  // namespace engine
