/*
 * Pins down how a vault's manifest is decoded, created and changed on disk. The first tests work
 * on text alone: strict reading, defaults, and error messages that carry the path to the fault.
 * The later ones use vault.json in a temporary folder, where opening creates the file once and an
 * update reads it, applies a change and writes it back. That cycle has to run under the manifest
 * lock from read to write, whether through update_vault_manifest or by hand inside
 * with_manifest_lock, or one writer would overwrite another's change.
 */
#include "models/vault_manifest.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/io_error.h"
#include "models/record_checks.h"
#include "support/temp_dir.h"

namespace brevonix::models {
namespace {

using testing::expect_strict_reading;
using testing::KeyRules;
using testing::rewritten;
using testing::TempDir;

// The sort order is negative and the time exceeds 32 bits, so an unsigned or narrower field would
// fail the round trip. Keys stand in the order they are written.
const std::string kFullProject =
    R"({"id":"prj_1","name":"海报","color":"#aabbcc","sort_order":-1,"asset_count":3,"created_at":1700000000000,)"
    R"("auto_tags":["a","b"],"parent_id":"prj_0","description":"d"})";
const std::string kFullCategory = R"({"id":"cat_1","parent_id":"cat_0","name":"UI","sort_order":99,"asset_count":2})";

// Nests the two records above, so a change to either carries over to the manifest's round trip.
// auto_categorize is false because true is the default and would hide a switch that was not read.
std::string full_manifest() {
    return R"({"schema_version":1,"vault_id":"vlt_1","name":"V","created_at":5,"projects":[)" + kFullProject +
           R"(],"categories":[)" + kFullCategory +
           R"(],"automation":{"auto_tag":true,"auto_categorize":false,"rules":[]},)"
           R"("prompt_templates":[],"style_kits":[],"smart_folders":[],"tag_groups":[]})";
}

TEST(VaultManifest, RecordsReadStrictlyAndRoundTripByteForByte) {
    expect_strict_reading<ProjectRecord>(
        kFullProject, KeyRules{{"id", "name", "sort_order", "asset_count", "created_at"},
                               {"color", "parent_id", "description"}, {}});
    expect_strict_reading<CategoryRecord>(kFullCategory,
                                          KeyRules{{"id", "name", "sort_order", "asset_count"}, {"parent_id"}, {}});
    // automation and the four lists after it are in no set: a manifest without them is still read,
    // but null in their place is an error.
    expect_strict_reading<VaultManifestV1>(
        full_manifest(), KeyRules{{"schema_version", "vault_id", "name", "created_at", "projects", "categories"}, {}, {}});
}

TEST(VaultManifest, MinimalDocumentsReadWithDefaultsAndWriteEveryKey) {
    struct Case {
        std::string input;
        std::string written;
    };
    // The unknown key "extra" is accepted and then lost on writing. A missing automation block
    // reads as both switches on with no rules.
    const Case manifests[] = {
        {R"({"schema_version":1,"vault_id":"v","name":"n","created_at":1,"projects":[],"categories":[],"extra":1})",
         R"({"schema_version":1,"vault_id":"v","name":"n","created_at":1,"projects":[],"categories":[],)"
         R"("automation":{"auto_tag":true,"auto_categorize":true,"rules":[]},"prompt_templates":[],"style_kits":[],)"
         R"("smart_folders":[],"tag_groups":[]})"},
    };
    for (const auto& c : manifests) EXPECT_EQ(rewritten<VaultManifestV1>(c.input), c.written);

    EXPECT_EQ(rewritten<ProjectRecord>(R"({"id":"p","name":"n","sort_order":0,"asset_count":0,"created_at":1})"),
              R"({"id":"p","name":"n","color":null,"sort_order":0,"asset_count":0,"created_at":1,"auto_tags":[],)"
              R"("parent_id":null,"description":null})");
    // parent_id is written before name.
    EXPECT_EQ(rewritten<CategoryRecord>(R"({"name":"n","id":"c","sort_order":1,"asset_count":0})"),
              R"({"id":"c","parent_id":null,"name":"n","sort_order":1,"asset_count":0})");
}

TEST(VaultManifest, FaultsInsideTheDocumentRejectItWithTheirPath) {
    // Leaves out projects and categories, which each body supplies along with the closing brace.
    // The last body omits projects, and its message has no path because the fault lies in the root
    // object.
    const std::string head = R"({"schema_version":1,"vault_id":"v","name":"n","created_at":1,)";
    // Paths join keys with dots and add list indexes, down to
    // prompt_templates[0].post_steps[1].kind for a fault three levels deep. The automation case
    // shows that a block may be absent as a whole, but once present it must have its rules.
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {R"("projects":[{"id":"p","name":"n","sort_order":0,"created_at":1}],"categories":[]})",
         "projects[0]: missing field `asset_count`"},
        {R"("projects":[],"categories":[{"name":"n","sort_order":1,"asset_count":0}]})",
         "categories[0]: missing field `id`"},
        {R"("projects":[],"categories":[],"tag_groups":null})",
         "tag_groups: invalid type: null, expected a sequence"},
        {R"("projects":[],"categories":[],"automation":{"auto_tag":true,"auto_categorize":true}})",
         "automation: missing field `rules`"},
        {R"("projects":[],"categories":[],"smart_folders":[{"id":"s","name":"n","query":"q"}]})",
         "smart_folders[0]: missing field `created_at`"},
        {R"("projects":[],"categories":[],"prompt_templates":[{"id":"t","title":"t","content":"c","created_at":1,)"
         R"("updated_at":1,"post_steps":[{"id":"a","kind":"x"},{"id":"b","kind":3}]}]})",
         "prompt_templates[0].post_steps[1].kind: invalid type: integer `3`, expected a string"},
        {R"("projects":[],"categories":[],"style_kits":[{"id":"k","name":"n","created_at":1}]})",
         "style_kits[0]: missing field `updated_at`"},
        {R"("projects":[],"categories":[{"id":"c","name":"n","sort_order":1,"sort_order":2,"asset_count":0}]})",
         "categories[0]: duplicate field `sort_order`"},
        {R"("categories":[]})", "missing field `projects`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::decode_error_of([&] { codec::parse<VaultManifestV1>(head + c.body); }), c.error) << c.body;
    }
}

TEST(VaultManifest, SchemaVersionIsAnyU32KeptAsRead) {
    const std::string tail = R"(,"vault_id":"v","name":"n","created_at":1,"projects":[],"categories":[]})";
    // 4294967295 is the largest u32 and 4294967296 the first value beyond it. No version is
    // refused for being unknown: 0 and 7 are read and kept like 1.
    for (const char* ok : {"0", "7", "4294967295"}) {
        auto m = codec::parse<VaultManifestV1>(std::string(R"({"schema_version":)") + ok + tail);
        EXPECT_EQ(std::to_string(m.schema_version), ok);
    }
    for (const char* bad : {"-1", "2.5", "4294967296"}) {
        EXPECT_THROW(codec::parse<VaultManifestV1>(std::string(R"({"schema_version":)") + bad + tail),
                     codec::DecodeError)
            << bad;
    }
}

TEST(VaultManifest, NewVaultContent) {
    // A fixed time passed in by the caller lets the stamps below be compared exactly.
    const std::int64_t t = 1'700'000'000'000;
    VaultManifestV1 m = make_new_vault_manifest("工作室", t);
    EXPECT_EQ(m.schema_version, 1u);
    EXPECT_EQ(m.vault_id.rfind("vlt_", 0), 0u);
    // The prefix "vlt_" takes 4 characters, which leaves 26 for the generated part.
    EXPECT_EQ(m.vault_id.size(), 30u);
    EXPECT_EQ(m.name, "工作室");
    EXPECT_EQ(m.created_at, t);
    EXPECT_TRUE(m.projects.empty());
    EXPECT_TRUE(m.automation.auto_tag);
    EXPECT_TRUE(m.automation.auto_categorize);
    EXPECT_TRUE(m.automation.rules.empty());
    EXPECT_TRUE(m.prompt_templates.empty() && m.style_kits.empty() && m.tag_groups.empty());

    // The sort order counts from 1, so it is one more than the position in the list.
    const std::pair<const char*, int> categories[] = {
        {"产品与品牌视觉", 1}, {"概念插画与海报", 2}, {"角色与场景设定", 3}, {"UI 图标与素材", 4}};
    ASSERT_EQ(m.categories.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.categories[i].name, categories[i].first);
        EXPECT_EQ(m.categories[i].sort_order, categories[i].second);
        EXPECT_EQ(m.categories[i].id.rfind("cat_", 0), 0u);
        EXPECT_FALSE(m.categories[i].parent_id.has_value());
        EXPECT_EQ(m.categories[i].asset_count, 0);
    }

