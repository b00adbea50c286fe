/*
 * Polls watched folders made of real temporary files and checks which arrivals are announced, then
 * checks how a project is picked from their names. Every poll gets a rule naming the folder and a
 * BaselineMap that carries what earlier passes saw, so the order of polls and file changes decides
 * the result. The first poll of an enabled, existing folder only records what is there. A later
 * arrival comes back once two passes in a row see it unchanged.
 */
#include "ingest/watch_folder_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brevonix::watch_folders {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The poll tests look the baseline up under rule.path, so two rules built for one folder would
// share its entry. The id is the same in every rule made here and tells none of them apart.
WatchFolderRule scan_rule(const fs::path& folder, bool enabled = true) {
    WatchFolderRule r;
    r.id = "wf_scan";
    r.path = folder.string();
    r.label = "drop";
    r.enabled = enabled;
    return r;
}

// Directory order is unspecified, so names are sorted before they are compared. Expected lists
// must be in the same byte order, where new10.png comes before new2.png.
std::vector<std::string> scanned_names(const std::vector<WatchFolderIncomingFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.name);
    std::sort(out.begin(), out.end());
    return out;
}

// Two passes: a new file is announced on the pass that finds it as the one before saw it.
std::vector<WatchFolderIncomingFile> settled_poll(const WatchFolderRule& rule, BaselineMap& baseline) {
    // The folder must already have its baseline. Otherwise this pass would take the new files in
    // as old ones and the second would return nothing. EXPECT is used because gtest's ASSERT
    // macros cannot return from a function with a result.
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty()) << "announced on first sight";
    return poll_watch_folder_new_files(rule, baseline);
}

TEST(WatchFolderNames, TemporaryAndHiddenNames) {
    // The pairs sit on either side of each rule: "~$" at the start counts but "~" alone does not,
    // endings match in any letter case, and Thumbs.db must be the whole name. "partial.png" and
    // "tmp" show that the letters alone are not enough without an extension.
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {".DS_Store", true},
        {".hidden.png", true},
        {"~$report.docx", true},
        {"~report.docx", false},
        {"clip.mp4.part", true},
        {"setup.crdownload", true},
        {"file.DOWNLOAD", true},
        {"a.TMP", true},
        {"a.temp", true},
        {"Thumbs.db", true},
        {"DESKTOP.INI", true},
        {"my thumbs.db", false},
        {"partial.png", false},
        {"clip.mp4", false},
        {"tmp", false},
    };
    for (const auto& [name, temp] : cases) EXPECT_EQ(is_temp_or_hidden_filename(name), temp) << name;
}

TEST(WatchFolderNames, WatchedExtensions) {
    // Letter case and outer spaces are ignored, so "JPG" and " jpeg " pass.
    for (const char* ext : {"png", "JPG", " jpeg ", "ai", "md", "sketch", "gltf", "heic", "webm", "pptx", "glb"})
        EXPECT_TRUE(is_watchable_media_ext(ext)) << ext;
    // The whole extension has to match: "ske" is too short for "sketch", "sketchy" too long, and
    // the inner space of "p ng" is not removed.
    for (const char* ext : {"", "txt", "jpe", "zip", "tar", "json", "ske", "sketchy", "p ng"})
        EXPECT_FALSE(is_watchable_media_ext(ext)) << ext;
}

TEST(WatchFolderScan, SnapshotKeepsRegularFilesOfAnyKind) {
    TempDir dir;
    write_file(dir / "notes.txt", "x");
    write_file(dir / "empty.png", "");
    write_file(dir / ".hidden.png", "x");
    write_file(dir / "clip.mp4.part", "x");
    fs::create_directory(dir / "sub");
    // The link leads to a regular file and is still left out below, so an entry is judged by what
    // it is itself, not by its target.
    fs::create_symlink(dir / "notes.txt", dir / "link.png");
    const auto snap = snapshot_dir_files(dir.path());
    // An empty file is part of a snapshot, whereas a later poll keeps an empty arrival out of
    // known until it has content.
    EXPECT_EQ(snap, (std::unordered_set<std::string>{(dir / "notes.txt").string(), (dir / "empty.png").string()}));
    EXPECT_TRUE(snapshot_dir_files(dir / "missing").empty());
}

