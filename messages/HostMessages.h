// HostMessages: the JSON documents that cross between host and preview.
//
// Parse* read a document sent by the host. Members may come in any order;
// unknown members are ignored; a missing member takes its default (0, empty
// text, a black colour). A document is refused, with one log line naming
// the reason, when it is not JSON, is not an object, is larger than 1 MiB,
// has a listed member of the wrong JSON type, an element count below 0 or
// above 10,000, or a size that is not a finite number. Refusal returns
// std::nullopt and changes nothing else.
//
// ToJson writes a document the way a host does: members in the order of
// their declaration below, compact.
// Any thread (pure functions).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/Color.h"

namespace preview {

struct RGBTuple {
    float r = 0.f, g = 0.f, b = 0.f;
    engine::Color color() const { return {r, g, b, 1.f}; }
    bool operator==(const RGBTuple&) const = default;
};

struct ProductConfig {
    std::string productType;
    std::string finishType;
    float productWidth = 0.f;
    float productHeight = 0.f;
    int numberOfElements = 0;
    RGBTuple baseColor;
    RGBTuple backdropColor;
    bool operator==(const ProductConfig&) const = default;
};

struct PageTextureNotification {
    int index = 0;
    std::string imagePath;
};

struct BookCoverTexturesNotification {
    std::string frontImagePath;
    std::string spineImagePath;
    std::string backImagePath;
};

constexpr size_t kMaxDocumentBytes = 1u << 20;
constexpr int kMaxElements = 10000;

std::optional<ProductConfig> ParseProductConfig(std::string_view json);
std::optional<PageTextureNotification> ParsePageTextureNotification(std::string_view json);
std::optional<BookCoverTexturesNotification> ParseBookCoverTexturesNotification(std::string_view json);

std::string ToJson(const ProductConfig& config, int indent = -1);
std::string ToJson(const PageTextureNotification& notification);
std::string ToJson(const BookCoverTexturesNotification& notification);

}  // namespace preview
