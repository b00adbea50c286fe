/*
 * Checks the JSON sidecar stored beside an asset, the records nested in it and the readers for the
 * same records held as column text. Most tests parse a small document, then compare the written
 * text exactly, so key order, defaults and left-out keys are all part of the contract. Strict
 * readers throw a DecodeError whose message gives the path to the bad value, while the column and
 * overlay readers return an empty result instead. The sidecar tests start from one minimal
 * document and vary a single member at a time. One test goes through the disk, with several
 * threads editing the same file.
 */
#include "models/asset_meta.h"

#include <gtest/gtest.h>

#include <thread>

#include "models/stage_overlay.h"
#include "support/temp_dir.h"

namespace brevonix::models {
namespace {

using codec::json;

// The smallest sidecar the reader takes: every required key, nothing else.
const char* kMinimal = R"({
  "schema_version": 2, "id": "ast_1", "root_asset_id": "ast_1", "origin_type": "ai_gen",
  "provider": "chatgpt", "file_name": "original.png", "mime_type": "image/png",
  "sha256": "ab", "file_size": 10, "palette": [], "prompts": {}, "source": {},
  "organization": {"tags": [], "rating": 0, "is_favorite": false, "is_archived": false},
  "lineage_parents": [], "source_created_at": 1, "ingested_at": 2, "updated_at": 3})";

// Returns the error text, or "accepted" when the document reads, so a test can compare one string
// in both cases. Other exception types are not caught here and fail the test by themselves.
std::string decode_error(std::string_view text) {
    try {
        sidecar_from_bytes(text);
    } catch (const codec::DecodeError& e) {
        return e.what();
    }
    return "accepted";
}

// The minimal sidecar with one member replaced (or removed when `value` is empty), at a
// dotted path such as "organization.rating".
std::string with_member(const std::string& dotted, const std::string& value) {
    json doc = json::parse(kMinimal);
    json* node = &doc;
    std::string path = dotted;
    // Each pass steps into one object and shortens the path. For "organization.rating" the node
    // moves to "organization" and "rating" remains as the member to change. A path without a dot
    // skips the loop and changes the top level.
    for (auto dot = path.find('.'); dot != std::string::npos; dot = path.find('.')) {
        node = &(*node)[path.substr(0, dot)];
        path = path.substr(dot + 1);
    }
    // Removing a member and setting it to JSON null are different cases; for null, callers pass
    // the text "null". Assignment also adds members the minimal document lacks, such as
    // generation_params.
    if (value.empty()) {
        node->erase(path);
    } else {
        (*node)[path] = json::parse(value);
    }
    return doc.dump();
}

// Most absent optional values are written as null, and absent lists such as annotations as [].
// Four keys are left out altogether when unset: source_url, project_ids, generation_params and
// extra_meta.
TEST(Sidecar, MinimalReadsWithDefaultsAndWritesEveryKeyInOrder) {
    auto meta = sidecar_from_bytes(kMinimal);
    EXPECT_EQ(codec::compact(meta),
              R"({"schema_version":2,"id":"ast_1","root_asset_id":"ast_1","origin_type":"ai_gen","asset_kind":null,)"
              R"("media_type":null,"provider":"chatgpt","model":null,"batch_id":null,"file_name":"original.png",)"
              R"("mime_type":"image/png","sha256":"ab","stored_sha256":null,"file_size":10,"width":null,"height":null,)"
              R"("duration_ms":null,"page_count":null,"word_count":null,"code_language":null,"extracted_text":null,)"
              R"("preview_meta":null,"dominant_hex":null,"palette":[],)"
              R"("prompts":{"user_prompt":null,"revised_prompt":null,"thread_context":null},)"
              R"("source":{"external_conv_id":null,"conversation_title":null,"canonical_url":null,)"
              R"("external_msg_id":null,"external_file_id":null},)"
              R"("organization":{"title":null,"project_id":null,"category_id":null,"tags":[],"rating":0,)"
              R"("is_favorite":false,"is_archived":false,"is_cover":false,"source_project_rel_path":null,"notes":null,)"
              R"("annotations":[],"workflow_status":null,"publish_records":[]},)"
              R"("lineage_parents":[],"source_created_at":1,"ingested_at":2,"updated_at":3})");
}

