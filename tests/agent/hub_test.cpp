// The agent hub's machine side: where agent tools are searched and how they are run, the
// discovery of the agent clients, their configuration writers, the command-line registration
// and link, the heartbeats, and the hub's commands. Every path lies under a HOME of the test's
// own, and the agent tools are small scripts the test writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/cli_install.h"
#include "agent/cli_tools.h"
#include "agent/client_config.h"
#include "agent/client_discovery.h"
#include "agent/hub_status.h"
#include "agent/review_fixture.h"
#include "agent/skill_file.h"
#include "common/errors.h"
#include "db/db_fixture.h"
#include "support/temp_dir.h"

namespace brevonix::mcp_host {
namespace {

namespace fs = std::filesystem;
using codec::json;
using testing::ScopedEnv;
using testing::TempDir;

const std::vector<fs::path> kFixedFolders = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"};
const std::vector<fs::path> kAppFolders = {"/Applications/Cursor.app/Contents/Resources/app/bin",
                                           "/Applications/Antigravity.app/Contents/Resources/app/bin"};

// A HOME and a PATH of the test's own; nothing of the machine's user is read or written.
class AgentHome : public ::testing::Test {
protected:
    fs::path home() const { return tmp_.path() / "home"; }
    fs::path bin() const { return tmp_.path() / "bin"; }

    // A shell script with the given body; executable unless told otherwise.
    fs::path tool(const fs::path& where, const std::string& body, bool executable = true) {
        fs::create_directories(where.parent_path());
        testing::write_file(where, "#!/bin/sh\n" + body + "\n");
        fs::permissions(where, executable ? fs::perms(0755) : fs::perms(0644));
        return where;
    }

    static std::string thrown_text(const std::function<void()>& body) {
        try {
            body();
        } catch (const AppError& e) {
            return e.bridge_text();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(nothing thrown)";
    }

    TempDir tmp_;
    bool made_ = fs::create_directories(tmp_.path() / "home") && fs::create_directories(tmp_.path() / "bin");
    ScopedEnv home_env_{"HOME", (tmp_.path() / "home").string()};
    ScopedEnv path_env_{"PATH", (tmp_.path() / "bin").string() + ":/usr/bin:/bin"};
    ScopedEnv xdg_env_{"XDG_CONFIG_HOME", std::nullopt};
};

// ---- search folders, lookup, runner, version -------------------------------------------------

TEST_F(AgentHome, SearchFoldersFollowPathThenTheFixedAndPerUserFolders) {
    {
        ScopedEnv no_path("PATH", std::nullopt);
        ScopedEnv no_home("HOME", std::nullopt);
        std::vector<fs::path> want = kFixedFolders;
        want.insert(want.end(), kAppFolders.begin(), kAppFolders.end());
        EXPECT_EQ(collect_cli_search_dirs(), want);
    }
    {
        ScopedEnv path("PATH", "/usr/bin::/usr/bin/:/opt/x");
        ScopedEnv no_home("HOME", std::nullopt);
        const auto dirs = collect_cli_search_dirs();
        ASSERT_GE(dirs.size(), 3u);
        EXPECT_EQ(dirs[0], "/usr/bin");
        EXPECT_EQ(dirs[1], "/opt/x");
        EXPECT_EQ(std::count(dirs.begin(), dirs.end(), fs::path("/usr/bin")), 1);
        EXPECT_EQ(dirs.size(), 2u + 3u + kAppFolders.size());  // /usr/bin not repeated by the fixed list
    }
    for (const char* v : {"v16.0.0", "v18.20.4", "v19.1.0", "v20.1.0", "v21.0.0", "v22.1.0", "v23.0.0"})
        fs::create_directories(home() / ".nvm/versions/node" / v / "bin");
    const auto dirs = collect_cli_search_dirs();
    std::vector<fs::path> nvm;
    for (const auto& d : dirs)
        if (d.native().find("/.nvm/") != std::string::npos) nvm.push_back(d.parent_path().filename());
    EXPECT_EQ(nvm, (std::vector<fs::path>{"v23.0.0", "v22.1.0", "v21.0.0", "v20.1.0", "v19.1.0", "v18.20.4"}));
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), home() / ".local/bin"), dirs.end());
}

