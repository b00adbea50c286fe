/*
 * Checks thumbnails that are made after the index rows are written. A rebuild given a callback
 * hands over a list of ThumbnailJob, make_thumbnails_in_background works through it, and
 * wait_for_background_thumbnails blocks until the files and row updates are done. The end state
 * must equal that of a rebuild without the callback, which makes the thumbnails itself. Progress
 * reports go through one listener set by a free function, so tests guard what it collects with a
 * mutex. The last test runs make_thumbnails directly, without a vault.
 */
#include "vault/rebuild_thumbnails.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "media/sample_deck.h"
#include "vault/layout.h"
#include "vault/rebuild.h"
#include "vault/vault_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

// Four assets cover the possible outcomes: ast_img and ast_deck get a thumbnail, ast_bad is tried
// and fails, and ast_vid never becomes a job.
class LaterThumbnails : public testing::VaultFixture {
protected:
    LaterThumbnails() {
        (void)ensure_vault_initialized(vault_);
        auto deck = testing::image_meta("ast_deck", 1);
        deck.media_type = "presentation";
        deck.file_name = "Pitch.pptx";
        deck.mime_type = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
        auto video = testing::image_meta("ast_vid", 2);
        video.media_type = "video";
        video.file_name = "clip.mp4";
        video.mime_type = "video/mp4";
        write_asset(testing::image_meta("ast_img", 3));
        write_asset(testing::image_meta("ast_bad", 4), "not a picture");
        write_asset(deck, media_multimodal::build_test_pptx_bytes({{"Title", {"point"}}}));
        write_asset(video, "not really a video");
    }

    // The listeners capture variables of a test body by reference, so none may stay set for the
    // next test.
    ~LaterThumbnails() override { set_index_progress_listener({}); }

    std::vector<std::string> thumb_paths() {
        auto db = open_db();
        return column(db, "SELECT id || '=' || COALESCE(thumb_rel_path, '-') FROM assets ORDER BY id");
    }

    // The files must go as well as the rows, because only assets without a thumbnail become jobs.
    // The sidecars stay, so the next rebuild finds all four assets again.
    void empty_index_and_thumbnails() {
        auto db = open_db();
        db.exec("DELETE FROM assets");
        fs::remove_all(db::thumbs_dir(vault_));
    }
};

const std::vector<std::string> kWithThumbnails = {"ast_bad=-", "ast_deck=thumbs/ast_deck.webp",
                                                  "ast_img=thumbs/ast_img.webp", "ast_vid=-"};

TEST_F(LaterThumbnails, TheFirstOpenWritesRowsAtOnceAndEndsWithTheRowsOfARebuildThatWaited) {
    // The rows a rebuild gives when it makes the thumbnails first.
    empty_index_and_thumbnails();
    {
        auto db = open_db();
        // Without a callback the rebuild makes the thumbnails before it returns, which gives the
        // reference rows.
        ASSERT_EQ(rebuild_index_from_disk(vault_, db), 4u);
    }
    ASSERT_EQ(thumb_paths(), kWithThumbnails);

    empty_index_and_thumbnails();
    std::mutex mu;
    std::vector<std::string> finished;
    // Keeps only the report that completes a step, written as step:total, so the number of reports
    // in between does not matter.
    set_index_progress_listener([&](const IndexProgress& p) {
        std::lock_guard lock(mu);
        if (p.done == p.total)
            finished.push_back(std::to_string(static_cast<int>(p.step)) + ":" + std::to_string(p.total));
    });
    std::vector<ThumbnailJob> later;
    {
        auto db = open_db();
        // The callback takes the jobs by value and moves them out, so they outlive the rebuild and
        // its connection.
        ASSERT_EQ(rebuild_index_from_disk(vault_, db, nullptr, [&](auto jobs) { later = std::move(jobs); }), 4u);
    }
    // Every picture and presentation without a thumbnail is a job (the video is none); no row
    // has a thumbnail yet, none is made.
    EXPECT_EQ(later.size(), 3u);
    EXPECT_EQ(thumb_paths(), (std::vector<std::string>{"ast_bad=-", "ast_deck=-", "ast_img=-", "ast_vid=-"}));
    EXPECT_FALSE(fs::exists(thumb_of("ast_img")));

    make_thumbnails_in_background(vault_, std::move(later));
    wait_for_background_thumbnails();
    EXPECT_EQ(thumb_paths(), kWithThumbnails);
    EXPECT_TRUE(fs::exists(thumb_of("ast_img")));
    EXPECT_TRUE(fs::exists(thumb_of("ast_deck")));
    std::lock_guard lock(mu);
    // Sidecars read, rows written, thumbnails made: each step reported to its end.
    EXPECT_EQ(finished, (std::vector<std::string>{"0:4", "1:4", "2:3"}));
}