TEST(Sidecar, FullRecordRoundTripsByteForByte) {
    auto meta = sidecar_from_bytes(kMinimal);
    meta.media_type = "image";
    meta.width = 1024;
    // Mixes non-ASCII text, a line break, quotes and a slash, so both escaping and unescaping are
    // exercised.
    meta.extracted_text = "第一行\n\"quoted\" / slash";
    meta.preview_meta = AssetPreviewMeta{};
    // A fraction with no exact binary form: it survives only if enough digits are written to
    // restore the same float.
    meta.preview_meta->fps = 29.97f;
    meta.palette = {"#ffffff", "#000000"};
    meta.source.source_url = "https://example.com/a.png";
    meta.organization.project_ids = {"prj_1", "prj_2"};
    meta.organization.annotations.push_back({.id = "ann_1", .x = 0.1f, .text = "look", .created_at = 5});
    meta.organization.publish_records.push_back({.channel = "xhs", .is_hit = true});
    meta.lineage_parents.push_back({"ast_0", "ai_iterate"});
    meta.generation_params = AssetGenerationParams{.seed = "42", .recipe_slot_values = {{"b", "2"}, {"a", "1"}}};
    meta.extra_meta = json::parse(R"({"z":1,"stage_overlay":{"locked_by_user":true}})");

    std::string bytes = sidecar_to_bytes(meta);
    EXPECT_EQ(bytes.back(), '}');  // no line break after the closing brace
    auto back = sidecar_from_bytes(bytes);
    EXPECT_EQ(back, meta);
    // Comparing bytes as well as values catches differences that equality hides, such as 0.0
    // against -0.0.
    EXPECT_EQ(sidecar_to_bytes(back), bytes);
}

TEST(Sidecar, EveryRequiredKeyIsRequired) {
    // These are all the top-level keys of kMinimal. A newly required key has to be added both
    // there and here.
    for (const char* key : {"schema_version", "id", "root_asset_id", "origin_type", "provider", "file_name",
                            "mime_type", "sha256", "file_size", "palette", "prompts", "source", "organization",
                            "lineage_parents", "source_created_at", "ingested_at", "updated_at"}) {
        EXPECT_EQ(decode_error(with_member(key, "")), std::string("missing field `") + key + "`");
    }
    // For a nested key the message starts with the enclosing object, so the same missing-field
    // text can be traced to its place.
    for (const char* key : {"tags", "rating", "is_favorite", "is_archived"}) {
        EXPECT_EQ(decode_error(with_member(std::string("organization.") + key, "")),
                  std::string("organization: missing field `") + key + "`");
    }
}

TEST(Sidecar, WrongValuesAreRefusedWithTheirPath) {
    // Several numbers sit just past a limit: 4294967296 is 2^32, one too many for u32, and
    // 2147483648 is 2^31, one too many for i32. 1e39 is a valid double but exceeds the float
    // maximum of about 3.4e38. The null cases show that project_ids, is_cover and
    // recipe_slot_values may be absent but not null.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"file_size", "1.5", "file_size: invalid type: floating point `1.5`, expected u64"},
        {"file_size", "-1", "file_size: invalid value: integer `-1`, expected u64"},
        {"width", "4294967296", "width: invalid value: integer `4294967296`, expected u32"},
        {"palette", "null", "palette: invalid type: null, expected a sequence"},
        {"organization.project_ids", "null", "organization.project_ids: invalid type: null, expected a sequence"},
        {"organization.is_cover", "null", "organization.is_cover: invalid type: null, expected a boolean"},
        {"organization.rating", "2147483648", "organization.rating: invalid value: integer `2147483648`, expected i32"},
        {"lineage_parents", R"([{"parent_asset_id":"a"}])", "lineage_parents[0]: missing field `edge_type`"},
        {"generation_params", R"({"recipe_slot_values":null})",
         "generation_params.recipe_slot_values: invalid type: null, expected a map"},
        {"prompts", "\"text\"", "prompts: invalid type: string \"text\", expected struct PromptsBlock"},
        {"organization.annotations", R"([{"id":"a","x":0,"y":0,"w":0,"h":1e39,"text":"t","created_at":1}])",
         "organization.annotations[0].h: invalid value: number out of range, expected a finite f32"},
    };
    for (const auto& [key, value, error] : cases) EXPECT_EQ(decode_error(with_member(key, value)), error) << key;

    // The duplicate is made by editing the text, because a parsed JSON object would hold the key
    // just once. 11 is the length of the replaced text, which must match the spacing in kMinimal.
    std::string doubled = kMinimal;
    doubled.replace(doubled.find("\"rating\": 0"), 11, "\"rating\": 0, \"rating\": 0");
    EXPECT_EQ(decode_error(doubled), "organization: duplicate field `rating`");
    // An array is read as a struct given by position, so an empty one fails on its length rather
    // than on its type.
    EXPECT_EQ(decode_error("[]"), "invalid length 0, expected struct VaultAssetMetaV1 with 33 elements");
    // Anything but white space after the closing brace is refused. The exact message is left open.
    EXPECT_NE(decode_error(std::string(kMinimal) + " {}"), "accepted");
}

