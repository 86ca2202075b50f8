// sample-assets: writes the test rig's asset folder.
//
//   sample-assets <folder> [pageCount]
//
// Writes page00000.jpeg ... (pageCount pages, 200 by default) at 2048 x 1536
// and cover_front.jpeg, cover_spine.jpeg, cover_back.jpeg, and the same
// names into <folder>/portrait with the pages at 1536 x 2048, for products
// taller than they are wide. Every page has
// its own background hue, a function of its index (PageHueDegrees), a large
// seven-segment page number, and printed-looking content: a heading band,
// a picture and lines of "text", laid out from a seed that is the index, so
// a person and an image test can both tell the pages apart. The output is
// the same on every run. Files are written to a temporary name and renamed,
// so a build that stops half way never leaves a truncated image behind.
// Pages are drawn and compressed on all cores. Exit status 0 on success; 1,
// with a line on stderr, when an argument or a file write fails.
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPageWidth = 2048;
constexpr int kPageHeight = 1536;
constexpr int kQuality = 85;

struct Rgb {
    uint8_t r, g, b;
};

// Background hue of page `index`: the golden angle per page, so neighbouring
// pages differ strongly and no two of the first few hundred look alike.
double PageHueDegrees(int index) { return std::fmod(index * 137.50776405, 360.0); }

Rgb FromHsv(double hueDegrees, double s, double v) {
    const double h = std::fmod(hueDegrees, 360.0) / 60.0;
    const double c = v * s, x = c * (1.0 - std::fabs(std::fmod(h, 2.0) - 1.0)), m = v - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h) % 6) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
    }
    const auto u = [&](double f) { return static_cast<uint8_t>(std::lround(std::clamp(f + m, 0.0, 1.0) * 255.0)); };
    return {u(r), u(g), u(b)};
}

class Canvas {
public:
    Canvas(int width, int height, Rgb fill) : width_(width), height_(height), rgb_(size_t(width) * height * 3) {
        FillRect(0, 0, width, height, fill);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    const uint8_t* data() const { return rgb_.data(); }

    // Clipped to the canvas; x, y is the top-left corner in pixels.
    void FillRect(int x, int y, int w, int h, Rgb c) {
        const int x0 = std::max(x, 0), y0 = std::max(y, 0);
        const int x1 = std::min(x + w, width_), y1 = std::min(y + h, height_);
        for (int yy = y0; yy < y1; ++yy)
            for (int xx = x0; xx < x1; ++xx) Put(xx, yy, c);
    }
    void FillCircle(int cx, int cy, int radius, Rgb c) {
        for (int yy = cy - radius; yy <= cy + radius; ++yy)
            for (int xx = cx - radius; xx <= cx + radius; ++xx)
                if ((xx - cx) * (xx - cx) + (yy - cy) * (yy - cy) <= radius * radius && Inside(xx, yy))
                    Put(xx, yy, c);
    }
    // A vertical blend from `top` to `bottom`.
    void FillGradient(int x, int y, int w, int h, Rgb top, Rgb bottom) {
        for (int yy = 0; yy < h; ++yy) {
            const double t = h > 1 ? double(yy) / (h - 1) : 0.0;
            const auto mix = [&](uint8_t a, uint8_t b) { return uint8_t(std::lround(a + (b - a) * t)); };
            FillRect(x, y + yy, w, 1, {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)});
        }
    }
    void FrameRect(int x, int y, int w, int h, int thickness, Rgb c) {
        FillRect(x, y, w, thickness, c);
        FillRect(x, y + h - thickness, w, thickness, c);
        FillRect(x, y, thickness, h, c);
        FillRect(x + w - thickness, y, thickness, h, c);
    }

