// Smart folders, tag groups, automation settings, prompt templates and style kits.
#include <gtest/gtest.h>

#include <limits>

#include "common/errors.h"
#include "models/record_checks.h"
#include "models/vault_manifest.h"
#include "support/temp_dir.h"

namespace brevonix::models {
namespace {

using testing::expect_strict_reading;
using testing::KeyRules;
using testing::rewritten;
using testing::TempDir;

// Holds every key with a non-null value and in the order the writer uses, because
// expect_strict_reading compares the rewritten text byte for byte. The spaces in " Cat " must come
// back too, so reading may not trim keywords.
const std::string kFullRule =
    R"({"id":"rule_1","name":"匹配：猫","enabled":true,"keywords":[" Cat "],"target_project_id":"prj_1",)"
    R"("target_category_id":"cat_1","add_tags":["pet"]})";

// usage_count is 18446744073709551615, the largest u64. A round trip through a signed integer or a
// double would change its digits, so the byte comparison also guards the counter's type. A key
// added to the record has to be added here at its written position.
const std::string kFullTemplate =
    R"({"id":"tpl_1","title":"t","description":"d","content":"{{主体}} on {{背景材质:石灰岩|青玉}}",)"
    R"("negative_prompt":"blur","tags":["a"],"source_asset_id":"ast_s","reference_asset_id":"ast_r",)"
    R"("reference_thumb_url":"http://127.0.0.1:1/v1/media/thumb/ast_r?k=k","preferred_ratio":"3:4",)"
    R"("preferred_model":"m","cover_asset_id":"ast_c","ref_asset_ids":["ast_1"],"target_provider":"sora",)"
    R"("modality":"video","channels":["xhs"],"performance_note":"n","style_kit_id":"stk_1",)"
    R"("requires_subject_input":true,"variable_presets":[{"id":"p1","name":"玉","values":{"主体":"瓶"}}],)"
    R"("post_steps":[{"id":"ps_0_smart_pad_ratio","kind":"smart_pad_ratio","label":"pad",)"
    R"("params":{"target_ratio":"3:4"}}],"usage_count":18446744073709551615,"approved_output_count":2,)"
    R"("created_at":10,"updated_at":20})";

// linked_studio_branding is true because a kit without the key is written with false; a reader
// that ignored the key would otherwise pass the round trip.
const std::string kFullKit =
    R"({"id":"stk_1","name":"Ink","tagline":"t","palette_hexes":["#abc"],"positive_directives":["soft"],)"
    R"("negative_guardrails":["neon"],"anchor_asset_ids":["ast_1"],"linked_studio_branding":true,)"
    R"("created_at":1,"updated_at":2})";

// KeyRules sorts keys by what the reader does when they are missing or null. A key named in none
// of the three sets may be left out but may not be null, such as tags or usage_count in a
// template. Such keys fall back to a default, and null is not a way to ask for it.
TEST(LibraryCollections, RecordsReadStrictlyAndRoundTripByteForByte) {
    expect_strict_reading<SmartFolderRecord>(
        R"({"id":"smf_1","name":"n","color":"#d9a441","query":"stars:4+","created_at":1})",
        KeyRules{{"id", "name", "query", "created_at"}, {"color"}, {}});
    // Unlike a smart folder's color, a tag group's color is required and refuses null.
    expect_strict_reading<TagGroupRecord>(R"({"id":"g","name":"n","color":"red","tags":["a","b"]})",
                                          KeyRules{{"id", "name", "color", "tags"}, {}, {}});
    expect_strict_reading<AutomationRule>(
        kFullRule, KeyRules{{"id", "name", "enabled", "keywords", "add_tags"},
                            {"target_project_id", "target_category_id"}, {}});
    expect_strict_reading<AutomationConfig>(R"({"auto_tag":true,"auto_categorize":false,"rules":[)" + kFullRule + "]}",
                                            KeyRules{{"auto_tag", "auto_categorize", "rules"}, {}, {}});
    expect_strict_reading<PromptTemplateRecord>(
        kFullTemplate,
        KeyRules{{"id", "title", "content", "created_at", "updated_at"},
                 {"description", "negative_prompt", "source_asset_id", "reference_asset_id", "reference_thumb_url",
                  "preferred_ratio", "preferred_model", "cover_asset_id", "target_provider", "modality",
                  "performance_note", "style_kit_id"},
                 {}});
    // values is in no set: a preset without it reads as an empty map, while "values":null is an
    // error.
    expect_strict_reading<RecipeVariablePreset>(R"({"id":"p","name":"n","values":{"a":"1"}})",
                                                KeyRules{{"id", "name"}, {}, {}});
    // params is free JSON, so the probe for a wrong type is skipped for it and null is accepted.
    // Repeating the key is still an error.
    expect_strict_reading<RecipePostStep>(R"({"id":"s","kind":"k","label":"l","params":{"status":"review"}})",
                                          KeyRules{{"id", "kind"}, {"label"}, {"params"}});
    expect_strict_reading<StyleKitRecord>(kFullKit,
                                          KeyRules{{"id", "name", "created_at", "updated_at"}, {"tagline"}, {}});
}

// Reads the smallest accepted input and writes it back. Absent optional values come out as null,
// lists as [], counters as 0 and flags as false, so a written record has the full set of keys
// whatever was read.
TEST(LibraryCollections, MinimalRecordsReadWithDefaultsAndWriteEveryKey) {
    // An empty query is accepted by the reader; a key that is required has to be present, not
    // filled.
    EXPECT_EQ(rewritten<SmartFolderRecord>(R"({"id":"s","name":"n","query":"","created_at":1})"),
              R"({"id":"s","name":"n","color":null,"query":"","created_at":1})");
    EXPECT_EQ(rewritten<AutomationRule>(R"({"id":"r","name":"n","enabled":false,"keywords":[],"add_tags":[]})"),
              R"({"id":"r","name":"n","enabled":false,"keywords":[],"target_project_id":null,)"
              R"("target_category_id":null,"add_tags":[]})");
    EXPECT_EQ(rewritten<PromptTemplateRecord>(R"({"id":"t","title":"T","content":"c","created_at":1,"updated_at":2})"),
              R"({"id":"t","title":"T","description":null,"content":"c","negative_prompt":null,"tags":[],)"
              R"("source_asset_id":null,"reference_asset_id":null,"reference_thumb_url":null,"preferred_ratio":null,)"
              R"("preferred_model":null,"cover_asset_id":null,"ref_asset_ids":[],"target_provider":null,)"
              R"("modality":null,"channels":[],"performance_note":null,"style_kit_id":null,)"
              R"("requires_subject_input":false,"variable_presets":[],"post_steps":[],"usage_count":0,)"
              R"("approved_output_count":0,"created_at":1,"updated_at":2})");
    EXPECT_EQ(rewritten<RecipePostStep>(R"({"id":"s","kind":"vision_cutout"})"),
              R"({"id":"s","kind":"vision_cutout","label":null,"params":null})");
    EXPECT_EQ(rewritten<RecipeVariablePreset>(R"({"id":"p","name":"n"})"), R"({"id":"p","name":"n","values":{}})");
    EXPECT_EQ(rewritten<StyleKitRecord>(R"({"id":"k","name":"n","created_at":1,"updated_at":2})"),
              R"({"id":"k","name":"n","tagline":null,"palette_hexes":[],"positive_directives":[],)"
              R"("negative_guardrails":[],"anchor_asset_ids":[],"linked_studio_branding":false,)"
              R"("created_at":1,"updated_at":2})");
    // The pretty form shows an empty rule list as "[]".
    AutomationConfig cfg;
    // Only this switch is changed, so the expected text also shows that auto_tag starts as true.
    cfg.auto_categorize = false;
    EXPECT_EQ(codec::pretty(cfg), "{\n  \"auto_tag\": true,\n  \"auto_categorize\": false,\n  \"rules\": []\n}");
}

TEST(LibraryCollections, NestedFaultsRejectTheTemplate) {
    // Ends in a comma on purpose: each body below supplies the last key and the closing brace. The
    // head alone satisfies the required keys, so the reported error can come only from the body.
    const std::string head = R"({"id":"t","title":"T","content":"c","created_at":1,"updated_at":2,)";
    // Each expected text is the path to the fault followed by the reason. 18446744073709551616 is
    // one more than a u64 can hold, so the parser delivers it as a double and the message speaks
    // of a floating point number. When a key is missing, the path stops at the object that lacks
    // it, as in variable_presets[0].
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {R"("usage_count":-1})", "usage_count: invalid value: integer `-1`, expected u64"},
        {R"("usage_count":2.5})", "usage_count: invalid type: floating point `2.5`, expected u64"},
        {R"("approved_output_count":18446744073709551616})",
         "approved_output_count: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {R"("variable_presets":[{"id":"p","name":"n","values":{"a":1}}]})",
         "variable_presets[0].values.a: invalid type: integer `1`, expected a string"},
        {R"("variable_presets":[{"name":"n"}]})", "variable_presets[0]: missing field `id`"},
        {R"("post_steps":[{"id":"s"}]})", "post_steps[0]: missing field `kind`"},
        {R"("post_steps":["x"]})", "post_steps[0]: invalid type: string \"x\", expected struct RecipePostStep"},
    };
    // decode_error_of returns "<accepted>" when nothing is thrown, so a body that is wrongly
    // accepted fails the comparison too.
    for (const auto& c : cases) {
        EXPECT_EQ(testing::decode_error_of([&] { codec::parse<PromptTemplateRecord>(head + c.body); }), c.error);
    }
}

