#include "engine/images/ColorManagement.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// Either a Little CMS transform (RGB and CMYK sources) or, for grey sources,
// the 256 sRGB colours of every grey level, which keeps alpha and reads one
// channel of pixels that carry grey in all three.
struct ColorConverter::Transform {
    cmsHTRANSFORM handle = nullptr;
    bool cmyk = false;
    std::array<std::uint8_t, 256 * 3> grey{};

    Transform() = default;
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    ~Transform() {
        if (handle) cmsDeleteTransform(handle);
    }
};

namespace {

using TransformPtr = std::shared_ptr<const ColorConverter::Transform>;

// Profiles above this are refused; real ones, CMYK press profiles
// included, stay well below.
constexpr std::size_t kMaxProfileBytes = 8u << 20;
// Transforms kept; each CMYK one holds a lookup table of about half a megabyte.
constexpr std::size_t kMaxCachedTransforms = 16;
constexpr const char* kDefaultPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

struct ProfileDeleter {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileDeleter>;

const char* LayoutName(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Rgba: return "RGB";
        case PixelLayout::Gray: return "grey";
        case PixelLayout::Cmyk:
        case PixelLayout::InvertedCmyk: return "CMYK";
    }
    return "RGB";
}

const char* SpaceName(cmsColorSpaceSignature space) {
    switch (space) {
        case cmsSigRgbData: return "RGB";
        case cmsSigGrayData: return "grey";
        case cmsSigCmykData: return "CMYK";
        case cmsSigLabData: return "Lab";
        case cmsSigXYZData: return "XYZ";
        default: return "another colour space's";
    }
}

cmsColorSpaceSignature SpaceOf(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Rgba: return cmsSigRgbData;
        case PixelLayout::Gray: return cmsSigGrayData;
        case PixelLayout::Cmyk:
        case PixelLayout::InvertedCmyk: return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

// Builds the transform from `source` to sRGB; nullptr when Little CMS
// cannot (a profile that parsed but whose tables are unusable).
TransformPtr BuildTransform(cmsHPROFILE source, PixelLayout layout) {
    Profile srgb(cmsCreate_sRGBProfile());
    if (!srgb) return nullptr;
    // No one-pixel cache: it is what would make a shared transform unsafe
    // to run on several workers at once.
    const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;
    auto transform = std::make_shared<ColorConverter::Transform>();
    switch (layout) {
        case PixelLayout::Rgba:
            transform->handle = cmsCreateTransform(source, TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8,
                                                   INTENT_RELATIVE_COLORIMETRIC, flags | cmsFLAGS_COPY_ALPHA);
            break;
        case PixelLayout::Cmyk:
        case PixelLayout::InvertedCmyk:
            transform->cmyk = true;
            transform->handle =
                cmsCreateTransform(source, layout == PixelLayout::Cmyk ? TYPE_CMYK_8 : TYPE_CMYK_8_REV, srgb.get(),
                                   TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, flags);
            break;
        case PixelLayout::Gray: {
            cmsHTRANSFORM grey = cmsCreateTransform(source, TYPE_GRAY_8, srgb.get(), TYPE_RGB_8,
                                                    INTENT_RELATIVE_COLORIMETRIC, flags);
            if (!grey) return nullptr;
            std::uint8_t levels[256];
            for (int i = 0; i < 256; ++i) levels[i] = static_cast<std::uint8_t>(i);
            cmsDoTransform(grey, levels, transform->grey.data(), 256);
            cmsDeleteTransform(grey);
            return transform;
        }
    }
    return transform->handle ? transform : nullptr;
}

// The process-wide cache: transforms by key, oldest dropped first. A
// builder runs under the lock, so two workers meeting a new profile at once
// parse it once.
class TransformCache {
public:
    // nullptr when `build` fails; failures are not cached (they are cheap
    // to find again and rare).
    TransformPtr Find(const std::string& key, const std::function<TransformPtr()>& build) {
        std::lock_guard lock(mutex_);
        for (const auto& [k, t] : entries_)
            if (k == key) return t;
        TransformPtr built = build();
        if (!built) return nullptr;
        if (entries_.size() >= kMaxCachedTransforms) entries_.erase(entries_.begin());
        entries_.emplace_back(key, built);
        return built;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, TransformPtr>> entries_;
};

TransformCache& Cache() {
    static TransformCache cache;
    return cache;
}

// The press profile's bytes, read once per path, and whether its absence
// has been noted yet.
struct PressProfile {
    std::mutex mutex;
    std::string path = kDefaultPressProfile;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // empty when unreadable; null until read
    bool absenceNoted = false;
};

PressProfile& Press() {
    static PressProfile press;
    return press;
}

std::string KeyFor(std::string_view kind, PixelLayout layout, std::span<const std::uint8_t> bytes) {
    // A hash and the size, not the bytes: a profile can be megabytes.
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return std::string(kind) + ":" + std::to_string(static_cast<int>(layout)) + ":" + std::to_string(bytes.size()) +
           ":" + std::to_string(std::hash<std::string_view>{}(view));
}

// The transform of an ICC profile held in memory, or nullptr with the reason
// in `reason`.
TransformPtr ProfileTransform(std::string_view kind, std::span<const std::uint8_t> icc, PixelLayout layout,
                              std::string& reason) {
    if (icc.size() > kMaxProfileBytes) {
        reason = "colour profile larger than " + std::to_string(kMaxProfileBytes >> 20) + " MiB";
        return nullptr;
    }
    TransformPtr found = Cache().Find(KeyFor(kind, layout, icc), [&]() -> TransformPtr {
        Profile profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
        if (!profile) {
            reason = "damaged colour profile";
            return nullptr;
        }
        const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
        if (space != SpaceOf(layout)) {
            reason = std::string("colour profile for ") + SpaceName(space) + " data on " + LayoutName(layout) +
                     " pixels";
            return nullptr;
        }
        const cmsProfileClassSignature cls = cmsGetDeviceClass(profile.get());
        if (cls == cmsSigLinkClass || cls == cmsSigAbstractClass || cls == cmsSigNamedColorClass) {
            reason = "colour profile of a kind that describes no image (link, abstract or named colours)";
            return nullptr;
        }
        TransformPtr built = BuildTransform(profile.get(), layout);
        if (!built) reason = "damaged colour profile (its tables are unusable)";
        return built;
    });
    return found;
}

bool Positive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

ColorConverter ColorConverter::ForProfile(std::span<const std::uint8_t> icc, PixelLayout layout, std::string& note) {
    const bool cmyk = layout == PixelLayout::Cmyk || layout == PixelLayout::InvertedCmyk;
    if (icc.empty()) return cmyk ? ForCmyk(layout == PixelLayout::InvertedCmyk, note) : ColorConverter{};
    std::string reason;
    ColorConverter converter;
    converter.transform_ = ProfileTransform("icc", icc, layout, reason);
    if (converter.transform_) return converter;
    return ForUnusableProfile(reason, layout, note);
}

ColorConverter ColorConverter::ForUnusableProfile(std::string_view reason, PixelLayout layout, std::string& note) {
    if (layout == PixelLayout::Cmyk || layout == PixelLayout::InvertedCmyk) {
        std::string pressNote;
        ColorConverter converter = ForCmyk(layout == PixelLayout::InvertedCmyk, pressNote);
        note = std::string(reason) + ", CMYK drawn with the " +
               (converter.plainCmyk_ ? "plain conversion" : "press profile");
        if (!pressNote.empty()) note += " (" + pressNote + ")";
        return converter;
    }
    note = std::string(reason) + ", colours drawn as sRGB";
    return ColorConverter{};
}

ColorConverter ColorConverter::ForCmyk(bool inverted, std::string& note) {
    const PixelLayout layout = inverted ? PixelLayout::InvertedCmyk : PixelLayout::Cmyk;
    PressProfile& press = Press();
    std::string path;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    {
        std::lock_guard lock(press.mutex);
        if (!press.bytes) {
            std::vector<std::uint8_t> read;
            std::ifstream file(press.path, std::ios::binary);
            if (file) read.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            press.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(read));
        }
        path = press.path;
        bytes = press.bytes;
    }
    ColorConverter converter;
    std::string reason = "no CMYK press profile at " + path;
    if (!bytes->empty()) {
        std::string profileReason;
        converter.transform_ = ProfileTransform("press:" + path, *bytes, layout, profileReason);
        if (converter.transform_) return converter;
        reason = "the CMYK press profile at " + path + ": " + profileReason;
    }
    converter.plainCmyk_ = true;
    converter.invertedCmyk_ = inverted;
    std::lock_guard lock(press.mutex);
    if (!press.absenceNoted) {
        press.absenceNoted = true;
        note = reason + ", CMYK drawn with a plain conversion";
    }
    return converter;
}

ColorConverter ColorConverter::ForPngChunks(const PngChromaticity& chunks, std::string& note) {
    ColorConverter converter;
    if (!chunks.gamma && !chunks.chrm) return converter;
    if (chunks.gamma && !Positive(*chunks.gamma)) {
        note = "PNG gamma is not a positive number, colours drawn as sRGB";
        return converter;
    }
    static constexpr std::array<double, 8> kSrgb = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    const std::array<double, 8> chrm = chunks.chrm.value_or(kSrgb);
    for (double v : chrm)
        if (!Positive(v) || v > 1.0) {
            note = "PNG chromaticities are out of range, colours drawn as sRGB";
            return converter;
        }
    const bool srgbPrimaries = std::equal(chrm.begin(), chrm.end(), kSrgb.begin(),
                                          [](double a, double b) { return std::fabs(a - b) < 0.001; });
    // Most PNGs that state 1 / 2.2 mean sRGB, whose curve it approximates.
    const bool srgbGamma = !chunks.gamma || std::fabs(1.0 / *chunks.gamma - 2.2) < 0.022;
    if (srgbPrimaries && srgbGamma) return converter;

    std::string key = "png";
    for (double v : chrm) key += ":" + std::to_string(v);
    key += ":" + (chunks.gamma ? std::to_string(*chunks.gamma) : std::string("srgb"));
    converter.transform_ = Cache().Find(key, [&]() -> TransformPtr {
        const cmsCIExyY white = {chrm[0], chrm[1], 1.0};
        const cmsCIExyYTRIPLE primaries = {{chrm[2], chrm[3], 1.0}, {chrm[4], chrm[5], 1.0}, {chrm[6], chrm[7], 1.0}};
        // Without gAMA the values are taken to follow the sRGB curve.
        static constexpr cmsFloat64Number kSrgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* curve = chunks.gamma ? cmsBuildGamma(nullptr, 1.0 / *chunks.gamma)
                                           : cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve);
        if (!curve) return nullptr;
        cmsToneCurve* curves[3] = {curve, curve, curve};
        Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
        cmsFreeToneCurve(curve);
        return profile ? BuildTransform(profile.get(), PixelLayout::Rgba) : nullptr;
    });
    if (!converter.transform_) note = "PNG chromaticities describe no colour space, colours drawn as sRGB";
    return converter;
}

void ColorConverter::Apply(std::uint8_t* pixels, std::size_t count) const {
    if (plainCmyk_) {
        // Light left after each ink and the black: the colour of ink on
        // white paper with no press in mind.
        for (std::size_t i = 0; i < count; ++i, pixels += 4) {
            int light[4];
            for (int c = 0; c < 4; ++c) light[c] = invertedCmyk_ ? pixels[c] : 255 - pixels[c];
            for (int c = 0; c < 3; ++c) pixels[c] = static_cast<std::uint8_t>((light[c] * light[3] + 127) / 255);
            pixels[3] = 255;
        }
        return;
    }
    if (!transform_) return;
    if (!transform_->handle) {
        for (std::size_t i = 0; i < count; ++i, pixels += 4)
            std::memcpy(pixels, &transform_->grey[pixels[0] * 3u], 3);
        return;
    }
    if (!transform_->cmyk) {
        // Same pixel size in and out: Little CMS reads each pixel before
        // writing it, so the conversion runs in place.
        cmsDoTransform(transform_->handle, pixels, pixels, static_cast<cmsUInt32Number>(count));
        return;
    }
    // CMYK through a bounce buffer, since its output alpha is set apart.
    std::uint8_t out[4 * 1024];
    while (count > 0) {
        const std::size_t n = std::min<std::size_t>(count, 1024);
        cmsDoTransform(transform_->handle, pixels, out, static_cast<cmsUInt32Number>(n));
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(pixels + i * 4, out + i * 4, 3);
            pixels[i * 4 + 3] = 255;
        }
        pixels += n * 4;
        count -= n;
    }
}

void SetCmykPressProfilePath(std::string path) {
    PressProfile& press = Press();
    std::lock_guard lock(press.mutex);
    press.path = path.empty() ? kDefaultPressProfile : std::move(path);
    press.bytes.reset();
    press.absenceNoted = false;
}

}  // namespace engine
