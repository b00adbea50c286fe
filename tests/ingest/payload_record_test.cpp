/*
 * Checks how JSON text is decoded into an ingest payload and how an ingest result is encoded.
 * Payloads are read from an object with named members or from an array by position, and failures
 * are compared as exact text, including the path of the offending member. A result is written as
 * compact JSON in a fixed member order.
 */
#include "models/ingest_payload.h"

#include <gtest/gtest.h>

namespace brevonix::models {
namespace {

// Puts the path before the message when the decoder gives one, as in "width: invalid type...".
// Errors about the record as a whole have an empty path and stand alone. A successful decode
// returns "read".
std::string read_error(const std::string& text) {
    try {
        (void)codec::parse<IngestAssetPayload>(text);
    } catch (const codec::DecodeError& e) {
        return e.path().empty() ? e.message() : e.path() + ": " + e.message();
    }
    return "read";
}

TEST(IngestAssetPayloadRecord, RequiredMembersAndDefaults) {
    const auto p = codec::parse<IngestAssetPayload>(R"({"provider":"midjourney","origin_type":"ai_gen","Title":"x"})");
    IngestAssetPayload expected;
    expected.provider = "midjourney";
    expected.origin_type = "ai_gen";
    EXPECT_EQ(p, expected);  // unknown and near-miss keys are skipped, everything else absent

    EXPECT_EQ(read_error(R"({"origin_type":"x"})"), "missing field `provider`");
    // Both required members are absent here, and provider is the one reported.
    EXPECT_EQ(read_error(R"({})"), "missing field `provider`");
    EXPECT_EQ(read_error(R"({"provider":"x"})"), "missing field `origin_type`");
    EXPECT_EQ(read_error(R"({"provider":null,"origin_type":"x"})"), "provider: invalid type: null, expected a string");
    // Empty strings satisfy the required members, and a null still counts as the first title, so
    // the second is a duplicate.
    EXPECT_EQ(read_error(R"({"provider":"","origin_type":"","title":null,"title":"t"})"), "duplicate field `title`");
    EXPECT_EQ(read_error("[1]"), "invalid length 1, expected struct IngestAssetPayload with 46 elements");
}

TEST(IngestAssetPayloadRecord, MemberTypes) {
    const std::string base = R"({"provider":"p","origin_type":"o",)";
    // 4294967295 is 2^32 - 1, the largest u32; the next line goes one past it.
    EXPECT_EQ(codec::parse<IngestAssetPayload>(base + R"("width":4294967295})").width, 4294967295u);
    EXPECT_EQ(read_error(base + R"("width":4294967296})"), "width: invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(read_error(base + R"("width":-1})"), "width: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_error(base + R"("width":1.5})"), "width: invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(read_error(base + R"("width":"1"})"), "width: invalid type: string \"1\", expected u32");
    EXPECT_EQ(codec::parse<IngestAssetPayload>(base + R"("duration_ms":18446744073709551615})").duration_ms,
              18446744073709551615ull);
    EXPECT_EQ(codec::parse<IngestAssetPayload>(base + R"("source_created_at":-5})").source_created_at, -5);
    // An empty list is kept as a present value and not turned into an absent one.
    EXPECT_EQ(codec::parse<IngestAssetPayload>(base + R"("tags":[]})").tags, std::vector<std::string>{});
    EXPECT_EQ(read_error(base + R"("tags":["a","b",null]})"), "tags[2]: invalid type: null, expected a string");
    EXPECT_FALSE(codec::parse<IngestAssetPayload>(base + R"("extra_meta":null})").extra_meta);
    // A null means absent, but other JSON values are kept as they are, even 0 and the empty array.
    for (const char* kept : {"0", "\"s\"", "[]"})
        EXPECT_EQ(codec::parse<IngestAssetPayload>(base + R"("extra_meta":)" + kept + "}").extra_meta,
                  codec::json::parse(kept));
}

TEST(IngestAssetPayloadRecord, ArrayFormNeedsAllMembers) {
    codec::json full = codec::json::array({"p", "o"});
    // Two strings and 44 nulls make the 46 members. Adding a member to the record changes this
    // bound and the counts in the expected messages.
    for (int i = 2; i < 46; ++i) full.push_back(nullptr);
    const auto p = codec::parse<IngestAssetPayload>(full.dump());
    EXPECT_EQ(p.provider, "p");
    EXPECT_FALSE(p.discovered_id);
    // One element short is refused, although the missing one could have been null.
    full.erase(full.size() - 1);
    EXPECT_EQ(read_error(full.dump()), "invalid length 45, expected struct IngestAssetPayload with 46 elements");
}

TEST(IngestAssetResultRecord, CompactInDeclarationOrder) {
    EXPECT_EQ(codec::compact(IngestAssetResult{"ast_1", "ast_0", true, true}),
              R"({"asset_id":"ast_1","root_asset_id":"ast_0","deduplicated":true,"vault_ready":true})");
}

}  // namespace
}  // namespace brevonix::models