TEST(LibraryCollections, ValueTreesListTemplateKeysSorted) {
    // A value tree orders its keys by name, unlike the written text, which starts with id.
    // Checking the first and last key is enough to tell the two orders apart.
    const auto v = codec::to_value(codec::parse<PromptTemplateRecord>(kFullTemplate));
    EXPECT_EQ(v.begin().key(), "approved_output_count");
    EXPECT_EQ((--v.end()).key(), "variable_presets");
}

// ---- smart folders and tag groups

SmartFolderRecord folder(std::string id, std::string name, std::int64_t created_at = 5) {
    // The query carries spaces so that trimming can be seen, and the default time 5 differs from
    // the 1000 the tests pass as the current time.
    return SmartFolderRecord{std::move(id), std::move(name), std::nullopt, " q ", created_at};
}

// The id decides the path: a blank one makes a new record, a known one replaces that record where
// it stands, and an unknown one is appended.
TEST(SmartFolders, UpsertAssignsIdsTrimsAndKeepsPositions) {
    std::vector<SmartFolderRecord> list = {folder("a", "A"), folder("b", "B")};

    // The three spaces count as no id. The record gets a generated one, and its created_at of 99
    // gives way to the current time, 1000.
    upsert_smart_folder_in_list(list, folder("   ", "  New  ", 99), 1000);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].id.rfind("smf_", 0), 0u);
    EXPECT_EQ(list[2].created_at, 1000);
    EXPECT_EQ(list[2].name, "New");
    EXPECT_EQ(list[2].query, "q");

    // For a known id the sent record wins as a whole: created_at becomes 7, neither the stored 5
    // nor the current 1000.
    upsert_smart_folder_in_list(list, folder("a", "A2", 7), 1000);
    EXPECT_EQ(list[0].name, "A2");
    EXPECT_EQ(list[0].created_at, 7);

    // The id is tested for blankness but not trimmed, so " x " would not match a stored "x". Since
    // no id is generated here, the sent time 8 stays.
    upsert_smart_folder_in_list(list, folder(" x ", "X", 8), 1000);
    EXPECT_EQ(list.back().id, " x ");  // a non-blank id is kept as sent
    EXPECT_EQ(list.back().created_at, 8);

    // This snapshot serves two checks: a refused upsert and the removal of an unknown id must both
    // leave the list as it was.
    const auto before = codec::compact(list);
    try {
        // Uses the id of a stored folder, so checking the name after the replacement had begun
        // would show up as a changed list.
        upsert_smart_folder_in_list(list, folder("a", " \t "), 1000);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Smart folder name cannot be empty");
    }
    EXPECT_EQ(codec::compact(list), before);

    remove_smart_folder_from_list(list, "missing");
    EXPECT_EQ(codec::compact(list), before);
    // Removal closes the gap and keeps the order of the rest, so "b" moves from index 1 to the
    // front.
    remove_smart_folder_from_list(list, "a");
    EXPECT_EQ(list.front().id, "b");
}