TEST_F(LaterThumbnails, HeldRowsWaitWhileTheFilesAreMade) {
    empty_index_and_thumbnails();
    std::vector<ThumbnailJob> jobs;
    {
        auto db = open_db();
        ASSERT_EQ(rebuild_index_from_disk(vault_, db, nullptr, [&](auto later) { jobs = std::move(later); }), 4u);
    }
    std::mutex mu;
    std::vector<IndexProgress> reports;
    // Set after the rebuild, so only reports from the thumbnail step are collected.
    set_index_progress_listener([&](const IndexProgress& p) {
        std::lock_guard lock(mu);
        reports.push_back(p);
    });
    // Taken before the background work starts, or a row could be written first. The optional lets
    // the test release it midway with reset().
    std::optional<BackgroundThumbnailRowsHeld> held(std::in_place);
    make_thumbnails_in_background(vault_, std::move(jobs));
    // A time limit makes a broken run fail at the ASSERT below instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(fs::exists(thumb_of("ast_img")) && fs::exists(thumb_of("ast_deck"))) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(thumb_of("ast_img")) && fs::exists(thumb_of("ast_deck")));
    // The files are there; their rows and the progress wait for the holder.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(thumb_paths(), (std::vector<std::string>{"ast_bad=-", "ast_deck=-", "ast_img=-", "ast_vid=-"}));
    {
        std::lock_guard lock(mu);
        EXPECT_TRUE(reports.empty());
    }
    // The release must come before the wait, since the remaining work includes the rows being held
    // back.
    held.reset();
    wait_for_background_thumbnails();
    EXPECT_EQ(thumb_paths(), kWithThumbnails);
    std::lock_guard lock(mu);
    ASSERT_EQ(reports.size(), 1u);  // the last, once
    EXPECT_EQ(reports[0].step, IndexProgress::Step::making_thumbnails);
    EXPECT_EQ(reports[0].done, 3u);
    EXPECT_EQ(reports[0].total, 3u);
}

// Deleting the asset rows is enough to make ensure_vault_initialized build the index again; here
// it starts the background work itself.
TEST_F(LaterThumbnails, OpeningAVaultWithoutIndexLeavesTheThumbnailsToTheBackground) {
    empty_index_and_thumbnails();
    (void)ensure_vault_initialized(vault_, MissingThumbnails::in_background);
    wait_for_background_thumbnails();
    EXPECT_EQ(thumb_paths(), kWithThumbnails);

    // Jobs whose sources cannot be read record nothing, and a row given another path
    // meanwhile keeps it.
    std::vector<ThumbnailJob> jobs = {{"ast_img", {{(vault_ / "nowhere.png").string(), "image"}}}};
    {
        auto db = open_db();
        // Set to null first, so a path recorded by the failing job would show up.
        db.exec("UPDATE assets SET thumb_rel_path = NULL WHERE id = 'ast_img'");
        db.exec("UPDATE assets SET thumb_rel_path = 'thumbs/other.webp' WHERE id = 'ast_deck'");
    }
    jobs.push_back({"ast_deck", {{(vault_ / "nowhere.pptx").string(), "presentation"}}});
    make_thumbnails_in_background(vault_, std::move(jobs));
    wait_for_background_thumbnails();
    EXPECT_EQ(thumb_paths(),
              (std::vector<std::string>{"ast_bad=-", "ast_deck=thumbs/other.webp", "ast_img=-", "ast_vid=-"}));
}

// The callback gets the index of the source that worked, or -1 if none did: job a falls back to
// its second source, b offers a picture declared as a video, and c stops at its first.
TEST(MakeThumbnails, TheFirstSourceThatWorksMakesItAndAStopEndsTheRun) {
    testing::TempDir dir;
    const fs::path good = dir / "good.png";
    testing::write_file(good, testing::small_png());
    const std::vector<ThumbnailJob> jobs = {
        {"a", {{(dir / "missing.png").string(), "image"}, {good.string(), "image"}}},
        {"b", {{good.string(), "video"}}},
        {"c", {{good.string(), "image"}, {good.string(), "image"}}},
    };
    // Starts at -2, which is no possible result, so a job that was never reported stands out from
    // one that failed.
    std::vector<int> made_by(jobs.size(), -2);
    make_thumbnails(jobs, dir / "thumbs", 3, [&](std::size_t job, int by) { made_by[job] = by; });
    EXPECT_EQ(made_by, (std::vector<int>{1, -1, 0}));
    EXPECT_TRUE(fs::exists(dir / "thumbs" / "a.webp"));
    EXPECT_FALSE(fs::exists(dir / "thumbs" / "b.webp"));

    // The stop is set before the run begins, so not even the first job may be reported.
    std::atomic<bool> stop{true};
    int calls = 0;
    make_thumbnails(
        jobs, dir / "stopped", 1, [&](std::size_t, int) { ++calls; }, &stop);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace brevonix::vault
