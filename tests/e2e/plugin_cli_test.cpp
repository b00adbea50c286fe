// A plug-in's command-line actions in headless Chromium against the real program
// (plugin-cli.mjs): its page lists the local tools through the SDK; approved runs of its python3
// bridge scripts store new versions, started through the bridge, from its framed inspector page
// through the approval dialog, and from the editor canvas a run opened; the framed page's
// derived version and reveal reach the loopback interface; its viewer fills the asset viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/browser_run.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

// Files one text note on the run's first asset, titled (and worded, so no two notes are the same
// file) by the run's "note" (or "title") parameter.
constexpr const char* kFilingScript = R"PY(
import json, os, sys
context_path = sys.argv[sys.argv.index("--context") + 1]
ctx = json.load(open(context_path, encoding="utf-8"))
out = os.path.join(os.path.dirname(context_path), "note.txt")
title = ctx["params"].get("note") or ctx["params"].get("title")
open(out, "w").write(title + " on " + ctx["assets"][0]["id"])
json.dump({"checkin_files": [{"file_path": out, "title": title, "mime_type": "text/plain"}]},
          open(ctx["checkin_manifest_path"], "w"))
print("filed")
)PY";

// Reports an editable result at the view address the run was given, as an editor's bridge does.
constexpr const char* kComposeScript = R"PY(
import json, sys
ctx = json.load(open(sys.argv[sys.argv.index("--context") + 1], encoding="utf-8"))
print("composing")
print(json.dumps({"ok": True, "mode": "compose", "type": "slides", "title": "E2E 画布",
                  "view_url": ctx["params"]["view_url"], "root_dir": "/work/e2e-deck",
                  "source_asset_ids": [a["id"] for a in ctx["assets"]], "message": "画布已就绪"}))
)PY";

TEST(PluginCliBrowser, AnApprovedBridgeScriptStoresANewVersion) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    testing::BrowserRun browser;
    ASSERT_NO_FATAL_FAILURE(
        testing::prepare_browser_run(browser, "plugin-cli.mjs", {.count = 3, .pictures = true, .versions = false}));
    const fs::path plugin = browser.home.path() / "plugins" / "e2e.cli";
    fs::create_directories(plugin / "tools");
    testing::write_file(
        plugin / "manifest.json",
        R"({"id":"e2e.cli","version":"1.0.0","name":"E2E CLI",)"
        R"("permissions":["assets:read","assets:import","shell:reveal","vault:info","cli:exec"],"main":{"url":"index.html"},)"
        R"("preview":{"png":{"inspector":{"path":"panel.html","title":"E2E 面板"},)"
        R"("viewer":{"path":"view.html","title":"E2E 查看器"}}},)"
        R"("cliActions":[{"id":"bridge","label":"File a note","description":"",)"
        R"("binary":"python3","scriptPath":"tools/file.py","timeoutMs":20000},)"
        R"({"id":"note","label":"Note from the panel","description":"Files a note on the picture",)"
        R"("binary":"python3","scriptPath":"tools/file.py","timeoutMs":20000},)"
        R"({"id":"compose","label":"Open the canvas","description":"",)"
        R"("binary":"python3","scriptPath":"tools/compose.py","timeoutMs":20000},)"
        R"({"id":"oa-checkin-derived","label":"Check in","description":"",)"
        R"("binary":"python3","scriptPath":"tools/file.py","timeoutMs":20000}]})");
    testing::write_file(plugin / "index.html", "<!doctype html><html><head><title>cli</title></head><body></body></html>");
    for (const char* page : {"panel.html", "view.html"})
        testing::write_file(plugin / page, "<!doctype html><html><head><title>e2e</title></head><body></body></html>");
    testing::write_file(plugin / "tools" / "file.py", kFilingScript);
    testing::write_file(plugin / "tools" / "compose.py", kComposeScript);
    EXPECT_EQ(browser.run(), 0);
}

}  // namespace
}  // namespace brevonix
