// The full-text index filled on several threads answers exactly as the one FTS5 keeps row by
// row: the same matches, the same ranking, and FTS5's own check passes, on the filling
// connection inside and after its transaction and on another one; later writes keep it whole.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/full_text_fill.h"
#include "db_fixture.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;

class FullTextFill : public VaultTest {
protected:
    // Rows whose text spans FTS5's pages (a term in every row, long texts), with NULL, empty,
    // CJK and a number in an indexed column, over rowids with gaps.
    void fill_library(SQLite::Database& db) {
        const char* words[] = {"lantern", "harbour", "copper", "meadow", "violet", "glacier", "猫が眠る", "ёлка"};
        std::string long_text;
        for (int i = 0; i < 400; ++i) long_text += std::string(words[i % 8]) + " " + std::to_string(i) + " ";
        db.exec("BEGIN");
        const testing::ReusedStatements reuse(db);
        for (int i = 0; i < 2400; ++i) {
            AssetRow a;
            a.id = "ast_" + std::to_string(10000 + i);
            a.source_created_at = 1000 + i;
            if (i % 5 != 0) a.title = std::string("title ") + words[i % 8] + " " + std::to_string(i);
            if (i % 7 == 0)
                a.user_prompt = "";
            else
                a.user_prompt = std::string("common prompt ") + words[(i / 3) % 8];
            if (i % 50 == 0)
                a.extracted_text = long_text;
            else if (i % 3 == 0)
                a.extracted_text = std::string(words[(i + 1) % 8]) + " and " + words[(i + 5) % 8];
            insert_asset(db, a);
        }
        db.exec("UPDATE assets SET notes = 12345 WHERE id = 'ast_10011'");
        db.exec("DELETE FROM assets WHERE id IN ('ast_10004', 'ast_10500', 'ast_11000')");
        db.exec("COMMIT");
    }

    // Matches, and the ranking with its scores, for each query.
    std::vector<std::string> answers(SQLite::Database& db) {
        std::vector<std::string> out;
        for (const char* q : {"common", "lantern", "title: meadow", "猫が眠", "ёлк", "\"copper 3\"", "12345",
                              "harbour AND violet", "glacier NOT prompt", "ent"}) {
            std::string ids;
            for (const auto& id : fts_match(db, q)) ids += id + " ";
            out.push_back(std::string(q) + ": " + ids);
            SQLite::Statement ranked(db,
                                     "SELECT rowid, bm25(assets_fts) FROM assets_fts WHERE assets_fts MATCH ?1 "
                                     "ORDER BY rank, rowid LIMIT 25");
            ranked.bind(1, q);
            std::string ranking;
            while (ranked.executeStep())
                ranking += ranked.getColumn(0).getString() + "=" +
                           std::to_string(std::llround(ranked.getColumn(1).getDouble() * 1e9)) + " ";
            out.push_back(std::string(q) + " ranked: " + ranking);
        }
        SQLite::Statement like(db, "SELECT COUNT(*) FROM assets_fts WHERE extracted_text LIKE '%dow 1%'");
        like.executeStep();
        out.push_back("like: " + like.getColumn(0).getString());
        return out;
    }

    fs::path index_dir() { return db::db_file_path(vault_).parent_path(); }

    // After a fill that failed: FTS5's own refill, committed, answers as before the fill.
    void refill_plainly_and_commit(SQLite::Database& db, const std::vector<std::string>& expected) {
        db.exec("INSERT INTO assets_fts(assets_fts) VALUES('rebuild')");
        db.exec("COMMIT");
        EXPECT_EQ(answers(db), expected);
        expect_fts_consistent(db);
    }

