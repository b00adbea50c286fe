/*
 * Fixes the JSON form of records and the exact errors for bad input, using two small records that
 * cover the kinds of member. A record lists its members once, in fields(), and the codec uses that
 * list for writing, for reading objects and for reading arrays by position. Text goes through
 * pretty, compact and parse; to_value and from_value work on value trees. The two ways in differ
 * on repeated keys, which parse can see and a tree no longer holds.
 */
#include "common/json_codec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevonix::codec {

enum class Mood { Calm, Loud };
// Stands outside the unnamed namespace because a template cannot be specialised from a namespace
// nested inside its own.
template <>
struct EnumNames<Mood> {
    static constexpr std::pair<Mood, std::string_view> names[] = {{Mood::Calm, "calm"}, {Mood::Loud, "loud"}};
};

namespace {

struct Origin {
    static constexpr std::string_view kRecordName = "Origin";
    std::string prompt;
    std::optional<std::string> model;
    template <class F>
    void fields(F& f) {
        f.req("prompt", prompt);
        f.opt_omit("model", model);
    }
};

struct Sample {
    static constexpr std::string_view kRecordName = "Sample";
    std::string id;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    std::uint32_t count = 7;
    float score = 0;
    Origin origin;
    std::vector<Origin> history;
    json extra;
    std::optional<Mood> mood;
    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.opt("note", note);
        f.def_omit_empty("tags", tags);
        f.def("count", count);
        f.def("score", score);
        f.req("origin", origin);
        f.def("history", history);
        f.def("extra", extra);
        f.opt("mood", mood);
    }
};

TEST(RecordCodec, WritesDeclarationOrderNullsAndOmissionsInPrettyForm) {
    Sample s;
    s.id = "ast_1";
    s.score = 0.1f;
    s.origin.prompt = "a \"cat\"/dog";
    s.extra = json::parse(R"({"zeta":1,"alpha":[]})");
    // Record members keep declaration order, while the keys inside the free value extra come out
    // sorted, alpha before zeta. The tags and the model are absent, and the slash is not escaped.
    EXPECT_EQ(pretty(s),
              "{\n"
              "  \"id\": \"ast_1\",\n"
              "  \"note\": null,\n"
              "  \"count\": 7,\n"
              "  \"score\": 0.1,\n"
              "  \"origin\": {\n"
              "    \"prompt\": \"a \\\"cat\\\"/dog\"\n"
              "  },\n"
              "  \"history\": [],\n"
              "  \"extra\": {\n"
              "    \"alpha\": [],\n"
              "    \"zeta\": 1\n"
              "  },\n"
              "  \"mood\": null\n"
              "}");

    s.tags = {"x"};
    s.mood = Mood::Loud;
    s.origin.model = "m";
    auto back = parse<Sample>(compact(s));
    // Comparing the text covers all members at once, without an equality operator on the records.
    EXPECT_EQ(compact(back), compact(s));
    EXPECT_EQ(back.tags, std::vector<std::string>{"x"});
    EXPECT_EQ(back.mood, Mood::Loud);
}

TEST(RecordCodec, ValueTreeFormSortsEveryObject) {
    Sample s;
    s.id = "a";
    s.origin.prompt = "p";
    // Here the record's own members are sorted too, so count comes first and id fourth.
    EXPECT_EQ(to_value(s).dump(),
              R"({"count":7,"extra":null,"history":[],"id":"a","mood":null,"note":null,"origin":{"prompt":"p"},"score":0.0})");
}

TEST(RecordCodec, FloatsAreWrittenShortAndNonFiniteAsNull) {
    struct Case {
        float value;
        // Widened to double, 0.1f would print as 0.10000000149011612; the short form is the fewest
        // digits that read back to the same float. JSON has no NaN or infinity, hence null.
        const char* text;
    } cases[] = {{0.1f, "0.1"}, {1.0f, "1.0"}, {-2.5f, "-2.5"}, {3.4028235e38f, "3.4028235e+38"}, {NAN, "null"}, {INFINITY, "null"}};
    for (const auto& c : cases) EXPECT_EQ(dump_compact(encode(c.value)), c.text) << c.text;
    EXPECT_EQ(from_value<float>(ojson(3)), 3.0f);  // integers are accepted
}

struct ErrorCase {
    const char* input;
    const char* error;
};

