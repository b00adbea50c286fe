// In-place overwrites: what the index and sidecar say afterwards, the snapshot limits, pruning,
// undo and redo through the catalogue's action runner, and the failures that must leave the
// asset as it was.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "commands/undo_apply.h"
#include "common/atomic_write.h"
#include "common/errors.h"
#include "db/asset_texts.h"
#include "editing/edit_fixture.h"
#include "editing/overwrite.h"
#include "editing/undo_snapshots.h"
#include "services/thumb_cache.h"

namespace brevonix::vault_editing {
namespace {

namespace fs = std::filesystem;

// The tests here ingest an asset, replace its bytes through overwrite_asset_bytes_with_undo, and
// then hold the stored file, the index row and the sidecar against each other. Each of the three
// is read back on its own, because an overwrite that updated only some of them would leave the
// vault contradicting itself. The returned entry carries undo and redo actions that name snapshot
// files, so running them through vault::apply_undo_actions works only while those files are still
// on disk. The failure tests count snapshots as well, to show how far a refused overwrite got.
class Overwrite : public testing::EditFixture {};

TEST_F(Overwrite, RederivesFactsAppendsNotesAndRemakesTheThumbnail) {
    const std::string id = ingest(testing::two_tone(40, 20), "pic.png", "image");
    {
        // The note is put in the index only, so index and sidecar start out different. The
        // overwrite is expected to add its own note to the sidecar and leave this column alone.
        auto db = open_db();
        db.exec("UPDATE assets SET notes = 'index note' WHERE id = '" + id + "'");
        // Text taken from the old bytes says nothing about the new ones, so it must be gone from
        // both index and sidecar afterwards.
        db::set_extracted_text(db, id, "old words");
    }
    auto& cache = perf_cache::global_thumb_cache();
    {
        // The block releases the lock before the overwrite runs, since it is the overwrite that
        // has to drop this entry.
        std::lock_guard lock(cache.mu);
        cache.cache.insert(perf_cache::thumb_cache_key(vault_, id), "stale");
    }
    const std::string before_thumb = read_file_bytes(thumb_of(id));

    // 90x30 differs from 40x20 in both sides, so the size found in the index later can only have
    // been measured from the new bytes.
    const std::string next = testing::two_tone(90, 30);
    auto db = open_db();
    auto [result, entry] = overwrite_asset_bytes_with_undo(vault_, db, id, next, "  first note  ", "原地覆盖资产文件");
    EXPECT_EQ(result.asset_id, id);
    // No new version is made: the asset keeps its id and stays its own root.
    EXPECT_EQ(result.root_asset_id, id);
    EXPECT_FALSE(result.deduplicated);
    EXPECT_TRUE(result.vault_ready);
    EXPECT_EQ(entry.label, "原地覆盖资产文件");
    ASSERT_EQ(entry.undo.size(), 1u);
    ASSERT_EQ(entry.redo.size(), 1u);

    // The hash is taken from the bytes handed in, not from the stored file, so a damaged write
    // would show up too.
    const std::string sha = media::compute_sha256_hex(next);
    EXPECT_EQ(stored_bytes(id), next);
    // In SQLite, joining a NULL with || makes the whole string NULL, hence the IFNULL around the
    // text. The LEFT JOIN keeps the asset's row even when its text row is gone, and the expected
    // '-' stands for that.
    EXPECT_EQ(column(db,
                     "SELECT sha256 || ' ' || file_size || ' ' || width || 'x' || height || ' ' || "
                     "mime_type || ' ' || media_type || ' ' || IFNULL(t.extracted_text, '-') || ' ' || notes "
                     "FROM assets a LEFT JOIN asset_texts t ON t.asset_rowid = a.rowid WHERE id = '" +
                         id + "'"),
              std::vector<std::string>{fmt::format("{} {} 90x30 image/png image - index note", sha, next.size())});
    auto meta = sidecar(id);
    EXPECT_EQ(meta.sha256, sha);
    EXPECT_EQ(meta.stored_sha256, sha);
    EXPECT_EQ(meta.file_size, next.size());
    EXPECT_EQ(meta.width, 90u);
    EXPECT_FALSE(meta.extracted_text.has_value());
    // The blanks around "  first note  " are trimmed before the prefix is added.
    EXPECT_EQ(meta.organization.notes, "[原地修订] first note");
    // The thumbnail is drawn again from the new picture and the cached one is gone.
    EXPECT_NE(read_file_bytes(thumb_of(id)), before_thumb);
    {
        std::lock_guard lock(cache.mu);
        EXPECT_EQ(cache.cache.get(perf_cache::thumb_cache_key(vault_, id)), nullptr);
    }

    // A second note goes on its own line; a blank one changes nothing.
    (void)overwrite_asset_bytes_with_undo(vault_, db, id, testing::two_tone(50, 30), "second", "l");
    (void)overwrite_asset_bytes_with_undo(vault_, db, id, testing::two_tone(60, 30), "   ", "l");
    EXPECT_EQ(sidecar(id).organization.notes, "[原地修订] first note\n[原地修订] second");
    EXPECT_EQ(one("SELECT notes FROM assets WHERE id = '" + id + "'"), "index note");
}

TEST_F(Overwrite, UnmeasurableBytesKeepTheSizeAndAMissingSidecarIsNoFailure) {
    const std::string id = ingest(testing::two_tone(40, 20), "pic.png", "image");
    fs::remove(stored(id).parent_path() / "meta.json");
    auto db = open_db();
    // Signature of a PNG, nothing a decoder can read.
    const std::string broken = std::string("\x89PNG\r\n\x1a\n", 8) + "garbage";
    (void)overwrite_asset_bytes_with_undo(vault_, db, id, broken, std::nullopt, "l");
    // The sides stay at the 40x20 found on ingest, as nothing new can be measured, while file_size
    // follows the bytes: 8 of signature and 7 of text make 15.
    EXPECT_EQ(one("SELECT width || 'x' || height || ' ' || file_size FROM assets WHERE id = '" + id + "'"),
              fmt::format("40x20 {}", broken.size()));
    // The overwrite does not create a sidecar where there was none.
    EXPECT_FALSE(fs::exists(stored(id).parent_path() / "meta.json"));
}

TEST_F(Overwrite, SnapshotLimitIsSixtyFourMebibytes) {
    const std::string id = ingest(std::string(1000, '\0') + "x", "blob.bin", "document");
    const std::string original = stored_bytes(id);
    const std::string refusal = "文件超过 64MB 撤销快照上限，请使用「另存为 V(n+1) 新版本」";
    auto db = open_db();
    // Gives back the error text, or "accepted", so both outcomes can be compared as strings.
    auto refused = [&](const std::string& bytes) {
        try {
            (void)overwrite_asset_bytes_with_undo(vault_, db, id, bytes, std::nullopt, "l");
        } catch (const AppError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    // One byte over the limit is refused and exactly the limit, tried below, is accepted, so the
    // bound is inclusive.
    EXPECT_EQ(refused(std::string(kMaxUndoSnapshotBytes + 1, '\0')), refusal);
    EXPECT_EQ(stored_bytes(id), original);
    EXPECT_EQ(snapshot_count(), 0u);

    const std::string limit(kMaxUndoSnapshotBytes, '\0');
    EXPECT_EQ(refused(limit), "accepted");
    EXPECT_EQ(one("SELECT file_size FROM assets WHERE id = '" + id + "'"), std::to_string(kMaxUndoSnapshotBytes));

    // The stored file itself over the limit: refused the same way, before anything is copied.
    media::write_atomic_impl(stored(id), std::string(kMaxUndoSnapshotBytes + 1, '\0'), false);
    // The accepted overwrite has left copies of its own, so the count is compared with this value
    // and not with zero.
    const std::size_t copies = snapshot_count();
    // The new bytes are tiny, so the refusal can only come from the old file, which the undo copy
    // would have to hold.
    EXPECT_EQ(refused("small"), refusal);
    EXPECT_EQ(snapshot_count(), copies);
    EXPECT_EQ(fs::file_size(stored(id)), kMaxUndoSnapshotBytes + 1);
}

TEST_F(Overwrite, UndoRedoAndPruningAfterTwentyOneOverwrites) {
    const std::string id = ingest("v0\n", "notes.txt", "document");
    auto db = open_db();
    std::vector<vault::UndoEntry> entries;
    for (int i = 1; i <= 21; ++i)
        entries.push_back(overwrite_asset_bytes_with_undo(vault_, db, id, fmt::format("v{}\n", i), std::nullopt, "l").second);
    // Each overwrite leaves two copies, one for undo and one for redo. 21 overwrites would make
    // 42, so 40 means the newest 20 pairs are kept and the first pair is gone.
    EXPECT_EQ(snapshot_count(), 40u);

    // The newest entry: undo gives the previous text back, redo the newest, both copies stay.
    const auto& last = entries.back();
    vault::apply_undo_actions(vault_, db, last.undo);
    EXPECT_EQ(stored_bytes(id), "v20\n");
    EXPECT_EQ(one("SELECT sha256 FROM assets WHERE id = '" + id + "'"), media::compute_sha256_hex("v20\n"));
    vault::apply_undo_actions(vault_, db, last.redo);
    EXPECT_EQ(stored_bytes(id), "v21\n");
    EXPECT_EQ(sidecar(id).sha256, media::compute_sha256_hex("v21\n"));
    for (const auto& a : {last.undo[0], last.redo[0]})
        EXPECT_TRUE(fs::exists(std::get<vault::AssetFileSnapshotAction>(a).snapshot_path));

    // The oldest entry's copies were pruned.
    const auto& gone = std::get<vault::AssetFileSnapshotAction>(entries.front().undo[0]).snapshot_path;
    try {
        vault::apply_undo_actions(vault_, db, entries.front().undo);
        ADD_FAILURE() << "undo of a pruned snapshot succeeded";
    } catch (const AppError& e) {
        // Only the start is compared, up to the path; the reason after the colon is left open.
        EXPECT_TRUE(std::string(e.what()).starts_with(fmt::format("撤销快照文件已不可用 ({}): ", gone.string())))
            << e.what();
    }
    // An undo that cannot read its snapshot must not touch the file.
    EXPECT_EQ(stored_bytes(id), "v21\n");
}

TEST_F(Overwrite, FailuresLeaveTheAssetAsItWas) {
    auto db = open_db();
    try {
        (void)overwrite_asset_bytes_with_undo(vault_, db, "ast_missing", "x", std::nullopt, "l");
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "资产不存在: ast_missing");
    }
    // An unknown id fails before any copy is made.
    EXPECT_EQ(snapshot_count(), 0u);

    // The index refuses the update: the previous bytes are written back.
    const std::string id = ingest("before\n", "a.txt", "document");
    // A TEMP trigger exists only on the connection that made it, so the overwrite has to run on
    // this same db. It fires on an UPDATE that sets sha256, and RAISE(ABORT) supplies the
    // "refused" that ends the expected message.
    db.exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF sha256 ON assets BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        (void)overwrite_asset_bytes_with_undo(vault_, db, id, "after\n", std::nullopt, "l");
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "更新资产索引失败: refused");
    }
    EXPECT_EQ(stored_bytes(id), "before\n");
    // The sidecar must not run ahead of the index: it still has the hash of the old bytes.
    EXPECT_EQ(sidecar(id).sha256, media::compute_sha256_hex("before\n"));
}

TEST_F(Overwrite, OverwritesOfOneAssetDoNotInterleave) {
    const std::string id = ingest("start\n", "a.txt", "document");
    // Each thread opens its own connection, so the order between the two has to come from the
    // overwrite itself.
    auto writer = [&](char tag) {
        auto db = open_db();
        // Tag and number make all twelve contents different, so file, index and sidecar taken from
        // different writes could not agree on a hash.
        for (int i = 0; i < 6; ++i)
            (void)overwrite_asset_bytes_with_undo(vault_, db, id, fmt::format("{}{}\n", tag, i), std::nullopt, "l");
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    // Whichever came last, file, index and sidecar describe the same bytes.
    const std::string sha = media::compute_sha256_hex(stored_bytes(id));
    EXPECT_EQ(one("SELECT sha256 FROM assets WHERE id = '" + id + "'"), sha);
    EXPECT_EQ(sidecar(id).sha256, sha);
}

}  // namespace
}  // namespace brevonix::vault_editing
