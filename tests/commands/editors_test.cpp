// Opening an asset in an external editor and taking every save back as the next version,
// with real inotify watches on the vault's working folders.
#include "commands/editors.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "common/ids.h"
#include "ingest/ingest_core.h"
#include "platform/browser_apps.h"
#include "services/editor_watch.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_file;

// A picture of a few hundred bytes (a solid one would compress below the settling rule's
// 128), the same for the same `shade`.
std::string picture(int shade) {
    // The vips library has to be started before its first image operation, and the fixture's
    // constructor already asks for a picture.
    media::ensure_vips();
    const auto xy = vips::VImage::xyz(48, 32);
    // A pixel is x*y*(shade+3) mod 256. At x=47, y=31, shade 0 gives 4371 mod 256 = 19 and shade 1
    // gives 5828 mod 256 = 196, so two shades give different bytes and count as different content.
    // The remainder is taken before the cast because the cast would clip large values at 255.
    const auto grey = (xy[0] * xy[1] * double(shade + 3)).remainder_const({256}).cast(VIPS_FORMAT_UCHAR);
    std::string png = media::encode_png(grey.bandjoin({grey, grey}).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
    EXPECT_GE(png.size(), 128u);
    return png;
}

// What an editor does when it saves: writes beside the file and renames over it.
void save_as_editor(const fs::path& file, const std::string& bytes) {
    // The bytes go to a side name in the same folder, so the rename stays on one file system and
    // the watched name never shows half a file.
    write_file(file.string() + ".part", bytes);
    fs::rename(file.string() + ".part", file);
}

// Holds a vault with one stored picture, `original`, and a private watch registry with shortened
// timing. Most tests call `checkout`, save into `working_folder()` and then follow the registry's
// session from one asset id to the next. The last test goes through the command table and the
// process-wide registry instead.
class EditorRoundTrip : public testing::CommandFixture {
protected:
    EditorRoundTrip() {
        register_editor_commands(table);
        use_vault();
        SQLite::Database db = open_db();
        models::IngestAssetPayload p;
        p.provider = "chatgpt";
        p.origin_type = "ai_gen";
        p.file_name = "cat.png";
        // Fifty characters, longer than the 42 that the derived prompt of an edited version is
        // expected to keep.
        p.user_prompt = std::string(50, 'p');
        p.external_msg_id = "msg-1";
        // This is the one asset in the vault at the start, so a test in which nothing is imported
        // expects `asset_count()` to stay 1.
        original = ingest_asset_bytes_with_edge_override(vault_, db, p, picture(0), std::nullopt).asset_id;
    }
    ~EditorRoundTrip() override {
        // A derived destructor's body runs before its members and base are destroyed, so the
        // sessions are dropped while the registry, shell and vault still exist. The second call
        // covers the process-wide registry that the command test fills.
        registry.clear_all();
        editors::clear_all_editor_watches();
    }

    // A detected editor whose program is a script that saves `first_save` over its file.
    editors::DetectedEditor fake_editor(const std::string& first_save) {
        // The prepared bytes lie outside the asset's working folder, so writing them is not itself
        // a save there.
        const fs::path save = tmp_ / "first-save.png";
        write_file(save, first_save);
        const fs::path script = tmp_ / "fake-editor";
        // The one-second sleep outlasts the 850 ms gap that runs from the checkout; an earlier
        // save would fall inside it. The script then copies and renames just as `save_as_editor`
        // does, on the path it receives as `$1`.
        write_file(script, "#!/bin/sh\nsleep 1\ncp '" + save.string() + "' \"$1.part\" && mv \"$1.part\" \"$1\"\n");
        ::chmod(script.c_str(), 0755);
        return {{"app_fake", "Fake Editor", script.string(), "native"}, script};
    }

    // Without an `app` the desktop's default application is asked to open the file. An empty
    // `asset` stands for `original`.
    std::string checkout(const std::optional<std::string>& app, const std::optional<std::string>& name = "GIMP",
                         const std::string& asset = {}) {
        // Built anew for each call, so it takes `detected` as the test has set it by then.
        EditorEnvironment env{registry, shell, desktop, detected, timing};
        return checkout_and_watch(EditorCheckout{vault_, asset.empty() ? original : asset, app, name}, env);
    }

    // Waits until the folder's session moves on from `from`; gives the new asset.
    std::optional<std::string> next_version(const fs::path& folder, const std::string& from,
                                            std::chrono::milliseconds limit = 5s) {
        // A save is taken back some time after it is made, so the session is polled. Running out
        // of time gives nullopt, which callers assert on before they dereference the result.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto now = registry.session_asset(folder);
            if (now && *now != from) return now;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    std::string row(const std::string& sql, const std::string& id) {
        SQLite::Database db = open_db();
        SQLite::Statement q(db, sql);
        q.bind(1, id);
        return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<none>";
    }
    std::string parent_of(const std::string& id) {
        return row("SELECT parent_asset_id FROM asset_edges WHERE child_asset_id = ?", id);
    }
    int asset_count() {
        SQLite::Database db = open_db();
        return std::stoi(column(db, "SELECT count(*) FROM assets")[0]);
    }
    // The folder keeps the original's id even after the session has moved on to later versions, so
    // one folder serves a whole chain of edits.
    fs::path working_folder() { return vault_ / "projects-src" / original; }

    std::string original;
    // Separate from `editors::global_editor_watches()`, so the tests that use `checkout` can count
    // sessions without those of the command.
    editors::EditorWatchRegistry registry;
    std::vector<editors::DetectedEditor> detected;
    // The 850 ms is the gap between imports and 128 the smallest size in bytes that is taken.
    // Sleeps in the tests are chosen around these values and have to change with them.
    editors::EditorWatchTiming timing{40ms, 1000ms, 850ms, 128};
};

TEST_F(EditorRoundTrip, EverySaveBecomesTheNextVersion) {
    // Must be filled before the checkout, because a program is run only if it is among the
    // detected ones.
    detected = {fake_editor(picture(1))};
    const fs::path working = checkout(detected[0].app.app_path);
    EXPECT_EQ(working, working_folder() / (original + "_working.png"));

    const auto first = next_version(working_folder(), original);
    ASSERT_TRUE(first) << "the editor's save was not taken back";
    EXPECT_EQ(parent_of(*first), original);
    EXPECT_EQ(row("SELECT origin_type FROM assets WHERE id = ?", *first), "local_edit");
    // The provider is the same fixed word for any local edit here; the editor's own name goes into
    // `model`.
    EXPECT_EQ(row("SELECT provider FROM assets WHERE id = ?", *first), "photoshop");
    EXPECT_EQ(row("SELECT model FROM assets WHERE id = ?", *first), "GIMP");
    // The new prompt is the editor's name and a fixed phrase, followed by the first 42 of the
    // original's 50 characters.
    EXPECT_EQ(row("SELECT user_prompt FROM assets WHERE id = ?", *first), "GIMP 精修回写 · 原提示：" + std::string(42, 'p'));
    EXPECT_EQ(row("SELECT external_msg_id FROM assets WHERE id = ?", *first), "msg-1");
    {
        // The watch may add events while the test reads them. The block ends the lock before the
        // waits below, so later saves can still be reported.
        std::lock_guard lock(shell.mu);
        ASSERT_GE(shell.events.size(), 2u);
        EXPECT_EQ(shell.events[0], (std::pair<std::string, codec::json>{"vault://assets-updated", codec::json(*first)}));
        EXPECT_EQ(shell.events[1].first, "vault://editor-autosaved");
        EXPECT_EQ(shell.events[1].second, "检测到 GIMP 保存，已自动归档为新版本");
    }

    std::this_thread::sleep_for(900ms);  // past the gap between imports
    save_as_editor(working, picture(2));
    const auto second = next_version(working_folder(), *first);
    ASSERT_TRUE(second);
    EXPECT_EQ(parent_of(*second), *first);

    // The same bytes again, and names no editor saves under: nothing new.
    std::this_thread::sleep_for(900ms);
    // The 900 ms wait has used up the gap, so an unchanged count shows that the repeated content
    // and the ignored names are what hold an import back.
    const int before = asset_count();
    save_as_editor(working, picture(2));
    for (const char* ignored : {"~$x.png", ".x.png", "x.tmp", "notes.txt"}) write_file(working_folder() / ignored, picture(3));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(asset_count(), before);
    EXPECT_EQ(registry.session_asset(working_folder()), *second);

    // A new picture under another name is a version too.
    write_file(working_folder() / "export.png", picture(4));
    // No further wait is needed: 900 ms and 600 ms have passed since the second version, well over
    // the 850 ms gap.
    const auto third = next_version(working_folder(), *second);
    ASSERT_TRUE(third);
    EXPECT_EQ(parent_of(*third), *second);
}

TEST_F(EditorRoundTrip, SavesCloserThanTheGapMakeOneVersion) {
    const fs::path working = checkout(std::nullopt);
    std::this_thread::sleep_for(900ms);  // the gap also runs from the checkout
    save_as_editor(working, picture(1));
    const auto first = next_version(working_folder(), original);
    ASSERT_TRUE(first);
    save_as_editor(working, picture(2));  // within 850 ms of the import
    // Long enough for the save to be noticed, yet still inside the 850 ms gap, so the session has
    // to stay where it was.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(registry.session_asset(working_folder()), *first);
    std::this_thread::sleep_for(700ms);
    save_as_editor(working, picture(3));  // a later change is judged afresh
    const auto second = next_version(working_folder(), *first);
    ASSERT_TRUE(second);
    // The skipped picture left no version of its own, so the third save hangs directly on the
    // first import.
    EXPECT_EQ(parent_of(*second), *first);
}

TEST_F(EditorRoundTrip, AFileThatStaysTinyIsSkipped) {
    (void)checkout(std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    write_file(working_folder() / "tiny.png", std::string(100, 'x'));
    // The 100 bytes stay under the limit of 128, so the file is waited on until the deadline. The
    // sleep goes 300 ms past it to let the decision fall first.
    std::this_thread::sleep_for(timing.settle_deadline + 300ms);
    EXPECT_EQ(registry.session_asset(working_folder()), original);
    EXPECT_GE(std::chrono::steady_clock::now() - started, timing.settle_deadline);
}

TEST_F(EditorRoundTrip, TheWorkingCopyIsReusedAndTheSessionReplaced) {
    const fs::path working = checkout(std::nullopt);
    EXPECT_EQ(desktop.calls.back(), (std::pair<std::string, std::string>{"open_path", working.string()}));
    write_file(working, "earlier edits");  // under 128 bytes: never imported
    EXPECT_EQ(checkout(std::nullopt), working.string());
    // A second checkout must not copy the asset over a working file that already exists, or the
    // user's unsaved edits would be lost.
    EXPECT_EQ(testing::read_file(working), "earlier edits");
    // There is one session to a folder: the second checkout takes the place of the first instead
    // of adding a second watch.
    EXPECT_EQ(registry.session_count(), 1u);
}

TEST_F(EditorRoundTrip, EditorsAreChosenOnlyFromTheDetectedOnes) {
    detected = editors::detect_installed_editors(platform::BrowserSearchRoots{});
    // The web editor gets the address and the file is revealed; nothing is ever watched.
    const fs::path working = checkout(std::string(editors::kWebEditorAddress));
    ASSERT_EQ(desktop.calls.size(), 2u);
    EXPECT_EQ(desktop.calls[0], (std::pair<std::string, std::string>{"open_uri", std::string(editors::kWebEditorAddress)}));
    EXPECT_EQ(desktop.calls[1], (std::pair<std::string, std::string>{"reveal", working.string()}));
    EXPECT_EQ(registry.session_count(), 0u);
    // The file is saved all the same, to show that without a session even a proper picture is not
    // taken back.
    save_as_editor(working, picture(5));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(asset_count(), 1);

    // A program the interface names but detection did not find is never run.
    (void)checkout(std::string("/bin/sh"));
    // The unknown program falls back to the default application, and that checkout is watched like
    // any other.
    EXPECT_EQ(desktop.calls.back(), (std::pair<std::string, std::string>{"open_path", working.string()}));
    EXPECT_EQ(registry.session_count(), 1u);

    desktop.fail = true;
    try {
        (void)checkout(std::nullopt);
        ADD_FAILURE() << "a refused default application must fail";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open editor: no handler");
    }
}

TEST_F(EditorRoundTrip, ALayeredSourceIsEditedInPlace) {
    const fs::path psd = vault_ / "projects-src" / original / "cat.psd";
    fs::create_directories(psd.parent_path());
    write_file(psd, "8BPS not really a document");
    {
        SQLite::Database db = open_db();
        // The path is stored relative to the vault. Once it is set, the checkout hands out this
        // file and makes no `_working.png` copy.
        db.exec("UPDATE assets SET source_project_rel_path = 'projects-src/" + original + "/cat.psd' WHERE id = '" +
                original + "'");
    }
    EXPECT_EQ(checkout(std::nullopt), psd.string());
    EXPECT_FALSE(fs::exists(working_folder() / (original + "_working.png")));
    std::this_thread::sleep_for(900ms);
    // At 300 bytes the file passes the size limit, so it is the failed reading of the layers that
    // stops the import. The user gets a notice and no version is added.
    save_as_editor(psd, std::string(300, 'L'));  // no composite can be read from it
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    bool told = false;
    while (!told && std::chrono::steady_clock::now() < deadline) {
        // The sleep comes before the lock, so the shell is free for new events between two looks.
        std::this_thread::sleep_for(20ms);
        std::lock_guard lock(shell.mu);
        for (auto& [name, payload] : shell.events)
            told = told || (name == "vault://editor-autosaved" && payload.get<std::string>().find("合成预览") != std::string::npos);
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(asset_count(), 1);
}

TEST_F(EditorRoundTrip, TheCommandWithTheStudiosOwnTimingAndAVaultSwitch) {
    const auto opened = call("cmd_open_in_editor", {{"assetId", original}, {"editorApp", nullptr}, {"editorName", nullptr}});
    ASSERT_TRUE(opened.ok) << opened.text;
    const fs::path working = codec::json::parse(opened.text).get<std::string>();
    EXPECT_EQ(working, working_folder() / (original + "_working.png"));

    std::this_thread::sleep_for(900ms);
    save_as_editor(working, picture(1));
    // The command takes no test timing, so the wait is longer. `next_version` cannot help here, as
    // it reads the private registry; the new id comes from the shell's event.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::optional<std::string> added;
    while (!added && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard lock(shell.mu);
        for (auto& [name, payload] : shell.events)
            if (name == "vault://assets-updated") added = payload.get<std::string>();
    }
    ASSERT_TRUE(added);
    EXPECT_EQ(parent_of(*added), original);
    // With no editor name given, a fixed label is stored as the model.
    EXPECT_EQ(row("SELECT model FROM assets WHERE id = ?", *added), "外部修图");

    EXPECT_EQ(call("cmd_open_in_editor", {{"assetId", "nope"}}).text, "Asset not found");
    // Opening a vault ends the running sessions, even when it is the same vault again.
    ASSERT_TRUE(call("open_or_create_vault", {{"path", vault_.string()}}).ok);
    EXPECT_EQ(editors::global_editor_watches().session_count(), 0u);
}

}  // namespace
}  // namespace brevonix::vault