TEST(RecordCodec, DecodeErrorsNameTheFieldAndItsPath) {
    // The path comes first, with zero-based indexes, and is left out for the top level. The value
    // 4294967296 is 2^32, one past the largest u32. A null for tags is refused although the member
    // may be missing: a default stands in for absence, not for null. In the array form, one
    // element leaves out the required origin, and ten is one more than the nine members.
    const ErrorCase cases[] = {
        {R"({"origin":{"prompt":"p"}})", "missing field `id`"},
        {R"({"id":"a","origin":{}})", "origin: missing field `prompt`"},
        {R"({"id":"a","id":"b","origin":{"prompt":"p"}})", "duplicate field `id`"},
        {R"({"id":"a","origin":{"prompt":"p"},"history":[{"prompt":"x"},{"prompt":"y","prompt":"z"}]})",
         "history[1]: duplicate field `prompt`"},
        {R"({"id":"a","origin":{"prompt":5}})", "origin.prompt: invalid type: integer `5`, expected a string"},
        {R"({"id":"a","origin":{"prompt":"p"},"count":-1})", "count: invalid value: integer `-1`, expected u32"},
        {R"({"id":"a","origin":{"prompt":"p"},"count":4294967296})",
         "count: invalid value: integer `4294967296`, expected u32"},
        {R"({"id":"a","origin":{"prompt":"p"},"count":1.5})",
         "count: invalid type: floating point `1.5`, expected u32"},
        {R"({"id":"a","origin":{"prompt":"p"},"tags":null})", "tags: invalid type: null, expected a sequence"},
        {R"({"id":"a","origin":{"prompt":"p"},"history":[{"prompt":"x"},7]})",
         "history[1]: invalid type: integer `7`, expected struct Origin"},
        {R"({"id":"a","origin":{"prompt":"p"},"mood":"angry"})",
         "mood: unknown variant `angry`, expected one of `calm`, `loud`"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample"},
        {R"(["a"])", "invalid length 1, expected struct Sample with 9 elements"},
        {R"(["a",null,[],1,0,{"prompt":"p"},[],null,null,"extra"])",
         "invalid length 10, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        try {
            parse<Sample>(c.input);
            ADD_FAILURE() << "accepted " << c.input;
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.input;
        }
    }
}

TEST(RecordCodec, MalformedTextIsRefused) {
    // Trailing text after a complete record, a record cut short, and empty input.
    for (const char* bad : {R"({"id":"a","origin":{"prompt":"p"}} x)", R"({"id":"a",)", ""}) {
        EXPECT_THROW(parse<Sample>(bad), DecodeError) << bad;
    }
}

TEST(RecordCodec, LenientWhereRecordsMustBe) {
    // Unknown keys (even repeated ones) are skipped, null optionals read as absent, and free
    // values take the last of a repeated key.
    auto s = parse<Sample>(
        R"({"zz":1,"zz":2,"id":"a","note":null,"origin":{"prompt":"p","model":null},"extra":{"k":1,"k":2}})");
    EXPECT_EQ(s.id, "a");
    EXPECT_FALSE(s.note.has_value());
    EXPECT_FALSE(s.origin.model.has_value());
    EXPECT_EQ(s.count, 7u);
    EXPECT_EQ(s.extra, json::parse(R"({"k":2})"));

    // Array form: members in declaration order, defaulted members may be left off the end.
    auto a = parse<Sample>(R"(["b","n",["t"],3,0.5,{"prompt":"q"}])");
    EXPECT_EQ(a.id, "b");
    EXPECT_EQ(a.note, "n");
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(a.origin.prompt, "q");
    EXPECT_TRUE(a.history.empty());
}

TEST(RecordCodec, ValueTreesHaveNoRepeatsToRefuse) {
    // A command argument arrives as a value tree in which a repeated key already replaced
    // the earlier one; reading it must not fail.
    auto v = json::parse(R"({"id":"a","id":"b","origin":{"prompt":"p"}})");
    // The same text given to parse would fail with a duplicate field error, because there both
    // keys are still seen.
    EXPECT_EQ(from_value<Sample>(v).id, "b");
    try {
        from_value<Sample>(json::parse(R"({"id":"a","origin":{"prompt":[]}})"));
        ADD_FAILURE();
    } catch (const DecodeError& e) {
        // The error keeps path and message apart; what() joins them with a colon.
        EXPECT_EQ(e.path(), "origin.prompt");
        EXPECT_EQ(e.message(), "invalid type: sequence, expected a string");
    }
}

TEST(RecordCodec, IntegerRangesFollowTheFieldType) {
    // This is -(2^53 + 1), which a double cannot hold, so a detour through floating point would
    // return a neighbouring number.
    EXPECT_EQ(from_value<std::int64_t>(ojson(-9007199254740993LL)), -9007199254740993LL);
    EXPECT_EQ(from_value<std::uint64_t>(ojson(18446744073709551615ULL)), 18446744073709551615ULL);
    // The largest uint64 does not fit int64, 256 is one past uint8, and true is not taken as 1.
    EXPECT_THROW(from_value<std::int64_t>(ojson(18446744073709551615ULL)), DecodeError);
    EXPECT_THROW(from_value<std::uint8_t>(ojson(256)), DecodeError);
    EXPECT_THROW(from_value<std::int32_t>(ojson(true)), DecodeError);
}

}  // namespace
}  // namespace brevonix::codec