// An explicit null for extra_meta reads as absent and is then not written. An empty
// generation_params is different: it is present, is written as {} just before source_created_at,
// and reads back as present.
TEST(Sidecar, OptionalBlocksAndLeftOutKeys) {
    auto meta = sidecar_from_bytes(with_member("extra_meta", "null"));
    EXPECT_FALSE(meta.extra_meta.has_value());
    meta.generation_params = AssetGenerationParams{};
    std::string text = codec::compact(meta);
    EXPECT_NE(text.find(R"("generation_params":{},"source_created_at")"), std::string::npos);
    EXPECT_EQ(text.find("extra_meta"), std::string::npos);
    EXPECT_EQ(text.find("source_url"), std::string::npos);
    EXPECT_EQ(text.find("project_ids"), std::string::npos);
    EXPECT_TRUE(sidecar_from_bytes(text).generation_params.has_value());
}

TEST(Sidecar, ConcurrentEditsThroughTheLockLoseNothing) {
    testing::TempDir dir;
    auto path = dir / "assets/2026/12/ast_1/meta.json";
    // Nothing in the test creates the folders on this path, so the write has to do it.
    write_sidecar(path, sidecar_from_bytes(kMinimal));
    std::vector<std::thread> editors;
    for (int t = 0; t < 6; ++t)
        editors.emplace_back([&path, t] {
            for (int i = 0; i < 20; ++i)
                update_sidecar(path, [&](VaultAssetMetaV1& m) {
                    m.organization.tags.push_back(std::to_string(t) + "-" + std::to_string(i));
                    return true;
                });
        });
    for (auto& e : editors) e.join();
    // Six threads adding 20 tags each give 120; a smaller number means lost edits.
    EXPECT_EQ(read_sidecar(path).organization.tags.size(), 120u);
    // The sidecar has a fixed name in the asset's own folder, whatever the media file is called.
    EXPECT_EQ(sidecar_path_for(dir / "x/original.png"), dir / "x/meta.json");
}

// ---------------------------------------------------------------------------------------

TEST(PreviewMeta, EmptyListsNullsAndOrder) {
    // A null list counts as absent and disappears, while an empty list is kept. Unknown keys are
    // ignored and names are case-sensitive, so "Slides" is dropped. Output follows the record's
    // own order, not the input's, and a whole number in a float field gains ".0". The last case is
    // the largest 64-bit unsigned value, which a detour through double would alter.
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "{}"},
        {R"({"slides":null})", "{}"},
        {R"({"slides":[]})", R"({"slides":[]})"},
        {R"({"fps":30})", R"({"fps":30.0})"},
        {R"({"Slides":[1],"other":{"a":null}})", "{}"},
        {R"({"is_lottie":true,"svg_viewbox":"0 0 1 1","headings":["a"]})",
         R"({"headings":["a"],"svg_viewbox":"0 0 1 1","is_lottie":true})"},
        {R"({"archive_uncompressed_bytes":18446744073709551615})",
         R"({"archive_uncompressed_bytes":18446744073709551615})"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(codec::compact(codec::parse<AssetPreviewMeta>(in)), out) << in;
    EXPECT_EQ(codec::pretty(AssetPreviewMeta{}), "{}");

    // Being lenient about unknown keys does not extend to known ones: a negative, too large or
    // fractional count, a repeated key and a non-object all throw.
    for (const char* bad : {R"({"line_count":-1})", R"({"line_count":4294967296})", R"({"line_count":3.5})",
                            R"({"has_scripts":true,"has_scripts":true})", R"("x")"}) {
        EXPECT_THROW(codec::parse<AssetPreviewMeta>(bad), codec::DecodeError) << bad;
    }
    // Column text that does not read is no record at all.
    EXPECT_FALSE(preview_meta_from_column(std::string("{bad")).has_value());
    // An empty object is still a record, unlike text that does not read.
    EXPECT_TRUE(preview_meta_from_column(std::string("{}")).has_value());
}

