/*
 * Drives the import commands and the functions under them on real files and a real vault database.
 * Local files, watched folders, pasted images and annotated references become assets, and content
 * already stored is not stored twice. Tests write sources under `tmp_/picked`, run an import, then
 * read the rows back by SQL. New ids go on to a launcher, and the commands may queue text
 * recognition, which has to finish before the vault is removed. Batches report what they left out,
 * and can also show progress and be cancelled.
 */
#include "commands/imports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/encoding.h"
#include "ingest/ingest_core.h"
#include "ingest/ingest_fixture.h"
#include "ingest/local_import.h"
#include "ingest/watch_folder_scan.h"
#include "search/commands.h"
#include "smart/ai_config.h"
#include "smart/import_ocr.h"
#include "support/special_files.h"
#include "vault/command_fixture.h"
#include "vault/overview.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using codec::json;

// The search commands are registered too, because one test lists assets through
// `cmd_list_assets_page`.
class ImportCommands : public testing::CommandFixture {
protected:
    ImportCommands() {
        register_import_commands(table);
        db::register_search_commands(table);
    }
    // An import queues text recognition in the background: let it end before the vault goes.
    ~ImportCommands() override { smart_organize::wait_for_import_ocr_passes(); }
    // Writes a source file and gives its path. Reusing a name overwrites the earlier file, so
    // tests that need separate files choose separate names.
    fs::path file(const std::string& name, const std::string& bytes) {
        fs::create_directories(tmp_ / "picked");
        const fs::path p = tmp_ / "picked" / name;
        testing::write_file(p, bytes);
        return p;
    }
    // Gives the first value of the first column. "<no row>" means that nothing matched, while a
    // NULL reads as "<null>", so the two can be told apart.
    std::string value(const std::string& sql) {
        auto db = open_db();
        auto values = column(db, sql);
        return values.empty() ? "<no row>" : values.front();
    }
    std::string field(const std::string& id, const std::string& col) {
        return value("SELECT " + col + " FROM assets WHERE id = '" + id + "'");
    }
    int assets() { return std::stoi(value("SELECT COUNT(*) FROM assets")); }
    // In rowid order the newest asset comes last, which is what callers use when they take
    // `back()`.
    std::vector<std::string> ids_in_order() {
        auto db = open_db();
        return column(db, "SELECT id FROM assets ORDER BY rowid");
    }
    // Goes through `ok`, so it suits imports in which no file is left out. A batch with a failing
    // file makes the command fail and has to use `call`.
    json import(const std::vector<std::string>& paths, json extra = json::object()) {
        extra["paths"] = paths;
        return ok("cmd_import_local_files", extra);
    }
};

std::string import_b64(const std::string& bytes) { return encoding::base64_encode(bytes); }

TEST_F(ImportCommands, EveryCommandNeedsAVault) {
    // The arguments are complete, so the missing vault is the reason for each failure and not a
    // malformed request.
    const std::pair<const char*, json> calls[] = {
        {"cmd_import_local_files", {{"paths", json::array()}}},
        {"cmd_ingest_watch_folder_batch", {{"paths", json::array()}}},
        {"cmd_ingest_clipboard_image", {{"imageBase64", import_b64("x")}}},
        {"cmd_ingest_annotated_ref", {{"parentAssetId", "ast_1"}, {"imageBase64", import_b64("x")}}},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).text, "Vault not configured") << name;
}

TEST_F(ImportCommands, LocalFilesAreCountedOnce) {
    use_vault();
    const fs::path a = file("a.png", testing::numbered_png(1));
    // An empty list is a successful import of nothing.
    EXPECT_EQ(import({}), 0);
    EXPECT_EQ(import({a}), 1);
    EXPECT_EQ(import({a}), 0);  // the same content again
    EXPECT_EQ(assets(), 1);
}

