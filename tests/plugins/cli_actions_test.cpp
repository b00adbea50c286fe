// Approved plug-in actions through cmd_execute_approved_cli_action, with fake tools registered
// as the user's tool paths and a real python3 bridge script: admission and trust, the child's
// environment, output cap, time-out and exit codes, the tool templates' stored results, and
// the bridge script's context, check-in and job folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/errors.h"
#include "plugin_fixture.h"
#include "plugins/bridge_jobs.h"
#include "plugins/cli_actions.h"
#include "plugins/cli_launch.h"
#include "plugins/registry.h"
#include "support/child_facts.h"

namespace brevonix::plugins {
namespace {

namespace fs = std::filesystem;
using codec::json;

// A 1x1 GIF.
const std::string kTinyGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                           "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                           43);

// The bridge script: copies what it was handed to `params.copy_to`, writes two files into its
// job folder and one outside it, and names them (and two metadata patches) in checkin.json;
// exits 1 after all of that when `params.fail` is set.
constexpr const char* kBridgeScript = R"PY(
import json, os, stat, sys
context_path = sys.argv[sys.argv.index("--context") + 1]
raw = open(context_path, encoding="utf-8").read()
ctx = json.loads(raw)
params = ctx["params"] or {}
job = os.path.dirname(context_path)
if "copy_to" in params:
    with open(params["copy_to"], "w") as f:
        json.dump({"raw": raw, "job": job, "mode": stat.S_IMODE(os.stat(job).st_mode), "argv": sys.argv[1:]}, f)
first = os.path.join(job, "first.txt")
open(first, "w").write("first result of " + ",".join(a["id"] for a in ctx["assets"]))
second = os.path.join(job, "second.txt")
open(second, "w").write("second result")
open(os.path.join(job, "empty.txt"), "w").write("")
checkin = {
    "bind_assets": [
        {"asset_id": "ast_r", "extra_meta_patch": {"oa_score": 7}},
        {"asset_id": "ast_g", "extra_meta_patch": {"oa_score": 9}},
        {"asset_id": "ast_r", "extra_meta_patch": "not an object"},
    ],
    "checkin_files": [
        {"file_path": first, "title": "First", "mime_type": "text/plain"},
        {"file_path": "second.txt", "provider": "OpenArtifact", "tags": [], "parent_asset_ids": [" ast_c ", ""],
         "edge_type": "oa_variant"},
        {"file_path": os.path.join(job, "empty.txt")},
        {"file_path": job},
        {"file_path": params.get("outside", "/nonexistent")},
        {"title": "no path"},
    ],
}
with open(ctx["checkin_manifest_path"], "w") as f:
    json.dump(checkin, f)
print("bridged")
sys.exit(1 if params.get("fail") else 0)
)PY";

// Every action in the manifest names a tool, and each fake tool shows one behaviour: success with
// an output file, a failing exit code, too much output, a hang, death by a signal, or a process
// left behind. The constructor registers the tools by path and then installs the plug-in. Tests
// start an action by its id through run or run_ok and look at the outcome, the log and the
// database.
class CliActions : public testing::PluginFixture {
protected:
    CliActions() {
        use_vault();
        write_family();
        // The script copies its result to its sixth argument, because that is where the loop
        // template puts the output path. If the template's argument order changes, this fake must
        // change with it.
        write_tool("ffmpeg", "#!/bin/sh\ncp '" + (tmp_ / "tiny.gif").string() + "' \"$6\"\necho looped\n");
        testing::write_file(tmp_ / "tiny.gif", kTinyGif);
        write_tool("magick", "#!/bin/sh\necho boom >&2\nexit 3\n");
        // 300000 bytes must stay well above kCliOutputCap, or the flood test would no longer reach
        // the cap.
        write_tool("convert", "#!/bin/sh\nhead -c 300000 /dev/zero | tr '\\000' a\n");
        write_tool("qlmanage", "#!/bin/sh\nsleep 5\n");
        // Ends itself with SIGKILL, so there is no exit code to report.
        write_tool("ffprobe", "#!/bin/sh\nkill -9 $$\n");
        // Prints its own process id and the sleep's. The sleep also inherits standard output, so a
        // run that waited for the output to close would hang on it.
        write_tool("upscayl-bin", "#!/bin/sh\nsleep 300 &\necho \"$$ $!\"\n");  // leaves a sleep behind
        set_tool("exiftool", "/usr/bin/env");  // prints exactly the environment it was given

        // Each binary is a bare name, looked up among the paths registered above. "bash" is
        // declared like the others, and the manifest is still accepted; the refusal comes when the
        // action is run.
        const fs::path dir = testing::write_plugin(installed_ / "cli", R"({"id":"e2e.cli","version":"1.0.0",
            "name":"CLI","permissions":["cli:exec"],"main":{"url":"index.html"},"cliActions":[
            {"id":"loop","label":"Loop","description":"","binary":"ffmpeg"},
            {"id":"fail3","label":"Fail","description":"","binary":"magick"},
            {"id":"flood","label":"Flood","description":"","binary":"convert"},
            {"id":"slow","label":"Slow","description":"","binary":"qlmanage","timeoutMs":0},
            {"id":"crash","label":"Crash","description":"","binary":"ffprobe"},
            {"id":"orphan","label":"Orphan","description":"","binary":"upscayl-bin"},
            {"id":"env","label":"Env","description":"","binary":"exiftool"},
            {"id":"bash","label":"Shell","description":"","binary":"bash"},
            {"id":"bridge","label":"Bridge","description":"","binary":"python3","scriptPath":"tools/bridge.py"}]})");
        fs::create_directories(dir / "tools");
        testing::write_file(dir / "tools" / "bridge.py", kBridgeScript);
    }

