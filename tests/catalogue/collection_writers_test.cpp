// The writers of the library collections in `vault.json`: what each change stores, the
// per-record files of style kits and templates, failures that leave the manifest alone, and
// concurrent writers that must not lose each other's change.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <thread>

#include "catalogue/collection_writers.h"
#include "catalogue/collections.h"
#include "common/errors.h"
#include "models/vault_manifest.h"
#include "support/temp_dir.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class CollectionWriters : public ::testing::Test {
protected:
    CollectionWriters() { models::write_vault_manifest(root(), models::make_new_vault_manifest("v", 1000)); }

    const fs::path& root() const { return dir_.path(); }
    std::string manifest_bytes() const { return read_file(root() / "vault.json"); }
    models::VaultManifestV1 manifest() const { return models::read_vault_manifest(root()); }

    static models::StyleKitRecord kit_of(std::string id, std::vector<std::string> palette = {}) {
        models::StyleKitRecord k;
        k.id = std::move(id);
        k.name = "Kit";
        k.palette_hexes = std::move(palette);
        k.created_at = 5;
        k.updated_at = 6;
        return k;
    }
    static models::PromptTemplateRecord template_of(std::string id) {
        models::PromptTemplateRecord t;
        t.id = std::move(id);
        t.title = "T";
        t.content = "c";
        t.created_at = 5;
        t.updated_at = 6;
        return t;
    }

    testing::TempDir dir_;
};

TEST_F(CollectionWriters, StyleKitPaletteIsNormalisedAndTheKitLandsInBothPlaces) {
    struct Case {
        std::vector<std::string> palette;
        std::vector<std::string> stored;
    } cases[] = {
        {{" #ABC ", "12", "#ff00AA", "fff"}, {"#abc", "#ff00aa", "#fff"}},
        {{"#ffff", "##fff", "#", "gg0000"}, {}},
        {{"#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007", "#000008", "#000009",
          "#00000a", "#00000b", "#00000c"},
         {"#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007", "#000008"}},
        {{"x", "y", "z", "#12", "1234", "#000006", "#000007", "#000008", "#000009", "#00000a", "#00000b", "#00000c"},
         {"#000006", "#000007", "#000008", "#000009", "#00000a", "#00000b", "#00000c"}},
    };
    for (const auto& c : cases) {
        const auto list = upsert_style_kit(root(), kit_of("  ", c.palette));
        const auto& kit = list.front();  // a new kit goes to the front
        EXPECT_EQ(kit.palette_hexes, c.stored);
        EXPECT_EQ(kit.id.rfind("stk_", 0), 0u);
        EXPECT_EQ(kit.created_at, kit.updated_at);
        EXPECT_GT(kit.created_at, 1'600'000'000'000);
        EXPECT_EQ(manifest().style_kits.front().palette_hexes, c.stored);
        EXPECT_EQ(read_file(root() / "styles" / (kit.id + ".json")), codec::pretty(kit));
    }
    EXPECT_EQ(manifest().style_kits.size(), 4u);

    auto anchors = kit_of("stk_anchors");
    for (int i = 0; i < 9; ++i) anchors.anchor_asset_ids.push_back("ast_" + std::to_string(i));
    const auto list = upsert_style_kit(root(), anchors);
    EXPECT_EQ(list.front().anchor_asset_ids.size(), 8u);
    EXPECT_EQ(list.front().anchor_asset_ids.back(), "ast_7");
    EXPECT_EQ(list.front().created_at, 5);  // a kit with a new non-blank id keeps the sent time
}

TEST_F(CollectionWriters, StyleKitReplaceInPlaceAndDelete) {
    upsert_style_kit(root(), kit_of("stk_a"));
    upsert_style_kit(root(), kit_of("stk_b"));
    auto changed = kit_of("stk_a");
    changed.name = "Renamed";
    changed.created_at = 77;
    auto list = upsert_style_kit(root(), changed);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, "stk_a");  // keeps its position
    EXPECT_EQ(list[1].name, "Renamed");
    EXPECT_EQ(list[1].created_at, 77);
    EXPECT_TRUE(list[1].palette_hexes.empty());  // a member left out is not taken from the stored kit

    // An unknown member of the manifest is gone after any change, even one that removes nothing.
    auto raw = codec::json::parse(manifest_bytes());
    raw["stray"] = 1;
    write_file(root() / "vault.json", raw.dump());
    EXPECT_EQ(delete_style_kit(root(), "stk_missing").size(), 2u);
    EXPECT_FALSE(codec::json::parse(manifest_bytes()).contains("stray"));

    list = delete_style_kit(root(), "stk_a");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(fs::exists(root() / "styles/stk_a.json"));
    EXPECT_TRUE(fs::exists(root() / "styles/stk_b.json"));
    EXPECT_EQ(delete_style_kit(root(), " stk_b").size(), 1u);  // ids are compared as given
}