// A batch goes on past every file it cannot take and then names each one and why: an empty
// file, a missing one, a folder, special files (refused at once, never waited on), a name that
// is not UTF-8 (given as is, or as its lossy spelling) and a path cut short by a NUL.
TEST_F(ImportCommands, ABatchImportsTheRestAndNamesEachFileLeftOut) {
    use_vault();
    const fs::path c = file("c.png", testing::numbered_png(3));
    const fs::path empty = file("empty.wav", "");
    const fs::path d = file("d.png", testing::numbered_png(4));
    // The byte E9 is an e with an acute accent in Latin-1, but followed by a dot it is not valid
    // UTF-8.
    const std::string bad_name = (tmp_ / "picked").native() + "/caf\xe9.png";
    testing::write_file(bad_name, testing::numbered_png(5));
    // EF BF BD is U+FFFD, the character a lossy conversion puts in place of the bad byte. No file
    // has this spelling on disk, yet the reason has to speak of the name, not of a missing file.
    const std::string lossy = (tmp_ / "picked").native() + "/caf\xEF\xBF\xBD.png";
    // The file must exist: if the path were cut at its NUL, a real file would be found and
    // imported.
    file("passwd", "the file the cut path names");
    // The length 5 counts the NUL and ".png". Without it the literal would end at the NUL and add
    // nothing.
    const std::string cut = (tmp_ / "picked" / "passwd").native() + std::string("\0.png", 5);
    const auto special = testing::make_special_files(tmp_ / "picked", ".png");
    const testing::FifoReleaser release({special[0]});

    std::vector<std::string> paths = {c, empty, (tmp_ / "missing.png").string(), (tmp_ / "picked").string(),
                                      bad_name, lossy, cut, d};
    paths.insert(paths.end(), special.begin(), special.end());
    const auto start = std::chrono::steady_clock::now();
    // Neither options nor a launcher are given, so this looks at the batch alone.
    const LocalImportOutcome outcome = import_local_files(vault_, paths, {}, {});
    // Reading from a FIFO without a writer would block, and a zero device never ends. The time
    // limit shows that neither was waited on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(outcome.created, 2u);
    EXPECT_EQ(assets(), 2);
    EXPECT_EQ(value("SELECT group_concat(file_name, ',') FROM (SELECT file_name FROM assets ORDER BY file_name)"),
              "c.png,d.png");
    // Eight named paths and four special ones make twelve; two are imported and ten are left out.
    ASSERT_EQ(outcome.skipped.size(), paths.size() - 2);
    // The numbers are positions among the files left out, which keep the order of `paths`. The
    // first path, c.png, is imported, so position 0 is empty.wav.
    const std::pair<std::size_t, const char*> reasons[] = {
        {0, "empty.wav\" is empty"},
        {1, "No such file or directory"},
        {2, "is a folder, not a regular file"},
        {3, "is not valid UTF-8 text, so the studio cannot use it; rename it and choose it again"},
        {4, "is not valid UTF-8 text"},
        {5, "passwd\\0.png\" holds a NUL character"},
        {6, "fifo.png\" is a FIFO, not a regular file"},
        {7, "socket.png\" is a socket, not a regular file"},
        {8, "zero.png\" is a device, not a regular file"},
        {9, "null.png\" is a device, not a regular file"},
    };
    for (const auto& [at, reason] : reasons) {
        EXPECT_NE(outcome.skipped[at].reason.find(reason), std::string::npos) << outcome.skipped[at].reason;
    }
    EXPECT_EQ(outcome.skipped[0].path, empty.string());

    // The command answers a count when every file came in, and otherwise fails after the whole
    // list with a text that counts what did and names the rest.
    const fs::path e = file("e.png", testing::numbered_png(6));
    const auto out = call("cmd_import_local_files", {{"paths", {e, empty}}});
    EXPECT_FALSE(out.ok);
    // One file is new and one is empty. The error text still counts the stored file, since a
    // failure does not undo it.
    EXPECT_EQ(out.text, "1 new asset imported; 1 file not imported: \"" + empty.string() + "\" is empty");
    EXPECT_EQ(assets(), 3);
}

