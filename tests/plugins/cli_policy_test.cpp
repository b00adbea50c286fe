// The local tool policy: which action binaries and script paths are refused and why, how a
// registered tool path is checked, where per-user tools are found, and the two commands that
// list the tools and register a path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/errors.h"
#include "plugin_fixture.h"
#include "plugins/cli_policy.h"
#include "plugins/registry.h"

namespace brevonix::plugins {
namespace {

namespace fs = std::filesystem;

// Makes missing parent folders first, so callers can name a file in a folder that does not exist
// yet. The stream is a temporary, so the file is written and closed before its permissions change.
// The owner bits include execute, without which the file would not count as an executable tool.
void write_fake_tool(const fs::path& path, const std::string& body = "#!/bin/sh\nexit 0\n") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << body;
    fs::permissions(path, fs::perms::owner_all);
}

// Turns an outcome into text, so one table can hold accepted and refused cases. Only AppError is
// caught; an exception of another type leaves the helper and fails the test.
template <class Fn>
std::string policy_error(Fn&& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.what();
    }
    return "<no error>";
}

class CliPolicy : public ::testing::Test {
protected:
    CliPolicy() {
        write_fake_tool(plugin_ / "tools" / "run.py", "print('hi')\n");
        write_fake_tool(outside_ / "evil.py", "print('evil')\n");
        // The link's own path lies inside the plug-in, but its target does not, so a check of the
        // path text alone would let it through.
        fs::create_symlink(outside_ / "evil.py", plugin_ / "tools" / "link.py");
        write_fake_tool(bin_ / "fake-ffmpeg");
    }
    // Must stay above the three paths below: members are initialised in declaration order, and
    // each path is built from this folder.
    testing::TempDir tmp_;
    fs::path plugin_ = tmp_.path() / "plugin";
    fs::path outside_ = tmp_.path() / "outside";
    fs::path bin_ = tmp_.path() / "bin";
};

// Each row breaks a rule and names the message expected first, so the table pins the order of the
// checks as well as the rules.
TEST_F(CliPolicy, ActionBinariesAndScriptsAreRefusedWithTheFirstFailingCheck) {
    struct Case {
        std::string binary;
        std::optional<std::string> script;
        std::string error;  // a prefix of the message
    };
    // Blanks around a name are trimmed, as the message for " curl " shows, but case counts: "BASH"
    // misses the forbidden list and fails the allowlist instead. Names such as ".." get the
    // bare-name message before the allowlist is consulted. A script of blanks counts as none, and
    // a folder inside the plug-in gets the same message as the link that leads out. The last row
    // needs a machine without upscayl-bin.
    const std::vector<Case> cases = {
        {"bash", std::nullopt, "Security Policy: binary 'bash' is strictly forbidden for plugins"},
        {" curl ", std::nullopt, "Security Policy: binary 'curl' is strictly forbidden for plugins"},
        {"BASH", std::nullopt, "Binary 'BASH' is not in Brev's allowlisted local CLI tools"},
        {"", std::nullopt, "Binary '' is not in Brev's allowlisted local CLI tools"},
        {"/usr/bin/ffmpeg", std::nullopt, "Security Policy: binary '/usr/bin/ffmpeg' must be a bare allowlisted tool name"},
        {"..", std::nullopt, "Security Policy: binary '..' must be a bare allowlisted tool name"},
        {"python3", std::nullopt, "Security Policy: 'python3' requires a static scriptPath inside the plugin directory"},
        {"node", "  ", "Security Policy: 'node' requires a static scriptPath inside the plugin directory"},
        {"python3", "../run.py", "Unsafe plugin script path: ../run.py"},
        {"python3", "/tmp/run.py", "Unsafe plugin script path: /tmp/run.py"},
        {"python3", "tools/missing.py", "Plugin script not found (tools/missing.py): "},
        {"python3", "tools/link.py", "Security Policy: script escapes plugin directory boundary"},
        {"python3", "tools", "Security Policy: script escapes plugin directory boundary"},
        {"upscayl-bin", std::nullopt, "Tool 'upscayl-bin' is not installed on this machine"},
    };
    for (const auto& c : cases) {
        const std::string got =
            policy_error([&] { (void)validate_and_resolve_cli_with_custom(c.binary, plugin_, c.script, {}); });
        // A reverse search from position 0 can match only at the start, so a result of 0 means
        // "begins with". The tail of a message, such as the text after "(tools/missing.py): ",
        // stays unchecked.
        EXPECT_EQ(got.rfind(c.error, 0), 0u) << "binary '" << c.binary << "': " << got;
    }
}

