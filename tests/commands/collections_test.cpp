// The collection commands as the interface calls them: each answers the overview that shows
// the change, fails with the writer's text, and touches nothing on a malformed argument.
#include <gtest/gtest.h>

#include "commands/collections.h"
#include "models/vault_manifest.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

class CollectionCommands : public testing::CommandFixture {
protected:
    CollectionCommands() { register_manifest_collection_commands(table); }

    // The raw text lets a test prove that a refused call left the manifest unchanged to the byte.
    std::string manifest_text() { return testing::read_file(vault_ / "vault.json"); }

    // An empty id asks the command to create a kit and assign an id; a filled id names the kit.
    static codec::json kit_arg(std::string id, codec::json palette) {
        return {{"id", std::move(id)}, {"name", "墨"},     {"palette_hexes", std::move(palette)},
                {"created_at", 1},     {"updated_at", 1}};
    }
    // The title is left empty on purpose, because the template command accepts that, unlike a
    // smart folder's blank name.
    static codec::json template_arg(std::string id) {
        return {{"id", std::move(id)}, {"title", ""}, {"content", "c"}, {"created_at", 1}, {"updated_at", 1}};
    }
};

TEST_F(CollectionCommands, EveryCommandNeedsAVault) {
    // All arguments are well formed, so the failure can come from the closed vault alone.
    const std::pair<const char*, codec::json> calls[] = {
        {"cmd_upsert_style_kit", {{"kit", kit_arg("", codec::json::array())}}},
        {"cmd_delete_style_kit", {{"styleKitId", "k"}}},
        {"cmd_upsert_prompt_template", {{"template", template_arg("")}}},
        {"cmd_delete_prompt_template", {{"templateId", "t"}}},
        {"cmd_increment_template_usage", {{"templateId", "t"}}},
        {"cmd_upsert_smart_folder", {{"folder", {{"id", ""}, {"name", "n"}, {"query", ""}, {"created_at", 1}}}}},
        {"cmd_delete_smart_folder", {{"folderId", "f"}}},
        {"cmd_save_tag_groups", {{"groups", codec::json::array()}}},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).text, "Vault not configured") << name;
    EXPECT_FALSE(fs::exists(vault_));
}

TEST_F(CollectionCommands, StyleKitsAndTemplatesRoundTripThroughTheOverview) {
    use_vault();
    // Colours are trimmed, put in lower case and given a "#", and ones that do not fit are
    // dropped: " #ABC " becomes #abc, "12" disappears, and "fff" becomes #fff without being
    // widened to six digits.
    auto o = ok("cmd_upsert_style_kit", {{"kit", kit_arg("", {" #ABC ", "12", "#ff00AA", "fff"})}});
    ASSERT_EQ(o["style_kits"].size(), 1u);
    const std::string kit_id = o["style_kits"][0]["id"];
    EXPECT_EQ(o["style_kits"][0]["palette_hexes"], codec::json({"#abc", "#ff00aa", "#fff"}));
    // A kit is stored twice, in the manifest and in a file named after its id, and both must use
    // the id the overview shows.
    EXPECT_EQ(models::read_vault_manifest(vault_).style_kits[0].id, kit_id);
    EXPECT_TRUE(fs::exists(vault_ / "styles" / (kit_id + ".json")));

    // A kit only in "styles" shows in the overview after the manifest's.
    testing::write_file(vault_ / "styles/stk_file.json", codec::pretty(codec::parse<models::StyleKitRecord>(
                                                              kit_arg("stk_file", codec::json::array()).dump())));
    // Deleting an unknown id is no error. The call serves here to get a fresh overview, which now
    // lists the manifest's kit and the one found as a file.
    o = ok("cmd_delete_style_kit", {{"styleKitId", "stk_unknown"}});
    ASSERT_EQ(o["style_kits"].size(), 2u);
    EXPECT_EQ(o["style_kits"][1]["id"], "stk_file");
    o = ok("cmd_delete_style_kit", {{"styleKitId", kit_id}});
    EXPECT_EQ(o["style_kits"].size(), 1u);
    // Deleting a kit has to remove its file as well; a file left behind would bring the kit back
    // into the overview.
    EXPECT_FALSE(fs::exists(vault_ / "styles" / (kit_id + ".json")));

    o = ok("cmd_upsert_prompt_template", {{"template", template_arg("")}});  // an empty title is accepted
    ASSERT_EQ(o["prompt_templates"].size(), 1u);
    const std::string tpl_id = o["prompt_templates"][0]["id"];
    // rfind with position 0 returns 0 only if the id begins with the prefix.
    EXPECT_EQ(tpl_id.rfind("tpl_", 0), 0u);

    // The rows build on each other and must run in this order. Each known call adds one use, and
    // approvedDelta is added to the approved total, with absent and null both counting as 0: uses
    // go 1, 2, 3 and approvals 0, 3, 3.
    struct Count {
        codec::json args;
        std::uint64_t uses, approved;
    } counts[] = {
        {{{"templateId", tpl_id}}, 1, 0},
        {{{"templateId", tpl_id}, {"approvedDelta", 3}}, 2, 3},
        {{{"templateId", tpl_id}, {"approvedDelta", nullptr}}, 3, 3},
        {{{"templateId", "tpl_unknown"}, {"approvedDelta", 5}}, 3, 3},  // no error, nothing counted
    };
    for (const auto& c : counts) {
        o = ok("cmd_increment_template_usage", c.args);
        EXPECT_EQ(o["prompt_templates"][0]["usage_count"], c.uses) << c.args;
        EXPECT_EQ(o["prompt_templates"][0]["approved_output_count"], c.approved) << c.args;
    }
    // The count must also be on disk, not just in the answer.
    EXPECT_EQ(models::read_vault_manifest(vault_).prompt_templates[0].usage_count, 3u);

    o = ok("cmd_delete_prompt_template", {{"templateId", tpl_id}});
    EXPECT_TRUE(o["prompt_templates"].empty());
    EXPECT_FALSE(fs::exists(vault_ / "recipes" / (tpl_id + ".json")));
}