TEST_F(ImportCommands, TheFileNameGivesTitlePromptAndOrigin) {
    use_vault();
    // A text file is enough here, as the title and prompt come from the name and not from the
    // content.
    const fs::path heic = file("IMG_0042.txt", "plain words");
    {
        auto db = open_db();
        // The project is added first, so the import has an existing project to refer to.
        testing::add_project(db, "prj_x");
    }
    EXPECT_EQ(import({heic}, {{"projectId", "prj_x"}}), 1);
    const std::string id = value("SELECT id FROM assets");
    EXPECT_EQ(field(id, "title"), "IMG_0042");
    EXPECT_EQ(field(id, "user_prompt"), "IMG_0042");
    EXPECT_EQ(field(id, "file_name"), "IMG_0042.txt");
    EXPECT_EQ(field(id, "provider"), "manual");
    EXPECT_EQ(field(id, "origin_type"), "import");
    EXPECT_EQ(field(id, "project_id"), "prj_x");

    // Only the last extension is dropped, so archive.tar.gz keeps ".tar". A leading dot does not
    // start an extension, and a name that is not UTF-8 gets the fixed title. The paths need not
    // exist.
    const std::pair<const char*, const char*> titles[] = {
        {"/x/IMG_0042.heic", "IMG_0042"}, {"/x/archive.tar.gz", "archive.tar"}, {"/x/.env", ".env"},
        {"/x/README", "README"},          {"/x/\xff\xfe.png", "Imported Asset"},
    };
    for (const auto& [path, title] : titles) EXPECT_EQ(title_from_path(path), title) << path;
}

TEST_F(ImportCommands, AParentMakesEachFileALocalEdit) {
    use_vault();
    EXPECT_EQ(import({file("base.png", testing::numbered_png(10))}), 1);
    const std::string parent = value("SELECT id FROM assets");
    // The edit has other content than its parent. The same bytes would be found as a duplicate and
    // make no second asset.
    EXPECT_EQ(import({file("edit.png", testing::numbered_png(11))}, {{"parentAssetId", parent}}), 1);
    const std::string child = value("SELECT id FROM assets WHERE id <> '" + parent + "'");
    EXPECT_EQ(field(child, "provider"), "photoshop");
    EXPECT_EQ(field(child, "origin_type"), "local_edit");
    // The parent has no parent of its own, so it is also the root of the edit.
    EXPECT_EQ(field(child, "root_asset_id"), parent);
    EXPECT_EQ(value("SELECT edge_type FROM asset_edges WHERE child_asset_id = '" + child + "'"), "local_edit");

    // An empty parent id still marks the edit but links to nothing.
    EXPECT_EQ(import({file("loose.png", testing::numbered_png(12))}, {{"parentAssetId", ""}}), 1);
    const std::string loose = value("SELECT id FROM assets WHERE file_name = 'loose.png'");
    // That `parentAssetId` is present decides the provider; its value decides the link. With an
    // empty value the asset is its own root and has no edge.
    EXPECT_EQ(field(loose, "provider"), "photoshop");
    EXPECT_EQ(field(loose, "root_asset_id"), loose);
    EXPECT_EQ(value("SELECT COUNT(*) FROM asset_edges WHERE child_asset_id = '" + loose + "'"), "0");
}