    struct Folder {
        const char* name;
        const char* color;
        const char* query;
    } folders[] = {{"高分精选", "#d9a441", "stars:4+"},
                   {"近 7 天新作", "#5cb4b9", "date:7d"},
                   {"待打标签", "#a1988e", "untagged:yes"}};
    ASSERT_EQ(m.smart_folders.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.smart_folders[i].name, folders[i].name);
        EXPECT_EQ(m.smart_folders[i].color, folders[i].color);
        EXPECT_EQ(m.smart_folders[i].query, folders[i].query);
        // Each folder is stamped one millisecond after the one before, t, t + 1 and t + 2, so
        // sorting by created_at gives back this order.
        EXPECT_EQ(m.smart_folders[i].created_at, t + static_cast<std::int64_t>(i));
        EXPECT_EQ(m.smart_folders[i].id.rfind("smf_", 0), 0u);
    }
    EXPECT_NE(m.smart_folders[0].id, m.smart_folders[1].id);
}

TEST(VaultManifest, VaultNameComesFromTheFolder) {
    // A trailing slash does not hide the folder's name. The byte \xff cannot occur in UTF-8, and
    // "/" has no last part, so both fall back to the fixed name.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/Pictures/Studio", "Studio"},
        {"/home/u/素材库/", "素材库"},
        {std::string("/home/u/bad\xff"), "QuonVault"},
        {"/", "QuonVault"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(vault_name_for_folder(path), name) << path;
}

TEST(VaultManifest, OpeningCreatesOnceAndNeverRewrites) {
    TempDir dir;
    // The folder itself does not exist yet; opening has to create it along with the manifest.
    const auto root = dir / "My Vault";
    auto created = open_or_create_vault_manifest(root);
    EXPECT_EQ(created.name, "My Vault");
    // The file holds exactly the pretty form, with no newline after the last brace.
    const std::string bytes = testing::read_file(root / "vault.json");
    EXPECT_EQ(bytes.back(), '}');
    EXPECT_EQ(bytes, codec::pretty(created));

    // Vault ids are generated, so an equal id proves that the stored manifest was read and not
    // made anew.
    auto again = open_or_create_vault_manifest(root);
    EXPECT_EQ(again.vault_id, created.vault_id);
    EXPECT_EQ(testing::read_file(root / "vault.json"), bytes);

    // A broken manifest is reported, never replaced by a fresh one.
    testing::write_file(root / "vault.json", R"({"schema_version":1})");
    // The text is valid JSON but lacks required keys. Treating that like a missing file would wipe
    // the user's projects, so the error has to reach the caller.
    EXPECT_THROW(open_or_create_vault_manifest(root), codec::DecodeError);
    EXPECT_EQ(testing::read_file(root / "vault.json"), R"({"schema_version":1})");
}

TEST(VaultManifest, UpdateIsAReadModifyWriteThatDropsUnknownKeys) {
    TempDir dir;
    // An update needs an existing manifest and does not create one. try_read_vault_manifest
    // reports the same situation as an empty optional.
    EXPECT_THROW(update_vault_manifest(dir.path(), [](VaultManifestV1&) {}), IoError);
    EXPECT_FALSE(try_read_vault_manifest(dir.path()).has_value());

    testing::write_file(dir / "vault.json",
                        R"({"schema_version":7,"vault_id":"v","name":"n","created_at":1,"projects":[],)"
                        R"("categories":[],"legacy":true})");
    // The callback's return value is handed back to the caller, which lets a change report its
    // result without reading the file again.
    const auto renamed = update_vault_manifest(dir.path(), [](VaultManifestV1& m) {
        m.name = "renamed";
        return m.name;
    });
    EXPECT_EQ(renamed, "renamed");
    const std::string bytes = testing::read_file(dir / "vault.json");
    EXPECT_EQ(bytes.find("legacy"), std::string::npos);
    // The version stays 7: an update writes back the number it read and does not reset it to the 1
    // of a new vault.
    EXPECT_EQ(codec::parse<VaultManifestV1>(bytes).schema_version, 7u);

    // A change that fails writes nothing.
    EXPECT_THROW(update_vault_manifest(dir.path(),
                                       [](VaultManifestV1& m) {
                                           // The callback works on a copy in memory, so this
                                           // change vanishes with the exception and the file keeps
                                           // its bytes.
                                           m.name = "lost";
                                           throw std::runtime_error("refused");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(testing::read_file(dir / "vault.json"), bytes);
}

TEST(VaultManifest, ConcurrentUpdatesLoseNothing) {
    TempDir dir;
    write_vault_manifest(dir.path(), make_new_vault_manifest("v", 1));
    // Each thread adds 15 projects, so 30 must be present at the end; a smaller number means that
    // one writer saved over a list it had not seen.
    constexpr int kPerThread = 15;
    auto project = [](std::string id) {
        ProjectRecord p;
        p.id = id;
        p.name = std::move(id);
        return p;
    };
    std::thread a([&] {
        for (int i = 0; i < kPerThread; ++i) {
            update_vault_manifest(dir.path(), [&](VaultManifestV1& m) { m.projects.push_back(project("a" + std::to_string(i))); });
        }
    });
    // The second writer spells the vault's path differently and runs its own cycle under the lock.
    std::thread b([&] {
        // The extra "." and the trailing separator name the same folder, so the lock must be
        // matched by the folder and not by the text of its path.
        const auto root = dir.path() / "." / "";
        for (int i = 0; i < kPerThread; ++i) {
            // The read belongs inside the lock as much as the write. A manifest read beforehand
            // could miss a project added meanwhile, and writing it back would erase that project.
            // The calls inside must also work while this thread already holds the lock.
            with_manifest_lock(root, [&] {
                auto m = read_vault_manifest(root);
                m.projects.push_back(project("b" + std::to_string(i)));
                write_vault_manifest(root, m);
            });
        }
    });
    // Both threads use dir and project by reference, and the final count means something only once
    // both have finished.
    a.join();
    b.join();
    EXPECT_EQ(read_vault_manifest(dir.path()).projects.size(), 2u * kPerThread);
}

TEST(VaultManifest, ProjectValueTreeListsKeysSorted) {
    const auto v = codec::to_value(codec::parse<ProjectRecord>(kFullProject));
    std::vector<std::string> keys;
    // Collects the keys in the tree's own order, which is by name, while the file starts with id,
    // name, color.
    for (const auto& [k, _] : v.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"asset_count", "auto_tags", "color", "created_at", "description", "id",
                                              "name", "parent_id", "sort_order"}));
}

}  // namespace
}  // namespace brevonix::models
