// Reading `manifest.json` (every refusal says where it stood), the checks a manifest must pass
// to load, the kinds it offers, and the path rule for pages and scripts.
#include <gtest/gtest.h>

#include <chrono>

#include "common/errors.h"
#include "models/plugin_manifest.h"
#include "plugin_fixture.h"
#include "plugins/manifest.h"
#include "support/special_files.h"

namespace brevonix::plugins {
namespace {

// Feeds manifest texts and folders to the reader, the validator and the loader, and compares the
// refusals they give. Two helpers turn a thrown error into its text and a success into a marker,
// so one table can hold refused and accepted manifests alike. A text goes through
// parse_plugin_manifest first and then, for rules about its content, through validate_manifest;
// the loader tests at the end start from a folder on disk instead. The tests share no state and
// can run in any order.
std::string read_error(const std::string& text) {
    try {
        (void)models::parse_plugin_manifest(text);
    } catch (const codec::DecodeError& e) {
        return e.what();
    }
    return "<read>";
}

TEST(PluginManifestReader, RefusalsNameTheFaultAndWhereItStood) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The position depends on the fault. A missing field is placed at the closing brace of its
    // object, a duplicate at the opening quote of the second key, and a wrong value at its first
    // character: in the third text the last line has two blanks, seven characters of key and a
    // colon, so 720.5 starts at column 11. 4294967296 is 2^32, one more than a u32 holds. A null
    // is refused for schemaVersion and keywords, although `main` accepts one.
    const Case cases[] = {
        {"{\"version\":\"1\",\n\"name\":\"x\"\n}", "missing field `id` at line 3 column 1"},
        {R"({"id":"ab","id":"cd","version":"1","name":"x"})", "duplicate field `id` at line 1 column 12"},
        {"{\"id\":\"ab\",\"version\":\"1\",\"name\":\"x\",\n\"main\":{\"url\":\"a\",\n  \"width\":720.5}}",
         "invalid type: floating point `720.5`, expected u32 at line 3 column 11"},
        {R"({"id":"ab","version":"1","name":"x","main":{"url":"a","width":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 63"},
        {R"({"id":"ab","version":"1","name":"x","main":{"url":"a","width":"720"}})", "invalid type: string \"720\", expected u32 at line 1 column 63"},
        {R"({"id":"ab","version":"1","name":"x","main":{"url":"a","width":4294967296}})", "expected u32"},
        {R"({"schemaVersion":null,"id":"ab","version":"1","name":"x"})", "expected u32 at line 1 column 18"},
        {R"({"id":"ab","version":"1","name":"x","keywords":null})", "expected a sequence at line 1 column 48"},
        {R"({"id":"ab","version":"1","name":"x","contextMenu":[{"id":"m"}]})", "missing field `label` at line 1 column 61"},
        {"\xEF\xBB\xBF{\"id\":\"ab\",\"version\":\"1\",\"name\":\"x\"}", "at line 1 column 1"},
        {R"({"id":"ab","version":"1","name":"x"} x)", "at line 1 column"},
    };
    for (const auto& c : cases) {
        const std::string error = read_error(c.text);
        // Matching on a part of the message lets a row name just what matters to it, such as the
        // position alone for text that follows the closing brace.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n  gave: " << error;
        EXPECT_NE(error, "<read>") << c.text;
    }
}

TEST(PluginManifestReader, DefaultsNullsAndUnknownMembers) {
    // Member names are matched with their letter case, so `SchemaVersion` counts as unknown and
    // the version stays at its default of 1. Unknown members are skipped whole, however deeply
    // they nest.
    auto m = models::parse_plugin_manifest(
        R"({"id":"ab","version":"1","name":"x","main":null,"SchemaVersion":7,"homepage":{"deep":[1,{"a":null}]},)"
        R"("preview":{"png":{"viewer":{"path":"a.html"}},"png":{"thumbnail":{}}},"cliActions":[{"id":"c","label":"l",)"
        R"("description":"d","binary":"ffmpeg","timeoutMs":0}]})");
    EXPECT_EQ(m.schema_version, 1u);
    EXPECT_FALSE(m.main.has_value());
    ASSERT_EQ(m.preview.size(), 1u);
    // The later binding of a repeated key is the one kept.
    EXPECT_FALSE(m.preview.at("png").viewer.has_value());
    EXPECT_TRUE(m.preview.at("png").thumbnail.has_value());
    // A timeout of zero is a value of its own and is not replaced by a default.
    EXPECT_EQ(m.cli_actions.at(0).timeout_ms, 0u);

    // The writer puts every member back, absent ones as null, and reads back to the same record.
    const std::string written = codec::pretty(m);
    EXPECT_NE(written.find("\"logo\": null"), std::string::npos);
    // Both records are compared as compact text, so a member that changed on the way through the
    // writer and back shows up as a difference.
    EXPECT_EQ(codec::compact(models::parse_plugin_manifest(written)), codec::compact(m));
}

// Runs both steps, reading and then validating, and gives the text of the AppError or "<valid>". A
// row below must therefore be readable JSON with all required fields, or it would not reach the
// check it is meant for.
std::string validation_error(const std::string& text) {
    try {
        (void)validate_manifest(models::parse_plugin_manifest(text));
    } catch (const AppError& e) {
        return e.what();
    }
    return "<valid>";
}

TEST(PluginManifestValidation, ChecksRunInOrderAndTheFirstFailureIsReported) {
    const std::string base = R"("version":"1","name":"x")";
    struct Case {
        std::string body;
        const char* error;
    };
    // Several rows hold two faults to pin the order: schemaVersion 2 wins over the id `a b`, and
    // an unknown permission wins over the url `../x`. Ids of 1 and 65 characters fail while 64
    // passes. The registry's own file name is refused in any letter case, and so are the names its
    // rejected copies get, but `plugin-registry.jsonx` is an ordinary id. A contextMenu alone is
    // no entry point. A full https address is accepted as main.url.
    const Case cases[] = {
        {R"("schemaVersion":2,"id":"a b",)" + base, "Unsupported schemaVersion: 2"},
        {R"("id":"a",)" + base, "Invalid plugin id: a"},
        {R"("id":"-ab",)" + base, "Invalid plugin id: -ab"},
        {R"("id":"plugin-registry.json",)" + base, "Invalid plugin id: plugin-registry.json"},
        {R"("id":"Plugin-Registry.JSON",)" + base, "Invalid plugin id: Plugin-Registry.JSON"},
        {R"("id":"plugin-registry.json.rejected-1700000000000",)" + base, "Invalid plugin id: plugin-registry.json.rejected-"},
        {R"("id":")" + std::string(65, 'a') + "\"," + base, "Invalid plugin id: "},
        {R"("id":"ab","version":"1","name":"  ")", "Plugin name and version are required"},
        {R"("id":"ab","version":"","name":"x")", "Plugin name and version are required"},
        {R"("id":"ab",)" + base + R"(,"permissions":["assets:delete"],"main":{"url":"../x"})",
         "Unknown plugin permission: assets:delete"},
        {R"("id":"ab",)" + base + R"(,"main":{"url":""})", "Unsafe main.url: "},
        {R"("id":"ab",)" + base + R"(,"preview":{"png":{"inspector":{"path":"/etc/x"}}})", "Unsafe inspector path for png"},
        {R"("id":"ab",)" + base + R"(,"preview":{"png":{"viewer":{"path":"a/../../b"}}})", "Unsafe viewer path for png"},
        {R"("id":"ab",)" + base + R"(,"preview":{"png":{"thumbnail":{"path":"\\x"}}})", "Unsafe thumbnail path for png"},
        {R"("id":"ab",)" + base + R"(,"cliActions":[{"id":"c","label":"l","description":"d","binary":"ffmpeg"}])",
         "cliActions requires 'cli:exec' permission"},
        {R"("id":"ab",)" + base +
             R"(,"permissions":["cli:exec"],"cliActions":[{"id":"c","label":"l","description":"d","binary":"node","scriptPath":"../s.js"}])",
         "Unsafe cliAction scriptPath: ../s.js"},
        {R"("id":"ab",)" + base + R"(,"contextMenu":[{"id":"m","label":"M"}])",
         "Plugin must declare main, preview, commands, or cliActions"},
        {R"("id":"Ab.c_d-9",)" + base + R"(,"main":{"url":"https://example.com/page"})", "<valid>"},
        {R"("id":"plugin-registry.jsonx",)" + base + R"(,"main":{"url":"index.html"})", "<valid>"},
        {R"("id":")" + std::string(64, 'a') + "\"," + base + R"(,"main":{"url":"./ui/index.html"})", "<valid>"},
    };
    for (const auto& c : cases) {
        const std::string error = validation_error("{" + c.body + "}");
        // Comparing only the start lets a row leave out a long tail, such as the 65 letters of the
        // refused id.
        EXPECT_TRUE(error.starts_with(c.error)) << c.body << "\n  gave: " << error;
    }
}