    std::vector<std::string> scratch_files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(index_dir()))
            if (e.path().filename().string().starts_with(".bw_tmp_")) names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(FullTextFill, AnswersAsTheIndexKeptRowByRow) {
    auto db = open();
    fill_library(db);
    const auto expected = answers(db);

    // Small hashes and batches: each worker writes several segments and merges them.
    for (const auto& options : {db::FullTextFillOptions{3, 50, 64 * 1024}, db::FullTextFillOptions{1, 700, 1 << 20},
                                db::FullTextFillOptions{8, 64, 16 * 1024}}) {
        SCOPED_TRACE(options.workers);
        db.exec("BEGIN IMMEDIATE");
        {
            db::FullTextFiller filler(db, index_dir(), options);
            ASSERT_TRUE(filler.feed());
            EXPECT_EQ(filler.rows(), 2397u);
            // The scratch databases hold the rows' text: the owner's alone.
            for (const auto& name : scratch_files())
                EXPECT_EQ(fs::status(index_dir() / name).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write)
                    << name;
            filler.finish();
        }
        EXPECT_TRUE(scratch_files().empty());
        EXPECT_EQ(answers(db), expected);
        expect_fts_consistent(db);
        db.exec("COMMIT");
        EXPECT_EQ(answers(db), expected);
        auto other = open();
        EXPECT_EQ(answers(other), expected);
        expect_fts_consistent(other);
    }

    // Later writes through the triggers: new segments beside the moved ones, and deletions of
    // rows those hold.
    db.exec("BEGIN");
    for (int i = 0; i < 300; ++i) {
        AssetRow a;
        a.id = "ast_new_" + std::to_string(i);
        a.title = "late arrival lantern " + std::to_string(i);
        insert_asset(db, a);
    }
    db.exec("UPDATE assets SET title = 'renamed meadow' WHERE id = 'ast_10001'");
    db.exec("DELETE FROM assets WHERE id BETWEEN 'ast_10100' AND 'ast_10199'");
    db.exec("COMMIT");
    db.exec("INSERT INTO assets_fts(assets_fts, rank) VALUES('merge', 500)");
    expect_fts_consistent(db);
    EXPECT_EQ(fts_match(db, "late arrival").size(), 300u);
    EXPECT_EQ(fts_match(db, "renamed").size(), 1u);
    const auto after_writes = answers(db);
    db.exec("INSERT INTO assets_fts(assets_fts) VALUES('rebuild')");
    EXPECT_EQ(answers(db), after_writes);
}

// The caller's own work runs on the connection between the reads while the workers are busy:
// here indexes of `assets` made while the rows are being read, then a failure of that work.
TEST_F(FullTextFill, TheCallersWorkRunsBetweenTheReadsAndItsFailureEndsTheFeed) {
    auto db = open();
    fill_library(db);
    const auto expected = answers(db);
    const std::vector<std::string> indexes = {"CREATE INDEX t1 ON assets(title)", "CREATE INDEX t2 ON assets(notes)",
                                              "CREATE INDEX t3 ON assets(user_prompt, title)"};
    db.exec("BEGIN IMMEDIATE");
    std::size_t calls = 0;
    {
        db::FullTextFiller filler(db, index_dir(), {.workers = 3, .rows_per_batch = 20, .batches_queued = 1});
        ASSERT_TRUE(filler.feed([&] {
            if (calls++ == indexes.size()) return false;
            db.exec(indexes[calls - 1]);
            return true;
        }));
        EXPECT_EQ(filler.rows(), 2397u);
        filler.finish();
    }
    // Asked once more after the last index, then never again.
    EXPECT_EQ(calls, indexes.size() + 1);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('t1', 't2', 't3')").getInt(), 3);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets INDEXED BY t3 WHERE user_prompt >= ''").getInt64(),
              db.execAndGet("SELECT COUNT(*) FROM assets WHERE user_prompt IS NOT NULL").getInt64());
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(answers(db), expected);
    expect_fts_consistent(db);
    db.exec("COMMIT");

    db.exec("BEGIN IMMEDIATE");
    {
        db::FullTextFiller filler(db, index_dir(), {.workers = 2, .rows_per_batch = 20, .batches_queued = 1});
        EXPECT_THROW(filler.feed([]() -> bool { throw std::runtime_error("disk full"); }), std::runtime_error);
    }
    EXPECT_TRUE(scratch_files().empty());
    db.exec("ROLLBACK");
    EXPECT_EQ(answers(db), expected);
}

