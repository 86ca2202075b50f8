// Reading and writing the host's documents, and refusing bad ones.
#include <gtest/gtest.h>

#include "engine/Log.h"
#include "messages/HostMessages.h"

namespace {

// Covers the lenient side of reading: the unknown member `extra` is skipped, and a member that is
// absent leaves its field at the default instead of failing the parse.
TEST(HostMessages, ReadsMembersInAnyOrderWithDefaultsForMissingOnes) {
    const auto c = preview::ParseProductConfig(
        R"({"numberOfElements":12,"productType":"booklet","extra":[1,2],"productWidth":0.21,)"
        R"("baseColor":{"g":0.5}})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->productType, "booklet");
    EXPECT_EQ(c->finishType, "");
    EXPECT_FLOAT_EQ(c->productWidth, 0.21f);
    EXPECT_EQ(c->productHeight, 0.f);
    EXPECT_EQ(c->numberOfElements, 12);
    // `baseColor` carried only `g`, so a partial colour is accepted and its `r` and `b` stay 0.
    EXPECT_EQ(c->baseColor, (preview::RGBTuple{0.f, 0.5f, 0.f}));
    EXPECT_EQ(c->backdropColor, (preview::RGBTuple{}));
    // The tuple holds no alpha of its own; `color()` has to supply 1, even for a colour the
    // document left out.
    EXPECT_EQ(c->backdropColor.color().a, 1.f);

    const auto n = preview::ParsePageTextureNotification(R"({"imagePath":"/tmp/p.jpeg","index":12})");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->index, 12);
    EXPECT_EQ(n->imagePath, "/tmp/p.jpeg");
}

TEST(HostMessages, RefusesBadDocumentsWithOneLineNamingTheReason) {
    // The numeric rows separate checks that are easily merged. 1e39 fits a double but not a float,
    // so it parses and then fails as not finite, while 1e4000 overflows a double too and counts as
    // invalid JSON. -0.5 is both fractional and below 0 and must be reported as not an integer,
    // whereas 1.0e5 is whole and so gets the range message. The last row holds 1048576 letters
    // plus 18 characters of JSON around them, just past 1 MiB.
    const struct {
        std::string json;
        const char* line;
    } cases[] = {
        {"{\"productType\": ", "Dropping ProductConfig: not valid JSON"},
        {"[1,2]", "Dropping ProductConfig: not a JSON object"},
        {R"({"productType":5})", "Dropping ProductConfig: member productType is not text"},
        {R"({"productWidth":"wide"})", "Dropping ProductConfig: member productWidth is not a number"},
        {R"({"productHeight":1e39})", "Dropping ProductConfig: member productHeight is not a finite number"},
        {R"({"numberOfElements":-1})", "Dropping ProductConfig: member numberOfElements is out of range (0 to 10000)"},
        {R"({"numberOfElements":10001})", "Dropping ProductConfig: member numberOfElements is out of range (0 to 10000)"},
        {R"({"numberOfElements":2.5})", "Dropping ProductConfig: member numberOfElements is not an integer"},
        {R"({"numberOfElements":99999999999999999999})", "Dropping ProductConfig: member numberOfElements is out of range (0 to 10000)"},
        {R"({"numberOfElements":1e4000})", "Dropping ProductConfig: not valid JSON"},
        {R"({"numberOfElements":1.0e5})", "Dropping ProductConfig: member numberOfElements is out of range (0 to 10000)"},
        {R"({"numberOfElements":-0.5})", "Dropping ProductConfig: member numberOfElements is not an integer"},
        {R"({"backdropColor":[1,0,0]})", "Dropping ProductConfig: member backdropColor is not an object"},
        {R"({"backdropColor":{"r":"red"}})", "Dropping ProductConfig: member backdropColor.r is not a number"},
        {"{\"productType\":\"" + std::string(1u << 20, 'x') + "\"}", "Dropping ProductConfig: document is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case, so the count below sees only the lines this document
        // caused.
        engine::LogCapture log;
        EXPECT_FALSE(preview::ParseProductConfig(c.json));
        // Must stop the test on failure, because the next check reads element 0.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], c.line);
    }
    // One capture spans both calls, so the two documents together must log two lines. The quoted
    // "7" is not converted to a number, nor the bare 3 to text.
    engine::LogCapture log;
    EXPECT_FALSE(preview::ParsePageTextureNotification(R"({"index":"7"})"));
    EXPECT_FALSE(preview::ParseBookCoverTexturesNotification(R"({"spineImagePath":3})"));
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(HostMessages, WholeNumbersWrittenWithAFractionOrExponentAreIntegers) {
    // Numbers are kept as text because the spelling is what is tested. 1e4 lands exactly on the
    // upper limit of 10000, which is allowed, and -0.0 counts as 0, not as below the range.
    const struct {
        const char* number;
        int expected;
    } cases[] = {{"3.0", 3}, {"2e1", 20}, {"1.2E2", 120}, {"0.0", 0}, {"-0.0", 0}, {"1e4", 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const auto config = preview::ParseProductConfig(std::string(R"({"numberOfElements":)") + c.number + "}");
        ASSERT_TRUE(config);
        EXPECT_EQ(config->numberOfElements, c.expected);
        // `index` has to accept the same spellings as `numberOfElements`.
        const auto n = preview::ParsePageTextureNotification(std::string(R"({"imagePath":"/p.jpeg","index":)") +
                                                             c.number + "}");
        ASSERT_TRUE(n);
        EXPECT_EQ(n->index, c.expected);
    }
}

TEST(HostMessages, WritesMembersInDeclarationOrderAndRoundTrips) {
    preview::ProductConfig c;
    c.productType = "loosePrints";
    c.finishType = "matte";
    // 0.25 and 0.5 are exact in binary, so the expected text needs no rounded digits.
    c.productWidth = 0.25f;
    c.productHeight = 0.5f;
    c.numberOfElements = 3;
    c.baseColor = {1, 0, 0};
    c.backdropColor = {0, 0.5f, 1};
    const std::string text = preview::ToJson(c);
    // Compared as a whole string, so member order, the absence of spaces and the number style (1.0
    // for a float, 3 for an integer) are all fixed.
    EXPECT_EQ(text,
              R"({"productType":"loosePrints","finishType":"matte","productWidth":0.25,"productHeight":0.5,)"
              R"("numberOfElements":3,"baseColor":{"r":1.0,"g":0.0,"b":0.0},"backdropColor":{"r":0.0,"g":0.5,"b":1.0}})");
    EXPECT_EQ(preview::ParseProductConfig(text), c);
    EXPECT_EQ(preview::ToJson(preview::PageTextureNotification{7, "/a/page00007.jpeg"}),
              R"({"index":7,"imagePath":"/a/page00007.jpeg"})");
    EXPECT_EQ(preview::ToJson(preview::BookCoverTexturesNotification{"f", "s", "b"}),
              R"({"frontImagePath":"f","spineImagePath":"s","backImagePath":"b"})");
}

}  // namespace
