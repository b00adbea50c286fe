// Plug-ins made by the program: template scaffolds, generated agent-skill plug-ins and plug-ins
// converted from the Eagle format, with their compatibility grade.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "common/errors.h"
#include "common/file_io.h"
#include "common/text.h"
#include "plugin_fixture.h"
#include "plugins/converted_plugins.h"
#include "plugins/scaffold.h"
#include "plugins/skill_plugins.h"
#include "support/temp_dir.h"
#include "zip_writer.h"

namespace brevonix::plugins {
namespace {

namespace fs = std::filesystem;

// Runs f and returns the text of the AppError it threw, or an empty string if it returned
// normally, so one comparison checks both that a call was refused and with which words. An
// exception of another type is not caught here and fails the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.what();
    }
    return "";
}

// Everything but the name defaults to nullopt, which lets a test tell an absent value from a blank
// one: a cli of two spaces reaches the request as a present but blank string.
MountAgentSkillRequest skill(std::string name, std::optional<std::string> description = {},
                             std::optional<std::string> skill_md = {}, std::optional<std::string> cli = {}) {
    MountAgentSkillRequest r;
    r.name = std::move(name);
    r.description = std::move(description);
    r.skill_md_path = std::move(skill_md);
    r.cli_binary = std::move(cli);
    return r;
}

// tmp_ must stay declared before root_, because members are initialised in declaration order and
// root_ is built from tmp_. The root is only a path here and no folder is made for it, so a test
// can check that a refused mount did not create it.
class PluginAuthoring : public ::testing::Test {
protected:
    testing::TempDir tmp_;
    fs::path root_ = tmp_ / "plugins";
};

TEST_F(PluginAuthoring, ScaffoldIdsFollowTheIdRuleBeforeAnythingIsWritten) {
    // Each id breaks the rule in its own way: one character, a leading hyphen, a space, 65
    // characters, and a slash that would turn the id into a path.
    for (const std::string& id : std::vector<std::string>{"a", "-ab", "a b", std::string(65, 'a'), std::string("ab/../x")}) {
        EXPECT_EQ(error_of([&] { (void)scaffold_plugin_template("window", tmp_ / "s", id, "N"); }),
                  "Invalid plugin id: " + id);
    }
    // All the refused calls shared this destination, so one look at it shows that the id is
    // checked before the first folder is made.
    EXPECT_FALSE(fs::exists(tmp_ / "s"));
    // 1 + 59 + 4 = 64 characters, one less than the refused 65. The tail also covers the hyphen,
    // dot, underscore and digit that are allowed after the first character. With the two-letter id
    // this marks both ends of the permitted length.
    const std::string longest = "a" + std::string(59, 'b') + "-._9";
    for (const std::string& id : std::vector<std::string>{std::string("ab"), longest})
        EXPECT_EQ(scaffold_plugin_template("window", tmp_ / id, id, "N").id, id);
}