TEST(SmartFolders, TagGroupSaveAndRename) {
    // The first group has a blank id and a name that equals the second's once trimmed. That shows
    // id generation, trimming and the handling of equal names in one call.
    auto saved = prepare_tag_groups_for_save({{" ", " 人物 ", "#fff", {"a"}}, {"g2", "人物", "#000", {}}});
    EXPECT_EQ(saved[0].id.rfind("tgp_", 0), 0u);
    EXPECT_EQ(saved[0].name, "人物");
    EXPECT_EQ(saved[1].id, "g2");
    EXPECT_EQ(saved.size(), 2u);  // equal names are both kept
    EXPECT_TRUE(prepare_tag_groups_for_save({}).empty());

    // Each tag is renamed where it stands, then later repeats of the new name are dropped. In the
    // first case cat, dog, kitten becomes kitten, dog, kitten and ends as kitten, dog; in the
    // last, both cats turn into kitten and one remains.
    struct Case {
        std::vector<std::string> tags;
        std::vector<std::string> after;
    } cases[] = {
        {{"cat", "dog", "kitten"}, {"kitten", "dog"}},  // merged into a name held further down
        {{"kitten", "cat"}, {"kitten"}},
        {{"dog", "cat", "cat"}, {"dog", "kitten"}},
    };
    for (const auto& c : cases) {
        std::vector<TagGroupRecord> groups = {{"g", "n", "c", c.tags}};
        EXPECT_TRUE(rename_tag_in_groups(groups, "cat", "kitten"));
        EXPECT_EQ(groups[0].tags, c.after);
    }
    // With no "cat" present the function reports false and leaves the list alone, even its
    // repeated "dog". Removing repeats is part of a rename, not a general cleanup.
    std::vector<TagGroupRecord> groups = {{"g", "n", "c", {"dog", "dog"}}};
    EXPECT_FALSE(rename_tag_in_groups(groups, "cat", "kitten"));
    EXPECT_EQ(groups[0].tags, (std::vector<std::string>{"dog", "dog"}));
}

