// A plug-in's command-line action in headless Chromium against the real program
// (plugin-cli.mjs): its page lists the local tools through the SDK, and an approved run of its
// python3 bridge script stores a new version of a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../bench/generated_vault.h"
#include "e2e/browser_script.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFilingScript = R"PY(
import json, os, sys
context_path = sys.argv[sys.argv.index("--context") + 1]
ctx = json.load(open(context_path, encoding="utf-8"))
out = os.path.join(os.path.dirname(context_path), "note.txt")
open(out, "w").write("note on " + ctx["assets"][0]["id"])
json.dump({"checkin_files": [{"file_path": out, "title": ctx["params"]["note"], "mime_type": "text/plain"}]},
          open(ctx["checkin_manifest_path"], "w"))
print("filed")
)PY";

TEST(PluginCliBrowser, AnApprovedBridgeScriptStoresANewVersion) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "plugin-cli.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 3, .pictures = true, .versions = false});
    ASSERT_TRUE(fs::exists(vault / "vault.json"));
    const fs::path plugin = home.path() / "plugins" / "e2e.cli";
    fs::create_directories(plugin / "tools");
    testing::write_file(plugin / "manifest.json",
                        R"({"id":"e2e.cli","version":"1.0.0","name":"E2E CLI",)"
                        R"("permissions":["assets:read","vault:info","cli:exec"],"main":{"url":"index.html"},)"
                        R"("cliActions":[{"id":"bridge","label":"File a note","description":"",)"
                        R"("binary":"python3","scriptPath":"tools/file.py","timeoutMs":20000}]})");
    testing::write_file(plugin / "index.html", "<!doctype html><html><head><title>cli</title></head><body></body></html>");
    testing::write_file(plugin / "tools" / "file.py", kFilingScript);
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string()}), 0);
}

}  // namespace
}  // namespace brevonix