TEST_F(ImportCommands, TheLauncherGetsEveryNewIdInOrderAndNoDuplicates) {
    use_vault();
    // Stored before the batch, so that its second appearance below is a duplicate that must not
    // reach the launcher.
    const fs::path old = file("old.png", testing::numbered_png(500));
    EXPECT_EQ(import({old}), 1);
    const std::string old_id = ids_in_order().front();

    std::vector<std::string> paths;
    for (int i = 0; i < 50; ++i) {
        paths.push_back(file("n" + std::to_string(i) + ".png", testing::numbered_png(i)).string());
        // The list becomes n0 to n20, old.png, n21 to n49: 51 paths with 50 new contents.
        if (i == 20) paths.push_back(old.string());  // a duplicate in the middle
    }
    std::vector<std::vector<std::string>> launched;
    const auto outcome = import_local_files(vault_, paths, {}, [&](std::vector<std::string> ids) {
        launched.push_back(std::move(ids));
    });
    EXPECT_EQ(outcome.created, 50u);
    // One call takes the whole batch, rather than one call for each file.
    ASSERT_EQ(launched.size(), 1u);
    // In the order given, whichever file's rows were committed first.
    std::vector<std::string> expected;
    // Looked up by file name, because `ids_in_order` would give the order of the commits, which
    // may differ from the order of the paths.
    for (int i = 0; i < 50; ++i) expected.push_back(value("SELECT id FROM assets WHERE file_name = 'n" + std::to_string(i) + ".png'"));
    EXPECT_EQ(launched.front(), expected);
    EXPECT_EQ(std::count(launched.front().begin(), launched.front().end(), old_id), 0);

    // Nothing new: no launch. A file left out does not keep the others from theirs.
    launched.clear();
    import_local_files(vault_, {old.string()}, {}, [&](std::vector<std::string> ids) { launched.push_back(ids); });
    EXPECT_TRUE(launched.empty());
    const fs::path fresh = file("fresh.png", testing::numbered_png(900));
    // The empty file is left out and the fresh one is stored, so the launcher is called with a
    // single id.
    const auto partial = import_watch_folder_batch(vault_, {file("zero.png", "").string(), fresh.string()}, std::nullopt,
                                                   false, [&](std::vector<std::string> ids) { launched.push_back(ids); });
    EXPECT_EQ(partial.skipped.size(), 1u);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched.front(), std::vector<std::string>{ids_in_order().back()});
}

// The commands hand their new assets to the background text recognition as the settings say:
// after the pass a recognised asset's `ocr_text` is set (empty for a picture without text),
// an asset the pass never saw keeps NULL.
TEST_F(ImportCommands, NewAssetsGetTextRecognitionWhenTheSettingsAskForIt) {
    use_vault();
    struct Case {
        bool auto_ocr;
        const char* expected;
    };
    for (const Case c : {Case{true, ""}, Case{false, "<null>"}}) {
        smart_organize::SmartAiConfig config;
        config.auto_ocr_on_import = c.auto_ocr;
        // The settings must be written before the import, since they decide whether this batch
        // gets a pass.
        smart_organize::write_smart_ai_config(tmp_ / "config", config);
        // The first round uses pictures 700 and 701, the second 800 and 801. Reused numbers would
        // make the second round duplicates with nothing to recognise.
        const int salt = c.auto_ocr ? 700 : 800;
        const fs::path a = file("ocr" + std::to_string(salt) + ".png", testing::numbered_png(salt));
        const fs::path b = file("ocr" + std::to_string(salt + 1) + ".png", testing::numbered_png(salt + 1));
        EXPECT_EQ(import({a.string(), b.string()}), 2);
        // The command answers before the background pass has ended, so reading `ocr_text` without
        // this wait would race with it.
        smart_organize::wait_for_import_ocr_passes();
        const auto ids = ids_in_order();
        // The last two rows are this round's pictures; the earlier round's rows keep their own
        // result.
        for (auto it = ids.end() - 2; it != ids.end(); ++it) {
            // COALESCE keeps a NULL apart from the empty text that a finished pass leaves.
            EXPECT_EQ(value("SELECT COALESCE(ocr_text, '<null>') FROM assets WHERE id = '" + *it + "'"), c.expected)
                << "auto OCR " << c.auto_ocr;
        }
    }
}