TEST(WatchFolderScan, EveryEntryOfALargeFolderIsConsidered) {
    TempDir many;
    for (int i = 0; i < 4000; ++i) write_file(many / ("old" + std::to_string(i) + ".png"), "x");
    BaselineMap baseline;
    const WatchFolderRule rule = scan_rule(many.path());
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());
    // Were the scan to stop at some number of entries, this count would fall short, and the old
    // files it passed over could later be announced as new.
    EXPECT_EQ(baseline.at(rule.path).known.size(), 4000u);
    std::vector<std::string> added;
    for (int i = 0; i < 20; ++i) {
        added.push_back("new" + std::to_string(i) + ".png");
        write_file(many / added.back(), "fresh");
    }
    std::sort(added.begin(), added.end());
    EXPECT_EQ(scanned_names(settled_poll(rule, baseline)), added);
}

// A copy still being written is announced only once it stops changing, with its final size.
TEST(WatchFolderScan, AGrowingFileIsAnnouncedWhenItHasStoppedChanging) {
    TempDir dir;
    BaselineMap baseline;
    const WatchFolderRule rule = scan_rule(dir.path());
    (void)poll_watch_folder_new_files(rule, baseline);
    std::string content = "first chunk";
    write_file(dir / "render.mp4", content);
    // Each poll sees a longer file than the one before: 11, 20 and 29 bytes. The poll after the
    // loop sees 38, again a change, so the wait starts over each time.
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty()) << "pass " << pass;
        content += " and more";
        write_file(dir / "render.mp4", content);
    }
    // The same size with a new time stamp is a change too.
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());
    // Only the time stamp moves here, by a step large enough to show on file systems with coarse
    // times. Had size alone been compared, the first pass of settled_poll would already announce
    // the file.
    fs::last_write_time(dir / "render.mp4", fs::last_write_time(dir / "render.mp4") + std::chrono::seconds(5));
    const auto found = settled_poll(rule, baseline);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, content.size());
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());

    // One that goes away before it settles is forgotten.
    write_file(dir / "brief.png", "x");
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());
    fs::remove(dir / "brief.png");
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());
    // An entry left in settling would stay for a name that no longer exists, and such entries
    // would pile up in a busy folder.
    EXPECT_TRUE(baseline.at(rule.path).settling.empty());
}

TEST(WatchFolderScan, FirstSightRecordsThenOnlyNewMediaFilesAreAnnouncedOnce) {
    TempDir dir;
    write_file(dir / "old.png", "old");
    BaselineMap baseline;
    const WatchFolderRule rule = scan_rule(dir.path());
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());
    ASSERT_EQ(baseline.count(rule.path), 1u);

    // Of all the files written here, this one alone passes each filter: a media extension,
    // content, a plain name, and a place directly in the folder. Its ten bytes give the size
    // checked below, and the extension is reported in lower case without the dot.
    write_file(dir / "Photo.JPG", "jpeg bytes");
    write_file(dir / "notes.txt", "text");
    write_file(dir / "still-copying.png", "");
    write_file(dir / "~$report.docx", "lock");
    write_file(dir / ".DS_Store", "x");
    write_file(dir / "clip.mp4.part", "partial");
    write_file(dir / "setup.crdownload", "x");
    write_file(dir / "Thumbs.db", "x");
    write_file(dir / "DESKTOP.INI", "x");
    fs::create_directory(dir / "sub");
    // Files in subfolders are not scanned, and the link in the folder itself does not bring this
    // one in either.
    write_file(dir / "sub" / "inside.png", "x");
    fs::create_symlink(dir / "sub" / "inside.png", dir / "link.png");

    const auto first = settled_poll(rule, baseline);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, "Photo.JPG");
    EXPECT_EQ(first[0].ext, "jpg");
    EXPECT_EQ(first[0].path, (dir / "Photo.JPG").string());
    EXPECT_EQ(first[0].size, 10u);
    EXPECT_EQ(first[0].media_type, "image");
    // The text file is recorded, the empty and temporary ones are not.
    const auto& known = baseline.at(rule.path).known;
    EXPECT_TRUE(known.contains((dir / "notes.txt").string()));
    // Had the empty or partial file gone into known, it would count as old and never be announced
    // once its content arrived.
    EXPECT_FALSE(known.contains((dir / "still-copying.png").string()));
    EXPECT_FALSE(known.contains((dir / "clip.mp4.part").string()));

    // Nothing new: nothing announced again. The copy that got its content, and the finished
    // download under its final name, are.
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());
    write_file(dir / "still-copying.png", "now with content");
    // The finished download is a new path to the scan, so it too needs two passes although its
    // bytes did not change.
    fs::rename(dir / "clip.mp4.part", dir / "clip.mp4");
    const auto later = settled_poll(rule, baseline);
    EXPECT_EQ(scanned_names(later), (std::vector<std::string>{"clip.mp4", "still-copying.png"}));
    for (const auto& f : later) {
        // The order of the results is not fixed, so the video is found by name, not by index.
        if (f.name == "clip.mp4") {
            EXPECT_EQ(f.media_type, "video");
        }
    }
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());
}

