// The user's plug-in choices in `plugin-registry.json`, and plug-in ids made from free names.
#include <gtest/gtest.h>

#include <regex>

#include "common/file_io.h"
#include "plugin_fixture.h"
#include "plugins/registry.h"
#include "support/temp_dir.h"

namespace brevonix::plugins {
namespace {

// Checks how the registry file is loaded, saved and set aside when it cannot be read, and then two
// helpers that stand apart from it: making ids from free names and finding the official plug-ins
// folder. Tests of this fixture put raw text in place with write(), load it through
// load_plugin_registry and look for renamed copies with rejected(). The plug-ins folder does not
// exist until write() or a save creates it.
class PluginRegistryFile : public ::testing::Test {
protected:
    void write(const std::string& text) {
        std::filesystem::create_directories(root_);
        std::ofstream(plugin_registry_file(root_), std::ios::binary) << text;
    }
    std::vector<std::filesystem::path> rejected() {
        std::vector<std::filesystem::path> out;
        // The iterator throws when the folder is missing, so write() has to come first.
        for (const auto& e : std::filesystem::directory_iterator(root_))
            if (e.path().filename().string().starts_with("plugin-registry.json.rejected-")) out.push_back(e.path());
        return out;
    }
    testing::TempDir tmp_;
    std::filesystem::path root_ = tmp_.path() / "plugins";
};

TEST_F(PluginRegistryFile, ReadsMembersAndKeepsTheLaterMapEntry) {
    // No folder exists yet: a missing file loads as an empty registry and is no error.
    EXPECT_EQ(codec::compact(load_plugin_registry(root_)), codec::compact(models::PluginRegistryPersisted{}));
    // Repeats within a list are kept as they stand. `disabledIds` is not the member's name and is
    // ignored like `other`, so `x` does not turn up.
    write(R"({"disabled_ids":["a","a"],"disabledIds":["x"],"other":1,
              "trusted_cli_actions":{"p":["one"],"p":["two"]},"dev_links":["/d","/d"]})");
    const auto r = load_plugin_registry(root_);
    EXPECT_EQ(r.disabled_ids, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(r.dev_links, (std::vector<std::string>{"/d", "/d"}));
    EXPECT_EQ(r.trusted_cli_actions.at("p"), std::vector<std::string>{"two"});
    EXPECT_TRUE(rejected().empty());
}

TEST_F(PluginRegistryFile, AFileThatDoesNotReadIsSetAsideAndTheRegistryStartsEmpty) {
    // A repeated member of the registry itself is refused, unlike a repeated key inside one of its
    // maps. One bad member spoils the whole file, so `/keep` is not rescued from the first text.
    const char* bad[] = {
        R"({"disabled_ids":null,"dev_links":["/keep"]})",
        R"({"dev_links":["/a"],"dev_links":["/b"]})",
        R"({"custom_cli_paths":{"ffmpeg":3}})",
        "{",
    };
    for (const char* text : bad) {
        write(text);
        const auto r = load_plugin_registry(root_);
        EXPECT_TRUE(r.disabled_ids.empty() && r.dev_links.empty() && r.custom_cli_paths.empty()) << text;
        // What the user had is kept beside the file that the next save writes.
        const auto aside = rejected();
        // Exactly one, because each round removes its copy at the end; the assertion also guards
        // the index below.
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(read_file_bytes(aside[0]), text);
        // The file was moved, not copied, so the original name is free.
        EXPECT_FALSE(std::filesystem::exists(plugin_registry_file(root_)));
        std::filesystem::remove(aside[0]);
    }
}

TEST_F(PluginRegistryFile, SaveCreatesTheFolderAndWritesAllFourMembers) {
    models::PluginRegistryPersisted r;
    r.disabled_ids = {"x"};
    r.trusted_cli_actions["p"] = {"a"};
    EXPECT_EQ(save_plugin_registry(root_ / "deeper", r), std::nullopt);
    const std::string text = read_file_bytes(plugin_registry_file(root_ / "deeper"));
    // The exact text fixes the order of the members, the two-space indent, empty lists and maps on
    // one line, and no newline at the end.
    EXPECT_EQ(text,
              "{\n  \"disabled_ids\": [\n    \"x\"\n  ],\n  \"dev_links\": [],\n  \"trusted_cli_actions\": {\n"
              "    \"p\": [\n      \"a\"\n    ]\n  },\n  \"custom_cli_paths\": {}\n}");
    EXPECT_EQ(codec::compact(load_plugin_registry(root_ / "deeper")), codec::compact(r));

    // A plug-ins folder that cannot be made gives the system's text.
    write("{}");
    // The registry path is a regular file here, so no folder can be made below it, and the failure
    // comes back as a value, not as an exception.
    EXPECT_TRUE(save_plugin_registry(plugin_registry_file(root_) / "sub", r).has_value());
}

TEST(PluginIds, SanitizedFromFreeNames) {
    // Twenty-six digits or lower-case letters, with i, l, o and u left out.
    const std::regex generated("eagle\\.imported\\.[0-9a-hjkmnp-tv-z]{26}");
    struct Case {
        const char* raw;
        const char* fallback;
        const char* id;  // nullptr: a generated id
    };
    // Letters become lower case, a run of other characters becomes one dash, and dashes at the
    // ends go: `--Batch!!Rename__` gives `batch-rename`. The prefix is not added twice. Names with
    // nothing usable, and the short `ab`, get a generated id.
    const Case cases[] = {
        {"My Cool  Plugin", "", "eagle.my-cool-plugin"},
        {"  EAGLE.Tools ", "", "eagle.tools"},
        {"--Batch!!Rename__", "", "eagle.batch-rename"},
        {"", "Fallback Name", "eagle.fallback-name"},
        {"批量重命名", "", nullptr},
        {"  ", " ", nullptr},
        {"ab", "", nullptr},
    };
    for (const auto& c : cases) {
        const std::string id = sanitize_plugin_id(c.raw, c.fallback);
        if (c.id)
            EXPECT_EQ(id, c.id) << c.raw;
        else
            EXPECT_TRUE(std::regex_match(id, generated)) << c.raw << " gave " << id;
    }
    // Two calls with the same empty input must differ, so nameless plug-ins do not collide.
    EXPECT_NE(sanitize_plugin_id("", ""), sanitize_plugin_id("", ""));
}

TEST(PluginFolders, OfficialPluginsComeFromTheResourceFolder) {
    testing::TempDir tmp;
    // A resource folder that lacks `official-plugins` gives the same answer as having no resource
    // folder.
    EXPECT_EQ(resolve_official_plugins_dir(tmp.path()), resolve_official_plugins_dir(std::nullopt));
    std::filesystem::create_directories(tmp.path() / "official-plugins");
    EXPECT_EQ(resolve_official_plugins_dir(tmp.path()), tmp.path() / "official-plugins");
}

}  // namespace
}  // namespace brevonix::plugins