TEST_F(FullTextFill, AFailedWorkerLeavesAnEmptyIndexThatThePlainFillRefills) {
    auto db = open();
    fill_library(db);
    const auto expected = answers(db);
    db.exec("BEGIN IMMEDIATE");
    {
        db::FullTextFiller filler(db, index_dir() / "no such folder", {2, 100, 1 << 20});
        ASSERT_TRUE(filler.feed());
        EXPECT_THROW(filler.finish(), std::exception);
    }
    EXPECT_TRUE(fts_match(db, "common").empty());
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets_fts_docsize").getInt64(), 0);
    refill_plainly_and_commit(db, expected);
}

// The parts are read on a thread of their own while they are written: a write that fails half
// way stops that thread, and leaves an empty index (what was copied before the failure goes
// too) and no scratch file.
TEST_F(FullTextFill, AFailedCopyOfThePartsLeavesAnEmptyIndex) {
    auto db = open();
    fill_library(db);
    const auto expected = answers(db);
    db.exec("BEGIN IMMEDIATE");
    {
        db::FullTextFiller filler(db, index_dir(), {2, 100, 1 << 20});
        ASSERT_TRUE(filler.feed());
        // A page already where the first part's first leaf goes (segment 1, page 1).
        db.exec("INSERT INTO assets_fts_data(id, block) VALUES ((1 << 37) + 1, x'00')");
        EXPECT_THROW(filler.finish(), SQLite::Exception);
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets_fts_docsize").getInt64(), 0);
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets_fts_data WHERE id > 10").getInt64(), 0);
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM assets_fts_idx").getInt64(), 0);
        EXPECT_TRUE(fts_match(db, "common").empty());
    }
    EXPECT_TRUE(scratch_files().empty());
    refill_plainly_and_commit(db, expected);
}