TEST(PluginManifestValidation, KindsFollowTheEntryPoints) {
    const auto kinds = [](const std::string& extra) {
        return validate_manifest(models::parse_plugin_manifest(R"({"id":"ab","version":"1","name":"x",)" + extra + "}"));
    };
    using K = std::vector<std::string>;
    // The service page and the command both stand for a service, yet the kind is listed once.
    EXPECT_EQ(kinds(R"("main":{"url":"s.html","serviceMode":true},"commands":[{"id":"c","title":"C"}])"), K{"service"});
    // The order of kinds counts here, window before inspector. The extra parentheses around the
    // expected list keep its comma from splitting the macro's arguments.
    EXPECT_EQ(kinds(R"("main":{"url":"a.html"},"preview":{"md":{"inspector":{"path":"i.html"}}})"),
              (K{"window", "inspector"}));
    EXPECT_EQ(kinds(R"("preview":{"psd":{"thumbnail":{"cliActionId":"t"}}})"), K{"preview"});
    EXPECT_EQ(kinds(R"("commands":[{"id":"c","title":"C"}])"), K{"service"});
}

TEST(PluginManifestValidation, SafeRelativePaths) {
    // A segment that is exactly `..` is refused wherever it stands, even in `a/..`, which would
    // end up inside the folder. `..a` is just a name that begins with dots. Empty text and a
    // leading slash or backslash are refused, while `.` and empty segments in the middle pass.
    const std::pair<const char*, bool> cases[] = {
        {"", false},       {"/a", false},   {"\\a", false},   {"a/../b", false}, {"..", false},
        {"a/..", false},   {"./a", true},   {"a//b", true},   {"a/./b", true},   {"index.html", true},
        {"ui/x.html", true}, {"..a/b", true},
    };
    for (const auto& [path, safe] : cases) EXPECT_EQ(is_safe_rel_path(path), safe) << '"' << path << '"';
}

