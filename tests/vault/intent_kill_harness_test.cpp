// Organising changes must survive the process being killed at any moment: a child copy of
// this test program opens a 200-asset vault, runs one change (a batch edit, an undo, a merge
// or a permanent deletion) and is killed with SIGKILL at a random moment of it. The vault is
// then opened the way the program opens it, and must be whole: every sidecar parses, no
// temporary file of the atomic writer is left, no intent record is left, and the index
// holds exactly the organisation a rebuild from the sidecars gives.
//
// BREVONIX_INTENT_KILL_ROUNDS sets the kill points per change (default 50).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>
#include <thread>

#include "catalogue/batch_edit.h"
#include "catalogue/intent_journal.h"
#include "catalogue/lineage_edits.h"
#include "vault/deletion.h"
#include "vault/org_state.h"
#include "vault/rebuild.h"
#include "vault/sidecar_walk.h"
#include "vault/undo_apply.h"
#include "vault/vault_fixture.h"

extern char** environ;

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kHarnessVaultEnv = "BREVONIX_INTENT_HARNESS_VAULT";
constexpr const char* kHarnessOpEnv = "BREVONIX_INTENT_HARNESS_OP";
constexpr const char* kHarnessRoundEnv = "BREVONIX_INTENT_HARNESS_ROUND";
constexpr int kSignalFd = 3;  // the child writes 's' when its change starts and 'e' when it ended
constexpr int kHarnessAssets = 200;

void tell_parent(char c) { (void)!::write(kSignalFd, &c, 1); }

std::vector<std::string> live_ids(SQLite::Database& db) {
    std::vector<std::string> ids;
    SQLite::Statement st(db, "SELECT id FROM assets ORDER BY id");
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
    return ids;
}

// Runs only inside the child: one change on the vault, announced on the signal descriptor.
TEST(IntentKillHarness, Child) {
    const char* vault_env = std::getenv(kHarnessVaultEnv);
    if (!vault_env) GTEST_SKIP() << "runs only as the child of the kill harness";
    const fs::path root = vault_env;
    const std::string op = std::getenv(kHarnessOpEnv);
    const int round = std::atoi(std::getenv(kHarnessRoundEnv));
    auto opened = vault::ensure_vault_initialized(root);
    SQLite::Database& db = opened.db;
    const auto ids = live_ids(db);
    ASSERT_FALSE(ids.empty());
    const auto at = [&](int i) { return ids[static_cast<std::size_t>(i) % ids.size()]; };

    try {
        if (op == "batch") {
            vault::BatchUpdatePatch batch;
            batch.asset_ids = ids;
            batch.add_tags = std::vector<std::string>{"round-" + std::to_string(round)};
            batch.rating = round % 6;
            tell_parent('s');
            (void)vault::batch_update_assets_with_undo(root, db, batch);
        } else if (op == "undo") {
            vault::BatchUpdatePatch batch;
            batch.asset_ids = ids;
            batch.add_tags = std::vector<std::string>{"undo-" + std::to_string(round)};
            batch.is_favorite = round % 2 == 0;
            const auto done = vault::batch_update_assets_with_undo(root, db, batch);
            ASSERT_TRUE(done.entry);
            tell_parent('s');
            vault::apply_undo_actions(root, db, done.entry->undo);
        } else if (op == "merge") {
            // The chain grows by two each round, and its whole membership moves under a new root.
            std::vector<std::string> sources{at(2 * round)};
            if (round > 0) sources.push_back(at(2 * round - 1));
            tell_parent('s');
            (void)vault::merge_assets_into_lineage_with_undo(root, db, sources, at(2 * round + 1));
        } else if (op == "delete") {
            const std::vector<std::string> doomed{at(round * 7), at(round * 7 + 1), at(round * 7 + 3)};
            tell_parent('s');
            (void)vault::permanently_delete_assets(root, db, doomed);
        } else {
            FAIL() << op;
        }
    } catch (const std::exception& e) {
        tell_parent('f');
        FAIL() << e.what();
    }
    tell_parent('e');
}

