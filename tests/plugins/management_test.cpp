// The plug-in management commands as the interface calls them: what each one changes in the
// registry, the log and the catalogue, which ids they refuse, and plug-in windows.
#include <gtest/gtest.h>

#include <fstream>

#include "common/file_io.h"
#include "plugin_fixture.h"
#include "plugins/package_pack.h"
#include "zip_writer.h"

namespace brevonix::plugins {
namespace {

namespace fs = std::filesystem;

class PluginManagement : public testing::PluginFixture {
protected:
    // Returns a copy of the registry in memory. It can differ from the file on disk, which the
    // test of failed saves depends on.
    models::PluginRegistryPersisted registry() {
        return state.read([](const SharedCoreState& s) { return s.plugin_runtime.registry; });
    }
    // Joins id and message with a blank, so one comparison covers both.
    std::vector<std::string> log_lines() {
        std::vector<std::string> out;
        for (const auto& e : ok("cmd_get_plugin_logs")) out.push_back(e["plugin_id"].get<std::string>() + " " + e["message"].get<std::string>());
        return out;
    }
    // The result points into the given records, so it is valid only while they live and must not
    // be kept from a temporary past the end of the statement. Each record must have a manifest
    // with an id; nullptr means the id is not listed.
    static const codec::json* find(const codec::json& records, const std::string& id) {
        for (const auto& r : records)
            if (r["manifest"]["id"] == id) return &r;
        return nullptr;
    }
    // The extra file gets a different name for each version, so a file left over from an earlier
    // install can be noticed. Id and version are pasted into the JSON as they are and must not
    // contain quotes or backslashes.
    fs::path package(const std::string& id, const std::string& version, const std::string& extra_file) {
        const fs::path zip = tmp_ / (id + "-" + version + ".vexplugin");
        testing::write_zip(zip, {{"manifest.json", R"({"id":")" + id + R"(","version":")" + version +
                                                       R"(","name":"Pkg","main":{"url":"index.html"}})"},
                                 {extra_file, "x"}});
        return zip;
    }
    // Expects the call to fail and returns its text. A call that succeeds is recorded as a test
    // failure, but the test goes on with whatever text came back.
    std::string error(std::string_view name, codec::json args) {
        auto out = call(name, std::move(args));
        EXPECT_FALSE(out.ok) << name;
        return out.text;
    }
};

TEST_F(PluginManagement, InstallEnablesReplacesAndForgetsOldApprovals) {
    // Seeds the state as if pkg.one had been disabled and its "run" action approved earlier;
    // "other" is there to show that unrelated entries survive.
    state.write([](SharedCoreState& s) {
        s.plugin_runtime.registry.disabled_ids = {"pkg.one", "other"};
        s.plugin_runtime.registry.trusted_cli_actions["pkg.one"] = {"run"};
    });
    auto records = ok("cmd_install_plugin_zip", {{"zipPath", package("pkg.one", "1.0.0", "old.js").string()}});
    ASSERT_NE(find(records, "pkg.one"), nullptr);
    EXPECT_EQ((*find(records, "pkg.one"))["enabled"], true);
    EXPECT_EQ((*find(records, "pkg.one"))["source"], "installed");
    // Copied out as a string because the records are replaced by the second install below.
    const std::string token = (*find(records, "pkg.one"))["session_token"];
    EXPECT_EQ(registry().disabled_ids, std::vector<std::string>{"other"});
    // An approval given to earlier contents must not carry over to newly installed ones.
    EXPECT_FALSE(registry().trusted_cli_actions.count("pkg.one"));
    // The registry file says the same.
    EXPECT_EQ(codec::json::parse(read_file_bytes(installed_ / "plugin-registry.json"))["disabled_ids"],
              codec::json::array({"other"}));

    records = ok("cmd_install_plugin_zip", {{"zipPath", package("pkg.one", "1.1.0", "new.js").string()}});
    EXPECT_EQ(records.size(), 1u);
    // The session token survives an upgrade, although the files behind the id are replaced.
    EXPECT_EQ((*find(records, "pkg.one"))["session_token"], token);
    // The old folder is replaced as a whole; unpacking 1.1.0 over it would have left old.js
    // behind.
    EXPECT_FALSE(fs::exists(installed_ / "pkg.one" / "old.js"));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"pkg.one 已安装 .vexplugin 包 (1.0.0)",
                                                     "pkg.one 已安装 .vexplugin 包 (1.1.0)"}));

    EXPECT_EQ(error("cmd_install_plugin_zip", {{"zipPath", (tmp_ / "none.vexplugin").string()}}),
              "Failed to open plugin package: No such file or directory");
}