TEST_F(CliPolicy, AllowedActionsResolveTheirToolAndCanonicalScript) {
    // A registered path makes the result independent of any ffmpeg the machine may have.
    const CustomCliPaths custom{{"ffmpeg", (bin_ / "fake-ffmpeg").string()}};
    // No ignored.py exists in the plug-in, yet the call succeeds: for a tool that is not a script
    // interpreter the script argument is neither checked nor returned.
    const auto tool = validate_and_resolve_cli_with_custom(" ffmpeg ", plugin_, "ignored.py", custom);
    EXPECT_EQ(tool.binary, fs::canonical(bin_ / "fake-ffmpeg"));
    EXPECT_FALSE(tool.script);

    // The skip leaves the test at this point, so the ffmpeg checks above have already run and
    // still count.
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    // The leading "./" is accepted and disappears in the canonical path. The binary, in contrast
    // to a registered one, is returned without its links being resolved.
    const auto script = validate_and_resolve_cli_with_custom("python3", plugin_, "./tools/run.py", {});
    EXPECT_EQ(script.binary, fs::path("/usr/bin/python3"));  // found in a safe folder, as found
    EXPECT_EQ(script.script, fs::canonical(plugin_ / "tools" / "run.py"));
}

TEST_F(CliPolicy, RegisteredPathsAreCheckedBeforeTheyCount) {
    fs::create_directories(tmp_.path() / "folder");
    fs::create_symlink("/bin/sh", bin_ / "node");
    // /bin/sh is itself a link on many systems, and the refusal names the file at the end of the
    // chain. The expected name is therefore worked out here rather than written as "sh".
    const std::string shell_name = fs::canonical("/bin/sh").filename().string();
    struct Case {
        std::string tool;
        std::string path;
        std::string error;  // a prefix; empty: accepted
    };
    // Here the forbidden list ignores case, unlike the check of an action's binary: "BASH" and "
    // Sudo " are refused as dangerous, and the message keeps the caller's spelling without the
    // blanks. The node row has an allowed name and an existing file, and fails only because of
    // what the link leads to. The last row shows that blanks around a path are trimmed too.
    const std::vector<Case> cases = {
        {"BASH", "/bin/bash", "安全策略禁止登记高危命令：BASH"},
        {" Sudo ", "/usr/bin/sudo", "安全策略禁止登记高危命令：Sudo"},
        {"vim", "/usr/bin/vim", "仅允许为受控工具白名单登记自定义路径（不支持 'vim'）"},
        {"ffmpeg", "bin/fake-ffmpeg", "自定义工具路径必须为绝对路径"},
        {"ffmpeg", (bin_ / "nothing").string(), "找不到指定可执行文件："},
        {"ffmpeg", (tmp_.path() / "folder").string(), "指定路径不是可执行文件"},
        {"node", (bin_ / "node").string(), "安全策略禁止指向高危解释器：" + shell_name},
        {"ffmpeg", " " + (bin_ / "fake-ffmpeg").string() + " ", ""},
    };
    for (const auto& c : cases) {
        const std::string got = policy_error([&] { (void)validate_custom_cli_path(c.tool, c.path); });
        // The empty case needs its own branch: every string begins with the empty string, so the
        // prefix test below would pass whatever error came back.
        if (c.error.empty())
            EXPECT_EQ(got, "<no error>") << c.tool;
        else
            EXPECT_EQ(got.rfind(c.error, 0), 0u) << c.tool << " " << c.path << ": " << got;
    }
}

TEST_F(CliPolicy, DetectionListsEveryAllowedToolAndFallsBackWhenARegisteredFileIsGone) {
    // The registered file is called fake-ffmpeg but serves upscayl-bin, so a file's name need not
    // match the tool it is registered for.
    const CustomCliPaths custom{{"upscayl-bin", (bin_ / "fake-ffmpeg").string()}};
    auto tools = detect_available_cli_tools_with_custom(custom);
    ASSERT_EQ(tools.size(), kAllowedCliTools.size());
    // Callers may rely on the order, not just on the set: entry i of the result is entry i of
    // kAllowedCliTools.
    for (std::size_t i = 0; i < tools.size(); ++i) EXPECT_EQ(tools[i].name, kAllowedCliTools[i]);
    const auto upscayl = std::find_if(tools.begin(), tools.end(), [](auto& t) { return t.name == "upscayl-bin"; });
    EXPECT_TRUE(upscayl->available);
    EXPECT_EQ(upscayl->resolved_path, fs::canonical(bin_ / "fake-ffmpeg").string());

    // The entry stays in the map while its file goes. Detection must then fall back to the usual
    // folders, and the tool is reported missing only if the machine has no upscayl-bin there.
    fs::remove(bin_ / "fake-ffmpeg");
    tools = detect_available_cli_tools_with_custom(custom);
    const auto gone = std::find_if(tools.begin(), tools.end(), [](auto& t) { return t.name == "upscayl-bin"; });
    EXPECT_FALSE(gone->available);
    EXPECT_FALSE(gone->resolved_path);
    // Compares the whole text, so the key order and the explicit null for a missing path are both
    // fixed.
    EXPECT_EQ(codec::to_ordered(*gone).dump(), R"({"name":"upscayl-bin","available":false,"resolved_path":null})");
}