TEST(PreviewItems, DefaultsOmissionsAndValueTreeOrder) {
    auto slide = codec::parse<PreviewSlideMeta>(R"({"index":1,"title":"T"})");
    EXPECT_EQ(codec::compact(slide), R"({"index":1,"title":"T","bullets":[],"notes":null})");
    // The two outputs order keys differently: compact keeps the record's order, while the value
    // tree sorts them by name. Code that compares stored text must not mix the two.
    EXPECT_EQ(codec::to_value(slide).dump(), R"({"bullets":[],"index":1,"notes":null,"title":"T"})");
    // Leaving bullets out gives an empty list, but an explicit null is an error.
    EXPECT_THROW(codec::parse<PreviewSlideMeta>(R"({"index":1,"title":"T","bullets":null})"), codec::DecodeError);

    auto dir = codec::parse<PreviewArchiveEntry>(R"({"path":"a/","size":0,"is_dir":true,"media_type":null})");
    // The null media_type is left out on writing, whereas a slide's null notes are written.
    EXPECT_EQ(codec::compact(dir), R"({"path":"a/","size":0,"is_dir":true})");

    auto sheet = codec::parse<PreviewSheetMeta>(R"({"name":"CSV","row_count":0,"col_count":0})");
    EXPECT_EQ(codec::compact(sheet), R"({"name":"CSV","row_count":0,"col_count":0,"headers":[],"sample_rows":[]})");
    EXPECT_THROW(codec::parse<PreviewSheetMeta>(R"({"name":"S","row_count":4294967296,"col_count":1})"),
                 codec::DecodeError);

    for (const char* missing : {"index", "start_ms", "end_ms", "text"}) {
        json cue = json::parse(R"({"index":1,"start_ms":0,"end_ms":5,"text":"hi"})");
        cue.erase(missing);
        // A complete cue goes first so that the broken one has index 1, which proves that the path
        // reports the real position.
        std::string doc = R"({"subtitle_cues":[{"index":1,"start_ms":0,"end_ms":1,"text":"a"},)" + cue.dump() + "]}";
        try {
            codec::parse<AssetPreviewMeta>(doc);
            // Reached only if the parse did not throw, so a missing key that is tolerated counts
            // as a failure.
            ADD_FAILURE() << missing;
        } catch (const codec::DecodeError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("subtitle_cues[1]: missing field `") + missing + "`");
        }
    }
}

TEST(Annotations, FormsDefaultsAndEquality) {
    auto a = codec::parse<AssetAnnotation>(R"({"id":"ann_1","x":0,"y":0,"w":0,"h":0,"text":"t","created_at":7})");
    // Integers given for the coordinates are written as floats, and a missing status becomes
    // "open" and is written out. The other optional keys stay out until they are set.
    EXPECT_EQ(codec::compact(a), R"({"id":"ann_1","x":0.0,"y":0.0,"w":0.0,"h":0.0,"text":"t","created_at":7,"status":"open"})");

    a.timestamp_ms = 1500;
    a.agent_reply = "done";
    EXPECT_EQ(codec::compact(a),
              R"({"id":"ann_1","x":0.0,"y":0.0,"w":0.0,"h":0.0,"text":"t","created_at":7,"timestamp_ms":1500,)"
              R"("status":"open","agent_reply":"done"})");

    EXPECT_EQ(codec::compact(AssetAnnotation{}),
              R"({"id":"","x":0.0,"y":0.0,"w":0.0,"h":0.0,"text":"","created_at":0,"status":"open"})");

    AssetAnnotation tenth;
    tenth.x = 0.1f;
    // The value tree holds doubles, so the float 0.1f is widened and shows its exact error as
    // 0.10000000149011612.
    EXPECT_EQ(codec::to_value(tenth).dump(),
              R"({"created_at":0,"h":0.0,"id":"","status":"open","text":"","w":0.0,"x":0.10000000149011612,"y":0.0})");

    // Left without its closing brace so that each tail can add one more member and close the
    // object.
    const char* base = R"({"id":"a","x":0,"y":0,"w":0,"h":0,"text":"t","created_at":1)";
    for (const char* tail : {R"(,"status":null})", R"(,"timestamp_ms":1500.5})", R"(,"timestamp_ms":-1})",
                             R"(,"slide_index":4294967296})"}) {
        EXPECT_THROW(codec::parse<AssetAnnotation>(std::string(base) + tail), codec::DecodeError) << tail;
    }
    // Status accepts any text, not a fixed set of words, and a null selector_quote is allowed even
    // though a null status is not.
    EXPECT_EQ(codec::parse<AssetAnnotation>(std::string(base) + R"(,"status":"later","selector_quote":null})").status,
              "later");

    AssetAnnotation p, q;
    p.id = "p";
    q.id = "q";
    q.x = -0.0f;
    // Coordinates compare as floating-point numbers, so zero and negative zero are equal. The next
    // check shows that the order of a list still matters.
    EXPECT_EQ((AssetAnnotation{.x = 0.0f}), (AssetAnnotation{.x = -0.0f}));
    EXPECT_NE((std::vector{p, q}), (std::vector{q, p}));

    // The entry lacks required keys, and the column reader answers with an empty list where
    // codec::parse would throw.
    EXPECT_TRUE(annotations_from_column(std::string(R"([{"id":"a"}])")).empty());
    EXPECT_EQ(annotations_from_column(std::string(R"([)") + std::string(base) + "}]").size(), 1u);
}