class IntentKillHarnessParent : public VaultFixture {
protected:
    // 200 pictures, their thumbnails already in the cache; in the deletion's vault one asset
    // in four is a version of the one before, with a tag or two and ratings throughout.
    void make_vault(bool versions) {
        const std::string png = small_png();
        fs::create_directories(db::thumbs_dir(vault_));
        std::string previous;
        for (int i = 0; i < kHarnessAssets; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "ast_%04d", i);
            auto meta = image_meta(id, 1'700'000'000'000 + i);
            meta.organization.rating = i % 5;
            if (i % 3 == 0) meta.organization.tags = {"base", "t" + std::to_string(i % 7)};
            if (versions && i % 4 == 3) {
                meta.root_asset_id = previous;
                meta.origin_type = "ai_iterate";
                meta.lineage_parents = {{previous, "ai_iterate"}};
            }
            (void)write_asset(meta, png);
            write_file(db::thumbs_dir(vault_) / (std::string(id) + ".webp"), "thumbnail");
            previous = id;
        }
        auto opened = vault::ensure_vault_initialized(vault_);
        ASSERT_EQ(live_ids(opened.db).size(), static_cast<std::size_t>(kHarnessAssets));
    }

    struct Outcome {
        bool started = false;
        bool ended = false;  // the change finished before the kill
        double seconds = 0;  // from its start to its end, when it ended
    };

    // One child run of `op`; killed `kill_after` after the change started, or left to finish.
    Outcome run_child(const std::string& op, int round, std::optional<std::chrono::microseconds> kill_after) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string filter = "--gtest_filter=IntentKillHarness.Child";
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("GTEST_", 0) != 0) env_strings.emplace_back(*e);
        env_strings.push_back(std::string(kHarnessVaultEnv) + "=" + vault_.string());
        env_strings.push_back(std::string(kHarnessOpEnv) + "=" + op);
        env_strings.push_back(std::string(kHarnessRoundEnv) + "=" + std::to_string(round));
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], kSignalFd);
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        Outcome out;
        if (spawned != 0) {
            ::close(fds[0]);
            ADD_FAILURE() << "spawn failed";
            return out;
        }
        auto read_signal = [&](int timeout_ms) {
            pollfd p{fds[0], POLLIN, 0};
            char c = 0;
            if (::poll(&p, 1, timeout_ms) > 0 && ::read(fds[0], &c, 1) == 1) return c;
            return '\0';
        };
        out.started = read_signal(120'000) == 's';
        const auto start = Clock::now();
        if (out.started && kill_after) {
            std::this_thread::sleep_for(*kill_after);
            ::kill(child, SIGKILL);
        }
        if (out.started) {
            const char end = read_signal(kill_after ? 5'000 : 120'000);
            EXPECT_NE(end, 'f') << op << " round " << round << ": the change failed";
            out.ended = end == 'e';
            out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(fds[0]);
        if (!kill_after) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << op << " round " << round;
        }
        return out;
    }

    std::size_t left_records() {
        std::error_code ec;
        std::size_t n = 0;
        for (fs::directory_iterator it(vault::intents_dir(vault_), ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }

    // Opens the vault as the program does and checks that it is whole.
    void expect_whole_vault(const std::string& where) {
        auto opened = vault::ensure_vault_initialized(vault_);
        EXPECT_EQ(left_records(), 0u) << where;
        for (const auto& sidecar : vault::collect_all_meta_sidecars(vault_ / "assets"))
            EXPECT_NO_THROW((void)models::read_sidecar(sidecar)) << where << " " << sidecar;
        const auto before = organisation_state(opened.db);
        (void)vault::rebuild_index_from_disk(vault_, opened.db);
        EXPECT_EQ(before, organisation_state(opened.db)) << where;
    }

    void run_harness(const std::string& op) {
        int rounds = 50;
        if (const char* v = std::getenv("BREVONIX_INTENT_KILL_ROUNDS")) rounds = std::max(1, std::atoi(v));
        make_vault(op == "delete");

        // The change's length, from two runs left to finish; the kills fall anywhere in it.
        double length = 1e9;
        int round = 0;
        for (; round < 2; ++round) {
            const auto o = run_child(op, round, std::nullopt);
            ASSERT_TRUE(o.started && o.ended) << op;
            length = std::min(length, o.seconds);
            expect_whole_vault(op + " uncut round " + std::to_string(round));
        }
        std::mt19937 rng(0x1e7e47 + static_cast<unsigned>(op.size()));
        std::uniform_real_distribution<double> fraction(0.0, 1.1);
        int cut = 0, records = 0;
        for (int kill = 0; kill < rounds; ++kill, ++round) {
            const auto delay = std::chrono::microseconds(static_cast<std::int64_t>(fraction(rng) * length * 1e6));
            const auto o = run_child(op, round, delay);
            ASSERT_TRUE(o.started) << op << " round " << round;
            if (!o.ended) ++cut;
            if (left_records() > 0) ++records;
            expect_whole_vault(op + " kill " + std::to_string(kill) + " after " + std::to_string(delay.count()) + " us");
            if (HasFailure()) return;
        }
        std::printf("%s: %d kills, %d cut the change, %d left an intent record (change length %.1f ms)\n", op.c_str(),
                    rounds, cut, records, length * 1e3);
        EXPECT_GE(cut, rounds / 4) << "the kills missed the change: the harness tested little";
    }
};

TEST_F(IntentKillHarnessParent, BatchEdit) { run_harness("batch"); }
TEST_F(IntentKillHarnessParent, Undo) { run_harness("undo"); }
TEST_F(IntentKillHarnessParent, Merge) { run_harness("merge"); }
TEST_F(IntentKillHarnessParent, PermanentDeletion) { run_harness("delete"); }

}  // namespace
}  // namespace brevonix::testing