// ---- prompt templates and style kits

PromptTemplateRecord tpl(std::string id, std::string title = "T") {
    // Fills the five keys the reader requires with fixed values, so tests need to set only what
    // they are about. Both times are 1, which makes a later stamp visible.
    PromptTemplateRecord t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.content = "c";
    t.created_at = 1;
    t.updated_at = 1;
    return t;
}

// Leaves both times at the record's defaults; a test that cares about them passes the kit through
// prepare_style_kit_for_save.
StyleKitRecord kit(std::string id, std::string name = "K") {
    StyleKitRecord k;
    k.id = std::move(id);
    k.name = std::move(name);
    return k;
}

TEST(PromptTemplates, SavePreparationAndListRules) {
    // A blank id marks a new template, so the save generates an id and replaces the created_at of
    // 1 with 500.
    auto t = tpl("  ");
    // The thumbnail address is dropped on save because prepare_templates_for_display works it out
    // again from the asset ids.
    t.reference_thumb_url = "http://old";
    t.reference_asset_id = "   ";
    t.cover_asset_id = " ";
    prepare_prompt_template_for_save(t, 500);
    EXPECT_EQ(t.id.rfind("tpl_", 0), 0u);
    EXPECT_EQ(t.created_at, 500);
    EXPECT_EQ(t.updated_at, 500);
    EXPECT_FALSE(t.reference_thumb_url.has_value());
    EXPECT_FALSE(t.reference_asset_id.has_value());
    EXPECT_EQ(t.cover_asset_id, " ");  // nothing else is cleaned

    // The template now has an id, so this counts as a change to an existing one: created_at keeps
    // 500 and only updated_at moves.
    prepare_prompt_template_for_save(t, 900);
    EXPECT_EQ(t.created_at, 500);
    EXPECT_EQ(t.updated_at, 900);

    // An unknown id goes to the front, unlike smart folders, which are appended. A known id is
    // replaced in place: the list is new, a, b, so the changed "b" is found at index 2.
    std::vector<PromptTemplateRecord> list = {tpl("a"), tpl("b")};
    put_prompt_template_in_list(list, tpl("new"));
    EXPECT_EQ(list.front().id, "new");
    put_prompt_template_in_list(list, tpl("b", "B2"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].title, "B2");
    remove_prompt_template_from_list(list, "a");
    EXPECT_EQ(list.size(), 2u);
}