TEST(PublishRecords, AllSixKeysAlwaysWritten) {
    auto r = codec::parse<PublishRecord>(R"({"channel":"xhs","published_at":null})");
    // Null values are written here, unlike the optional keys of an annotation, so readers can
    // count on all six keys being present.
    EXPECT_EQ(codec::compact(r),
              R"({"channel":"xhs","status":"todo","published_at":null,"post_url":null,"is_hit":false,"metrics_note":null})");
    EXPECT_EQ(codec::to_value(r).dump(),
              R"({"channel":"xhs","is_hit":false,"metrics_note":null,"post_url":null,"published_at":null,"status":"todo"})");
    // Only channel is required. Status and is_hit have defaults when absent but refuse null, and
    // published_at takes null or a whole number, not a fraction or a string.
    for (const char* bad : {R"({"status":"todo"})", R"({"channel":"x","status":null})", R"({"channel":"x","is_hit":null})",
                            R"({"channel":"x","published_at":1.5})", R"({"channel":"x","published_at":"1"})"}) {
        EXPECT_THROW(codec::parse<PublishRecord>(bad), codec::DecodeError) << bad;
    }
    auto twice = codec::parse<std::vector<PublishRecord>>(R"([{"channel":"x"},{"channel":"x"}])");
    // Two records for the same channel are both kept; reading does not merge them.
    EXPECT_EQ(twice.size(), 2u);
    EXPECT_TRUE(publish_records_from_column(std::string("")).empty());
}

TEST(StageOverlay, FormsAndLookupInExtraMetadata) {
    EXPECT_EQ(codec::compact(codec::parse<StageOverlaySpec>("{}")), R"({"locked_by_user":false,"updated_at":0})");
    auto o = codec::parse<StageOverlaySpec>(
        R"({"cover_recipe":null,"doc_theme_recipe":{},"svg_palette_map":{"b":"#000","a":"#fff"},"summary":"s"})");
    // The null cover_recipe is left out, but the empty doc_theme_recipe is kept as {}. Palette
    // entries come out sorted by key, so "a" precedes "b" whatever the input order.
    EXPECT_EQ(codec::compact(o),
              R"({"locked_by_user":false,"updated_at":0,"summary":"s","doc_theme_recipe":{},"svg_palette_map":{"a":"#fff","b":"#000"}})");
    EXPECT_EQ(codec::to_value(o).dump(),
              R"({"doc_theme_recipe":{},"locked_by_user":false,"summary":"s","svg_palette_map":{"a":"#fff","b":"#000"},"updated_at":0})");
    // Palette values must be strings, and the overlay itself must be an object.
    EXPECT_THROW(codec::parse<StageOverlaySpec>(R"({"svg_palette_map":{"a":1}})"), codec::DecodeError);
    EXPECT_THROW(codec::parse<StageOverlaySpec>("true"), codec::DecodeError);

    EXPECT_EQ(stage_overlay_from_extra_meta(json::parse(R"({"stage_overlay":{"locked_by_user":true}})"))->locked_by_user,
              true);
    // Extra metadata is free-form, so an overlay of the wrong type, a missing key or a value that
    // is not an object gives no overlay instead of an exception.
    for (const char* extra : {R"({"stage_overlay":"text"})", R"({"other":1})", "[]"}) {
        EXPECT_FALSE(stage_overlay_from_extra_meta(json::parse(extra)).has_value()) << extra;
    }
    EXPECT_FALSE(stage_overlay_from_extra_meta(std::nullopt).has_value());
}

}  // namespace
}  // namespace brevonix::models
