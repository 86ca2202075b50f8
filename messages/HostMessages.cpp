/*
 * Turns JSON text from the host into typed messages and writes such messages back as JSON. Each
 * Parse function sends the text through ParseObject, which checks size, syntax and top-level type,
 * then lets one Reader copy members into a default-constructed message. The Reader remembers the
 * first refusal and skips later reads, so the order of reads decides which bad member is logged,
 * and ok() has to be checked before the message is returned.
 */
#include "messages/HostMessages.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/Log.h"

namespace preview {
namespace {

using nlohmann::json;

// Reads one document member into its field, or says why the document is refused.
class Reader {
public:
    // Holds a reference to the document and a view of its name, so both must outlive the Reader.
    Reader(const json& doc, std::string_view documentName) : doc_(doc), documentName_(documentName) {}

    bool ok() const { return ok_; }

    void Text(const char* member, std::string& out) {
        const json* v = Member(member);
        if (!v) return;
        if (!v->is_string()) return Refuse(member, "is not text");
        out = v->get<std::string>();
    }

    void Float(const char* member, float& out) {
        const json* v = Member(member);
        if (!v) return;
        if (!v->is_number()) return Refuse(member, "is not a number");
        // Read as double so that the range is tested before narrowing: 1e39 is a valid double but
        // exceeds the largest float, about 3.4e38, and is refused.
        const double d = v->get<double>();
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
            return Refuse(member, "is not a finite number");
        out = static_cast<float>(d);
    }

    void Integer(const char* member, int& out, int minValue, int maxValue) {
        const json* v = Member(member);
        if (!v) return;
        // JSON has one number type: many encoders write a whole number as 3.0
        // or 2e1, which counts as the integer it is.
        if (v->is_number_float()) {
            const double d = v->get<double>();
            if (!std::isfinite(d) || d != std::trunc(d)) return Refuse(member, "is not an integer");
            // Compared as double because casting a value outside the range of int is undefined.
            // With limits 0 and 10000, 2e1 is stored as 20 and 1e10 is refused.
            if (d < minValue || d > maxValue) return RefuseRange(member, minValue, maxValue);
            out = static_cast<int>(d);
            return;
        }
        if (!v->is_number_integer()) return Refuse(member, "is not an integer");
        // The parser stores non-negative whole numbers as unsigned, and one above the long long
        // maximum would turn negative in a plain cast. Capped at 2^62 it stays larger than any
        // int, so the range test still refuses it.
        const long long i = v->is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(
                                                          v->get<unsigned long long>(), 1ull << 62))
                                                    : v->get<long long>();
        if (i < minValue || i > maxValue) return RefuseRange(member, minValue, maxValue);
        out = static_cast<int>(i);
    }

    void Colour(const char* member, RGBTuple& out) {
        const json* v = Member(member);
        if (!v) return;
        if (!v->is_object()) return Refuse(member, "is not an object");
        // The nested Reader has its own ok_, which is carried over at the end; without that a bad
        // channel would leave the outer document accepted. The prefix makes the log name
        // baseColor.r instead of r.
        Reader inner(*v, documentName_);
        inner.prefix_ = std::string(member) + ".";
        inner.Float("r", out.r);
        inner.Float("g", out.g);
        inner.Float("b", out.b);
        if (!inner.ok_) ok_ = false;
    }

private:
    // Null covers three cases that callers treat alike: an earlier refusal, an absent member and
    // an explicit JSON null, which therefore means the default.
    const json* Member(const char* member) const {
        if (!ok_) return nullptr;
        auto it = doc_.find(member);
        return it == doc_.end() || it->is_null() ? nullptr : &*it;
    }

    void RefuseRange(const char* member, int minValue, int maxValue) {
        Refuse(member, "is out of range (" + std::to_string(minValue) + " to " + std::to_string(maxValue) + ")");
    }

    // Clearing ok_ makes Member return null from here on, which limits a document to one refusal
    // line.
    void Refuse(const char* member, const std::string& why) {
        ok_ = false;
        engine::Log("Dropping " + std::string(documentName_) + ": member " + prefix_ + member + " " + why);
    }