// "node" and "open-artifact" are also looked for in the user's version-manager folders; of the
// nvm versions the last by byte order wins. ("node" of this machine's /usr/bin would be found
// first, so the same search is shown with "open-artifact".)
TEST_F(CliPolicy, PerUserToolsComeFromTheLastNvmVersionByByteOrder) {
    const fs::path home = tmp_.path() / "home";
    // Points the per-user search at the temporary home, so the tools of whoever runs the tests
    // cannot decide the result.
    testing::ScopedEnv home_env("HOME", home.string());
    const fs::path versions = home / ".nvm" / "versions" / "node";
    write_fake_tool(versions / "v18.19.0" / "bin" / "open-artifact");
    write_fake_tool(versions / "v20.11.0" / "bin" / "open-artifact");
    EXPECT_EQ(resolve_binary_in_safe_path("open-artifact"),
              fs::canonical(versions / "v20.11.0" / "bin" / "open-artifact"));

    // Removing v18 leaves v20.11.0 against v9.0.0. Byte order compares '2' with '9' right after
    // the "v", so v9.0.0 wins although its number is lower.
    fs::remove_all(versions / "v18.19.0");
    write_fake_tool(versions / "v9.0.0" / "bin" / "open-artifact");
    EXPECT_EQ(resolve_binary_in_safe_path("open-artifact"), fs::canonical(versions / "v9.0.0" / "bin" / "open-artifact"));

    // Earlier folders win over nvm; a link there to a shell is passed over.
    fs::create_directories(home / ".volta" / "bin");
    fs::create_symlink("/bin/sh", home / ".volta" / "bin" / "open-artifact");
    write_fake_tool(home / ".local" / "bin" / "open-artifact");
    // Two nvm versions still hold the tool at this point, so this result shows both that the shell
    // link was skipped and that .local/bin comes before nvm.
    EXPECT_EQ(resolve_binary_in_safe_path("open-artifact"), fs::canonical(home / ".local" / "bin" / "open-artifact"));
    // Other tools never look there, and names that point elsewhere find nothing.
    write_fake_tool(home / ".local" / "bin" / "upscayl-bin");
    // The file just written exists and is executable; it is not found because the per-user folders
    // are not searched for this name.
    EXPECT_FALSE(resolve_binary_in_safe_path("upscayl-bin"));
    EXPECT_FALSE(resolve_binary_in_safe_path("../open-artifact"));
}

class CliToolCommands : public testing::PluginFixture {};

TEST_F(CliToolCommands, RegisteringAPathSavesItLogsItAndAnEmptyPathRemovesIt) {
    const fs::path tool = tmp_ / "bin" / "upscayl";
    write_fake_tool(tool);
    // The blanks around the tool name must not reach the registry; the lookup by the plain key
    // further down would throw if they did.
    auto listed = ok("cmd_set_custom_cli_path", {{"toolName", " upscayl-bin "}, {"binaryPath", tool.string()}});
    // The count and index 9 follow the order of kAllowedCliTools. A tool added before upscayl-bin
    // shifts the index here and in the checks below.
    ASSERT_EQ(listed.size(), 13u);
    EXPECT_EQ(listed[9]["name"], "upscayl-bin");
    EXPECT_EQ(listed[9]["resolved_path"], fs::canonical(tool).string());
    // Reads the registry from disk again, so this proves the save and not just the state in
    // memory. The stored path is the canonical one.
    EXPECT_EQ(load_plugin_registry(installed_).custom_cli_paths.at("upscayl-bin"), fs::canonical(tool).string());
    EXPECT_EQ(ok("cmd_list_cli_tools"), listed);
    const auto logs = ok("cmd_get_plugin_logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]["plugin_id"], "system");
    EXPECT_EQ(logs[0]["message"], "已登记自定义 CLI 工具路径：upscayl-bin -> " + fs::canonical(tool).string());

    auto refused = call("cmd_set_custom_cli_path", {{"toolName", "BASH"}, {"binaryPath", "/bin/bash"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "安全策略禁止登记高危命令：BASH");

    // Removal works by sending an empty path for the name. The tool then shows as unavailable,
    // provided the machine has none of its own.
    listed = ok("cmd_set_custom_cli_path", {{"toolName", "upscayl-bin"}, {"binaryPath", ""}});
    EXPECT_EQ(listed[9]["available"], false);
    EXPECT_TRUE(load_plugin_registry(installed_).custom_cli_paths.empty());
    EXPECT_EQ(ok("cmd_get_plugin_logs").size(), 1u);  // removal is not logged

    // A registry that cannot be written fails the call; the path holds for this run.
    fs::remove(installed_ / "plugin-registry.json");
    // A folder with something in it can neither be opened for writing as a file nor be replaced by
    // renaming a file onto it, so the save has to fail.
    fs::create_directories(installed_ / "plugin-registry.json" / "x");
    auto unsaved = call("cmd_set_custom_cli_path", {{"toolName", "upscayl-bin"}, {"binaryPath", tool.string()}});
    EXPECT_FALSE(unsaved.ok);
    EXPECT_TRUE(unsaved.text.starts_with("插件设置未能保存（plugin-registry.json）：")) << unsaved.text;
    EXPECT_EQ(ok("cmd_list_cli_tools")[9]["resolved_path"], fs::canonical(tool).string());
    // The failed save leaves an entry of its own in the log, at level "error", besides the error
    // returned to the caller.
    EXPECT_EQ(ok("cmd_get_plugin_logs").back()["level"], "error");
}

}  // namespace
}  // namespace brevonix::plugins