TEST_F(AgentHome, LookupTakesTheCustomPathAloneAndNeedsAnExecuteBit) {
    const fs::path in_path = tool(bin() / "claude", "exit 0");
    EXPECT_EQ(resolve_local_cli_binary({"claude"}, std::nullopt), in_path);
    EXPECT_EQ(resolve_local_cli_binary({"claude"}, std::string("   ")), in_path);  // blank: searched

    const fs::path mine = tool(home() / "tools/claude", "exit 0");
    EXPECT_EQ(resolve_local_cli_binary({"claude"}, std::string(" ~/tools/claude ")), mine);
    tool(home() / "tools/plain", "exit 0", false);
    EXPECT_EQ(resolve_local_cli_binary({"claude"}, std::string("~/tools/plain")), std::nullopt);

    // Each name in every folder before the next name.
    const fs::path agent = tool(bin() / "cursor-agent", "exit 0");
    const fs::path later = tool(home() / ".local/bin/cursor", "exit 0");
    EXPECT_EQ(resolve_local_cli_binary({"cursor", "cursor-agent"}, std::nullopt), later);
    fs::remove(later);
    EXPECT_EQ(resolve_local_cli_binary({"cursor", "cursor-agent"}, std::nullopt), agent);
}

TEST_F(AgentHome, RunnerGivesItsOwnPathNoColourAndBothOutputsWithoutBlocking) {
    const fs::path outside = tool(tmp_.path() / "elsewhere/env-tool", R"(echo "$NO_COLOR|${PATH%%:*}"; echo oops >&2; exit 3)");
    const CommandRun run = run_command_with_timeout(outside, {}, std::chrono::milliseconds(5000));
    EXPECT_EQ(run.stdout_text, "1|" + outside.parent_path().string());
    EXPECT_EQ(run.stderr_text, "oops");
    EXPECT_EQ(run.exit_code, 3);

    // Far more than a pipe holds, on both streams: read while the child runs.
    const fs::path loud = tool(bin() / "loud", "head -c 204800 /dev/zero | tr '\\0' a; head -c 204800 /dev/zero | tr '\\0' b >&2");
    const auto started = std::chrono::steady_clock::now();
    const CommandRun big = run_command_with_timeout(loud, {}, std::chrono::milliseconds(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(big.stdout_text.size(), 204800u);
    EXPECT_EQ(big.stderr_text.size(), 204800u);
    EXPECT_EQ(big.exit_code, 0);

    const fs::path killed = tool(bin() / "self-kill", "kill -9 $$");
    EXPECT_EQ(run_command_with_timeout(killed, {}, std::chrono::milliseconds(5000)).exit_code, -1);
    EXPECT_EQ(thrown_text([&] { run_command_with_timeout(tmp_.path() / "missing", {}, std::chrono::milliseconds(500)); })
                  .rfind("无法启动进程 ", 0),
              0u);
}

TEST_F(AgentHome, ASleepingToolIsKilledAtTheVersionProbesDeadline) {
    const fs::path sleeper = tool(bin() / "sleeper", "sleep 30");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(thrown_text([&] { run_command_with_timeout(sleeper, {"--version"}, kVersionProbeTimeout); }),
              "命令检测超时（>1200ms）");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(1200));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    EXPECT_EQ(probe_cli_version(sleeper), std::nullopt);
}

TEST(AgentVersion, TheFirstVersionLikePieceOfTheFirstLine) {
    const std::string fifty(50, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"codex-cli 0.20.0", "v0.20.0"},
        {"Version: (1.2)", "v1.2"},
        {"claude 1.0.3 (Claude Code)", "v1.0.3"},
        {"\n\n  v20.11.1\r\nmore", "v20.11.1"},
        {"unknown option", "unknown option"},
        {fifty, std::string(36, 'x')},
        {"tool .5 x1.2 3.", "v3."},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(extract_clean_version(in), want) << in;
}

TEST_F(AgentHome, TheVersionProbeReadsStandardErrorWhenStandardOutputIsEmpty) {
    EXPECT_EQ(probe_cli_version(tool(bin() / "quiet-v", "echo 'gemini 0.1.9' >&2")), "v0.1.9");
    EXPECT_EQ(probe_cli_version(tool(bin() / "silent", "exit 0")), std::nullopt);
}

// ---- discovery -------------------------------------------------------------------------------

LocalCliProviderInfo provider(const std::vector<LocalCliProviderInfo>& all, std::string_view id) {
    for (const auto& p : all)
        if (p.id == id) return p;
    ADD_FAILURE() << "no " << id;
    return {};
}

TEST_F(AgentHome, DiscoveryListsTheEightClientsInTableOrderWithTheirStatus) {
    tool(bin() / "claude", "echo 'claude 1.0.3 (Claude Code)'");
    tool(home() / "plain-codex", "exit 0", false);
    fs::create_directories(home() / ".config/Claude");  // the desktop client, present by its folder
    fs::create_directories(home() / ".gemini");
    testing::write_file(home() / ".gemini/settings.json", "{\"mcpServers\": {\"brevonix\": {}},}");  // corrupt

    McpSettings settings;
    settings.cli_overrides["codex"] = {.binary_path = "~/plain-codex", .enabled = false};
    const auto all = discover_local_cli_providers(settings, "/opt/b/brevonix-mcp");
    std::vector<std::string> ids;
    for (const auto& p : all) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"claude_code", "codex", "gemini_cli", "opencode", "cursor", "antigravity",
                                             "claude_desktop", "windsurf"}));

    const auto claude = provider(all, "claude_code");
    EXPECT_EQ(claude.status, "detected");
    EXPECT_TRUE(claude.installed);
    EXPECT_EQ(claude.version, "v1.0.3");
    EXPECT_EQ(claude.resolved_binary_path, (bin() / "claude").string());
    EXPECT_EQ(claude.config_path, (home() / ".claude.json").string());
    EXPECT_EQ(claude.cli_register_command, "claude mcp add --scope user brevonix -- \"/opt/b/brevonix-mcp\"");

    const auto codex = provider(all, "codex");
    EXPECT_EQ(codex.status, "missing");
    EXPECT_EQ(codex.status_message, "自定义路径不存在或不可执行，请检查二进制路径");
    EXPECT_FALSE(codex.enabled);
    EXPECT_EQ(codex.custom_binary_path, "~/plain-codex");

    const auto gemini = provider(all, "gemini_cli");  // a config that does not parse: detected, not ready
    EXPECT_EQ(gemini.status, "detected");
    EXPECT_FALSE(gemini.mcp_configured);

    const auto desktop = provider(all, "claude_desktop");
    EXPECT_EQ(desktop.status, "detected");
    EXPECT_EQ(desktop.resolved_binary_path, (home() / ".config/Claude").string());
    EXPECT_EQ(desktop.version, std::nullopt);
    EXPECT_EQ(desktop.config_path, (home() / ".config/Claude/claude_desktop_config.json").string());

    const auto windsurf = provider(all, "windsurf");
    EXPECT_EQ(windsurf.status, "missing");
    EXPECT_EQ(windsurf.status_message, "未在 PATH 中检测到，可安装或手动指定路径（https://windsurf.com/download）");
}