TEST(PromptTemplates, CountingSaturatesAndIgnoresUnknownIds) {
    // Two records share an id so that the test can tell counting the first match from counting all
    // matches.
    std::vector<PromptTemplateRecord> list = {tpl("a"), tpl("a")};
    // Both counters sit where plain addition would wrap: one more use would give 0, and adding 5
    // to the maximum minus 1 would give 3. They must stop at the maximum.
    list[0].usage_count = std::numeric_limits<std::uint64_t>::max();
    list[0].approved_output_count = std::numeric_limits<std::uint64_t>::max() - 1;
    // The result points into the list itself, so it is valid only until the vector is resized or
    // reordered. An unknown id gives nullptr.
    auto* counted = count_prompt_template_use(list, "a", 5, 77);
    ASSERT_EQ(counted, &list[0]);
    EXPECT_EQ(list[0].usage_count, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(list[0].approved_output_count, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(list[0].updated_at, 77);
    EXPECT_EQ(list[1].usage_count, 0u);  // only the first with that id

    EXPECT_EQ(count_prompt_template_use(list, "missing", 1, 77), nullptr);
}

TEST(PromptTemplates, DisplayPreparationPicksTheRepresentativeAsset) {
    auto with = [](auto set) {
        auto t = tpl("t");
        set(t);
        return t;
    };
    // The entries walk down the choice of asset: the cover wins over the reference, and the first
    // of ref_asset_ids over the source. Blank ids are passed over, which is how entry 1 reaches
    // "r1" and entry 2 reaches "src". The last three end without a thumbnail: an asset that cannot
    // be resolved, no asset at all, and a lookup that throws.
    std::vector<PromptTemplateRecord> list = {
        with([](auto& t) { t.cover_asset_id = "cover"; t.reference_asset_id = "ref"; }),
        with([](auto& t) { t.reference_asset_id = " "; t.ref_asset_ids = {"r1"}; t.source_asset_id = "src"; }),
        with([](auto& t) { t.ref_asset_ids = {" "}; t.source_asset_id = "src"; }),
        with([](auto& t) { t.source_asset_id = "gone"; t.reference_thumb_url = "stale"; }),
        with([](auto& t) { t.reference_thumb_url = "stale"; }),
        with([](auto& t) { t.cover_asset_id = "boom"; }),
    };
    // The lookup may answer with nothing or throw. A throw must stay confined to its own template,
    // or one bad asset would keep the whole list from being shown.
    prepare_templates_for_display(list, [](const std::string& id) -> std::optional<std::string> {
        if (id == "gone") return std::nullopt;
        if (id == "boom") throw std::runtime_error("index locked");
        return "thumb/" + id;
    });
    EXPECT_EQ(list[0].reference_thumb_url, "thumb/cover");
    EXPECT_EQ(list[0].reference_asset_id, "ref");  // a present one is kept
    EXPECT_EQ(list[1].reference_thumb_url, "thumb/r1");
    // A blank reference id is skipped when choosing the asset but still counts as present, so it
    // is not overwritten with "r1". Entry 2 has none at all and receives "src".
    EXPECT_EQ(list[1].reference_asset_id, " ");
    EXPECT_EQ(list[2].reference_thumb_url, "thumb/src");
    EXPECT_EQ(list[2].reference_asset_id, "src");
    for (std::size_t i : {3u, 4u, 5u}) EXPECT_FALSE(list[i].reference_thumb_url.has_value()) << i;
    // An asset that gave no thumbnail is not filled in as the reference either.
    EXPECT_FALSE(list[3].reference_asset_id.has_value());
}

TEST(StyleKits, PaletteAndAnchorsAreNormalisedOnSave) {
    // A colour is trimmed, may carry one leading #, and needs exactly three or six hex digits; the
    // result is in lower case with the #. Four digits, a second # and letters outside a to f are
    // refused. The full-width digits in "#１２３" are several bytes each in UTF-8 and do not count as
    // hex digits.
    const std::pair<const char*, std::optional<std::string>> colours[] = {
        {"ABCDEF", "#abcdef"}, {"  #AbC ", "#abc"}, {"#abcd", std::nullopt}, {"red", std::nullopt},
        {"##abc", std::nullopt}, {"#１２３", std::nullopt}, {"", std::nullopt}, {"0a0B0c", "#0a0b0c"},
    };
    for (const auto& [in, out] : colours) EXPECT_EQ(normalize_hex_color(in), out) << in;

    // Unusable colours are dropped before the limit of eight applies. Of the 13 entries, "12345"
    // and "red" go, 11 remain, and the first eight end at "#000005". Cutting to eight first would
    // leave only six.
    auto k = kit(" ");
    k.palette_hexes = {"ABCDEF", " #abc ", "12345", "red"};
    for (int i = 0; i < 9; ++i) k.palette_hexes.push_back("#00000" + std::to_string(i));
    for (int i = 0; i < 9; ++i) k.anchor_asset_ids.push_back("ast_" + std::to_string(i));
    prepare_style_kit_for_save(k, 42);
    EXPECT_EQ(k.id.rfind("stk_", 0), 0u);
    EXPECT_EQ(k.created_at, 42);
    EXPECT_EQ(k.updated_at, 42);
    EXPECT_EQ(k.palette_hexes, (std::vector<std::string>{"#abcdef", "#abc", "#000000", "#000001", "#000002", "#000003",
                                                         "#000004", "#000005"}));
    EXPECT_EQ(k.anchor_asset_ids.size(), 8u);
    EXPECT_EQ(k.anchor_asset_ids.back(), "ast_7");

    // The id is set by now, so this second save moves updated_at alone.
    prepare_style_kit_for_save(k, 50);
    EXPECT_EQ(k.created_at, 42);
    EXPECT_EQ(k.updated_at, 50);

    std::vector<StyleKitRecord> kits = {kit("a"), kit("b")};
    put_style_kit_in_list(kits, kit("c"));
    put_style_kit_in_list(kits, kit("a", "A2"));
    EXPECT_EQ(kits.front().id, "c");
    EXPECT_EQ(kits[1].name, "A2");
    remove_style_kit_from_list(kits, "a");
    EXPECT_EQ(kits.size(), 2u);
}

// ---- the per-record folders beside vault.json

TEST(RecordFolders, SidecarFilesAreNamedBySanitisedIdAndMergedAfterTheManifest) {
    // The manifest and the folder both hold "stk_a" with different names, so the merged list
    // reveals which copy was taken.
    TempDir dir;
    auto manifest = make_new_vault_manifest("v", 1);
    manifest.style_kits = {kit("stk_a", "manifest copy")};
    manifest.prompt_templates = {tpl("tpl_a", "manifest copy")};
    write_vault_manifest(dir.path(), manifest);

    vault::sync_style_kit_sidecar(dir.path(), kit("stk_a", "file copy"));  // shadowed by the manifest
    vault::sync_style_kit_sidecar(dir.path(), kit("stk_b", "only in file"));
    // The id "../b 紫" is reduced to the file name "b", which keeps the file inside the styles
    // folder, while the id within the record stays as it was. "紫色" leaves nothing usable for a
    // name, so no file is written and no error raised.
    vault::sync_style_kit_sidecar(dir.path(), kit("../b 紫", "odd id"));
    vault::sync_style_kit_sidecar(dir.path(), kit("紫色", "no file"));
    EXPECT_TRUE(std::filesystem::exists(dir / "styles/stk_a.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "styles/b.json"));
    EXPECT_EQ(testing::read_file(dir / "styles/stk_b.json"), codec::pretty(kit("stk_b", "only in file")));
    // Three files for four calls: the kit without a usable name added none, and no temporary file
    // is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "styles"), {}), 3);

    // None of these but 0dup.json may add or change a kit: the extension must be exactly .json,
    // text that does not parse is passed over, and so is a record with a blank id. 0dup.json sorts
    // before stk_b.json, so its copy of "stk_b" is the one kept.
    testing::write_file(dir / "styles/upper.JSON", codec::pretty(kit("stk_u")));
    testing::write_file(dir / "styles/broken.json", "{");
    testing::write_file(dir / "styles/blank.json", codec::pretty(kit("  ")));
    testing::write_file(dir / "styles/0dup.json", codec::pretty(kit("stk_b", "first listed")));
    testing::write_file(dir / "styles/notes.json.bak", codec::pretty(kit("stk_bak")));

    auto kits = load_merged_style_kits(dir.path());
    ASSERT_EQ(kits.size(), 3u);
    EXPECT_EQ(kits[0].name, "manifest copy");
    EXPECT_EQ(kits[1].name, "first listed");
    // Files follow in name order, 0dup.json and then b.json, after the manifest's own kits.
    EXPECT_EQ(kits[2].id, "../b 紫");

    vault::sync_recipe_sidecar(dir.path(), tpl("tpl_b", "file"));
    auto templates = load_merged_prompt_templates(dir.path());
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(templates[0].title, "manifest copy");
    EXPECT_EQ(templates[1].id, "tpl_b");

    // Removing a record that has no file, or an id that yields no file name, is a quiet no-op.
    vault::remove_recipe_sidecar(dir.path(), "tpl_b");
    vault::remove_recipe_sidecar(dir.path(), "tpl_never_written");
    vault::remove_style_kit_sidecar(dir.path(), "紫色");
    EXPECT_FALSE(std::filesystem::exists(dir / "recipes/tpl_b.json"));

    // Without a readable manifest the folder's records still count.
    testing::write_file(dir / "vault.json", "not json");
    // The three are now "stk_b", "../b 紫" and "stk_a", whose file copy is no longer shadowed.
    EXPECT_EQ(load_merged_style_kits(dir.path()).size(), 3u);
    EXPECT_TRUE(load_merged_prompt_templates(dir / "missing").empty());
}

TEST(RecordFolders, AnUnwritableFolderDoesNotFailTheSave) {
    // A plain file takes the name of the recipes folder, so the folder can be neither created nor
    // listed. The record files are written on a best-effort basis, and such a failure must not
    // reach the caller.
    TempDir dir;
    testing::write_file(dir / "recipes", "a file where the folder should be");
    EXPECT_NO_THROW(vault::sync_recipe_sidecar(dir.path(), tpl("tpl_x")));
    EXPECT_NO_THROW(vault::remove_recipe_sidecar(dir.path(), "tpl_x"));
}

}  // namespace
}  // namespace brevonix::models
