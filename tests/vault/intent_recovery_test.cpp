// The intent journal of multi-file changes: the record's life around the index commit, and
// how a record left behind is finished, back (rows from sidecars) or forward (sidecars from
// rows, files removed).
#include "vault/intent_recovery.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "catalogue/batch_edit.h"
#include "catalogue/intent_journal.h"
#include "catalogue/organization.h"
#include "common/file_io.h"
#include "vault/deletion.h"
#include "vault/org_state.h"
#include "vault/rebuild.h"
#include "vault/vault_fixture.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;

// Gives the tests three assets on disk and an index built from their sidecars. A test then breaks
// the agreement between the two, leaves a record of the cut change and lets finish_left_intents
// settle it. Comparing organisation_state of the index with rebuilt_state() shows whether both
// sides agree again.
class IntentJournal : public VaultFixture {
protected:
    void SetUp() override {
        // The order matters: folders_[0] is ast_a's folder and folders_[2] is ast_c's, and the
        // deletion tests rely on it.
        for (const char* id : {"ast_a", "ast_b", "ast_c"}) folders_.push_back(write_asset(image_meta(id)));
        db_.emplace(open_db());
        ASSERT_EQ(vault::rebuild_index_from_disk(vault_, *db_), 3u);
    }

    // A record as a process that died would have left it.
    void leave(vault::IntentRecord record) {
        // The id is also the file name and is fixed, so a test has one such record at a time. The
        // record is taken by value, so a test can leave the same const record twice.
        record.id = "0000000000001-test";
        fs::create_directories(vault::intents_dir(vault_));
        write_file(vault::intents_dir(vault_) / (record.id + ".json"), codec::compact(record));
    }
    // Counts every directory entry, not just .json files, so a stray leftover shows as well. If
    // the directory does not exist, opening it sets ec and the count is 0.
    std::size_t records() {
        std::error_code ec;
        std::size_t n = 0;
        for (fs::directory_iterator it(vault::intents_dir(vault_), ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }
    // Reads the file anew on each call, so a test sees what recovery wrote and not an older copy.
    models::VaultAssetMetaV1 sidecar(const std::string& id) {
        return models::read_sidecar(vault_ / "assets/2024/05" / id / "meta.json");
    }
    // The index after a rebuild from the sidecars, the index itself left as it was.
    std::vector<std::string> rebuilt_state() {
        const fs::path copy = tmp_ / "rebuilt.db";
        // SQLite's backup copies the whole database through the open connection, so db_ stays open
        // and unchanged while the copy is rebuilt.
        db_->backup(copy.c_str(), SQLite::Database::Save);
        SQLite::Database other(copy.string(), SQLite::OPEN_READWRITE);
        // SQLite keeps this setting per connection and it is not stored in the file, so the copy's
        // connection has to turn it on itself.
        other.exec("PRAGMA foreign_keys = ON");
        (void)vault::rebuild_index_from_disk(vault_, other);
        return organisation_state(other);
    }

    std::vector<fs::path> folders_;
    // Optional because the index is opened in SetUp, after the asset folders have been written.
    std::optional<SQLite::Database> db_;
};

// The index says rating 4, tag "new" and a cleaned prompt for ast_a, its sidecar says none of
// them: a change cut after its commit, before its sidecar write.
TEST_F(IntentJournal, ACutSidecarChangeIsFinishedBackUnlessItsCommitIsKnownAndForwardAllowed) {
    struct Case {
        const char* name;
        bool committed;
        bool forward;
        bool sidecar_gets_change;
    };
    // Forward needs both flags. With either one missing the sidecar wins and the index row goes
    // back to it.
    const Case cases[] = {
        {"pending: back", false, true, false},
        {"committed: forward", true, true, true},
        {"committed, forward refused: back", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool had_new = std::ranges::count(sidecar("ast_a").organization.tags, std::string("new")) > 0;
        // Writes to the index alone, which gives the state between the commit and the sidecar
        // write.
        db_->exec("UPDATE assets SET rating = 4, user_prompt = 'a cleaned prompt' WHERE id = 'ast_a'");
        vault::replace_asset_tags(*db_, "ast_a", {"new"});
        // The flags name the parts the change touched: organization for the rating and the tag,
        // prompts for the cleaned prompt.
        leave({.kind = std::string(vault::kIntentSidecars),
               .committed = c.committed,
               .forward = c.forward,
               .assets = {{.id = "ast_a",
                           .file_rel_path = "assets/2024/05/ast_a/picture.png",
                           .organization = true,
                           .prompts = true}}});

        const auto done = vault::finish_left_intents(vault_, *db_);
        // One record is settled per case, so one of the two counters is 1 and the other 0, and the
        // record is gone in either direction.
        EXPECT_EQ(done.forward, c.sidecar_gets_change ? 1u : 0u);
        EXPECT_EQ(done.back, c.sidecar_gets_change ? 0u : 1u);
        EXPECT_EQ(records(), 0u);
        const auto meta = sidecar("ast_a");
        EXPECT_EQ(meta.organization.rating, c.sidecar_gets_change ? 4 : 0);
        EXPECT_EQ(meta.organization.tags, c.sidecar_gets_change ? std::vector<std::string>{"new"}
                                                                : std::vector<std::string>{});
        EXPECT_EQ(meta.prompts.user_prompt, c.sidecar_gets_change ? std::optional<std::string>("a cleaned prompt")
                                                                  : std::nullopt);
        // The checks above look at the sidecar only. This one looks at the index, which has to
        // match its sidecars after going back as well as after going forward.
        EXPECT_EQ(organisation_state(*db_), rebuilt_state());
        // The next case starts from the sidecars' original state again.
        if (c.sidecar_gets_change || had_new) {
            // The forward case leaves rating 4 and the tag in the sidecar. Without this reset the
            // last case would go back to those values and not to rating 0 with no tags.
            models::update_sidecar(vault_ / "assets/2024/05/ast_a/meta.json", [](models::VaultAssetMetaV1& m) {
                m.organization = {};
                m.prompts = {};
                return true;
            });
            (void)vault::rebuild_index_from_disk(vault_, *db_);
        }
    }
}

TEST_F(IntentJournal, ACutLineageChangeIsFinishedForwardWithItsEdgesOrBackWithoutThem) {
    // The pending round goes first because it leaves the sidecar as it was. The rebuild at the top
    // of each round brings the index back in line with the sidecars.
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "pending");
        (void)vault::rebuild_index_from_disk(vault_, *db_);
        db_->exec("UPDATE assets SET root_asset_id = 'ast_a', origin_type = 'ai_iterate' WHERE id = 'ast_b'");
        db_->exec("INSERT INTO asset_edges (parent_asset_id, child_asset_id, edge_type, created_at) "
                  "VALUES ('ast_a', 'ast_b', 'ai_iterate', 1)");
        leave({.kind = std::string(vault::kIntentSidecars),
               .committed = committed,
               .assets = {{.id = "ast_b", .lineage = true}}});
        (void)vault::finish_left_intents(vault_, *db_);
        const auto meta = sidecar("ast_b");
        // Going back makes ast_b its own root with no parents. Going forward carries both the root
        // and the one edge from the index into the sidecar.
        EXPECT_EQ(meta.root_asset_id, committed ? "ast_a" : "ast_b");
        EXPECT_EQ(meta.lineage_parents.size(), committed ? 1u : 0u);
        EXPECT_EQ(organisation_state(*db_), rebuilt_state());
        if (committed) {
            models::update_sidecar(vault_ / "assets/2024/05/ast_b/meta.json", [](models::VaultAssetMetaV1& m) {
                m.root_asset_id = "ast_b";
                m.lineage_parents.clear();
                return true;
            });
        }
    }
}

TEST_F(IntentJournal, ACutDeletionRemovesTheFilesOnceTheRowsAreGoneAndNothingBefore) {
    // Both runs below leave this same record, so what decides between keeping and removing the
    // files is whether the row for ast_c still exists.
    const vault::IntentRecord record{
        .kind = std::string(vault::kIntentDeletion),
        .assets = {{.id = "ast_c", .file_rel_path = "assets/2024/05/ast_c/picture.png", .deleted = true}}};
    // The commit did not happen: the row stands, so do the files.
    leave(record);
    // The counter covers settled deletion records, so it is 1 here although no file was removed.
    EXPECT_EQ(vault::finish_left_intents(vault_, *db_).deletions, 1u);
    EXPECT_TRUE(fs::exists(folders_[2]));
    EXPECT_EQ(records(), 0u);
    // Cut between the commit and the record's rewrite: the row is gone, the files go too.
    db_->exec("DELETE FROM assets WHERE id = 'ast_c'");
    leave(record);
    EXPECT_EQ(vault::finish_left_intents(vault_, *db_).deletions, 1u);
    EXPECT_FALSE(fs::exists(folders_[2]));
    EXPECT_EQ(records(), 0u);
    // With the folder gone a rebuild finds no sidecar for ast_c, so the deleted asset cannot come
    // back.
    EXPECT_EQ(organisation_state(*db_), rebuilt_state());
}

TEST_F(IntentJournal, TheCommittedRecordKeepsEveryFieldAndAsset) {
    std::vector<vault::IntentAsset> assets;
    // The assets differ on purpose: only asset 1 has lineage and only asset 2 is deleted, so a
    // flag that moved to another asset would show. The quotes in the path need escaping in JSON.
    for (int i = 0; i < 3; ++i)
        assets.push_back({.id = "ast_" + std::to_string(i), .file_rel_path = "assets/a/\"quoted\"/" + std::to_string(i),
                          .lineage = i == 1, .deleted = i == 2, .source_project_rel_path = "p"});
    // The last argument is the forward permission. It is false here and has to stay false through
    // the rewrite, as checked below.
    vault::Intent intent(vault_, vault::kIntentDeletion, assets, false);
    const auto before = codec::parse<vault::IntentRecord>(read_file_bytes(intent.path()));
    EXPECT_FALSE(before.committed);
    intent.committed();
    auto after = codec::parse<vault::IntentRecord>(read_file_bytes(intent.path()));
    EXPECT_TRUE(after.committed);
    // Puts back the one field that may differ, so comparing the compact text covers all the
    // others.
    after.committed = false;
    EXPECT_EQ(codec::compact(after), codec::compact(before));
    EXPECT_EQ(after.assets.size(), 3u);
    EXPECT_EQ(after.kind, vault::kIntentDeletion);
    EXPECT_FALSE(after.forward);
    intent.done();
}

TEST_F(IntentJournal, ARecordOfAChangeStillRunningIsLeftAloneAndACommittedOneStaysUntilDone) {
    fs::path path;
    {
        vault::Intent intent(vault_, vault::kIntentSidecars, {{.id = "ast_a", .organization = true}});
        intent.committed();
        path = intent.path();
        const auto done = vault::finish_left_intents(vault_, *db_);
        // Kept is part of the sum, so a record whose Intent is still alive is not counted at all,
        // not even as one left in place.
        EXPECT_EQ(done.forward + done.back + done.kept, 0u);
        EXPECT_TRUE(fs::exists(path));
    }
    // Gone out of scope without done(): committed, so left for recovery.
    EXPECT_TRUE(fs::exists(path));
    // The same record that was passed over above is picked up now that its Intent has been
    // destroyed.
    EXPECT_EQ(vault::finish_left_intents(vault_, *db_).forward, 1u);
    EXPECT_FALSE(fs::exists(path));
    {
        vault::Intent pending(vault_, vault::kIntentSidecars, {{.id = "ast_a", .organization = true}});
        path = pending.path();
    }
    EXPECT_FALSE(fs::exists(path)) << "a change that never committed leaves no record";
}

TEST_F(IntentJournal, ARecordThatDoesNotParseIsRemoved) {
    fs::create_directories(vault::intents_dir(vault_));
    write_file(vault::intents_dir(vault_) / "junk.json", "{not json");
    (void)vault::finish_left_intents(vault_, *db_);
    EXPECT_EQ(records(), 0u);
}

// The record is on disk, pending and naming every asset, when the index commits; it is gone
// once the last sidecar is written.
struct CommitWatch {
    fs::path dir;
    std::vector<vault::IntentRecord> seen;
};

// SQLite calls this just before a commit takes effect. Returning 0 lets the commit go on; any
// other value would turn it into a rollback.
int list_records_at_commit(void* self) {
    auto* watch = static_cast<CommitWatch*>(self);
    std::error_code ec;
    for (fs::directory_iterator it(watch->dir, ec), end; !ec && it != end; it.increment(ec))
        watch->seen.push_back(codec::parse<vault::IntentRecord>(read_file(it->path())));
    return 0;
}

TEST_F(IntentJournal, ABatchEditWritesItsRecordBeforeTheCommitAndRemovesItAfterTheSidecars) {
    CommitWatch watch{vault::intents_dir(vault_), {}};
    // Set after SetUp, so the commits of the first rebuild are not watched.
    sqlite3_commit_hook(db_->getHandle(), list_records_at_commit, &watch);
    vault::BatchUpdatePatch batch;
    batch.asset_ids = {"ast_a", "ast_b", "ast_c"};
    batch.add_tags = std::vector<std::string>{"kept"};
    (void)vault::batch_update_assets_with_undo(vault_, *db_, batch);
    // The connection outlives the local watch, so the hook has to go before watch does.
    sqlite3_commit_hook(db_->getHandle(), nullptr, nullptr);

    // A commit adds one entry per record on disk, so exactly one entry means one record at one
    // commit. The assert also guards the access to seen[0].
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_FALSE(watch.seen[0].committed);
    EXPECT_EQ(watch.seen[0].assets.size(), 3u);
    EXPECT_EQ(records(), 0u);
    EXPECT_EQ(sidecar("ast_c").organization.tags, std::vector<std::string>{"kept"});
}

TEST_F(IntentJournal, APermanentDeletionLeavesNoRecordAndNoFiles) {
    // Three ids are passed but 2 is returned: an unknown id is skipped without stopping the
    // deletion of ast_b after it.
    EXPECT_EQ(vault::permanently_delete_assets(vault_, *db_, {"ast_a", "ast_missing", "ast_b"}), 2u);
    EXPECT_FALSE(fs::exists(folders_[0]));
    EXPECT_FALSE(fs::exists(folders_[1]));
    EXPECT_TRUE(fs::exists(folders_[2]));
    EXPECT_EQ(records(), 0u);
    EXPECT_EQ(organisation_state(*db_), rebuilt_state());
}

}  // namespace
}  // namespace brevonix::testing