TEST_F(CollectionWriters, TemplateSaveDropsDerivedFieldsAndCountersSaturate) {
    auto sent = template_of("");
    sent.reference_thumb_url = "http://127.0.0.1:1/v1/media/thumb/x";
    sent.reference_asset_id = "   ";
    upsert_prompt_template(root(), template_of("tpl_old"));
    const auto list = upsert_prompt_template(root(), sent);
    ASSERT_EQ(list.size(), 2u);
    const auto made = list.front();
    EXPECT_EQ(made.id.rfind("tpl_", 0), 0u);
    EXPECT_EQ(made.created_at, made.updated_at);
    EXPECT_FALSE(made.reference_thumb_url.has_value());
    EXPECT_FALSE(made.reference_asset_id.has_value());
    const auto file = codec::json::parse(read_file(root() / "recipes" / (made.id + ".json")));
    EXPECT_TRUE(file["reference_thumb_url"].is_null());

    auto kept = template_of("tpl_old");
    kept.reference_asset_id = " ast_a";
    EXPECT_EQ(upsert_prompt_template(root(), kept)[1].reference_asset_id, " ast_a");

    // Counting: +1 use and +delta approved, both stopping at the largest value.
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    models::update_vault_manifest(root(), [&](models::VaultManifestV1& m) {
        m.prompt_templates[1].usage_count = kMax;
        m.prompt_templates[1].approved_output_count = kMax - 2;
    });
    auto counted = increment_prompt_template_usage(root(), "tpl_old", 3);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->usage_count, kMax);
    EXPECT_EQ(counted->approved_output_count, kMax);
    EXPECT_EQ(manifest().prompt_templates[1].usage_count, kMax);
    EXPECT_EQ(codec::parse<models::PromptTemplateRecord>(read_file(root() / "recipes/tpl_old.json")).approved_output_count,
              kMax);

    counted = increment_prompt_template_usage(root(), made.id, 0);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->usage_count, 1u);
    EXPECT_EQ(counted->approved_output_count, 0u);

    // An id only in "recipes" or nowhere: nothing counted and the manifest not even rewritten.
    write_file(root() / "recipes/tpl_file.json", codec::pretty(template_of("tpl_file")));
    const auto before = manifest_bytes();
    const auto before_time = fs::last_write_time(root() / "vault.json");
    EXPECT_FALSE(increment_prompt_template_usage(root(), "tpl_file", 1));
    EXPECT_FALSE(increment_prompt_template_usage(root(), "tpl_missing", 1));
    EXPECT_EQ(manifest_bytes(), before);
    EXPECT_EQ(fs::last_write_time(root() / "vault.json"), before_time);
}

TEST_F(CollectionWriters, SmartFoldersAndTagGroups) {
    const auto before = manifest_bytes();
    try {
        upsert_smart_folder(root(), {"", " \t ", std::nullopt, "q", 1});
        ADD_FAILURE() << "a blank name was accepted";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Smart folder name cannot be empty");
    }
    EXPECT_EQ(manifest_bytes(), before);

    auto folders = upsert_smart_folder(root(), {"", "  竖版  ", std::string("#123456"), "  ratio:竖版 ", 1});
    ASSERT_EQ(folders.size(), 4u);  // the three of a new vault, then the new one
    EXPECT_EQ(folders[3].name, "竖版");
    EXPECT_EQ(folders[3].query, "ratio:竖版");
    EXPECT_EQ(folders[3].id.rfind("smf_", 0), 0u);
    EXPECT_GT(folders[3].created_at, 1'600'000'000'000);
    const std::string first = folders[0].id;
    folders = upsert_smart_folder(root(), {first, "Top", std::nullopt, "", 42});
    EXPECT_EQ(folders[0].name, "Top");
    EXPECT_EQ(folders[0].created_at, 42);
    EXPECT_EQ(delete_smart_folder(root(), first).size(), 3u);
    EXPECT_EQ(manifest().smart_folders.size(), 3u);

    save_tag_groups(root(), {{"g1", "Old", "#000", {"x"}}, {"g2", "Two", "#111", {"y"}}});
    const auto groups =
        save_tag_groups(root(), {{" ", " 人物 ", "red", {"a", "a", " b"}}, {"g2", "   ", "#111", {"a"}}});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].id.rfind("tgp_", 0), 0u);
    EXPECT_EQ(groups[0].name, "人物");
    EXPECT_EQ(groups[0].tags, (std::vector<std::string>{"a", "a", " b"}));  // tags stored as sent
    EXPECT_EQ(groups[1].id, "g2");
    EXPECT_EQ(groups[1].name, "");
    EXPECT_EQ(codec::compact(manifest().tag_groups), codec::compact(groups));  // g1 is gone
    EXPECT_TRUE(save_tag_groups(root(), {}).empty());
    EXPECT_TRUE(manifest().tag_groups.empty());
}