TEST_F(PluginManagement, UninstallRemovesOnlyWhatIsInstalledAndRefusesPathLikeIds) {
    testing::write_plugin(official_ / "off", testing::window_manifest("off", "Official"));
    testing::write_plugin(installed_ / "inst", testing::window_manifest("inst", "Inst"));
    const fs::path dev = testing::write_plugin(tmp_ / "dev", testing::window_manifest("devp", "Dev"));
    // This plug-in lies outside the installed folder and is never linked, so it could be deleted
    // only through an id that acts as a path.
    const fs::path victim = testing::write_plugin(tmp_ / "victim", testing::window_manifest("victim", "Victim"));
    ok("cmd_link_dev_plugin", {{"folderPath", dev.string()}});
    state.write([](SharedCoreState& s) {
        s.plugin_runtime.registry.disabled_ids = {"inst"};
        s.plugin_runtime.registry.trusted_cli_actions["inst"] = {"a"};
    });

    auto records = ok("cmd_uninstall_plugin", {{"pluginId", "inst"}});
    EXPECT_EQ(find(records, "inst"), nullptr);
    EXPECT_FALSE(fs::exists(installed_ / "inst"));
    // The id stays disabled after the uninstall, while its approvals go. Installing a package
    // under this id would enable it again.
    EXPECT_EQ(registry().disabled_ids, std::vector<std::string>{"inst"});
    EXPECT_FALSE(registry().trusted_cli_actions.count("inst"));

    records = ok("cmd_uninstall_plugin", {{"pluginId", "devp"}});
    EXPECT_EQ(find(records, "devp"), nullptr);
    // For a linked plug-in only the link is removed; the developer's own files stay. As it was the
    // last link, the watcher stops too.
    EXPECT_TRUE(fs::exists(dev / "manifest.json"));
    EXPECT_TRUE(registry().dev_links.empty());
    EXPECT_FALSE(dev_watcher.running());

    // The call succeeds for an official plug-in but removes nothing, so callers must look at the
    // returned records and not at success alone.
    records = ok("cmd_uninstall_plugin", {{"pluginId", "off"}});
    EXPECT_NE(find(records, "off"), nullptr);

    // Ids become parts of paths, so they are checked before anything is deleted. The empty id
    // belongs here as well: joined to the installed folder it would name that folder itself.
    for (const std::string& id : std::vector<std::string>{"../victim", "..", "a/b", "", "x/../../victim"})
        EXPECT_EQ(error("cmd_uninstall_plugin", {{"pluginId", id}}), "Invalid plugin id: " + id);
    EXPECT_TRUE(fs::exists(victim / "manifest.json"));
}

TEST_F(PluginManagement, UninstallRemovesEveryFolderListedUnderTheIdWhateverItsName) {
    // Two folders carry the id "moved" in their manifests, while the folder named "moved" belongs
    // to "keeper". Deleting by folder name would remove the wrong plug-in and leave both right
    // ones.
    testing::write_plugin(installed_ / "renamed", testing::window_manifest("moved", "Moved"));
    testing::write_plugin(installed_ / "renamed-copy", testing::window_manifest("moved", "Moved"));
    testing::write_plugin(installed_ / "moved", testing::window_manifest("keeper", "Keeper"));
    ASSERT_NE(find(ok("cmd_list_plugins"), "moved"), nullptr);

    const auto records = ok("cmd_uninstall_plugin", {{"pluginId", "moved"}});
    EXPECT_EQ(find(records, "moved"), nullptr);
    EXPECT_FALSE(fs::exists(installed_ / "renamed"));
    EXPECT_FALSE(fs::exists(installed_ / "renamed-copy"));
    // The folder that merely bears the id as its name holds another plug-in and stays.
    EXPECT_NE(find(records, "keeper"), nullptr);
    EXPECT_TRUE(fs::exists(installed_ / "moved" / "manifest.json"));
}

TEST_F(PluginManagement, ARegistryThatCannotBeSavedIsReportedAndTheChangeHoldsForThisRun) {
    testing::write_plugin(installed_ / "inst", testing::window_manifest("inst", "Inst"));
    // A folder in the registry's place makes every save fail.
    fs::create_directories(installed_ / "plugin-registry.json" / "x");
    // The command reports the failed save, but the change in memory is not rolled back, so the
    // listing below already shows the plug-in as disabled.
    const std::string failed = error("cmd_set_plugin_enabled", {{"pluginId", "inst"}, {"enabled", false}});
    EXPECT_TRUE(failed.starts_with("插件设置未能保存（plugin-registry.json）：")) << failed;
    EXPECT_EQ(registry().disabled_ids, std::vector<std::string>{"inst"});
    EXPECT_EQ((*find(ok("cmd_list_plugins"), "inst"))["enabled"], false);
    EXPECT_TRUE(log_lines()[0].starts_with("inst 插件设置未能保存：")) << log_lines()[0];

    const fs::path dev = testing::write_plugin(tmp_ / "dev", testing::window_manifest("devp", "Dev"));
    EXPECT_TRUE(error("cmd_link_dev_plugin", {{"folderPath", dev.string()}}).starts_with("插件设置未能保存"));
    EXPECT_EQ(registry().dev_links, std::vector<std::string>{dev.string()});
    // Here too the error does not mean that nothing happened: the plug-in's folder is gone
    // although the registry could not be saved.
    EXPECT_TRUE(error("cmd_uninstall_plugin", {{"pluginId", "inst"}}).starts_with("插件设置未能保存"));
    EXPECT_FALSE(fs::exists(installed_ / "inst"));
}

