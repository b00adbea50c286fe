#include "app/record_schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace brevonix {

namespace schema_fixture {

enum class Tone { Warm, Cool };

struct Swatch {
    static constexpr std::string_view kRecordName = "Swatch";
    std::string hex;
    std::optional<double> alpha;
    template <class F>
    void fields(F& f) {
        f.req("hex", hex);
        f.opt_omit("alpha", alpha);
    }
};

// Holds itself through a vector, as lineage nodes hold their children.
struct Palette {
    static constexpr std::string_view kRecordName = "Palette";
    std::string id;
    std::optional<std::string> note;
    std::optional<std::uint32_t> count;
    std::vector<Swatch> swatches;
    std::map<std::string, std::vector<std::int64_t>> uses;
    std::vector<std::optional<std::string>> labels;
    std::optional<Swatch> cover;
    std::vector<Palette> children;
    std::vector<std::string> tags;
    Tone tone = Tone::Warm;
    codec::json extra;
    bool pinned = false;
    std::int64_t weight = 0;
    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.opt("note", note);
        f.opt_omit("count", count);
        f.req("swatches", swatches);
        f.def("uses", uses);
        f.def("labels", labels);
        f.opt("cover", cover);
        f.def_omit_empty("children", children);
        f.def_omit_empty("tags", tags);
        f.def("tone", tone);
        f.def("extra-meta", extra);
        f.def("pinned", pinned);
        f.def_omit_if("weight", weight, [](std::int64_t w) { return w == 0; });
    }
};

// Claims the name of Swatch with other fields.
struct OtherSwatch {
    static constexpr std::string_view kRecordName = "Swatch";
    std::string name;
    template <class F>
    void fields(F& f) {
        f.req("name", name);
    }
};

}  // namespace schema_fixture

template <>
struct codec::EnumNames<schema_fixture::Tone> {
    static constexpr std::pair<schema_fixture::Tone, std::string_view> names[] = {
        {schema_fixture::Tone::Warm, "warm"}, {schema_fixture::Tone::Cool, "cool"}};
};

namespace {

using app::record_schema::Schema;

TEST(RecordSchema, DescribesEachFieldAsTheCodecWritesIt) {
    Schema s;
    EXPECT_EQ(s.add<schema_fixture::Palette>(), "Palette");
    EXPECT_EQ(s.typescript("the test"),
              "// Written by the test from the core's record definitions: do not edit by hand.\n"
              "// After changing a record's fields(), regenerate it with `make records`.\n"
              "\n"
              "export type Palette = {\n"
              "  id: string;\n"
              "  note: string | null;\n"
              "  count?: number;\n"
              "  swatches: Swatch[];\n"
              "  uses: Record<string, number[]>;\n"
              "  labels: (string | null)[];\n"
              "  cover: Swatch | null;\n"
              "  children?: Palette[];\n"
              "  tags?: string[];\n"
              "  tone: \"warm\" | \"cool\";\n"
              "  \"extra-meta\": unknown;\n"
              "  pinned: boolean;\n"
              "  weight?: number;\n"
              "};\n"
              "\n"
              "export type Swatch = {\n"
              "  hex: string;\n"
              "  alpha?: number;\n"
              "};\n");
}

// What the interface sends may leave out every key the decoder does without.
TEST(RecordSchema, DescribesWhatTheDecoderTakesUnderAnInputName) {
    Schema s;
    EXPECT_EQ(s.add_input<schema_fixture::Palette>(), "PaletteInput");
    EXPECT_EQ(s.typescript("the test"),
              "// Written by the test from the core's record definitions: do not edit by hand.\n"
              "// After changing a record's fields(), regenerate it with `make records`.\n"
              "\n"
              "export type PaletteInput = {\n"
              "  id: string;\n"
              "  note?: string | null;\n"
              "  count?: number | null;\n"
              "  swatches: SwatchInput[];\n"
              "  uses?: Record<string, number[]>;\n"
              "  labels?: (string | null)[];\n"
              "  cover?: SwatchInput | null;\n"
              "  children?: PaletteInput[];\n"
              "  tags?: string[];\n"
              "  tone?: \"warm\" | \"cool\";\n"
              "  \"extra-meta\"?: unknown;\n"
              "  pinned?: boolean;\n"
              "  weight?: number;\n"
              "};\n"
              "\n"
              "export type SwatchInput = {\n"
              "  hex: string;\n"
              "  alpha?: number | null;\n"
              "};\n");
    // The written form is described apart, under the record's own name.
    EXPECT_EQ(s.add<schema_fixture::Swatch>(), "Swatch");
    EXPECT_EQ(s.records().at("Swatch").fields.at(1).type, "number");
}

TEST(RecordSchema, OneNameForTwoShapesIsRefused) {
    Schema s;
    s.add<schema_fixture::Palette>();
    EXPECT_NO_THROW(s.add<schema_fixture::Swatch>());
    EXPECT_THROW(s.add<schema_fixture::OtherSwatch>(), std::logic_error);
}

// The interface's records are the core's: the committed module must be what the generator
// writes today.
TEST(RecordSchema, CommittedInterfaceTypesAreCurrent) {
    std::ifstream in(BREVONIX_RECORDS_TS, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << BREVONIX_RECORDS_TS << ": run `make records` to write it";
    std::ostringstream committed;
    committed << in.rdbuf();
    const std::string generated = app::record_schema::bridge_records_typescript();
    EXPECT_TRUE(committed.str() == generated)
        << BREVONIX_RECORDS_TS << " is stale: the core's records changed; run `make records` and commit the file";
}

}  // namespace
}  // namespace brevonix