TEST_F(CollectionWriters, AManifestThatCannotBeReadFailsEveryWriterAndIsLeftAlone) {
    const std::pair<const char*, std::function<void()>> writers[] = {
        {"upsert_style_kit", [&] { upsert_style_kit(root(), kit_of("")); }},
        {"delete_style_kit", [&] { delete_style_kit(root(), "k"); }},
        {"upsert_prompt_template", [&] { upsert_prompt_template(root(), template_of("")); }},
        {"delete_prompt_template", [&] { delete_prompt_template(root(), "t"); }},
        {"increment_prompt_template_usage", [&] { increment_prompt_template_usage(root(), "t", 1); }},
        {"upsert_smart_folder", [&] { upsert_smart_folder(root(), {"", "n", std::nullopt, "", 1}); }},
        {"delete_smart_folder", [&] { delete_smart_folder(root(), "f"); }},
        {"save_tag_groups", [&] { save_tag_groups(root(), {}); }},
    };
    const auto failure_of = [](const std::function<void()>& write) -> std::string {
        try {
            write();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    };
    struct Manifest {
        std::optional<std::string> bytes;  // none: no vault.json at all
        std::string failure;
    } manifests[] = {
        {std::nullopt, "No such file or directory (os error 2)"},
        {R"({"schema_version":1,"name":"v","created_at":1,"projects":[],"categories":[]})", "missing field `vault_id`"},
        {"{", "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
                "expected string literal"},
    };
    for (const auto& m : manifests) {
        fs::remove(root() / "vault.json");
        if (m.bytes) write_file(root() / "vault.json", *m.bytes);
        for (const auto& [name, write] : writers) {
            EXPECT_EQ(failure_of(write), m.failure) << name;
            EXPECT_EQ(fs::exists(root() / "vault.json"), m.bytes.has_value()) << name;
            if (m.bytes) {
                EXPECT_EQ(manifest_bytes(), *m.bytes) << name;
            }
        }
        // The readers fall back to the empty collections instead.
        EXPECT_TRUE(read_smart_folders(root()).empty());
        EXPECT_TRUE(read_tag_groups(root()).empty());
    }
}

TEST_F(CollectionWriters, ConcurrentWritersLoseNothing) {
    constexpr int kPerThread = 50;
    constexpr int kFolders = 20;
    const auto upserts = [&](const std::string& prefix) {
        for (int i = 0; i < kPerThread; ++i) upsert_prompt_template(root(), template_of(prefix + std::to_string(i)));
    };
    // Two writers of the same collection, and one of another collection of the same file,
    // which the others' rewrites would drop if cycles could interleave.
    std::thread a(upserts, "tpl_a");
    std::thread b(upserts, "tpl_b");
    std::thread c([&] {
        for (int i = 0; i < kFolders; ++i) upsert_smart_folder(root(), {"", "f" + std::to_string(i), std::nullopt, "", 1});
    });
    a.join();
    b.join();
    c.join();

    const auto m = manifest();
    std::set<std::string> ids;
    for (const auto& t : m.prompt_templates) ids.insert(t.id);
    EXPECT_EQ(ids.size(), 2u * kPerThread);
    EXPECT_EQ(m.prompt_templates.size(), 2u * kPerThread);
    EXPECT_EQ(m.smart_folders.size(), 3u + kFolders);
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "recipes"), {}), 2 * kPerThread);
}

TEST_F(CollectionWriters, ARecordFileThatIsNotTheRecordsOwnIsNeverReplacedOrRemoved) {
    fs::create_directories(root() / "styles/dir.json");
    struct Case {
        std::string id;  // of the kit saved and then deleted
        std::string file;
        std::optional<std::string> content;  // none: "file" is the folder made above
    } cases[] = {
        {"stk_broken", "stk_broken.json", "{ not json"},
        {"stk_partial", "stk_partial.json", R"({"id":"stk_partial","name":"lacks its times"})"},
        // "stk x" and "stkx" reduce to the same file name; the file holds the other kit.
        {"stk x", "stkx.json", codec::pretty(kit_of("stkx"))},
        {"dir", "dir.json", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.content) write_file(root() / "styles" / c.file, *c.content);
        const auto saved = upsert_style_kit(root(), kit_of(c.id));
        EXPECT_EQ(saved.front().id, c.id);  // the save itself succeeds
        if (c.content) {
            EXPECT_EQ(read_file(root() / "styles" / c.file), *c.content) << c.id;
        }
        delete_style_kit(root(), c.id);
        EXPECT_TRUE(fs::exists(root() / "styles" / c.file)) << c.id;
        if (c.content) {
            EXPECT_EQ(read_file(root() / "styles" / c.file), *c.content) << c.id;
        }
    }
    // The foreign kit still reads from its file, and its own delete removes it.
    const auto kits = read_style_kits(root());
    ASSERT_EQ(kits.size(), 1u);
    EXPECT_EQ(kits[0].id, "stkx");
    delete_style_kit(root(), "stkx");
    EXPECT_FALSE(fs::exists(root() / "styles/stkx.json"));

    // A record's own file is replaced; a template whose id keeps no file character has none.
    write_file(root() / "recipes/tpl_1.json", codec::pretty(template_of("tpl_1")));
    auto edited = template_of("tpl_1");
    edited.title = "Edited";
    upsert_prompt_template(root(), edited);
    EXPECT_EQ(codec::parse<models::PromptTemplateRecord>(read_file(root() / "recipes/tpl_1.json")).title, "Edited");
    upsert_prompt_template(root(), template_of("模板"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "recipes"), {}), 1);
}

}  // namespace
}  // namespace brevonix::vault