    // A plainly written file is not executable, so the mode is set before the path is registered
    // as the user's tool.
    void write_tool(const std::string& name, const std::string& body) {
        const fs::path path = tmp_ / "bin" / name;
        fs::create_directories(path.parent_path());
        testing::write_file(path, body);
        fs::permissions(path, fs::perms::owner_all);
        set_tool(name, path.string());
    }
    void set_tool(const std::string& name, const std::string& path) {
        ok("cmd_set_custom_cli_path", {{"toolName", name}, {"binaryPath", path}});
    }

    // extra is merged last and overwrites equal keys, which is how a test turns trustPermanently
    // on.
    app::CommandOutcome run(const std::string& action, json extra = json::object()) {
        json args = {{"pluginId", "e2e.cli"}, {"actionId", action}, {"trustPermanently", false}};
        args.update(extra);
        return call("cmd_execute_approved_cli_action", args);
    }
    // Success here means that the command gave a result, not that the tool did well: a tool that
    // exits with 3 still arrives as ok with exit_code 3. After a refusal the test is marked failed
    // and null is returned.
    json run_ok(const std::string& action, json extra = json::object()) {
        auto out = run(action, std::move(extra));
        EXPECT_TRUE(out.ok) << action << ": " << out.text;
        return out.ok ? json::parse(out.text) : json();
    }
    // Opens the database anew for each count, so it sees what the command has written in the
    // meantime.
    std::size_t asset_count() {
        auto db = open_db();
        return std::stoul(column(db, "SELECT COUNT(*) FROM assets")[0]);
    }
    json last_log() { return ok("cmd_get_plugin_logs").back(); }
};

TEST_F(CliActions, AdmissionRefusesDisabledPluginsUndeclaredActionsAndDeniedTools) {
    EXPECT_EQ(run("nope").text, "未声明的 CLI 动作：nope");
    // Declaring a shell in the manifest does not help; the denied list is applied on top of the
    // declaration.
    EXPECT_EQ(run("bash").text, "Security Policy: binary 'bash' is strictly forbidden for plugins");
    // An unknown plug-in gets the same answer as a disabled one.
    EXPECT_EQ(call("cmd_execute_approved_cli_action",
                   {{"pluginId", "e2e.none"}, {"actionId", "loop"}, {"trustPermanently", false}})
                  .text,
              "插件未启用");
    ok("cmd_set_plugin_enabled", {{"pluginId", "e2e.cli"}, {"enabled", false}});
    EXPECT_EQ(run("loop").text, "插件未启用");
}