    const json& doc_;
    std::string_view documentName_;
    std::string prefix_;
    bool ok_ = true;
};

// The document as a JSON object, or nothing with one log line.
std::optional<json> ParseObject(std::string_view text, std::string_view documentName) {
    if (text.size() > kMaxDocumentBytes) {
        engine::Log("Dropping " + std::string(documentName) + ": document is larger than 1 MiB");
        return std::nullopt;
    }
    // The last argument turns parse exceptions off; a syntax error comes back as a discarded value
    // instead.
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        engine::Log("Dropping " + std::string(documentName) + ": not valid JSON");
        return std::nullopt;
    }
    if (!doc.is_object()) {
        engine::Log("Dropping " + std::string(documentName) + ": not a JSON object");
        return std::nullopt;
    }
    return doc;
}

// The ordered type keeps r, g, b as inserted, where plain json would sort them to b, g, r.
nlohmann::ordered_json ColourJson(const RGBTuple& c) {
    nlohmann::ordered_json j;
    j["r"] = c.r;
    j["g"] = c.g;
    j["b"] = c.b;
    return j;
}

}  // namespace

std::optional<ProductConfig> ParseProductConfig(std::string_view text) {
    auto doc = ParseObject(text, "ProductConfig");
    if (!doc) return std::nullopt;
    ProductConfig c;
    Reader r(*doc, "ProductConfig");
    r.Text("productType", c.productType);
    r.Text("finishType", c.finishType);
    r.Float("productWidth", c.productWidth);
    r.Float("productHeight", c.productHeight);
    r.Integer("numberOfElements", c.numberOfElements, 0, kMaxElements);
    r.Colour("baseColor", c.baseColor);
    r.Colour("backdropColor", c.backdropColor);
    if (!r.ok()) return std::nullopt;
    return c;
}

std::optional<PageTextureNotification> ParsePageTextureNotification(std::string_view text) {
    auto doc = ParseObject(text, "PageTextureNotification");
    if (!doc) return std::nullopt;
    PageTextureNotification n;
    Reader r(*doc, "PageTextureNotification");
    // The full int range lets negative indices through; only a number that does not fit an int is
    // refused.
    r.Integer("index", n.index, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    r.Text("imagePath", n.imagePath);
    if (!r.ok()) return std::nullopt;
    return n;
}

std::optional<BookCoverTexturesNotification> ParseBookCoverTexturesNotification(std::string_view text) {
    auto doc = ParseObject(text, "BookCoverTexturesNotification");
    if (!doc) return std::nullopt;
    BookCoverTexturesNotification n;
    Reader r(*doc, "BookCoverTexturesNotification");
    r.Text("frontImagePath", n.frontImagePath);
    r.Text("spineImagePath", n.spineImagePath);
    r.Text("backImagePath", n.backImagePath);
    if (!r.ok()) return std::nullopt;
    return n;
}

std::string ToJson(const ProductConfig& c, int indent) {
    nlohmann::ordered_json j;
    j["productType"] = c.productType;
    j["finishType"] = c.finishType;
    j["productWidth"] = c.productWidth;
    j["productHeight"] = c.productHeight;
    j["numberOfElements"] = c.numberOfElements;
    j["baseColor"] = ColourJson(c.baseColor);
    j["backdropColor"] = ColourJson(c.backdropColor);
    // The replace handler writes U+FFFD for invalid UTF-8 in a string, where the default handler
    // would throw. A negative indent puts everything on one line.
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ToJson(const PageTextureNotification& n) {
    nlohmann::ordered_json j;
    j["index"] = n.index;
    j["imagePath"] = n.imagePath;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ToJson(const BookCoverTexturesNotification& n) {
    nlohmann::ordered_json j;
    j["frontImagePath"] = n.frontImagePath;
    j["spineImagePath"] = n.spineImagePath;
    j["backImagePath"] = n.backImagePath;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace preview