TEST_F(AgentHome, CodexCountsAsConfiguredOnlyByAnExactHeaderLine) {
    const fs::path file = home() / "config.toml";
    const std::pair<std::string, bool> cases[] = {
        {"[mcp_servers.\"brevonix\"]\ncommand = \"x\"\n", true},
        {"  [mcp_servers.'brevonix']  \n", true},
        {"[mcp_servers.brevonix] # ours\n", false},
        {"[mcp_servers.brevonix.env]\n", false},
    };
    for (const auto& [text, want] : cases) {
        testing::write_file(file, text);
        EXPECT_EQ(detect_mcp_configured("codex", file), want) << text;
    }
    EXPECT_FALSE(detect_mcp_configured("cursor", home() / "absent.json"));
}

// ---- configuration writers -------------------------------------------------------------------

const fs::path kCompanion = "/opt/b/brevonix-mcp";
const auto kAt = std::chrono::system_clock::from_time_t(1773306902);  // 2026-03-12 09:15:02 UTC

TEST_F(AgentHome, AMissingJsonFilePlansFromAnEmptyObjectAndIsCreatedWithoutBackup) {
    const fs::path file = home() / ".claude.json";
    const McpConfigPlan plan = plan_mcp_config_for_path("claude_code", "Claude Code", file, kCompanion);
    EXPECT_FALSE(plan.file_exists);
    EXPECT_FALSE(plan.already_configured);
    EXPECT_EQ(plan.before_preview, "{}");
    EXPECT_EQ(plan.after_preview,
              "{\n  \"mcpServers\": {\n    \"brevonix\": {\n      \"args\": [],\n      \"command\": \"/opt/b/brevonix-mcp\"\n"
              "    }\n  }\n}");
    EXPECT_EQ(plan.server_key, "brevonix");
    const McpConfigWriteResult written = write_mcp_config_for_path("claude_code", "Claude Code", file, kCompanion, kAt);
    EXPECT_EQ(written.backup_path, std::nullopt);
    EXPECT_EQ(testing::read_file(file), plan.after_preview);
    EXPECT_TRUE(detect_mcp_configured("claude_code", file));
}

