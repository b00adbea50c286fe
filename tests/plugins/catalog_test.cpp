// The plug-in catalogue as the interface reads and changes it: which folder wins for an id,
// access tokens across refreshes, the enable switch and its registry file, the order of the
// list, the selection and the log.
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "core/app_menu.h"
#include "plugin_fixture.h"
#include "plugins/registry.h"

namespace brevonix::plugins {
namespace {

// Drives the catalogue through its commands and checks the JSON they return. Tests put plug-ins
// into the official and installed folders or add dev links, then call list(), which picks up what
// is on disk at that moment. Token checks go to the runtime state directly, the same state the
// commands work on.
class PluginCatalog : public testing::PluginFixture {
protected:
    codec::json list() { return ok("cmd_list_plugins"); }
    codec::json set_enabled(const std::string& id, bool enabled) {
        return ok("cmd_set_plugin_enabled", {{"pluginId", id}, {"enabled", enabled}});
    }
    // The result refers into records. With entry(list(), id)[key] the temporary list lives until
    // the end of the full expression, so the value must be used or copied there; a reference kept
    // longer would dangle.
    static const codec::json& entry(const codec::json& records, const std::string& id) {
        for (const auto& r : records)
            if (r["manifest"]["id"] == id) return r;
        // Static, because the function returns a reference and a local null value would be gone
        // after the return.
        static const codec::json none;
        return none;
    }
    // Adds the link to the registry in memory only; it shows at the next list(). The order of the
    // calls matters, as a later link beats an earlier one for the same id.
    void add_dev_link(const std::filesystem::path& dir) {
        state.write([&](SharedCoreState& s) { s.plugin_runtime.registry.dev_links.push_back(dir.string()); });
    }
    // The status a route would answer for `token` and `permission`, or 200.
    unsigned check(const std::string& token, const std::string& permission = "") {
        // Turns the exception into a plain number so that tests can compare statuses. On the way
        // it checks the message, and the 403 text names plug-in 'pl', so tests that expect a 403
        // must use that id.
        return state.read([&](const SharedCoreState& s) -> unsigned {
            try {
                (void)s.plugin_runtime.verify_token_permission(token, permission);
                return 200;
            } catch (const PluginAccessError& e) {
                EXPECT_EQ(std::string(e.what()), e.status() == 401 ? "Invalid or expired plugin token"
                                                                   : "Plugin 'pl' lacks required permission '" +
                                                                         permission + "'");
                return e.status();
            }
        });
    }
};

TEST_F(PluginCatalog, ADevLinkHidesAnInstalledCopyWhichHidesTheOfficialOne) {
    // With no plug-ins the command answers an empty array, not null.
    EXPECT_EQ(list(), codec::json::array());
    testing::write_plugin(official_ / "pl", testing::window_manifest("pl", "Official"));
    EXPECT_EQ(entry(list(), "pl")["source"], "official");
    // The official copy stays on disk; only the one listed changes.
    testing::write_plugin(installed_ / "pl", testing::window_manifest("pl", "Installed"));
    EXPECT_EQ(entry(list(), "pl")["source"], "installed");

    // A dev copy that fails validation hides nothing; of two valid ones the later link wins.
    add_dev_link(testing::write_plugin(tmp_ / "dev-bad", R"({"id":"pl","version":"1","name":"Bad"})"));
    EXPECT_EQ(entry(list(), "pl")["manifest"]["name"], "Installed");
    add_dev_link(testing::write_plugin(tmp_ / "dev-1", testing::window_manifest("pl", "Dev one")));
    // Both links are valid and claim the same id, so the later one is listed and the earlier one
    // leaves no second record.
    add_dev_link(testing::write_plugin(tmp_ / "dev-2", testing::window_manifest("pl", "Dev two")));
    const auto records = list();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["source"], "dev");
    EXPECT_EQ(records[0]["dir_path"], (tmp_ / "dev-2").string());
    EXPECT_EQ(records[0]["kinds"], codec::json::array({"window"}));
    EXPECT_EQ(records[0]["trusted_cli_actions"], codec::json::array());