TEST_F(PluginAuthoring, EachKindWritesItsManifestAndPage) {
    const auto inspector = scaffold_plugin_template("inspector", tmp_ / "i", "dev.inspect", "Insp");
    // The file must be byte for byte what scaffold_manifest_text returns, so the text checks below
    // hold for both.
    EXPECT_EQ(read_file_bytes(tmp_ / "i" / "manifest.json"), scaffold_manifest_text("inspector", "dev.inspect", "Insp"));
    const std::string text = read_file_bytes(tmp_ / "i" / "manifest.json");
    // Keys sorted at every level, two-space indent, no final newline.
    EXPECT_LT(text.find("\"compat\""), text.find("\"description\""));
    EXPECT_LT(text.find("\"preview\""), text.find("\"schemaVersion\""));
    // The search strings carry their values to reach the nested inspector object, whose height is
    // 140, and so check the key order below the top level too.
    EXPECT_LT(text.find("\"height\": 140"), text.find("\"multiSelect\": false"));
    EXPECT_NE(text.back(), '\n');
    ASSERT_EQ(inspector.preview.size(), 1u);
    // The scaffold keeps its three extensions under one comma-joined key, hence a map of size one.
    // Splitting such a key into separate entries is seen in the Eagle conversion test.
    const auto& binding = inspector.preview.at("png,jpg,webp");
    ASSERT_TRUE(binding.inspector);
    EXPECT_EQ(binding.inspector->height, 140u);
    EXPECT_EQ(binding.inspector->multi_select, false);
    EXPECT_EQ(binding.inspector->title, "Insp");
    EXPECT_TRUE(fs::exists(tmp_ / "i" / "index.html"));

    (void)scaffold_plugin_template("preview", tmp_ / "p", "dev.prev", "Prev");
    EXPECT_TRUE(fs::exists(tmp_ / "p" / "viewer.html"));
    // The page's file name depends on the kind: a preview gets viewer.html in place of index.html,
    // not in addition to it.
    EXPECT_FALSE(fs::exists(tmp_ / "p" / "index.html"));

    const auto service = scaffold_plugin_template("service", tmp_ / "sv", "dev.svc", "Svc");
    ASSERT_EQ(service.commands.size(), 1u);
    EXPECT_EQ(service.commands[0].title, "运行 Svc");
    EXPECT_TRUE(service.main && service.main->service_mode);

    // A kind that is not recognised gives the window template instead of an error. The capitalised
    // "Inspector" belongs here because kinds are matched with their case. All three rounds write
    // to the same folder, so they also scaffold over an existing plug-in.
    for (const std::string& kind : std::vector<std::string>{"", "gadget", "Inspector"}) {
        const auto window = scaffold_plugin_template(kind, tmp_ / "w", "dev.win", "Win");
        ASSERT_TRUE(window.main);
        EXPECT_EQ(window.main->width, 680u);
        EXPECT_FALSE(window.main->service_mode);
        EXPECT_TRUE(window.preview.empty());
    }
}

TEST_F(PluginAuthoring, ScaffoldingAgainKeepsOtherFilesAndABlankNameFailsAfterWriting) {
    // write_plugin returns the folder it wrote to, so notes.txt lands beside a manifest that holds
    // nothing but an empty object. Scaffolding must replace that manifest without clearing the
    // folder.
    std::ofstream(testing::write_plugin(tmp_ / "d", "{}") / "notes.txt") << "mine";
    (void)scaffold_plugin_template("window", tmp_ / "d", "dev.again", "Again");
    EXPECT_EQ(read_file_bytes(tmp_ / "d" / "notes.txt"), "mine");
    EXPECT_EQ(error_of([&] { (void)scaffold_plugin_template("window", tmp_ / "e", "dev.blank", "  "); }),
              "Plugin name and version are required");
    // Unlike the id, a blank name is noticed only after the files are on disk. A caller that gets
    // this error must expect the folder to be there already.
    EXPECT_TRUE(fs::exists(tmp_ / "e" / "manifest.json"));
}