TEST_F(ImportCommands, AWatchedBatchMovesItsSourcesToTheTrash) {
    use_vault();
    // The Trash is found under XDG_DATA_HOME. Pointing it into the test's folder keeps the user's
    // own Trash out of it and lets the test read the result.
    testing::ScopedEnv data("XDG_DATA_HOME", (tmp_ / "data").string());
    const fs::path trash = tmp_ / "data" / "Trash";
    {
        auto db = open_db();
        testing::add_project(db, "prj_w");
    }
    const std::string dup_bytes = testing::numbered_png(30);
    // Stores the content in advance, so that dup.png is a duplicate when the batch meets it.
    EXPECT_EQ(import({file("known.png", dup_bytes)}), 1);

    const fs::path a = file("shot 1.png", testing::numbered_png(31));
    const fs::path dup = file("dup.png", dup_bytes);
    // Four entries name three files: `a` is new, `dup` is known and gone.png does not exist. The
    // second `a` must not be reported as missing after the first has been moved away.
    const json args = {{"paths", {a, dup, a, tmp_ / "gone.png"}}, {"projectId", "prj_w"}, {"moveSourceToTrash", true}};
    const auto out = call("cmd_ingest_watch_folder_batch", args);
    EXPECT_FALSE(out.ok);  // gone.png is named; a path listed twice is one file
    EXPECT_EQ(out.text, "1 new asset imported; 1 file not imported: No such file or directory (os error 2) at path \"" +
                            (tmp_ / "gone.png").string() + "\"");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(dup));  // a duplicate's source is moved too
    EXPECT_EQ(testing::read_file(trash / "files" / "shot 1.png"), testing::numbered_png(31));
    EXPECT_TRUE(fs::exists(trash / "files" / "dup.png"));
    const std::string info = testing::read_file(trash / "info" / "shot 1.png.trashinfo");
    // The Trash's info file holds the original path percent-encoded, so the space in "shot 1.png"
    // has to appear as %20.
    EXPECT_NE(info.find("/picked/shot%201.png\n"), std::string::npos) << info;

    const std::string id = value("SELECT id FROM assets WHERE file_name = 'shot 1.png'");
    // The same kind of file gets another provider than in a local import, where it is "manual".
    EXPECT_EQ(field(id, "provider"), "watch_folder");
    EXPECT_EQ(field(id, "origin_type"), "import");
    EXPECT_EQ(field(id, "title"), "shot 1");
    EXPECT_EQ(field(id, "project_id"), "prj_w");

    // A source is compared with the asset as it is when it would go: one written to since
    // the import no longer matches and stays.
    {
        auto db = open_db();
        const fs::path later = file("later.png", testing::numbered_png(33));
        const auto result = ingest_asset_file_with_edge_override(vault_, db, {}, later, std::nullopt);
        EXPECT_TRUE(source_matches_asset(db, result.asset_id, later));
        // The content now differs from what was stored. Moving such a file to the Trash would take
        // away data that the vault does not have.
        testing::write_file(later, testing::numbered_png(33) + "appended by a writer still at work");
        EXPECT_FALSE(source_matches_asset(db, result.asset_id, later));
        // An id without an asset counts as no match, so the source would stay.
        EXPECT_FALSE(source_matches_asset(db, "ast_none", later));
    }

    // Without the flag the sources stay.
    const fs::path kept = file("kept.png", testing::numbered_png(32));
    // `moveSourceToTrash` is left out of the request, which means the same as false.
    EXPECT_EQ(ok("cmd_ingest_watch_folder_batch", {{"paths", {kept}}}), 1);
    EXPECT_TRUE(fs::exists(kept));
}