    // A seven-segment digit in a box of `w` x `h` pixels at x, y.
    void DrawDigit(int digit, int x, int y, int w, int h, Rgb c) {
        // Segments a b c d e f g, as bits of the usual encoding.
        static constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        const uint8_t s = kSegments[digit % 10];
        const int t = std::max(w / 6, 2), half = h / 2;
        if (s & 0x01) FillRect(x + t, y, w - 2 * t, t, c);                        // a: top
        if (s & 0x02) FillRect(x + w - t, y + t, t, half - t, c);                 // b: top right
        if (s & 0x04) FillRect(x + w - t, y + half, t, half - t, c);              // c: bottom right
        if (s & 0x08) FillRect(x + t, y + h - t, w - 2 * t, t, c);                // d: bottom
        if (s & 0x10) FillRect(x, y + half, t, half - t, c);                      // e: bottom left
        if (s & 0x20) FillRect(x, y + t, t, half - t, c);                         // f: top left
        if (s & 0x40) FillRect(x + t, y + half - t / 2, w - 2 * t, t, c);         // g: middle
    }
    // `number` in decimal, digits `w` wide with gaps of w / 4, centred on cx.
    void DrawNumber(int number, int cx, int y, int w, int h, Rgb c) {
        const std::string digits = std::to_string(number);
        const int gap = w / 4, total = int(digits.size()) * w + (int(digits.size()) - 1) * gap;
        int x = cx - total / 2;
        for (char d : digits) {
            DrawDigit(d - '0', x, y, w, h, c);
            x += w + gap;
        }
    }

private:
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    void Put(int x, int y, Rgb c) {
        uint8_t* p = &rgb_[(size_t(y) * width_ + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    int width_, height_;
    std::vector<uint8_t> rgb_;
};

// A small deterministic generator, so every build writes the same files.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int Range(int lo, int hi) { return lo + int(Next() % uint32_t(hi - lo + 1)); }
};

// Lines of grey "words" filling a column.
void DrawTextBlock(Canvas& canvas, Random& random, int x, int y, int w, int lines, Rgb ink) {
    for (int line = 0; line < lines; ++line) {
        const int lineY = y + line * 34;
        const int end = line == lines - 1 ? x + w * 2 / 3 : x + w;
        for (int wx = x; wx < end;) {
            const int word = random.Range(30, 120);
            canvas.FillRect(wx, lineY, std::min(word, end - wx), 16, ink);
            wx += word + 18;
        }
    }
}

// A landscape page: the number on the left half, the picture on the right;
// a portrait one: the number above the picture, both in the upper half.
Canvas DrawPage(int index, bool portrait) {
    const int width = portrait ? kPageHeight : kPageWidth, height = portrait ? kPageWidth : kPageHeight;
    const double hue = PageHueDegrees(index);
    Canvas page(width, height, FromHsv(hue, 0.35, 0.96));
    Random random(uint32_t(index) + 1u);
    const Rgb ink{40, 40, 46};
    const Rgb accent = FromHsv(hue, 0.75, 0.55);
    page.FrameRect(64, 64, width - 128, height - 128, 6, accent);
    page.FillRect(64, 64, width - 128, 110, accent);
    DrawTextBlock(page, random, 110, 104, 900, 1, FromHsv(hue, 0.1, 0.98));

    if (portrait)
        page.DrawNumber(index, 420, 280, 160, 440, ink);
    else
        page.DrawNumber(index, 520, 300, 220, 620, ink);

    // A "photograph": sky, a sun placed by the seed, ground.
    const int px = portrait ? 760 : 1080, py = 260, pw = portrait ? 640 : 860, ph = portrait ? 480 : 560;
    const Rgb sky = FromHsv(hue + 180.0, 0.45, 0.95);
    page.FillGradient(px, py, pw, ph, sky, FromHsv(hue + 180.0, 0.7, 0.7));
    page.FillCircle(px + random.Range(120, pw - 120), py + random.Range(90, 220), 70, {250, 230, 120});
    page.FillRect(px, py + ph * 2 / 3, pw, ph / 3, FromHsv(hue + 90.0, 0.6, 0.45));
    page.FrameRect(px, py, pw, ph, 8, ink);
    DrawTextBlock(page, random, px, py + ph + 40, pw, 3, ink);

    DrawTextBlock(page, random, 130, portrait ? 1000 : 1060, width - 260, portrait ? 22 : 10, ink);
    return page;
}

// The covers share the pages' 4:3 landscape shape. Each carries a title
// band at its top left, so a person or an image test can see that it reads
// upright and unmirrored.
Canvas DrawFrontCover() {
    Canvas cover(2048, 1536, FromHsv(210.0, 0.6, 0.45));
    for (int i = 0; i < 5; ++i) {
        const int inset = 260 + i * 90;
        cover.FrameRect(inset, inset, 2048 - 2 * inset, 1536 - 2 * inset, 24, FromHsv(40.0 + i * 12, 0.7, 0.95));
    }
    cover.FillCircle(1024, 768, 140, {245, 240, 230});
    cover.FillRect(70, 70, 240, 80, {245, 240, 230});
    cover.FillRect(70, 180, 150, 36, {245, 240, 230});
    return cover;
}

// The spine's image runs along the spine (x from head to tail) and across
// it (y), as a spine strip cut from a flat cover would.
Canvas DrawSpine() {
    Canvas spine(2048, 256, FromHsv(210.0, 0.6, 0.35));
    spine.FillRect(100, 88, 420, 80, FromHsv(40.0, 0.7, 0.95));
    for (int x = 640; x < 1800; x += 220) spine.FillRect(x, 108, 160, 40, {245, 240, 230});
    spine.FillCircle(1900, 128, 44, FromHsv(40.0, 0.7, 0.95));
    return spine;
}

Canvas DrawBackCover() {
    Canvas cover(2048, 1536, FromHsv(210.0, 0.5, 0.55));
    for (int y = 0; y < 1536; y += 128)
        for (int x = (y / 128) % 2 * 128; x < 2048; x += 256) cover.FillRect(x, y, 128, 128, FromHsv(210.0, 0.5, 0.65));
    cover.FillRect(120, 120, 260, 90, {245, 245, 245});
    cover.FillRect(724, 1250, 600, 160, {245, 245, 245});
    return cover;
}

bool WriteJpeg(const Canvas& canvas, const std::filesystem::path& path) {
    tjhandle tj = tjInitCompress();
    if (!tj) return false;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, canvas.data(), canvas.width(), 0, canvas.height(), TJPF_RGB, &jpeg, &size,
                               TJSAMP_420, kQuality, TJFLAG_FASTDCT);
    bool ok = rc == 0;
    if (ok) {
        const std::filesystem::path temporary = path.string() + ".part";
        FILE* file = std::fopen(temporary.c_str(), "wb");
        ok = file && std::fwrite(jpeg, 1, size, file) == size;
        if (file) ok = std::fclose(file) == 0 && ok;
        std::error_code ec;
        if (ok) std::filesystem::rename(temporary, path, ec);
        ok = ok && !ec;
    }
    tjFree(jpeg);
    tjDestroy(tj);
    if (!ok) std::fprintf(stderr, "sample-assets: cannot write %s\n", path.c_str());
    return ok;
}

std::string PageFileName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "page%05d.jpeg", index);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sample-assets <folder> [pageCount]\n");
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    const int pageCount = argc == 3 ? std::atoi(argv[2]) : 200;
    if (pageCount < 1 || pageCount > 100000) {
        std::fprintf(stderr, "sample-assets: page count must be 1 to 100000\n");
        return 1;
    }
    const std::filesystem::path portraitFolder = folder / "portrait";
    std::error_code ec;
    std::filesystem::create_directories(portraitFolder, ec);
    if (ec) {
        std::fprintf(stderr, "sample-assets: cannot create %s\n", portraitFolder.c_str());
        return 1;
    }

    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (int i = next++; i < 2 * pageCount; i = next++) {
            const bool portrait = i >= pageCount;
            const int page = portrait ? i - pageCount : i;
            if (!WriteJpeg(DrawPage(page, portrait), (portrait ? portraitFolder : folder) / PageFileName(page)))
                failed = true;
        }
    };
    std::vector<std::thread> threads;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < std::min<unsigned>(cores, unsigned(2 * pageCount)); ++t) threads.emplace_back(work);
    bool coversOk = true;
    for (const std::filesystem::path& f : {folder, portraitFolder})
        coversOk = coversOk && WriteJpeg(DrawFrontCover(), f / "cover_front.jpeg") &&
                   WriteJpeg(DrawSpine(), f / "cover_spine.jpeg") && WriteJpeg(DrawBackCover(), f / "cover_back.jpeg");
    for (std::thread& t : threads) t.join();
    return failed || !coversOk ? 1 : 0;
}