TEST(WatchFolderScan, DisabledOrMissingFolderKeepsItsBaselineAndCatchesUpLater) {
    TempDir dir;
    const fs::path folder = dir / "drop";
    fs::create_directory(folder);
    BaselineMap baseline;
    WatchFolderRule rule = scan_rule(folder);
    (void)poll_watch_folder_new_files(rule, baseline);

    // A poll of a disabled rule must not even note the file as settling. If it did, the first pass
    // after switching back on would announce it and settled_poll would fail.
    rule.enabled = false;
    write_file(folder / "while-off.png", "x");
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());
    rule.enabled = true;
    EXPECT_EQ(scanned_names(settled_poll(rule, baseline)), std::vector<std::string>{"while-off.png"});

    // A missing folder must not clear its baseline. Its return would otherwise count as a first
    // sight, and while-gone.png would be recorded in silence.
    fs::rename(folder, dir / "away");
    EXPECT_TRUE(poll_watch_folder_new_files(rule, baseline).empty());
    write_file(dir / "away" / "while-gone.png", "x");
    fs::rename(dir / "away", folder);
    EXPECT_EQ(scanned_names(settled_poll(rule, baseline)), std::vector<std::string>{"while-gone.png"});

    // A disabled rule never takes its first snapshot.
    BaselineMap fresh;
    rule.enabled = false;
    (void)poll_watch_folder_new_files(rule, fresh);
    // With no entry made while disabled, the first poll after switching on takes the snapshot, and
    // files present at that time count as old.
    EXPECT_TRUE(fresh.empty());
}

models::ProjectRecord scan_project(const std::string& id, const std::string& name) {
    models::ProjectRecord p;
    p.id = id;
    p.name = name;
    return p;
}

TEST(WatchFolderPrediction, ByDefaultProjectOrByNameInTheNewFiles) {
    std::vector<WatchFolderIncomingFile> files(2);
    files[0].name = "Summer Campaign 01.png";
    files[1].name = "x.png";
    const std::vector<models::ProjectRecord> projects = {
        scan_project("p_s", "S"),                       // one character never matches
        scan_project("p_w", "Winter"),
        scan_project("p_sc", "  Summer Campaign  "),    // trimmed and lower-cased to match
        scan_project("p_sum", "summer"),                // would match too, but comes later
    };
    WatchFolderRule rule = scan_rule("/drop");
    // Both p_sc and p_sum occur in the first file name, and the earlier project in the list wins.
    // The name comes back as stored, with its outer spaces.
    ProjectPrediction p = predict_project(rule, files, projects);
    EXPECT_EQ(p.id, "p_sc");
    EXPECT_EQ(p.name, "  Summer Campaign  ");

    files[0].name = "ÉTÉ promo.png";  // full Unicode lower-casing on both sides
    p = predict_project(rule, files, {scan_project("p_ete", "été")});
    EXPECT_EQ(p.id, "p_ete");

    // "s.png" contains the letter of project "S", so only the minimum length keeps p_s from
    // matching.
    files[0].name = "s.png";
    p = predict_project(rule, files, projects);
    EXPECT_FALSE(p.id);
    EXPECT_FALSE(p.name);

    rule.default_project_id = "p_w";
    p = predict_project(rule, files, projects);
    EXPECT_EQ(p.id, "p_w");
    EXPECT_EQ(p.name, "Winter");
    // A default project is returned even when the list does not hold it. Code that uses the
    // prediction must therefore cope with an id that has no name.
    rule.default_project_id = "p_gone";
    p = predict_project(rule, files, projects);
    EXPECT_EQ(p.id, "p_gone");
    EXPECT_FALSE(p.name);
}

}  // namespace
}  // namespace brevonix::watch_folders