// A copy written into a watched folder over three seconds is announced only after its last
// write, and the batch stores it whole before its source goes to the Trash.
TEST_F(ImportCommands, AFileGrowingForThreeSecondsIsAnnouncedAndImportedWhole) {
    use_vault();
    testing::ScopedEnv data("XDG_DATA_HOME", (tmp_ / "data").string());
    const fs::path drop = tmp_ / "drop";
    fs::create_directories(drop);
    watch_folders::WatchFolderRule rule;
    rule.id = "wf_grow";
    rule.path = drop.string();
    rule.enabled = true;
    watch_folders::BaselineMap baseline;
    // This first look records the empty folder in `baseline`, so notes.md counts as new later. It
    // also comes before the thread starts, because a failed ASSERT returns at once.
    ASSERT_TRUE(watch_folders::poll_watch_folder_new_files(rule, baseline).empty());

    const fs::path notes = drop / "notes.md";
    // Atomic because the polling loop reads it while the writer is still running.
    std::atomic<bool> finished{false};
    // A plain integer: the writer alone changes it, and the test reads it after the join.
    std::uint64_t written = 0;
    std::thread writer([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        std::ofstream out(notes, std::ios::binary);
        while (std::chrono::steady_clock::now() < until) {
            // Each round adds 1000 characters and a newline, 1001 bytes. The flush makes the
            // growth visible on disk at once instead of leaving it in the stream's buffer.
            out << std::string(1000, 'x') << '\n' << std::flush;
            written += 1001;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        finished = true;
    });
    std::vector<watch_folders::WatchFolderIncomingFile> found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (found.empty() && std::chrono::steady_clock::now() < deadline) {
        // Several polls fall within the three seconds of writing, so the poller meets the file at
        // different sizes before it is finished.
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the poller's interval, shortened
        found = watch_folders::poll_watch_folder_new_files(rule, baseline);
        if (!found.empty()) {
            EXPECT_TRUE(finished.load()) << "announced while still being written";
        }
    }
    // Has to come before the ASSERT below: returning with a joinable thread would end the whole
    // program. It also makes `written` final before it is compared.
    writer.join();
    ASSERT_EQ(found.size(), 1u);
    // The announced size must be that of the finished file, not that of some earlier poll.
    EXPECT_EQ(found[0].size, written);

    const auto outcome = import_watch_folder_batch(vault_, {found[0].path}, std::nullopt, true, {});
    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(field(ids_in_order().back(), "file_size"), std::to_string(written));
    // The source is the same length as the stored asset, so nothing was lost between the import
    // and the move.
    EXPECT_EQ(fs::file_size(tmp_ / "data" / "Trash" / "files" / "notes.md"), written);
}

TEST_F(ImportCommands, APastedImageTwiceIsOneAsset) {
    use_vault();
    const std::string png = testing::numbered_png(40);
    // The first paste is a data URL and the second bare base64 with white space around it. Both
    // decode to the same bytes and so give the same id.
    const json first = ok("cmd_ingest_clipboard_image", {{"imageBase64", "data:image/png;base64," + import_b64(png)}});
    const json second = ok("cmd_ingest_clipboard_image", {{"imageBase64", "  " + import_b64(png) + "\n"}});
    EXPECT_EQ(first, second);
    EXPECT_EQ(assets(), 1);
    const std::string id = first.get<std::string>();
    EXPECT_EQ(field(id, "user_prompt"), "剪贴板粘贴图片");
    EXPECT_EQ(field(id, "title"), "<null>");
    EXPECT_EQ(field(id, "file_name"), "original.png");

    // White space around the text is dropped, but a space inside it is an error. `rfind(..., 0)`
    // giving 0 means that the message starts with this text.
    const auto bad = call("cmd_ingest_clipboard_image", {{"imageBase64", "iVBO Rw0K"}});
    EXPECT_EQ(bad.text.rfind("Invalid clipboard image: ", 0), 0u) << bad.text;
    // An empty payload is valid base64, so it passes the decoding and fails as an empty asset.
    EXPECT_EQ(call("cmd_ingest_clipboard_image", {{"imageBase64", "data:image/png;base64,"}}).text,
              "Empty asset payload");
}

TEST_F(ImportCommands, AnAnnotatedReferenceIsKeptButNeverListedOrCounted) {
    use_vault();
    const json pasted = ok("cmd_ingest_clipboard_image", {{"imageBase64", import_b64(testing::numbered_png(50))}});
    // The parent is not in the vault, and the reference is stored all the same. It becomes its own
    // root instead of failing.
    const json ref = ok("cmd_ingest_annotated_ref", {{"parentAssetId", "ast_unknown"},
                                                     {"imageBase64", import_b64(testing::numbered_png(51))}});
    const std::string ref_id = ref.get<std::string>();
    EXPECT_EQ(field(ref_id, "asset_kind"), "annotation_ref");
    EXPECT_EQ(field(ref_id, "origin_type"), "local_edit");
    EXPECT_EQ(field(ref_id, "user_prompt"), "标注改图参考图");
    EXPECT_EQ(field(ref_id, "root_asset_id"), ref_id);

    const json page = ok("cmd_list_assets_page", {{"filter", json::object()}});
    // Two assets are stored but one is listed: the reference is kept out of the items, out of
    // `total_matched` and out of the overview's total.
    ASSERT_EQ(page["items"].size(), 1u);
    EXPECT_EQ(page["items"][0]["id"], pasted);
    EXPECT_EQ(page["total_matched"], 1);
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return build_overview(s); }).total_assets, 1);

    // An empty caption stores no prompt; content already stored answers the stored asset.
    const json blank = ok("cmd_ingest_annotated_ref", {{"parentAssetId", "ast_1"},
                                                       {"imageBase64", import_b64(testing::numbered_png(52))},
                                                       {"title", ""}});
    EXPECT_EQ(field(blank.get<std::string>(), "user_prompt"), "<null>");
    // Picture 50 is the one pasted above. The answer is that asset's id, so nothing is stored a
    // second time as a reference.
    const json again = {{"parentAssetId", "x"}, {"imageBase64", import_b64(testing::numbered_png(50))}};
    EXPECT_EQ(ok("cmd_ingest_annotated_ref", again), pasted);
    EXPECT_EQ(call("cmd_ingest_annotated_ref", {{"parentAssetId", "x"}, {"imageBase64", "!!"}}).text.rfind(
                  "Invalid annotated image: ", 0),
              0u);
}