TEST_F(PluginManagement, LinkingAndScaffoldingKeepOneLinkPerFolderAndArmTheWatcher) {
    const fs::path dev = testing::write_plugin(tmp_ / "dev", testing::window_manifest("devp", "Dev"));
    // Linking must clear this entry, or a developer would link a plug-in and find it still
    // switched off.
    state.write([](SharedCoreState& s) { s.plugin_runtime.registry.disabled_ids = {"devp"}; });
    ok("cmd_link_dev_plugin", {{"folderPath", dev.string()}});
    // The same text a second time adds no link, yet it is logged again, hence one link and two log
    // lines.
    auto records = ok("cmd_link_dev_plugin", {{"folderPath", dev.string()}});
    EXPECT_EQ((*find(records, "devp"))["enabled"], true);
    EXPECT_EQ(registry().dev_links, std::vector<std::string>{dev.string()});
    EXPECT_EQ(log_lines().size(), 2u);
    // Links are compared as written, so a trailing slash makes a second entry for the same folder.
    ok("cmd_link_dev_plugin", {{"folderPath", dev.string() + "/"}});
    EXPECT_EQ(registry().dev_links.size(), 2u);

    // The JSON itself can be read, and the link is refused for its one-letter id. The count below
    // shows that a refused folder leaves no link behind.
    const fs::path bad = testing::write_plugin(tmp_ / "bad", R"({"id":"b","version":"1","name":"n"})");
    EXPECT_EQ(error("cmd_link_dev_plugin", {{"folderPath", bad.string()}}), "Invalid plugin id: b");
    EXPECT_EQ(registry().dev_links.size(), 2u);

    const fs::path made = tmp_ / "made";
    records = ok("cmd_scaffold_plugin_template",
                 {{"kind", "inspector"}, {"destDir", made.string()}, {"pluginId", "dev.made"}, {"pluginName", "Made"}});
    EXPECT_EQ((*find(records, "dev.made"))["source"], "dev");
    EXPECT_EQ((*find(records, "dev.made"))["kinds"], codec::json::array({"inspector"}));
    EXPECT_EQ(log_lines().back(), "dev.made 已从 inspector 模板脚手架生成并挂载开发插件（自动热重载已开启）");
    // The watcher covers the links in the order they were added, both spellings of the first
    // folder included.
    EXPECT_EQ(dev_watcher.watched_dirs(), (std::vector<fs::path>{dev, dev.string() + "/", made}));

    EXPECT_EQ(error("cmd_scaffold_plugin_template",
                    {{"kind", "window"}, {"destDir", (tmp_ / "x").string()}, {"pluginId", "-x"}, {"pluginName", "X"}}),
              "Invalid plugin id: -x");
    // The id is refused before a link is added, so the count stays at the three from above.
    EXPECT_EQ(registry().dev_links.size(), 3u);
}

TEST_F(PluginManagement, PackMountAndImportAnswerWithTheirResults) {
    const fs::path dev = testing::write_plugin(tmp_ / "dev", testing::window_manifest("devp", "Dev"));
    std::ofstream(dev / "index.html") << "<p/>";
    // The answer is the number of files packed: manifest.json and index.html.
    EXPECT_EQ(ok("cmd_pack_plugin_zip", {{"srcDir", dev.string()}, {"destZip", (tmp_ / "o.vexplugin").string()}}), 2);

    auto records = ok("cmd_mount_agent_skill_plugin", {{"request", {{"name", "Fixer"}}}});
    // The id is built from the name: "Fixer" becomes "skill.fixer".
    EXPECT_NE(find(records, "skill.fixer"), nullptr);
    EXPECT_EQ(log_lines().back(), "skill.fixer 已挂载外部 Agent Skill / MCP 快捷插件：Fixer");
    // The five-element array form is a request as well; a missing name fails before the command.
    records = ok("cmd_mount_agent_skill_plugin", {{"request", {"Other", nullptr, nullptr, nullptr, nullptr}}});
    EXPECT_NE(find(records, "skill.other"), nullptr);
    EXPECT_NE(error("cmd_mount_agent_skill_plugin", {{"request", {{"description", "d"}}}}).find("`name`"),
              std::string::npos);

    const fs::path eagle = testing::write_plugin(tmp_ / "eagle", R"({"id":"e-one","name":"E","main":{"url":"i.html"}})");
    const auto report = ok("cmd_import_eagle_plugin", {{"sourcePath", eagle.string()}});
    // Imported plug-ins get the prefix "eagle." before their own id, so "e-one" is listed as
    // "eagle.e-one".
    EXPECT_EQ(report["plugin_id"], "eagle.e-one");
    EXPECT_EQ(report["compatibility_tier"], "full_web");
    EXPECT_EQ(log_lines().back(), "eagle.e-one 已从 Eagle 插件转换导入 E（兼容等级：full_web）");
    EXPECT_NE(find(ok("cmd_list_plugins"), "eagle.e-one"), nullptr);
}