TEST_F(AgentHome, AJsonFileIsMergedSortedAndBackedUpFirst) {
    const fs::path file = home() / ".cursor/mcp.json";
    fs::create_directories(file.parent_path());
    const std::string original = R"({"b": 1, "mcpServers": {"zeta": {"command": "z"}, "brevonix": {"old": true}, "alpha": {}}, "a": [1]})";
    testing::write_file(file, original);
    const McpConfigWriteResult written = write_mcp_config_for_path("cursor", "Cursor", file, kCompanion, kAt);
    EXPECT_EQ(written.preserved_servers, (std::vector<std::string>{"alpha", "zeta"}));
    ASSERT_TRUE(written.backup_path);
    EXPECT_EQ(*written.backup_path, (file.parent_path() / "mcp.json.20260312_091502.bak").string());
    EXPECT_EQ(testing::read_file(*written.backup_path), original);
    const std::string now = testing::read_file(file);
    EXPECT_LT(now.find("\"a\""), now.find("\"b\""));
    const json doc = json::parse(now);
    EXPECT_EQ(doc["mcpServers"]["brevonix"], json({{"args", json::array()}, {"command", kCompanion.string()}}));
    EXPECT_EQ(doc["mcpServers"]["zeta"], json({{"command", "z"}}));

    const McpConfigPlan opencode = plan_mcp_config_for_path("opencode", "OpenCode", home() / "none.json", kCompanion);
    EXPECT_EQ(opencode.server_key, "mcp.brevonix");
    EXPECT_EQ(json::parse(opencode.after_preview),
              json({{"mcp", {{"brevonix", {{"command", {kCompanion.string()}}, {"enabled", true}, {"type", "local"}}}}}}));
}

TEST_F(AgentHome, AJsonFileThatIsNotAnObjectOfServersIsNeverWritten) {
    const fs::path file = home() / "settings.json";
    const struct {
        std::string text;
        std::string message;
        bool raw;
    } cases[] = {
        {"[1,2]", "目标配置文件根节点不是 JSON 对象，拒绝覆盖写入", false},
        {R"({"mcpServers": []})", "目标配置文件中的 `mcpServers` 字段不是对象，拒绝覆盖写入", false},
        {R"({"mcpServers": {"a": {}},})", "目标配置文件 JSON 格式损坏，为保护原有配置翠隼拒绝覆盖写入：" + file.string(), true},
    };
    for (const auto& c : cases) {
        testing::write_file(file, c.text);
        const json error = json::parse(thrown_text([&] { write_mcp_config_for_path("gemini_cli", "Gemini CLI", file, kCompanion, kAt); }));
        EXPECT_EQ(error["code"], "MCP_CONFIG_CORRUPT_JSON") << c.text;
        EXPECT_EQ(error["message"], c.message);
        EXPECT_EQ(error.contains("raw"), c.raw);
        if (c.raw) {
            EXPECT_NE(error["raw"].get<std::string>().find("line 1"), std::string::npos) << error["raw"];
        }
        EXPECT_EQ(testing::read_file(file), c.text);
        EXPECT_EQ(std::distance(fs::directory_iterator(home()), fs::directory_iterator()), 1);  // no backup either
    }
    // White space alone is an empty object.
    testing::write_file(file, "  \n");
    EXPECT_EQ(plan_mcp_config_for_path("gemini_cli", "Gemini CLI", file, kCompanion).before_preview, "{}");
}