// Many files at once, with contents repeated under other names: each content is stored once,
// every asset whole, and the outcome counts each file.
TEST_F(ImportCommands, FilesGoInSeveralAtATimeAndEachContentOnce) {
    use_vault();
    std::vector<std::string> paths;
    for (int i = 0; i < 48; ++i) {
        // Numbers 40 to 47 repeat the contents of 0 to 7, so 48 files hold 40 different contents.
        paths.push_back(file("p" + std::to_string(i) + ".png", testing::numbered_png(i % 40)).string());
        // Adds a second entry at 0, 12, 24 and 36: 52 paths, still 48 files.
        if (i % 12 == 0) paths.push_back(paths.back());  // a path listed twice
    }
    ImportControl control;
    // Several workers can meet the same content at once, which tests that it is stored a single
    // time even then.
    control.workers = 6;
    std::vector<ImportProgress> seen;
    // The callback appends without a lock, so it relies on reports arriving one at a time.
    control.progress = [&](const ImportProgress& p) { seen.push_back(p); };
    // With no interval between reports none is held back, which makes the exact count below
    // possible.
    control.progress_interval = std::chrono::milliseconds(0);
    const auto outcome = import_local_files(vault_, paths, {}, {}, control);
    EXPECT_EQ(outcome.created, 40u);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_TRUE(outcome.skipped.empty());
    EXPECT_EQ(assets(), 40);
    // Equal to the number of assets, so no content has two rows.
    EXPECT_EQ(value("SELECT COUNT(DISTINCT sha256) FROM assets"), "40");
    EXPECT_EQ(value("SELECT COUNT(*) FROM assets WHERE thumb_rel_path IS NULL"), "0");
    // 48 distinct files, each reported once, then the last report.
    ASSERT_EQ(seen.size(), 49u);
    const ImportProgress& last = seen.back();
    EXPECT_TRUE(last.done);
    EXPECT_FALSE(last.cancelled);
    EXPECT_EQ(last.total, 48u);
    EXPECT_EQ(last.processed, 48u);
    EXPECT_EQ(last.added, 40u);
    // 48 files less 40 new ones leaves 8 duplicates. They count as skipped here, but not in
    // `outcome.skipped`, which names files that could not be taken.
    EXPECT_EQ(last.skipped, 8u);
    EXPECT_EQ(last.failed, 0u);
    // With six workers the reports must still never go back to a lower count.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].processed, seen[i - 1].processed);
}