TEST_F(PluginAuthoring, TheSharedFallbackFolderIsMadePrivate) {
    // The parent is a fixed folder outside tmp_, shared by every process that uses it. The process
    // id keeps two test runs at the same time from writing to and deleting the same subfolder.
    const std::string id = "dev.fallback-" + std::to_string(::getpid());
    const fs::path dest = fs::path(kScaffoldFallbackParent) / id;
    EXPECT_EQ(scaffold_plugin_template("window", dest, id, "Fallback").id, id);
    struct stat st {};
    // lstat does not follow links, so a symbolic link standing in for the folder would show up as
    // a link and fail the directory check below.
    ASSERT_EQ(::lstat(std::string(kScaffoldFallbackParent).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // 077 selects the group and other bits: a mode of 0700 leaves 0, while 0755 would leave 055
    // and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Only this test's own subfolder is removed; the shared parent stays for whoever else uses it.
    fs::remove_all(dest);
}

TEST_F(PluginAuthoring, SkillPluginsFromNamesToolsAndSkillFiles) {
    EXPECT_EQ(error_of([&] { (void)mount_agent_skill_plugin(root_, skill("   ")); }), "请填写 Skill / MCP 动作名称");
    // The blank name is refused before the plug-in root is created.
    EXPECT_FALSE(fs::exists(root_));

    // The shown name is only trimmed, while the id is also lower-cased, has its space turned into
    // a hyphen and gets the "skill." prefix.
    const auto plain = mount_agent_skill_plugin(root_, skill("  Photo Fixer "));
    EXPECT_EQ(plain.id, "skill.photo-fixer");
    EXPECT_EQ(plain.name, "Photo Fixer");
    // Six permissions are the base set for a skill without a command-line tool; naming a tool adds
    // cli:exec as the seventh and last.
    EXPECT_EQ(plain.permissions.size(), 6u);
    EXPECT_TRUE(plain.cli_actions.empty());
    EXPECT_EQ(plain.description, "已挂载的 Agent Skill / MCP 扩展动作：Photo Fixer");
    EXPECT_EQ(plain.commands.at(0).description, plain.description);
    EXPECT_EQ(plain.main->min_width, 460u);
    // A blank tool name counts as none, so neither a seventh permission nor an action appears. The
    // id is the same as above, so this also mounts over an existing plug-in.
    EXPECT_EQ(mount_agent_skill_plugin(root_, skill("Photo Fixer", {}, {}, "  "))
                  .permissions.size(),
              6u);

    const auto tool = mount_agent_skill_plugin(root_, skill("Upscale", "Makes it big", {}, " magick "));
    ASSERT_EQ(tool.permissions.size(), 7u);
    EXPECT_EQ(tool.permissions.back(), "cli:exec");
    ASSERT_EQ(tool.cli_actions.size(), 1u);
    EXPECT_EQ(tool.cli_actions[0].binary, "magick");
    EXPECT_EQ(tool.cli_actions[0].timeout_ms, 120000u);
    EXPECT_EQ(tool.description, "Makes it big");

    // The id maker's own prefix never reaches the id, however often the name repeats it.
    EXPECT_EQ(skill_plugin_id("eagle.eagle.thing"), "skill.thing");
    // Nothing in this name can be used in an id, so 26 generated characters take its place. They
    // are not predictable, and only their shape is checked.
    EXPECT_TRUE(std::regex_match(skill_plugin_id("图片"), std::regex("skill\\.imported\\.[0-9a-z]{26}")));
    // A long name is not shortened to fit: "skill." plus 70 letters makes 76 characters, and the
    // mount fails on the general id rule.
    EXPECT_EQ(error_of([&] { (void)mount_agent_skill_plugin(root_, skill(std::string(70, 'n'))); }),
              "Invalid plugin id: skill." + std::string(70, 'n'));
}

TEST_F(PluginAuthoring, SkillPageCarriesAnExcerptAndCannotBeBrokenOutOf) {
    std::string md;
    // This character takes three bytes in UTF-8, so the file has 15000 bytes. A cut after 4000
    // bytes would keep 1333 whole characters and split the next; the excerpt has to be counted in
    // characters.
    for (int i = 0; i < 5000; ++i) md += "技";
    std::ofstream(tmp_ / "SKILL.md") << md;
    const auto m = mount_agent_skill_plugin(root_, skill("Long", {}, (tmp_ / "SKILL.md").string()));
    const std::string page = read_file_bytes(root_ / m.id / "index.html");
    // 15 is the length of the marker text, which puts from on the first character of the JSON.
    const std::size_t from = page.find("const CONFIG = ") + 15;
    // A line break inside a JSON string is written as an escape, so the first semicolon followed
    // by a real line break ends the object.
    const auto config = codec::json::parse(page.substr(from, page.find(";\n", from) - from));
    EXPECT_EQ(text::char_count(config["skillExcerpt"].get<std::string>()), 4000u);
    EXPECT_EQ(config["invocationHint"], "请使用已挂载的 Skill 处理以下翠隼资产：");

    // The first name would close the page's script element early. The second would make an HTML
    // parser ignore the real closing tag. The config therefore holds no "<" at all, yet must parse
    // back to the same name, so the character is escaped and not dropped.
    for (const std::string name : {"x</script><script>alert(1)", "<!--<script>"}) {
        const std::string hostile = skill_page_config(skill(name), "d", "");
        EXPECT_EQ(hostile.find('<'), std::string::npos) << hostile;
        EXPECT_EQ(codec::json::parse(hostile)["name"], name);
    }
    // A skill file that cannot be read does not stop the config from being built, and its path is
    // still reported.
    const auto missing = codec::json::parse(skill_page_config(skill("n", {}, "/no/such/SKILL.md"), "d", ""));
    EXPECT_EQ(missing["skillMdPath"], "/no/such/SKILL.md");
}

TEST_F(PluginAuthoring, NodeUsageDecidesTheTier) {
    // Writes one file into a folder of its own, then scans and grades that folder. The separate
    // folders matter because the scan covers a whole tree, and one case's file would otherwise
    // change the next one's tier.
    const auto grade_of = [&](const std::string& name, const std::string& file, const std::string& body) {
        const fs::path dir = tmp_ / name;
        fs::create_directories((dir / file).parent_path());
        std::ofstream(dir / file) << body;
        return grade_node_usage(scan_dir_for_node_usage(dir));
    };
    EXPECT_EQ(grade_of("web", "index.html", "<script>fetch('/x')</script>").tier, "full_web");
    // Both quote styles of require are recognised. The two modules give two labels but are summed
    // up in a single warning.
    const auto partial = grade_of("light", "main.js", "const fs = require('fs'); const p = require(\"path\");");
    EXPECT_EQ(partial.tier, "partial_compat");
    EXPECT_EQ(partial.warnings.size(), 1u);
    EXPECT_EQ(scan_dir_for_node_usage(tmp_ / "light").labels, (std::vector<std::string>{"Node fs 模块", "Node path 模块"}));
    // A plug-in whose only file lies under node_modules is not taken for a plain web one; it lands
    // in the middle tier.
    EXPECT_EQ(grade_of("mods", "node_modules/x/index.js", "require('child_process')").tier, "partial_compat");
    // The file is empty, so its name alone decides, and the upper-case extension shows that case
    // is ignored.
    EXPECT_EQ(grade_of("native", "build/addon.NODE", "").tier, "node_incompatible");
    EXPECT_EQ(grade_of("ipc", "a.mjs", "window.ipcRenderer.send()").tier, "node_incompatible");
}

TEST_F(PluginAuthoring, EagleManifestsConvert) {
    // The tier is passed in as a constant, which tests the conversion apart from the scan. It
    // comes back in the generated description.
    const auto conv = [](const char* text) { return convert_eagle_manifest(codec::json::parse(text), "full_web"); };
    const auto m = conv(R"({"id":"Cool Tool","name":" Cool ","version":" 2.0 ",
        "main":{"url":" index.html ","width":900,"height":-1,"alwaysOnTop":"yes"},
        "preview":{".JPG, png;webp":{"inspector":{"path":"i.html","height":80}},"zzz":{}}})");
    EXPECT_EQ(m.id, "eagle.cool-tool");
    EXPECT_EQ(m.name, "Cool");
    // The name and URL are trimmed, but a version that is not blank is kept exactly as written.
    EXPECT_EQ(m.version, " 2.0 ");
    EXPECT_EQ(m.main->url, "index.html");
    EXPECT_EQ(m.main->width, 900u);
    // Values of the wrong kind, a negative height or a string for a flag, are dropped one by one
    // instead of failing the whole conversion.
    EXPECT_FALSE(m.main->height);
    EXPECT_FALSE(m.main->always_on_top);
    EXPECT_EQ(m.keywords, std::vector<std::string>{"eagle-import"});
    EXPECT_EQ(m.description, "从 Eagle 插件自动转换导入（兼容等级：纯 Web 完全兼容）");
    // The key ".JPG, png;webp" is split at commas and semicolons, and each part loses its dot and
    // blanks and is lower-cased. An inspector without a title takes the plug-in's trimmed name.
    for (const char* ext : {"jpg", "png", "webp"}) {
        ASSERT_TRUE(m.preview.count(ext)) << ext;
        EXPECT_EQ(m.preview.at(ext).inspector->title, "Cool");
        EXPECT_EQ(m.preview.at(ext).inspector->height, 80u);
    }
    // An empty binding keeps its extension in the map but offers neither an inspector nor a
    // viewer.
    EXPECT_FALSE(m.preview.at("zzz").inspector || m.preview.at("zzz").viewer);

    // Without an id or name, the id is made from the default name. Of the keywords only the string
    // survives, and since one is left, "eagle-import" is not filled in.
    const auto bare = conv(R"({"main":{"url":"a.html"},"keywords":["x",1]})");
    EXPECT_EQ(bare.name, "Imported Eagle Plugin");
    EXPECT_EQ(bare.id, "eagle.imported-eagle-plugin");
    EXPECT_EQ(bare.version, "1.0.0");
    EXPECT_EQ(bare.keywords, std::vector<std::string>{"x"});
    EXPECT_EQ(error_of([&] { (void)conv(R"({"main":{"url":"  "}})"); }),
              "该 Eagle 插件既没有 main.url 也没有 preview 入口，无法转换");
}

TEST_F(PluginAuthoring, EagleImportsFromFoldersAndArchivesStayInsideTheRoot) {
    const std::string eagle = R"({"id":"fxkit","name":"FX","main":{"url":"index.html"}})";
    const fs::path src = testing::write_plugin(tmp_ / "eagle-src", eagle);
    std::ofstream(src / "index.html") << "<script>require('fs')</script>";
    // A link that leads out of the source folder must not be carried into the installed copy,
    // neither as a link nor as the files behind it.
    fs::create_symlink("/etc", src / "outside");
    const auto report = import_eagle_plugin_source(src, root_);
    EXPECT_EQ(report.plugin_id, "eagle.fxkit");
    EXPECT_EQ(report.compatibility_tier, "partial_compat");
    EXPECT_EQ(report.node_apis_detected, std::vector<std::string>{"Node fs 模块"});
    EXPECT_EQ(read_file_bytes(root_ / "eagle.fxkit" / "manifest.eagle.json"), eagle);
    // symlink_status looks at the entry itself, so even a dangling link would be found; following
    // the link would miss that case.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "eagle.fxkit" / "outside")));
    EXPECT_EQ(report.manifest.compat, std::vector<std::string>{"eagle"});

    const fs::path zip = tmp_ / "fx.zip";
    // The manifest sits one folder down in this archive and is still found. The id is the same as
    // before, so the import has to replace the first one, and the tier rises because the old page
    // with its require is gone.
    testing::write_zip(zip, {{"fx/manifest.json", eagle}, {"fx/index.html", "<p/>"}});
    EXPECT_EQ(import_eagle_plugin_source(zip, root_).compatibility_tier, "full_web");
    EXPECT_FALSE(fs::exists(root_ / "eagle.fxkit" / "outside"));  // the earlier import is replaced

    // "a/../b.js" would end up inside the folder, yet it is refused: the ".." itself counts, not
    // where the path leads. The flag on entry "l" makes it a link. The big entry has 50 * 1024 *
    // 1024 + 1 bytes, one over the limit.
    const struct {
        std::vector<testing::ZipEntrySpec> entries;
        std::string error;
    } refused[] = {
        {{{"manifest.json", eagle}, {"../escape.js", "x"}}, "Zip-Slip path traversal rejected"},
        {{{"manifest.json", eagle}, {"a/../b.js", "x"}}, "Zip-Slip path traversal rejected"},
        {{{"manifest.json", eagle}, {"l", "/etc/passwd", true}}, "压缩包内不允许包含符号链接：l"},
        {{{"manifest.json", eagle}, {"big", std::string(52'428'801, '\0')}}, "插件解压体积超过 50MB 安全上限"},
        {{{"index.html", "x"}}, "压缩包内未找到 Eagle manifest.json"},
    };
    for (const auto& c : refused) {
        testing::write_zip(zip, c.entries);
        EXPECT_EQ(error_of([&] { (void)import_eagle_plugin_source(zip, root_); }), c.error);
    }
    // This is where "../escape.js" would land if it were unpacked straight into root_.
    EXPECT_FALSE(fs::exists(tmp_ / "escape.js"));
    EXPECT_EQ(error_of([&] { (void)import_eagle_plugin_source(tmp_ / "nothing", root_); }), "所选 Eagle 插件路径不存在");
    fs::create_directories(tmp_ / "empty-dir");
    EXPECT_EQ(error_of([&] { (void)import_eagle_plugin_source(tmp_ / "empty-dir", root_); }),
              "目录中未找到 manifest.json（请确认这是标准 Eagle 插件目录）");
}

}  // namespace
}  // namespace brevonix::plugins