TEST(AgentCodexToml, TheBridgeTableIsReplacedAndEveryOtherLineKept) {
    const struct {
        std::string in;
        std::string out;
        bool found;
        std::vector<std::string> others;
    } cases[] = {
        // sub-table removed, the new block where the first table stood, followed by the next table
        {"[mcp_servers.brevonix]\ncommand = \"old\"\nargs = [\"x\"]\n\n[mcp_servers.brevonix.env]\nK = \"v\"\n[tools]\nweb = true\n",
         "[mcp_servers.brevonix]\ncommand = \"/p\"\nargs = []\n[tools]\nweb = true\n", true, {}},
        // no table: trailing white space trimmed, one empty line, then the block
        {"model = \"o3\"\n\n\n\n", "model = \"o3\"\n\n[mcp_servers.brevonix]\ncommand = \"/p\"\nargs = []\n", false, {}},
        {"", "[mcp_servers.brevonix]\ncommand = \"/p\"\nargs = []\n", false, {}},
        // CRLF becomes LF; other servers listed once, sub-tables of others add nothing
        {"[mcp_servers.github]\r\ncommand = \"gh\"\r\n[mcp_servers.'github']\r\n[mcp_servers.a.b]\r\n",
         "[mcp_servers.github]\ncommand = \"gh\"\n[mcp_servers.'github']\n[mcp_servers.a.b]\n\n[mcp_servers.brevonix]\ncommand = \"/p\"\nargs = []\n",
         false, {"github"}},
        {"[mcp_servers.brevonix.env]\nA = 1\n", "[mcp_servers.brevonix]\ncommand = \"/p\"\nargs = []\n", true, {}},
    };
    for (const auto& c : cases) {
        const CodexTomlUpsert up = upsert_codex_toml_mcp_server(c.in, "/p");
        EXPECT_EQ(up.text, c.out) << c.in;
        EXPECT_EQ(up.found, c.found) << c.in;
        EXPECT_EQ(up.other_servers, c.others) << c.in;
    }
}

TEST(AgentCodexToml, APathCanNeverAddALineToTheFile) {
    EXPECT_EQ(toml_quote_basic("C:\\x \"q\""), "\"C:\\\\x \\\"q\\\"\"");
    EXPECT_EQ(toml_quote_basic("a\nb\r\tc\x01"), "\"a\\nb\\r\\tc\\u0001\"");
    const CodexTomlUpsert up = upsert_codex_toml_mcp_server("", "/tmp/x\n[evil]\nrun = 1");
    EXPECT_EQ(up.text, "[mcp_servers.brevonix]\ncommand = \"/tmp/x\\n[evil]\\nrun = 1\"\nargs = []\n");
}

TEST(AgentConfigBackup, IsNamedAfterTheFileAndTheUtcSecond) {
    EXPECT_EQ(mcp_config_backup_path("/h/.codex/config.toml", kAt), fs::path("/h/.codex/config.toml.20260312_091502.bak"));
}

// ---- registration and the link ---------------------------------------------------------------

TEST_F(AgentHome, RegistrationRunsTheClientsToolAndReportsItsOutcome) {
    const fs::path config = tmp_.path() / "config";
    {
        ScopedEnv no_home("HOME", std::nullopt);  // refused before anything is looked up
        EXPECT_EQ(thrown_text([&] { run_local_cli_mcp_register(config, "cursor"); }),
                  "Cursor 请使用下方「预览并写入配置」方式完成安全接入");
    }
    EXPECT_EQ(thrown_text([&] { run_local_cli_mcp_register(config, "vscode"); }), "不支持的本地 CLI 标识：vscode");
    EXPECT_EQ(thrown_text([&] { run_local_cli_mcp_register(config, "gemini_cli"); }),
              "未检测到 Gemini CLI 可执行文件，请先安装或指定自定义二进制路径");

    tool(bin() / "claude", "echo \"args: $*\"; echo 'MCP server brevonix already exists' >&2; exit 1");
    const LocalCliRegisterResult failed = run_local_cli_mcp_register(config, "claude_code");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.method, "cli");
    EXPECT_EQ(failed.message, "Claude Code CLI 返回退出码 1（若提示已存在或版本差异，可点击「预览并写入配置」安全合并）");
    ASSERT_TRUE(failed.output);
    EXPECT_EQ(failed.output->substr(0, 38), "args: mcp add --scope user brevonix --");
    EXPECT_NE(failed.output->find("\nMCP server brevonix already exists"), std::string::npos);

    // A stored custom path runs exactly that file.
    const fs::path mine = tool(home() / "my-claude", "exit 0");
    save_mcp_settings(config, McpSettings{.cli_overrides = {{"claude_code", {.binary_path = mine.string()}}}});
    const LocalCliRegisterResult done = run_local_cli_mcp_register(config, "claude_code");
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(done.message, "已通过 Claude Code CLI 完成翠隼 MCP 注册");
    EXPECT_EQ(done.output, std::nullopt);
}