TEST_F(CollectionCommands, SmartFoldersAndTagGroupsRoundTripThroughTheOverview) {
    use_vault();
    // The padded query and the optional padded name let the test see both being trimmed.
    const auto folder = [](std::string id, std::string name) {
        return codec::json{{"folder", {{"id", id}, {"name", name}, {"color", nullptr}, {"query", " stars:4+ "}, {"created_at", 1}}}};
    };
    // Taken before the refused call, so that a blank name can be shown to leave the manifest
    // untouched.
    const auto before = manifest_text();
    EXPECT_EQ(call("cmd_upsert_smart_folder", folder("", "   ")).text, "Smart folder name cannot be empty");
    EXPECT_EQ(manifest_text(), before);

    auto o = ok("cmd_upsert_smart_folder", folder("", " 精选 "));
    // A new vault already has three smart folders, so the added one is the fourth and sits last,
    // at index 3.
    ASSERT_EQ(o["smart_folders"].size(), 4u);
    EXPECT_EQ(o["smart_folders"][3]["name"], "精选");
    EXPECT_EQ(o["smart_folders"][3]["query"], "stars:4+");
    o = ok("cmd_delete_smart_folder", {{"folderId", o["smart_folders"][3]["id"]}});
    EXPECT_EQ(o["smart_folders"].size(), 3u);

    // Saved first so that the next save has something to replace: afterwards one group remains,
    // not two.
    o = ok("cmd_save_tag_groups", {{"groups", {{{"id", "g1"}, {"name", "A"}, {"color", "#fff"}, {"tags", {"a"}}}}}});
    ASSERT_EQ(o["tag_groups"].size(), 1u);
    o = ok("cmd_save_tag_groups",
           {{"groups", {{{"id", ""}, {"name", " B "}, {"color", "#000"}, {"tags", {"b", "a"}}}}}});
    ASSERT_EQ(o["tag_groups"].size(), 1u);  // replaced whole
    EXPECT_EQ(o["tag_groups"][0]["name"], "B");
    // The tags keep the order in which they were given; they are not sorted.
    EXPECT_EQ(o["tag_groups"][0]["tags"], codec::json({"b", "a"}));
    // The stored groups are turned into JSON and compared with the overview, so the generated id
    // must match too.
    EXPECT_EQ(codec::json::parse(codec::compact(models::read_vault_manifest(vault_).tag_groups)), o["tag_groups"]);
}

TEST_F(CollectionCommands, AMalformedArgumentFailsTheCallBeforeAnythingIsTouched) {
    use_vault();
    const auto before = manifest_text();
    // The error names the argument, the command and the faulty field. For a list it also gives the
    // position, as in [0]. An argument that is missing altogether gets a different text from a
    // field missing inside one.
    struct Case {
        const char* command;
        codec::json args;
        std::string error;
    } cases[] = {
        {"cmd_upsert_style_kit", {{"kit", {{"id", ""}, {"created_at", 1}, {"updated_at", 1}}}},
         "invalid args `kit` for command `cmd_upsert_style_kit`: missing field `name`"},
        {"cmd_upsert_prompt_template", {{"template", {{"id", ""}, {"title", "t"}, {"content", "c"}}}},
         "invalid args `template` for command `cmd_upsert_prompt_template`: missing field `created_at`"},
        {"cmd_upsert_smart_folder", {{"folder", {{"id", ""}, {"name", "n"}, {"query", ""}}}},
         "invalid args `folder` for command `cmd_upsert_smart_folder`: missing field `created_at`"},
        {"cmd_save_tag_groups", {{"groups", {{{"id", ""}, {"name", "n"}, {"tags", codec::json::array()}}}}},
         "invalid args `groups` for command `cmd_save_tag_groups`: [0]: missing field `color`"},
        {"cmd_increment_template_usage", {{"templateId", "t"}, {"approvedDelta", -1}},
         "invalid args `approvedDelta` for command `cmd_increment_template_usage`: invalid value: integer `-1`, "
         "expected u64"},
        {"cmd_delete_style_kit", codec::json::object(),
         "invalid args `styleKitId` for command `cmd_delete_style_kit`: command cmd_delete_style_kit missing required key "
         "styleKitId"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args).text, c.error) << c.command;
    // A parse that failed only after some writing had begun would show up here or as one of the
    // two folders, which a new vault does not have.
    EXPECT_EQ(manifest_text(), before);
    EXPECT_FALSE(fs::exists(vault_ / "styles"));
    EXPECT_FALSE(fs::exists(vault_ / "recipes"));
}

TEST_F(CollectionCommands, AWriterFailureIsTheCommandsAnswer) {
    use_vault();
    // This is valid JSON but no complete manifest, so the failure comes from reading it, and the
    // command passes that text on unchanged.
    testing::write_file(vault_ / "vault.json", "{}");
    EXPECT_EQ(call("cmd_save_tag_groups", {{"groups", codec::json::array()}}).text, "missing field `schema_version`");
    fs::remove(vault_ / "vault.json");
    EXPECT_EQ(call("cmd_delete_smart_folder", {{"folderId", "f"}}).text, "No such file or directory (os error 2)");
    EXPECT_EQ(call("cmd_increment_template_usage", {{"templateId", "t"}}).text,
              "No such file or directory (os error 2)");
    // A failing command must not replace the missing manifest with a new one.
    EXPECT_FALSE(fs::exists(vault_ / "vault.json"));
}

}  // namespace
}  // namespace brevonix::vault