TEST_F(CliActions, TrustIsRecordedOnceAndOnlyForDeclaredActions) {
    run_ok("env", {{"trustPermanently", true}});
    run_ok("env", {{"trustPermanently", true}});
    // Asking for trust along with an undeclared action must leave no trace in the registry.
    EXPECT_FALSE(run("nope", {{"trustPermanently", true}}).ok);
    const auto registry = load_plugin_registry(installed_);
    // This counts plug-ins; the next line shows that two trusted runs stored the action just once.
    ASSERT_EQ(registry.trusted_cli_actions.size(), 1u);
    EXPECT_EQ(registry.trusted_cli_actions.at("e2e.cli"), std::vector<std::string>{"env"});
    const auto listed = ok("cmd_list_plugins");
    EXPECT_EQ(listed[0]["trusted_cli_actions"], json::array({"env"}));
}

TEST_F(CliActions, TheChildGetsOnlyTheClearedEnvironment) {
    // One variable that is passed on, one that must be held back, and one that would be passed on
    // if it were not blank.
    testing::ScopedEnv tool_home("RAZI_RUVUVUVA_HOME", (tmp_ / "oa").string());
    testing::ScopedEnv secret("BREVONIX_TEST_SECRET", "leak");
    testing::ScopedEnv user("USER", "   ");  // blank: not passed on
    const auto out = run_ok("env");
    EXPECT_EQ(out["exit_code"], 0);
    EXPECT_EQ(out["resolved_binary"], "/usr/bin/env");
    std::map<std::string, std::string> env;
    std::istringstream lines(out["stdout"].get<std::string>());
    // Splits at the first '=' only, because a value may contain the character itself.
    for (std::string line; std::getline(lines, line);) env[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    // The path is resolved through symbolic links, since a temporary folder may lie behind one and
    // PATH holds the real location.
    const std::string fakes = fs::canonical(tmp_ / "bin").string();
    // PATH is four fixed folders followed by the folders of the registered tools. The six fakes
    // add theirs once, and /usr/bin comes a second time through exiftool's path, so added folders
    // are merged with each other but not with the fixed part.
    std::map<std::string, std::string> expected = {
        {"PATH", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:" + fakes + ":/usr/bin"},
        {"LANG", "en_US.UTF-8"},
        {"RAZI_RUVUVUVA_HOME", (tmp_ / "oa").string()},
    };
    if (const char* home = std::getenv("HOME"); home && *home) expected["HOME"] = home;
    // Comparing the whole map finds any variable too many, the test secret among them.
    EXPECT_EQ(env, expected);
}

TEST_F(CliActions, ExitCodesOutputCapAndTimeOut) {
    const auto flood = run_ok("flood");
    // The text is cut at exactly the cap, and exit code 0 shows that the tool could still run to
    // its end and was not stopped for writing too much.
    EXPECT_EQ(flood["stdout"], std::string(kCliOutputCap, 'a'));
    EXPECT_EQ(flood["exit_code"], 0);

    // A tool killed by a signal has no exit code of its own, so -1 stands in and the run is logged
    // as an error.
    EXPECT_EQ(run_ok("crash")["exit_code"], -1);
    EXPECT_EQ(last_log()["level"], "error");

    const auto before = asset_count();
    const auto failed = run_ok("fail3", {{"assetId", "ast_l"}});  // a template tool that fails
    EXPECT_EQ(failed["exit_code"], 3);
    EXPECT_EQ(failed["stderr"], "boom\n");
    // The exit code decides whether a template's result is stored, so a failed tool adds no asset.
    EXPECT_EQ(asset_count(), before);
    const auto log = last_log();
    EXPECT_EQ(log["level"], "error");
    // The log names both the declared binary and the file that really ran, which tells a user's
    // own tool from a system one.
    EXPECT_EQ(log["message"], "CLI [magick] 退出码 3 (" + fs::canonical(tmp_ / "bin" / "magick").string() + ")");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run("slow").text, "CLI action timed out after 1000ms");  // timeoutMs 0 is raised to 1 s
    // The fake sleeps for five seconds, so finishing in under four means that it was ended at the
    // limit and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(CliActions, NothingTheActionStartedOutlivesItsRun) {
    const auto out = run_ok("orphan");
    EXPECT_EQ(out["exit_code"], 0);
    std::istringstream ids(out["stdout"].get<std::string>());
    // The shell leads its own process group, so the id it prints for itself is also the group's
    // id.
    pid_t group = 0, sleeper = 0;
    ASSERT_TRUE(ids >> group >> sleeper) << out["stdout"];
    // A killed process may stay visible for a moment, so this polls for up to two seconds instead
    // of looking once.
    EXPECT_TRUE(testing::wait_until([&] { return testing::running_group_members(group).empty(); },
                                    std::chrono::seconds(2)))
        << "left in the action's group: " << testing::running_group_members(group).size();
    // Checked by its own id as well, in case the sleep had left the group and slipped past the
    // check above.
    EXPECT_FALSE(testing::process_running(sleeper));
    ::kill(sleeper, SIGKILL);
}

TEST(CliLaunch, TimeOutsAreClampedAndNulBytesRefused) {
    // Pairs of requested and used limits. The range is 1000 to 180000 ms: 0 and 500 are raised to
    // 1000, 200000 is lowered to 180000, and the upper bound itself is kept.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> clamps = {
        {kDefaultCliTimeoutMs, 30'000}, {0, 1'000}, {500, 1'000}, {200'000, 180'000}, {180'000, 180'000}};
    for (auto [given, used] : clamps) EXPECT_EQ(clamp_cli_timeout(given), used) << given;

    CliExecutionRequest request;
    request.binary = "python3";
    request.script_path = "run.py";
    // The explicit length is needed, because a string built from the bare literal would end at the
    // NUL. A child's argument would end there too, so it would get "a" instead of what was asked
    // for.
    request.args = {"--context", std::string("a\0b", 3)};
    testing::TempDir dir;
    // The script exists and would run, so the refusal can only come from the argument.
    testing::write_file(dir / "run.py", "print('ran')\n");
    try {
        (void)execute_approved_cli_action_with_custom(request, dir.path(), {});
        ADD_FAILURE() << "a NUL byte was passed on";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Null byte rejected in CLI arguments");
    }
}

TEST(CliLaunch, TargetsAreTrimmedWithoutRepeatsAndFallBackToTheSelection) {
    const std::vector<std::string> selection{"sel_1"};
    using Ids = std::optional<std::vector<std::string>>;
    // Ids are trimmed before they are compared, so " a " and "a" count as one and the empty id
    // falls away. As the list still has usable ids, the single id "c" is ignored.
    EXPECT_EQ(cli_target_assets(Ids{{" a ", "a", "", "b"}}, " c ", selection), (std::vector<std::string>{"a", "b"}));
    // A list of nothing but blanks counts as no list, and the single id is next in line; when that
    // is blank as well, the selection is used.
    EXPECT_EQ(cli_target_assets(Ids{{" ", ""}}, "  c ", selection), std::vector<std::string>{"c"});
    EXPECT_EQ(cli_target_assets(std::nullopt, " ", selection), selection);
    // With no source at all the result is simply empty; this is no error here.
    EXPECT_TRUE(cli_target_assets(std::nullopt, std::nullopt, {}).empty());
}

TEST_F(CliActions, ATemplateToolsOutputIsStoredAsATaggedVersionOfTheFirstTarget) {
    // Two targets are given, but the result is tied to the first, whose trimmed id also begins the
    // stored file's name.
    const auto out = run_ok("loop", {{"assetIds", {" ast_l ", "ast_r"}}});
    EXPECT_EQ(out["exit_code"], 0);
    EXPECT_EQ(out["stdout"], "looped\n");
    auto db = open_db();
    // The joins make one row carry everything: a missing parent link or tag would give no row, and
    // a second stored file or parent would give another. Filtering by tag name keeps other tags
    // from repeating the row.
    const auto rows = column(db,
                             "SELECT a.file_name || '|' || a.mime_type || '|' || a.provider || '|' || a.title || '|' || "
                             "e.parent_asset_id || '|' || e.edge_type || '|' || t.name FROM assets a "
                             "JOIN asset_edges e ON e.child_asset_id = a.id JOIN asset_tags at ON at.asset_id = a.id "
                             "JOIN tags t ON t.id = at.tag_id WHERE a.provider LIKE 'cli:%' AND t.name = 'CLI处理'");
    EXPECT_EQ(rows, std::vector<std::string>{"ast_l_loop.gif|image/gif|cli:e2e.cli|Loop 衍生版|ast_l|local_edit|CLI处理"});
    EXPECT_EQ(last_log()["message"], "CLI [ffmpeg] 退出码 0 (" + fs::canonical(tmp_ / "bin" / "ffmpeg").string() + ")");

    // A template tool needs its input file, so a missing target stops the run; a bridge script
    // just gets a context without it.
    EXPECT_EQ(run("loop", {{"assetId", "ast_missing"}}).text, "找不到资产: ast_missing");
}

TEST(CliLaunch, TemplateOutputTypesFollowTheExtension) {
    // The extension is compared without case. Names other than the gif and webp ones here, even
    // one without an extension, come out as image/png.
    for (auto [name, mime] : std::vector<std::pair<std::string, std::string>>{
             {"a.GIF", "image/gif"}, {"a.webp", "image/webp"}, {"a.jpg", "image/png"}, {"a", "image/png"}})
        EXPECT_EQ(template_output_mime(name), mime) << name;
}

// Adds what the bridge script needs: a file outside its job folder to offer for check-in, and the
// parameters it reads.
class CliBridge : public CliActions {
protected:
    CliBridge() {
        // GTEST_SKIP returns from the function it stands in, so the constructor only sets a flag
        // and each test does the skipping.
        if (!fs::exists("/usr/bin/python3")) skip_ = true;
        testing::write_file(tmp_ / "outside.txt", "outside the job folder");
    }
    // copy_to lies outside the job folder, so what the script saw can still be read after that
    // folder has been removed.
    json params(bool fail) {
        return {{"copy_to", (tmp_ / "handed.json").string()}, {"outside", (tmp_ / "outside.txt").string()},
                {"fail", fail}};
    }
    bool skip_ = false;
};

TEST_F(CliBridge, TheScriptGetsItsContextAndItsCheckInBecomesLinkedAssets) {
    if (skip_) GTEST_SKIP() << "python3 is not installed";
    const auto before = asset_count();
    // The ids come down to ast_r and ast_gone after trimming and removing repeats and blanks; only
    // the first of them exists.
    const auto out =
        run_ok("bridge", {{"assetIds", {" ast_r ", "ast_r", "", "ast_gone"}}, {"actionParams", params(false)}});
    EXPECT_EQ(out["exit_code"], 0) << out["stderr"];
    EXPECT_EQ(out["stdout"], "bridged\n");

    const json handed = json::parse(testing::read_file(tmp_ / "handed.json"));
    EXPECT_EQ(handed["argv"][0], "--context");
    EXPECT_EQ(handed["mode"], 0700);
    // The folder holds the context and the results, and it must be gone by the time the command
    // returns.
    EXPECT_FALSE(fs::exists(handed["job"].get<std::string>())) << "the job folder outlived the run";
    // Parsed into an ordered object, because the usual one sorts its keys and would make the order
    // check below pass whatever the file looked like.
    const auto context = codec::ojson::parse(handed["raw"].get<std::string>());
    std::vector<std::string> keys;
    for (const auto& [k, v] : context.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"action_id", "assets", "checkin_manifest_path", "params", "plugin_id",
                                              "razi_ruvuvuva_bin", "vault_root", "workspaces_root"}));
    EXPECT_EQ(context["action_id"], "bridge");
    EXPECT_EQ(context["plugin_id"], "e2e.cli");
    ASSERT_EQ(context["assets"].size(), 1u);  // the missing target is left out
    EXPECT_EQ(context["assets"][0]["id"], "ast_r");
    EXPECT_TRUE(fs::exists(context["assets"][0]["file_abs_path"].get<std::string>()));
    EXPECT_TRUE(context["assets"][0]["extra_meta"].is_null());
    EXPECT_EQ(context["params"]["copy_to"], (tmp_ / "handed.json").string());
    EXPECT_TRUE(fs::is_directory(context["workspaces_root"].get<std::string>()));

    // Two files from the job folder; the empty one, the folder and the outside file are not taken.
    EXPECT_EQ(asset_count(), before + 2);
    auto db = open_db();
    // The first file names no provider, parent or edge type and gets the plug-in, the run's target
    // and oa_compose. The second brings its own: its relative path is taken from the job folder,
    // and its parent list is trimmed and rid of blanks. In descending byte order the lower-case
    // "plugin" comes before "OpenArtifact".
    EXPECT_EQ(column(db, "SELECT a.provider || '|' || e.parent_asset_id || '|' || e.edge_type || '|' || a.mime_type "
                         "FROM assets a JOIN asset_edges e ON e.child_asset_id = a.id "
                         "WHERE a.origin_type = 'local_edit' ORDER BY a.provider DESC"),
              (std::vector<std::string>{"plugin:e2e.cli|ast_r|oa_compose|text/plain", "OpenArtifact|ast_c|oa_variant|text/plain"}));
    EXPECT_EQ(column(db, "SELECT title FROM assets WHERE provider = 'plugin:e2e.cli'"), std::vector<std::string>{"First"});
    // The default tag on the first; the second asked for none (the organiser's own tags aside).
    EXPECT_EQ(column(db, "SELECT a.provider FROM assets a JOIN asset_tags at ON at.asset_id = a.id "
                         "JOIN tags t ON t.id = at.tag_id WHERE t.name = 'OpenArtifact'"),
              std::vector<std::string>{"plugin:e2e.cli"});
    // Only the run's own target was annotated.
    EXPECT_EQ(meta("ast_r").extra_meta.value_or(json())["oa_score"], 7);
    // The check-in asked for a score of 9 on this asset, but it was not a target of the run, so
    // the patch is passed over. The presence test comes first because the metadata may be absent.
    EXPECT_FALSE(meta("ast_g").extra_meta.has_value() && meta("ast_g").extra_meta->contains("oa_score"));
}

TEST_F(CliBridge, AFailedScriptStoresNothingAndNeedsAVault) {
    if (skip_) GTEST_SKIP() << "python3 is not installed";
    const auto before = asset_count();
    const auto out = run_ok("bridge", {{"assetId", "ast_r"}, {"actionParams", params(true)}});
    // The script exits with 1 only after it has written its files and a complete check-in, so the
    // unchanged count below shows that the exit code alone keeps them out.
    EXPECT_EQ(out["exit_code"], 1);
    EXPECT_EQ(asset_count(), before);
    EXPECT_FALSE(meta("ast_r").extra_meta.has_value() && meta("ast_r").extra_meta->contains("oa_score"));
    const json handed = json::parse(testing::read_file(tmp_ / "handed.json"));
    // The job folder is cleared away after a failure too.
    EXPECT_FALSE(fs::exists(handed["job"].get<std::string>()));

    // Closing the vault comes last, because everything above relies on it. The bridge is then
    // refused before any script is started.
    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    EXPECT_EQ(run("bridge").text, "请先打开一个翠隼资产库后再执行插件桥接脚本");
}

}  // namespace
}  // namespace brevonix::plugins
