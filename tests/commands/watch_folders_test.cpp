/*
 * Drives the watch folder commands by name through the command table and checks both their JSON
 * answers and the rules file they keep. An upsert checks the folder, then adds or changes a rule
 * and answers with the full list; a remove answers with what is left, and a list only reads. The
 * tests share that one file within a test, so each call builds on the rules the calls before it
 * stored. The last tests put damaged content, or a file instead of a folder, in its place to see
 * what a change does then.
 */
#include "commands/watch_folders.h"

#include <gtest/gtest.h>

#include "ingest/watch_folders.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class WatchFolderCommandsTest : public testing::CommandFixture {
protected:
    WatchFolderCommandsTest() {
        register_watch_folder_commands(table);
        fs::create_directories(folder_ / "sub");
    }

    codec::json upsert(codec::json args) { return ok("cmd_upsert_watch_folder", std::move(args)); }
    // Checks that the command failed before handing back its text, so a test comparing the text
    // cannot mistake a successful answer for an error.
    std::string upsert_error(const std::string& path) {
        auto out = call("cmd_upsert_watch_folder", {{"path", path}});
        EXPECT_FALSE(out.ok) << out.text;
        return out.text;
    }
    fs::path rules_file() const { return config_ / "watch_folders.json"; }
    // The iterator throws if config_ does not exist, so call this only once something has been
    // written there.
    std::vector<fs::path> set_aside_files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(config_))
            if (e.path().filename().string().starts_with("watch_folders.json.rejected-")) out.push_back(e.path());
        return out;
    }

    // Not created by this constructor, unlike folder_: tests can start without a rules file, and
    // one puts a plain file at this very path.
    fs::path config_ = tmp_ / "config";
    fs::path folder_ = tmp_ / "Renders";
};

TEST_F(WatchFolderCommandsTest, OneRuleForAFolderHoweverItIsSpelled) {
    const codec::json first = upsert({{"path", folder_.string()}});
    ASSERT_EQ(first.size(), 1u);
    const std::string id = first[0]["id"];
    // The prefix takes 3 of the 29 characters, which leaves 26 for the part that tells rules
    // apart.
    EXPECT_EQ(id.size(), 29u);
    EXPECT_TRUE(id.starts_with("wf_"));
    // Lowercasing the id must change nothing, so a single capital letter anywhere fails the
    // comparison.
    EXPECT_EQ(id, [&] {
        std::string lower = id;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }());
    EXPECT_EQ(first[0]["path"], folder_.string());
    EXPECT_EQ(first[0]["label"], "Renders");
    EXPECT_EQ(first[0]["enabled"], true);
    EXPECT_EQ(first[0]["auto_trash_source"], false);

    fs::create_symlink(folder_, tmp_ / "link");
    // Padding with a trailing slash, a step into sub and back, a symlink, and dot components.
    // Tidying the text alone could not match the link; that takes resolving it on disk.
    const std::string spellings[] = {"  " + folder_.string() + "/  ", (folder_ / "sub" / "..").string(),
                                     (tmp_ / "link").string(), (tmp_ / "." / "Renders" / ".").string()};
    for (const auto& spelling : spellings) {
        // Each pass must change the first rule in place: a second rule would raise the size to 2,
        // and a replaced one would lose its id.
        const codec::json rules = upsert({{"path", spelling}, {"enabled", false}});
        ASSERT_EQ(rules.size(), 1u) << spelling;
        EXPECT_EQ(rules[0]["id"], id) << spelling;
        EXPECT_EQ(rules[0]["created_at"], first[0]["created_at"]);
        EXPECT_EQ(rules[0]["enabled"], false);
    }
    // Removing needs the stored path exactly; another spelling matches nothing.
    EXPECT_EQ(ok("cmd_remove_watch_folder", {{"pathOrId", (tmp_ / "link").string()}}).size(), 1u);
    // Also shows that the rule kept the path of the first upsert, although later ones spelled it
    // differently.
    EXPECT_EQ(ok("cmd_remove_watch_folder", {{"pathOrId", folder_.string()}}).size(), 0u);
}

TEST_F(WatchFolderCommandsTest, LabelsAndDefaultProjects) {
    // The root has no last component to serve as a label, so a fixed text stands in. This rule
    // stays at index 0, which is why the next ones are read at 1 and 2.
    codec::json rules = upsert({{"path", "/"}});
    EXPECT_EQ(rules[0]["label"], "本地目录");
    EXPECT_EQ(rules[0]["path"], "/");

    // A new rule keeps its label as given; a change stores it trimmed; a blank one changes nothing.
    rules = upsert({{"path", folder_.string()}, {"label", "  Inbox  "}, {"defaultProjectId", " prj_a "}});
    EXPECT_EQ(rules[1]["label"], "  Inbox  ");
    EXPECT_EQ(rules[1]["default_project_id"], " prj_a ");
    rules = upsert({{"path", folder_.string()}, {"label", "  Inbox  "}});
    EXPECT_EQ(rules[1]["label"], "Inbox");
    EXPECT_EQ(rules[1]["default_project_id"], " prj_a ");  // left out: kept
    // The two blanks differ: a blank label keeps the stored "Inbox", while a blank project is a
    // request to clear it.
    rules = upsert({{"path", folder_.string()}, {"label", "   "}, {"defaultProjectId", "  "}, {"autoTrashSource", true}});
    EXPECT_EQ(rules[1]["label"], "Inbox");
    EXPECT_TRUE(rules[1]["default_project_id"].is_null());  // blank: cleared
    EXPECT_EQ(rules[1]["auto_trash_source"], true);

    // A blank label on a new rule gives the folder's own name.
    rules = upsert({{"path", (folder_ / "sub").string()}, {"label", " "}});
    EXPECT_EQ(rules[2]["label"], "sub");
    EXPECT_EQ(ok("cmd_list_watch_folders"), rules);
}