TEST_F(AgentHome, TheLinkReplacesOnlyASymbolicLink) {
    const fs::path companion = tool(tmp_.path() / "app/brevonix-mcp", "exit 0");
    const fs::path link = home() / ".local/bin/brevonix";
    {
        ScopedEnv path("PATH", (home() / ".local/bin/").string() + ":/usr/bin");
        EXPECT_EQ(install_brevonix_cli_symlink(companion), std::make_pair(link.string(), true));
    }
    EXPECT_EQ(fs::read_symlink(link), companion);
    EXPECT_EQ(install_brevonix_cli_symlink(companion), std::make_pair(link.string(), false));  // twice
    fs::remove(link);
    fs::create_symlink(tmp_.path() / "gone", link);  // dangling
    install_brevonix_cli_symlink(companion);
    EXPECT_EQ(fs::read_symlink(link), companion);
    const CliInstallState state = check_cli_install_state(companion);
    EXPECT_TRUE(state.installed);
    EXPECT_EQ(state.symlink_path, link.string());

    fs::remove(link);
    testing::write_file(link, "the user's own script");
    const json error = json::parse(thrown_text([&] { install_brevonix_cli_symlink(companion); }));
    EXPECT_EQ(error["code"], "IO_FAILED");
    EXPECT_NE(error["message"].get<std::string>().find(link.string()), std::string::npos);
    EXPECT_EQ(testing::read_file(link), "the user's own script");

    const json missing = json::parse(thrown_text([&] { install_brevonix_cli_symlink(tmp_.path() / "no-companion"); }));
    EXPECT_EQ(missing["code"], "IO_FAILED");
    EXPECT_TRUE(missing.contains("next"));
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(check_cli_install_state(companion).symlink_path, std::nullopt);
}

// ---- heartbeats ------------------------------------------------------------------------------

TEST_F(AgentHome, HeartbeatsAreOnlineForSixtyFiveSecondsAndDeletedAfterThirtyDays) {
    const fs::path config = tmp_.path() / "config";
    const fs::path dir = heartbeat_dir(config);
    fs::create_directories(dir);
    constexpr std::int64_t now = 1'800'000'000'000;
    const auto beat = [&](const std::string& name, std::int64_t last_seen, bool with_protocol = true) {
        json b = {{"pid", 7}, {"client_name", name}, {"client_version", "1"}, {"connected_at", 1}, {"last_seen", last_seen}};
        if (with_protocol) b["protocol_version"] = "2025-06-18";
        testing::write_file(dir / (name + ".json"), b.dump());
    };
    beat("edge", now - 65'000);
    beat("late", now - 65'001);
    beat("month", now - kHeartbeatKeptMs);
    beat("old", now - 31LL * 86'400'000);
    beat("future", now + 10'000);
    beat("noproto", now, false);
    testing::write_file(dir / "X.JSON", testing::read_file(dir / "edge.json"));
    testing::write_file(dir / "edge.json.bak", testing::read_file(dir / "edge.json"));

    const auto clients = read_mcp_clients(config, now);
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& c : clients) seen.emplace_back(c.client_name, c.online);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"future", true}, {"edge", true}, {"late", false}, {"month", false}}));
    EXPECT_FALSE(fs::exists(dir / "old.json"));
    EXPECT_TRUE(fs::exists(dir / "noproto.json"));
    EXPECT_TRUE(read_mcp_clients(tmp_.path() / "nowhere", now).empty());
}

// ---- commands --------------------------------------------------------------------------------

class HubCommands : public testing::ReviewInboxFixture {
protected:
    ScopedEnv home_env{"HOME", (tmp_ / "home").string()};
    ScopedEnv path_env{"PATH", "/usr/bin:/bin"};
};

