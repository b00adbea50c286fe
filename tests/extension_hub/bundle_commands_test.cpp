// The extension-folder commands called through the real command table and dispatcher, with the
// program's resources, the per-user folder, the browsers and the loopback server all the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/command_table.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "db/db_fixture.h"
#include "extension_hub/browser_fixture.h"
#include "extension_hub/commands.h"
#include "rpc/rpc_router.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "vault/overview.h"

namespace brevonix::extension_hub {
namespace {

namespace fs = std::filesystem;

// What a fake browser was started with: the count of arguments, then each on its own line.
std::string started_with(const fs::path& program) {
    const fs::path args = program.string() + ".args";
    for (int i = 0; i < 300 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = testing::read_file(args);
    fs::remove(args);
    return text;
}

class BundleCommands : public ::testing::Test {
protected:
    BundleCommands() {
        fs::create_directories(resources / "extension-dist");
        testing::write_file(resources / "extension-dist" / "manifest.json", R"({"manifest_version":3})");
        testing::write_file(resources / "extension-dist" / "background.js", "// worker");
        shell.resources = resources;
        register_extension_hub_commands(
            table, [](const SharedCoreState& s) { return codec::to_ordered(vault::build_overview(s)); });
        server = rpc::HttpServer::bind_loopback({0});
        state.write([&](SharedCoreState& s) { s.rpc_port = server->port(); });
        const rpc::RpcContext ctx{&state, &shell, &shell};
        server->serve(rpc::build_rpc_router(ctx), rpc::rpc_body_limit, rpc::HandlerMode::kInline,
                      rpc::build_rpc_body_gate(ctx));
    }

    codec::json command(std::string_view name, codec::json args = codec::json::object()) {
        auto out = dispatcher.call(name, std::move(args));
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        return out.ok ? codec::json::parse(out.text) : codec::json();
    }
    std::optional<fs::path> held_folder() {
        return state.read([](const SharedCoreState& s) { return s.extension_dist_path; });
    }

    testing::TempDir dir;
    testing::FakeBrowserMachine machine;
    const fs::path resources = dir.path() / "resources";
    const fs::path copy = dir.path() / "home" / "browser-extension";
    const fs::path chromium = machine.on_path("chromium");
    testing::ScopedEnv studio_home{"BREVONIX_HOME", (dir.path() / "home").string()};
    testing::ScopedEnv path{"PATH", machine.bin().string()};
    testing::ScopedEnv data_home{"XDG_DATA_HOME", (machine.user_apps().parent_path()).string()};
    testing::ScopedEnv data_dirs{"XDG_DATA_DIRS", (machine.system_apps().parent_path()).string()};
    app::Runtime runtime{1, 1};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{SharedCoreState{}};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
    std::unique_ptr<rpc::HttpServer> server;
};

TEST_F(BundleCommands, RepairStatusAndDiagnosisSeeTheCopy) {
    auto status = command("cmd_get_extension_hub_status");
    EXPECT_TRUE(status["extension_dist_path"].is_null());
    EXPECT_FALSE(status["bundle_ready"]);
    ASSERT_EQ(status["browsers"].size(), 16u);

    auto diag = command("cmd_test_extension_connection");
    EXPECT_EQ(diag["steps"][0]["status"], "error");
    EXPECT_EQ(diag["steps"][0]["can_repair"], true);

    // The copy drifted in content only: the repair puts the resource files back.
    fs::create_directories(copy);
    testing::write_file(copy / "manifest.json", R"({"manifest_version":3})");
    testing::write_file(copy / "background.js", "// WORKER");
    status = command("cmd_repair_extension_bundle");
    EXPECT_EQ(status["extension_dist_path"], copy.string());
    EXPECT_EQ(status["bundle_ready"], true);
    EXPECT_EQ(status["rpc_port"], server->port());
    EXPECT_EQ(testing::read_file(copy / "background.js"), "// worker");
    EXPECT_EQ(held_folder(), copy);
    ASSERT_EQ(status["browsers"].size(), 16u);
    bool chromium_listed = false;
    for (const auto& b : status["browsers"])
        if (b["id"] == "chromium") chromium_listed = b["installed"] == true && b["app_path"] == chromium.string();
    EXPECT_TRUE(chromium_listed) << status["browsers"].dump();

    diag = command("cmd_test_extension_connection");
    EXPECT_EQ(diag["overall_ok"], false);
    EXPECT_EQ(diag["steps"][0]["status"], "ok");
    EXPECT_EQ(diag["steps"][0]["detail"],
              "127.0.0.1:" + std::to_string(server->port()) + " 正在监听，扩展目录 manifest.json 完整");
    EXPECT_EQ(diag["steps"][1]["status"], "error");  // no vault in this state
    EXPECT_EQ(diag["steps"][2]["detail"], "尚未收到浏览器副驾心跳，请按下方 4 步加载扩展并点击「连接桌面端」");

    EXPECT_EQ(command("cmd_open_extension_folder"), copy.string());
    EXPECT_EQ(desktop.calls.back(), std::make_pair(std::string("open_path"), copy.string()));
}

TEST_F(BundleCommands, InstallHelpFindsTheFolderAndStartsTheBrowser) {
    auto out = command("cmd_extension_install_help", {{"browserId", "chromium"}});
    EXPECT_EQ(out["opened_finder"], true);
    EXPECT_EQ(out["opened_browser"], true);
    EXPECT_EQ(out["browser_id"], "chromium");
    EXPECT_EQ(out["extension_dir"], copy.string());
    EXPECT_TRUE(out["fallback_reason"].is_null());
    EXPECT_EQ(held_folder(), copy) << "the folder found is kept for the other commands";
    EXPECT_EQ(desktop.calls.back(), std::make_pair(std::string("reveal"), copy.string()));
    EXPECT_EQ(started_with(chromium), "1\nchrome://extensions\n");

    EXPECT_TRUE(command("cmd_open_chrome_extensions_page", {{"browserApp", "chromium"}}).is_null());
    EXPECT_EQ(started_with(chromium), "1\nchrome://extensions\n");

    auto refused = dispatcher.call("cmd_open_chrome_extensions_page",
                                   {{"browserApp", "/bin/sh"}, {"extensionsUrl", "chrome://extensions"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "无法启动浏览器扩展管理页（/bin/sh）：No such file or directory (os error 2)");

    // A held folder that lost its manifest is looked up again (and the copy refreshed).
    fs::remove(copy / "manifest.json");
    out = command("cmd_extension_install_help", {{"browserId", "edge"}});
    EXPECT_EQ(out["extension_dir"], copy.string());
    EXPECT_TRUE(fs::exists(copy / "manifest.json"));
    EXPECT_EQ(out["fallback_reason"],
              "本机未检测到 Microsoft Edge，请复制 edge://extensions 粘贴到你常用的 Chromium 浏览器地址栏");
}

}  // namespace
}  // namespace brevonix::extension_hub