TEST_F(WatchFolderCommandsTest, PathsThatCannotBeWatched) {
    write_file(tmp_ / "file.png", "x");
    EXPECT_EQ(upsert_error((tmp_ / "missing").string()), "无法访问监听目录：No such file or directory (os error 2)");
    // Only spaces fail just like a missing folder, not as a separate kind of error.
    EXPECT_EQ(upsert_error("   "), "无法访问监听目录：No such file or directory (os error 2)");
    EXPECT_EQ(upsert_error((tmp_ / "file.png").string()), "监听目标必须是文件夹");
    // A refused path must leave no trace, not even an empty list on disk.
    EXPECT_FALSE(fs::exists(rules_file()));
}

TEST_F(WatchFolderCommandsTest, TheFileAsWrittenAndAsRead) {
    // Removing with no file writes an empty list.
    EXPECT_EQ(ok("cmd_remove_watch_folder", {{"pathOrId", "nothing"}}), codec::json::array());
    EXPECT_EQ(read_file(rules_file()), "[]");

    const codec::json rules = upsert({{"path", folder_.string()}, {"label", "R"}});
    // The id and creation time differ on each run, so they are taken from the answer. Everything
    // else is fixed to the byte: key order, two-space indent and no newline at the end.
    const std::string expected = "[\n  {\n    \"id\": \"" + rules[0]["id"].get<std::string>() + "\",\n    \"path\": \"" +
                                 folder_.string() +
                                 "\",\n    \"label\": \"R\",\n    \"enabled\": true,\n    \"default_project_id\": null,\n"
                                 "    \"auto_trash_source\": false,\n    \"created_at\": " +
                                 std::to_string(rules[0]["created_at"].get<std::int64_t>()) + "\n  }\n]";
    EXPECT_EQ(read_file(rules_file()), expected);

    // Keys left out read as their defaults; unknown keys are ignored.
    write_file(rules_file(), R"([{"id":"wf_x","path":"/p","label":"P","extra":1}])");
    EXPECT_EQ(ok("cmd_list_watch_folders"),
              codec::json::parse(R"([{"id":"wf_x","path":"/p","label":"P","enabled":true,"default_project_id":null,
                                     "auto_trash_source":false,"created_at":0}])"));
    // One bad rule (no label, or a null where a value must be) spoils the whole file.
    for (const char* bad : {R"([{"id":"wf_x","path":"/p","label":"P"},{"id":"wf_y","path":"/q"}])",
                            R"([{"id":"wf_x","path":"/p","label":"P","enabled":null}])", "not json"}) {
        write_file(rules_file(), bad);
        // In the first case wf_x is complete, yet it is dropped together with the faulty wf_y.
        EXPECT_EQ(ok("cmd_list_watch_folders"), codec::json::array()) << bad;
        EXPECT_EQ(read_file(rules_file()), bad);  // listing never rewrites
    }
}

TEST_F(WatchFolderCommandsTest, AnUnreadableFileIsSetAsideBeforeAChangeReplacesIt) {
    fs::create_directories(config_);
    // The comma before the closing brace makes this invalid JSON, an easy slip when editing by
    // hand.
    const std::string broken = R"([{"id":"wf_hand","path":"/edited by hand","label":"X",}])";
    write_file(rules_file(), broken);
    const codec::json rules = upsert({{"path", folder_.string()}});
    ASSERT_EQ(rules.size(), 1u);
    const auto aside = set_aside_files();
    ASSERT_EQ(aside.size(), 1u);
    // The copy must match byte for byte, so that the hand-made rules can still be recovered.
    EXPECT_EQ(read_file(aside[0]), broken);
    EXPECT_EQ(ok("cmd_list_watch_folders"), rules);

    // A readable file is never set aside, and a remove sets a broken one aside too.
    (void)ok("cmd_remove_watch_folder", {{"pathOrId", "nothing"}});
    EXPECT_EQ(set_aside_files().size(), 1u);
    // Clears the first copy, so the one file counted below can only come from the remove.
    fs::remove(aside[0]);
    write_file(rules_file(), "{");
    EXPECT_EQ(ok("cmd_remove_watch_folder", {{"pathOrId", "nothing"}}), codec::json::array());
    ASSERT_EQ(set_aside_files().size(), 1u);
    EXPECT_EQ(read_file(set_aside_files()[0]), "{");
}

TEST_F(WatchFolderCommandsTest, AFailedWriteIsTheCommandsError) {
    // With a plain file in the folder's place, nothing can be created beneath it, and the system's
    // reason has to reach the caller instead of a list that was never stored.
    write_file(config_, "a file where the configuration folder should be");
    auto out = call("cmd_upsert_watch_folder", {{"path", folder_.string()}});
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.text.find("Not a directory (os error 20)"), std::string::npos) << out.text;
}

}  // namespace
}  // namespace brevonix::vault