TEST_F(HubCommands, ToolSwitchesAreStoredOnceAndTheStatusFollows) {
    for (int i = 0; i < 2; ++i) {
        const json status = ok("cmd_set_mcp_tool_enabled", {{"toolName", "batch_deliver"}, {"enabled", false}});
        EXPECT_EQ(status["tools"].size(), 12u);
        for (const auto& t : status["tools"]) EXPECT_EQ(t["enabled"], t["name"] != "batch_deliver") << t["name"];
    }
    EXPECT_EQ(json::parse(testing::read_file(config() / "mcp-settings.json")),
              json({{"enabled", true}, {"disabled_tools", {"batch_deliver"}}, {"cli_overrides", json::object()}}));
    ok("cmd_set_mcp_tool_enabled", {{"toolName", " batch_deliver"}, {"enabled", false}});
    ok("cmd_set_mcp_tool_enabled", {{"toolName", "batch_deliver"}, {"enabled", true}});
    EXPECT_EQ(load_mcp_settings(config()).disabled_tools, (std::vector<std::string>{" batch_deliver"}));

    const json off = ok("cmd_set_mcp_enabled", {{"enabled", false}});
    EXPECT_EQ(off["enabled"], false);
    EXPECT_EQ(off["local_cli_providers"].size(), 8u);
    EXPECT_EQ(off["online_count"], 0);
    EXPECT_TRUE(off["last_seen_ms"].is_null());
    EXPECT_EQ(off["claude_code_command"], "claude mcp add --scope user brevonix -- \"" + off["binary_path"].get<std::string>() + "\"");
}

TEST_F(HubCommands, OverridesAreCheckedStoredAndCleared) {
    const auto refused = call("cmd_update_local_cli_override", {{"providerId", "vscode"}, {"binaryPath", "/x"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "不支持的本地 CLI 标识：vscode");
    EXPECT_FALSE(fs::exists(config() / "mcp-settings.json"));

    ok("cmd_update_local_cli_override", {{"providerId", "codex"}, {"binaryPath", " /opt/codex "}});
    ok("cmd_update_local_cli_override", {{"providerId", "codex"}, {"enabled", false}});
    EXPECT_EQ(load_mcp_settings(config()).cli_overrides.at("codex").binary_path, "/opt/codex");
    const json status = ok("cmd_update_local_cli_override", {{"providerId", "codex"}, {"binaryPath", "   "}});
    EXPECT_EQ(load_mcp_settings(config()).cli_overrides.at("codex").binary_path, std::nullopt);
    EXPECT_FALSE(load_mcp_settings(config()).cli_overrides.at("codex").enabled);
    EXPECT_EQ(status["local_cli_providers"][1]["enabled"], false);
}

TEST_F(HubCommands, PlanAndWriteGoThroughTheClientsFileUnderHome) {
    const json plan = ok("cmd_plan_mcp_config", {{"clientId", "windsurf"}});
    EXPECT_EQ(plan["config_path"], (tmp_ / "home/.codeium/windsurf/mcp_config.json").string());
    EXPECT_EQ(plan["client_name"], "Windsurf");
    const json written = ok("cmd_write_mcp_config", {{"clientId", "windsurf"}});
    EXPECT_TRUE(written["backup_path"].is_null());
    EXPECT_TRUE(fs::exists(tmp_ / "home/.codeium/windsurf/mcp_config.json"));
    const auto unknown = call("cmd_plan_mcp_config", {{"clientId", "vscode"}});
    EXPECT_EQ(unknown.text, "不支持的 AI 客户端标识：vscode");
}

TEST_F(HubCommands, TheSkillFileIsWrittenWhereAskedWithItsFolders) {
    const fs::path dest = tmp_ / "out/deep/SKILL.md";
    EXPECT_EQ(ok("cmd_export_skill_md", {{"destPath", dest.string()}}), dest.string());
    const std::string text = testing::read_file(dest);
    EXPECT_EQ(text, built_in_skill_text());  // the development copy is the built-in text's source
    EXPECT_TRUE(text.starts_with("---\nname: brevonix\n"));
    ok("cmd_export_skill_md", {{"destPath", dest.string()}});  // replaced
    EXPECT_FALSE(call("cmd_export_skill_md", {{"destPath", ""}}).ok);
}

}  // namespace
}  // namespace brevonix::mcp_host