// A manifest that is a FIFO, a socket or a device link is refused at once, never waited on or
// read without end.
TEST(PluginManifestLoader, RefusesAManifestThatIsNoRegularFile) {
    testing::TempDir tmp;
    std::vector<std::filesystem::path> dirs, manifests;
    for (const auto& special : testing::make_special_files(tmp.path(), ".json")) {
        dirs.push_back(tmp.path() / ("p-" + special.stem().string()));
        std::filesystem::create_directories(dirs.back());
        manifests.push_back(dirs.back() / "manifest.json");
        // A rename moves the special file itself without opening it; copying its content would run
        // into the very wait this test is about.
        std::filesystem::rename(special, manifests.back());
    }
    // Built after the loop because the files are known by their new paths from here on.
    testing::FifoReleaser release(manifests);
    for (const auto& dir : dirs) {
        const auto& special = dir;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW((void)load_manifest_from_dir(dir), AppError) << special;
        // The exception alone would not show a prompt refusal, since a loader that waited a while
        // and then gave up would throw as well.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << special;
    }
}

TEST(PluginManifestLoader, ReportsTheFileAndTheReaderMessage) {
    testing::TempDir tmp;
    const auto dir = tmp.path() / "p";
    std::filesystem::create_directories(dir);
    try {
        (void)load_manifest_from_dir(dir);
        FAIL() << "a folder without a manifest loaded";
    } catch (const AppError& e) {
        // What follows the colon is the reason for the failed read, so only the fixed part with
        // the full path is compared.
        EXPECT_TRUE(std::string(e.what()).starts_with("Failed reading " + (dir / "manifest.json").string() + ": "))
            << e.what();
    }
    testing::write_plugin(dir, R"({"id":"ab","version":"1"})");
    try {
        (void)load_manifest_from_dir(dir);
        FAIL() << "a manifest without a name loaded";
    } catch (const AppError& e) {
        // Column 25 is the closing brace of the 25 characters written above, the point where the
        // reader knows that `name` did not come.
        EXPECT_EQ(std::string(e.what()), "Invalid manifest.json: missing field `name` at line 1 column 25");
    }
    testing::write_plugin(dir, testing::window_manifest("ab", "A"));
    EXPECT_EQ(load_manifest_from_dir(dir).kinds, std::vector<std::string>{"window"});
}

}  // namespace
}  // namespace brevonix::plugins