    // Disabled, the dev copy is still the one listed.
    set_enabled("pl", false);
    EXPECT_EQ(entry(list(), "pl")["manifest"]["name"], "Dev two");
    EXPECT_EQ(entry(list(), "pl")["enabled"], false);
}

TEST_F(PluginCatalog, TokensLastAcrossRefreshesAndEndWithTheSession) {
    testing::write_plugin(installed_ / "pl", testing::window_manifest("pl", "P", R"(["assets:read"])"));
    const std::string first = entry(list(), "pl")["session_token"];
    EXPECT_EQ(first.size(), 64u);
    // Listing again must not issue a new token, or pages that are already open would lose access
    // at every refresh.
    EXPECT_EQ(entry(list(), "pl")["session_token"], first);
    EXPECT_EQ(check(first, "assets:read"), 200u);
    EXPECT_EQ(check(first, "assets:write"), 403u);
    // With no permission named, only the token is checked.
    EXPECT_EQ(check(first), 200u);
    std::string altered = first;
    // Changes one character and keeps the length: an 'a' becomes 'b', anything else becomes 'a',
    // so the result differs whatever the token was.
    altered[10] = altered[10] == 'a' ? 'b' : 'a';
    EXPECT_EQ(check(altered), 401u);
    // A disabled plug-in is listed with an empty token, so an empty token must not match one.
    EXPECT_EQ(check(""), 401u);

    // The switch command answers with the refreshed records, so no separate list() is needed to
    // see its effect.
    const auto off = set_enabled("pl", false);
    EXPECT_EQ(entry(off, "pl")["session_token"], "");
    EXPECT_EQ(check(first), 401u);
    // Enabling starts a new session with a fresh token; the old one does not come back to life.
    const std::string again = entry(set_enabled("pl", true), "pl")["session_token"];
    EXPECT_EQ(again.size(), 64u);
    EXPECT_NE(again, first);
    EXPECT_EQ(check(again), 200u);
}

TEST_F(PluginCatalog, TheEnableSwitchIsSavedLoggedAndShownInTheMenus) {
    testing::write_plugin(installed_ / "pl", testing::window_manifest("pl", "Window one"));
    // Has a main page but runs as a service, so it must stay out of the window menu although it is
    // enabled throughout.
    testing::write_plugin(installed_ / "s", R"({"id":"s","version":"1","name":"Service",
        "main":{"url":"s.html","serviceMode":true}})");
    set_enabled("pl", false);
    // The second call must not add the id to the file again, but it is still logged.
    set_enabled("pl", false);
    set_enabled("ghost", false);  // an id the catalogue does not know is recorded all the same
    EXPECT_EQ(load_plugin_registry(installed_).disabled_ids, (std::vector<std::string>{"pl", "ghost"}));
    auto menus = [&] { return state.read([](const SharedCoreState& s) { return app_menu::build_menu_snapshot_locked(s); }); };
    EXPECT_TRUE(menus().plugin_windows.empty());
    set_enabled("pl", true);
    // Enabling takes out only its own id. The unknown one stays recorded, so the setting would
    // still hold if such a plug-in turned up later.
    EXPECT_EQ(load_plugin_registry(installed_).disabled_ids, std::vector<std::string>{"ghost"});
    using Windows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(menus().plugin_windows, (Windows{{"pl", "Window one"}}));

    const auto logs = ok("cmd_get_plugin_logs");
    // Each call to the switch writes one entry, whether or not it changed anything: three for
    // switching off, the unknown id included, and one for switching on.
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(logs[0]["plugin_id"], "pl");
    EXPECT_EQ(logs[0]["level"], "info");
    EXPECT_EQ(logs[0]["message"], "插件已停用");
    EXPECT_EQ(logs[3]["message"], "插件已启用");
    EXPECT_GT(logs[3]["timestamp_ms"].get<std::int64_t>(), 0);
}

TEST_F(PluginCatalog, NamesSortByTheirBytesAndInvalidFoldersAreLeftOut) {
    testing::write_plugin(installed_ / "one", testing::window_manifest("one", "b"));
    testing::write_plugin(installed_ / "two", testing::window_manifest("two", "A"));
    testing::write_plugin(installed_ / "three", testing::window_manifest("three", "a"));
    // Names neither a main page nor a preview, which fails validation; the empty folder below has
    // no manifest at all.
    testing::write_plugin(installed_ / "bad", R"({"id":"bad","version":"1","name":"B"})");
    std::filesystem::create_directories(installed_ / "empty");
    std::vector<std::string> names;
    for (const auto& r : list()) names.push_back(r["manifest"]["name"]);
    // In byte order 'A' (0x41) comes before 'a' (0x61) and 'b' (0x62). Sorting without case would
    // leave the order of "A" and "a" open.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));
}

TEST_F(PluginCatalog, SelectionKeepsSixtyFourAndTheLogTwoHundred) {
    std::vector<std::string> ids;
    for (int i = 0; i < 100; ++i) ids.push_back("ast_" + std::to_string(i));
    EXPECT_EQ(ok("cmd_sync_plugin_selection", {{"assetIds", ids}}), nullptr);
    auto selected = [&] { return state.read([](const SharedCoreState& s) { return s.plugin_runtime.selected_asset_ids; }); };
    // The first 64 ids are kept in their order and the other 36 are dropped without an error.
    EXPECT_EQ(selected(), std::vector<std::string>(ids.begin(), ids.begin() + 64));
    // An empty list is a real selection of nothing and clears the old one.
    ok("cmd_sync_plugin_selection", {{"assetIds", codec::json::array()}});
    EXPECT_TRUE(selected().empty());

    // The oldest entries make room: of 250 messages the first 50 are pushed out, which leaves "50"
    // to "249".
    state.write([](SharedCoreState& s) {
        for (int i = 0; i < 250; ++i) s.plugin_runtime.push_log("pl", "info", std::to_string(i));
    });
    const auto logs = ok("cmd_get_plugin_logs");
    ASSERT_EQ(logs.size(), 200u);
    EXPECT_EQ(logs.front()["message"], "50");
    EXPECT_EQ(logs.back()["message"], "249");
}

}  // namespace
}  // namespace brevonix::plugins