TEST_F(PluginManagement, WindowsOpenOncePerPluginWithTheManifestSize) {
    // Gives a width without a height and a minimum width without a minimum height, to show how
    // each half-filled pair is completed or dropped.
    testing::write_plugin(installed_ / "a.b_c", R"({"id":"a.b_c","version":"1","name":"Win","main":{"url":"ui/index.html","width":900,"minWidth":300}})");
    testing::write_plugin(installed_ / "panel", R"({"id":"panel","version":"1","name":"Panel","preview":{"png":{"viewer":{"path":"v.html"}}}})");
    testing::write_plugin(installed_ / "off", testing::window_manifest("off", "Off"));
    state.write([](SharedCoreState& s) {
        s.plugin_runtime.registry.disabled_ids = {"off"};
        s.rpc_port = 47000;
    });

    EXPECT_EQ(ok("cmd_open_plugin_window", {{"pluginId", "a.b_c"}}), true);
    ASSERT_EQ(shell.plugin_windows.size(), 1u);
    const auto& w = shell.plugin_windows[0];
    // Both the dot and the underscore of "a.b_c" become hyphens in the label, so different ids can
    // end up with the same text.
    EXPECT_EQ(w.label, "plugin-a-b-c");
    EXPECT_EQ(w.title, "Win");
    // The width comes from the manifest and the missing height falls back to 540. A minimum width
    // alone sets no minimum size.
    EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(900u, 540u));
    EXPECT_FALSE(w.min_size);
    const std::string token = state.read([](const SharedCoreState& s) { return s.plugin_runtime.tokens_by_plugin.at("a.b_c"); });
    // The port comes from the shared state and the token from the plug-in's session; the theme is
    // "dark" when the caller gives none.
    EXPECT_EQ(w.url, "http://127.0.0.1:47000/plugins/a.b_c/ui/index.html?token=" + token + "&theme=dark");

    // A second call for the same plug-in focuses the window it already has. The other theme does
    // not open a new one.
    EXPECT_EQ(ok("cmd_open_plugin_window", {{"pluginId", "a.b_c"}, {"theme", "light"}}), true);
    EXPECT_EQ(shell.plugin_windows.size(), 1u);
    EXPECT_EQ(shell.plugin_window_focuses, 1);

    // This plug-in is enabled but offers only a preview panel, so it gets a message of its own.
    // Disabled and unknown ids share the other one.
    EXPECT_EQ(error("cmd_open_plugin_window", {{"pluginId", "panel"}}), "该插件不是独立窗口类型");
    EXPECT_EQ(error("cmd_open_plugin_window", {{"pluginId", "off"}}), "插件未启用或不存在");
    EXPECT_EQ(error("cmd_open_plugin_window", {{"pluginId", "nobody"}}), "插件未启用或不存在");

    // Two ids that would make one label get distinct ones.
    testing::write_plugin(installed_ / "a-b-c", testing::window_manifest("a-b-c", "Twin"));
    EXPECT_EQ(ok("cmd_open_plugin_window", {{"pluginId", "a-b-c"}}), true);
    ASSERT_EQ(shell.plugin_windows.size(), 2u);
    EXPECT_NE(shell.plugin_windows[1].label, shell.plugin_windows[0].label);
    // "a-b-c" would give "plugin-a-b-c", which the window of "a.b_c" already uses, so a suffix is
    // added to the newcomer and the first label stays as it was.
    EXPECT_EQ(shell.plugin_windows[1].label.rfind("plugin-a-b-c-", 0), 0u);

    // Makes the shell refuse new windows; its reason has to reach the caller after the command's
    // own prefix.
    shell.refuse_windows = true;
    testing::write_plugin(installed_ / "late", testing::window_manifest("late", "Late"));
    EXPECT_EQ(error("cmd_open_plugin_window", {{"pluginId", "late"}}), "创建插件窗口失败: no display");
}

}  // namespace
}  // namespace brevonix::plugins