// A cancel stops the import between files: what was stored stays whole and is what the
// outcome counts; the rest is not taken.
TEST_F(ImportCommands, ACancelledImportKeepsWhatItStored) {
    use_vault();
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        std::vector<std::string> paths;
        for (int i = 0; i < 60; ++i) {
            // One worker uses pictures 1000 to 1059 and four use 4000 to 4059, so the second round
            // finds no duplicates of the first.
            const int n = static_cast<int>(workers) * 1000 + i;
            paths.push_back(file("c" + std::to_string(n) + ".png", testing::numbered_png(n)).string());
        }
        std::atomic<bool> cancel{false};
        ImportControl control;
        control.workers = workers;
        control.cancel = &cancel;
        control.progress_interval = std::chrono::milliseconds(0);
        ImportProgress last;
        control.progress = [&](const ImportProgress& p) {
            // The cancel is set from within a report, after the fifth file, while 55 files remain.
            // This leaves enough work for the stop to show.
            if (p.processed >= 5) cancel = true;
            last = p;
        };
        const int before = assets();
        const auto outcome = import_local_files(vault_, paths, {}, {}, control);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_GE(outcome.created, 5u);
        // A worker finishes the file it has begun, so at most one more for each worker is stored:
        // 6 with one worker, 9 with four.
        EXPECT_LE(outcome.created, 5u + workers);
        // Compared with the count before this round, because the first round's assets are still in
        // the vault.
        EXPECT_EQ(assets() - before, static_cast<int>(outcome.created));
        // `field` gives "<no row>" for an id that is not stored, so this shows that the ids handed
        // out belong to rows that were kept.
        for (const auto& id : outcome.new_ids) EXPECT_NE(field(id, "thumb_rel_path"), "<no row>");
        EXPECT_TRUE(last.done);
        EXPECT_TRUE(last.cancelled);
        // The total stays that of the whole list, although the import stopped early.
        EXPECT_EQ(last.total, 60u);
    }
}

// Through the command: an import the page names sends its progress and stops when the page
// asks, answering the count it stored; a cancel for no running import answers false.
TEST_F(ImportCommands, ANamedImportReportsProgressAndStopsOnCancel) {
    use_vault();
    EXPECT_EQ(ok("cmd_cancel_import", {{"importId", "imp-none"}}), false);
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) paths.push_back(file("k" + std::to_string(i) + ".png", testing::numbered_png(100 + i)).string());
    std::atomic<bool> asked{false};
    shell.on_emit = [&](std::string_view event, const json& payload) {
        // The event name is tested first, so another event does not use up the flag. `exchange`
        // lets a single progress report send the cancel, and later ones return at once.
        if (event != "vault://import-progress" || asked.exchange(true)) return;
        EXPECT_EQ(payload.at("import_id"), "imp-1");
        EXPECT_EQ(ok("cmd_cancel_import", {{"importId", "imp-1"}}), true);
    };
    // A cancelled import is not a failure: the command still answers with a number, so `import`
    // can be used here.
    const json stored = import(paths, {{"importId", "imp-1"}});
    // The handler refers to `asked`, a local of this test, so it is taken out before that variable
    // goes.
    shell.on_emit = nullptr;
    ASSERT_TRUE(stored.is_number());
    // Fewer than 40 proves that the cancel took effect, and the equal count below that the answer
    // is what was really stored.
    EXPECT_LT(stored.get<int>(), 40);
    EXPECT_EQ(stored.get<int>(), assets());
    std::vector<json> progress;
    for (const auto& [event, payload] : shell.events)
        if (event == "vault://import-progress") progress.push_back(payload);
    ASSERT_FALSE(progress.empty());
    // The closing report has to agree with the command's answer, so a page that follows the events
    // shows the same number.
    const json& last = progress.back();
    EXPECT_EQ(last.at("done"), true);
    EXPECT_EQ(last.at("cancelled"), true);
    EXPECT_EQ(last.at("total"), 40);
    EXPECT_EQ(last.at("added"), stored);
    // The id is free again once the import ended.
    EXPECT_EQ(ok("cmd_cancel_import", {{"importId", "imp-1"}}), false);
    // An empty id is refused outright, even with no files to import.
    EXPECT_FALSE(call("cmd_import_local_files", {{"paths", json::array()}, {"importId", ""}}).ok);
}

}  // namespace
}  // namespace brevonix::vault