// The rows copied aside as they are written stand for the table: with gaps in the rowids, rows
// without text, and a value that the table holds as a blob (the index reads it as text). A spool
// that missed a replacement, or could not make its file, is declined with the index untouched,
// and the rows are then read from the table.
TEST_F(FullTextFill, ASpoolCopiedWhileWritingAnswersAsTheTableUnlessItIsStale) {
    auto db = open();
    fill_library(db);
    db.exec("UPDATE assets SET notes = x'6d6561646f7720626c6f62' WHERE id = 'ast_10020'");
    const auto expected = answers(db);
    const std::string columns =
        "id, root_asset_id, origin_type, provider, file_rel_path, mime_type, sha256, "
        "file_size, source_created_at, ingested_at, updated_at, title, user_prompt, "
        "revised_prompt, thread_context, notes";
    db.exec("CREATE TEMP TABLE kept AS SELECT rowid AS r, " + columns +
            ", (SELECT extracted_text FROM asset_texts WHERE asset_rowid = assets.rowid) AS text FROM assets");
    const auto write_back = [&](db::FullTextSpool& spool, int batch) {
        db.exec("DELETE FROM assets");
        SQLite::Statement copy(db, "INSERT INTO assets (rowid, " + columns + ") SELECT r, " + columns +
                                       " FROM kept WHERE r > ?1 ORDER BY r LIMIT ?2");
        SQLite::Statement texts(db,
                                "INSERT INTO asset_texts (asset_rowid, extracted_text) SELECT r, text FROM kept "
                                "WHERE r > ?1 AND r <= ?2 AND text IS NOT NULL");
        // What the writer hands the spool: each row's values as text, nothing for NULL.
        SQLite::Statement written(db,
                                  "SELECT rowid, title, user_prompt, revised_prompt, thread_context, notes, "
                                  "(SELECT extracted_text FROM asset_texts WHERE asset_rowid = assets.rowid) "
                                  "FROM assets WHERE rowid > ?1 ORDER BY rowid");
        for (std::int64_t last = 0;;) {
            copy.reset();
            copy.bind(1, last);
            copy.bind(2, batch);
            if (copy.exec() == 0) break;
            texts.reset();
            texts.bind(1, last);
            texts.bind(2, db.getLastInsertRowid());
            texts.exec();
            written.reset();
            written.bind(1, last);
            while (written.executeStep()) {
                db::FullTextValues values;
                for (int c = 0; c < 6; ++c)
                    if (!written.getColumn(c + 1).isNull())
                        values[c] = std::string_view(static_cast<const char*>(written.getColumn(c + 1).getText()),
                                                     static_cast<std::size_t>(written.getColumn(c + 1).getBytes()));
                last = written.getColumn(0).getInt64();
                spool.add(last, values);
            }
        }
    };

    for (const auto& options : {db::FullTextFillOptions{3, 50, 64 * 1024}, db::FullTextFillOptions{8, 64, 16 * 1024}}) {
        SCOPED_TRACE(options.workers);
        db.exec("BEGIN IMMEDIATE");
        {
            // Small chunks: the writing thread is handed many, and the writer waits for it.
            db::FullTextSpool spool(index_dir(), 4096);
            write_back(spool, 97);
            db::FullTextFiller filler(db, index_dir(), options);
            ASSERT_TRUE(filler.feed(std::move(spool)));
            EXPECT_EQ(filler.rows(), 2397u);
            filler.finish();
        }
        EXPECT_TRUE(scratch_files().empty());
        EXPECT_EQ(answers(db), expected);
        expect_fts_consistent(db);
        db.exec("COMMIT");
        auto other = open();
        EXPECT_EQ(answers(other), expected);
    }

    // Stale: a row copied, then replaced by one with its id under a new rowid.
    db.exec("BEGIN IMMEDIATE");
    {
        db::FullTextSpool spool(index_dir());
        write_back(spool, 500);
        db.exec("INSERT OR REPLACE INTO assets (" + columns + ") SELECT " + columns +
                " FROM kept WHERE id = 'ast_10001'");
        // The writer copies the replacing row as it writes it.
        spool.add(db.getLastInsertRowid(), {"meadow"});
        db.exec("UPDATE assets SET title = 'moved meadow' WHERE id = 'ast_10001'");
        db::FullTextFiller filler(db, index_dir(), {2, 100, 1 << 20});
        EXPECT_FALSE(filler.feed(std::move(spool)));
        // Untouched: what the triggers wrote still answers.
        EXPECT_EQ(fts_match(db, "moved meadow").size(), 1u);
        ASSERT_TRUE(filler.feed());
        filler.finish();
    }
    const auto replaced = answers(db);
    expect_fts_consistent(db);
    db.exec("INSERT INTO assets_fts(assets_fts) VALUES('rebuild')");
    EXPECT_EQ(answers(db), replaced);
    db.exec("ROLLBACK");

    // No file for the spool: declined.
    db.exec("BEGIN IMMEDIATE");
    {
        db::FullTextSpool spool(index_dir() / "no such folder");
        spool.add(1, {"meadow"});
        db::FullTextFiller filler(db, index_dir(), {2, 100, 1 << 20});
        EXPECT_FALSE(filler.feed(std::move(spool)));
    }
    db.exec("ROLLBACK");
    EXPECT_EQ(answers(db), expected);
    EXPECT_TRUE(scratch_files().empty());
}

TEST_F(FullTextFill, DeclinesAFullTextTableOfAnotherDefinition) {
    auto db = open();
    fill_library(db);
    db.exec("DROP TABLE assets_fts");
    db.exec("CREATE VIRTUAL TABLE assets_fts USING fts5(title, content='assets', content_rowid='rowid')");
    db.exec("INSERT INTO assets_fts(assets_fts) VALUES('rebuild')");
    const auto before = fts_match(db, "meadow");
    ASSERT_FALSE(before.empty());
    db.exec("BEGIN IMMEDIATE");
    {
        db::FullTextFiller filler(db, index_dir(), {2, 100, 1 << 20});
        EXPECT_FALSE(filler.feed());
    }
    db.exec("COMMIT");
    EXPECT_EQ(fts_match(db, "meadow"), before);
    EXPECT_TRUE(scratch_files().empty());
}

}  // namespace
}  // namespace brevonix::testing
