// The host's JSON documents: any bytes are either refused or parsed, and a
// parsed document written back (as a host would write it) parses to the
// same value. A failed round trip aborts, so the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/Log.h"
#include "messages/HostMessages.h"

namespace {

void Expect(bool holds, const char* what, std::string_view input) {
    if (holds) return;
    std::fprintf(stderr, "round trip changed the %s of: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        engine::SetLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::string_view json(reinterpret_cast<const char*>(data), size);

    if (const auto config = preview::ParseProductConfig(json)) {
        const auto again = preview::ParseProductConfig(preview::ToJson(*config));
        Expect(again && *again == *config, "product configuration", json);
        const auto indented = preview::ParseProductConfig(preview::ToJson(*config, 2));
        Expect(indented && *indented == *config, "indented product configuration", json);
    }
    if (const auto page = preview::ParsePageTextureNotification(json)) {
        const auto again = preview::ParsePageTextureNotification(preview::ToJson(*page));
        Expect(again && again->index == page->index && again->imagePath == page->imagePath, "page notification",
               json);
    }
    if (const auto cover = preview::ParseBookCoverTexturesNotification(json)) {
        const auto again = preview::ParseBookCoverTexturesNotification(preview::ToJson(*cover));
        Expect(again && again->frontImagePath == cover->frontImagePath &&
                   again->spineImagePath == cover->spineImagePath && again->backImagePath == cover->backImagePath,
               "cover notification", json);
    }
    return 0;
}
