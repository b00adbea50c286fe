// The ingest must survive the process being killed at any moment: this test starts a
// child copy of the test program that ingests a batch, kills it with SIGKILL at some point
// in the batch, and checks the vault it leaves.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string_view>
#include <thread>

#include "ingest/ingest_fixture.h"
#include "vault/rebuild.h"
#include "vault/sidecar_walk.h"

extern char** environ;

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;
constexpr const char* kChildVaultEnv = "BREVONIX_KILL_HARNESS_VAULT";
constexpr const char* kChildOffsetEnv = "BREVONIX_KILL_HARNESS_OFFSET";
constexpr int kBatch = 200;

// Runs only inside the child: ingests a batch of distinct images into the given vault.
TEST(IngestKillHarness, ChildBatch) {
    const char* vault_env = std::getenv(kChildVaultEnv);
    if (!vault_env) GTEST_SKIP() << "runs only as the child of KilledDuringBatch";
    const fs::path vault_root = vault_env;
    const int offset = std::atoi(std::getenv(kChildOffsetEnv));
    SQLite::Database db = db::open_vault_db(vault_root);
    for (int i = 0; i < kBatch; ++i) {
        models::IngestAssetPayload p;
        p.provider = "harness";
        p.origin_type = "ai_gen";
        p.user_prompt = "image " + std::to_string(offset + i);
        (void)vault::ingest_asset_bytes_with_edge_override(vault_root, db, p, numbered_png(offset + i, 64, 48),
                                                           std::nullopt);
    }
}

using IngestKillHarnessParent = IngestFixture;

struct IndexRow {
    std::string id, root, file, sha, prompt;
    bool operator==(const IndexRow&) const = default;
};

std::vector<IndexRow> index_rows(SQLite::Database& db) {
    std::vector<IndexRow> rows;
    SQLite::Statement st(db, "SELECT id, root_asset_id, file_rel_path, sha256, user_prompt FROM assets ORDER BY id");
    while (st.executeStep())
        rows.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                        st.getColumn(3).getString(), st.getColumn(4).getString()});
    return rows;
}

TEST_F(IngestKillHarnessParent, KilledDuringBatch) {
    db_.reset();  // the child is the only writer while it runs
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> delay_ms(0, 400);
    for (int round = 0; round < 4; ++round) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string filter = "--gtest_filter=IngestKillHarness.ChildBatch";
        std::vector<std::string> env_strings;
        // The child runs its one test whatever shard of the program this process runs.
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("GTEST_", 0) != 0) env_strings.emplace_back(*e);
        env_strings.push_back(std::string(kChildVaultEnv) + "=" + vault_.string());
        env_strings.push_back(std::string(kChildOffsetEnv) + "=" + std::to_string(round * kBatch));
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, self.c_str(), &quiet, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(spawned, 0);
        // Start-up time varies with the machine's load: wait until the child has stored a few
        // assets of this round, then kill it at a random moment of what follows.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        const std::size_t wanted = 3 * (round + 1);
        while (vault::collect_all_meta_sidecars(vault_ / "assets").size() < wanted &&
               std::chrono::steady_clock::now() < give_up && ::waitpid(child, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        SQLite::Database db = db::open_vault_db(vault_);
        // No torn sidecar: every one that exists reads whole.
        for (const auto& sidecar : vault::collect_all_meta_sidecars(vault_ / "assets"))
            EXPECT_NO_THROW((void)models::read_sidecar(sidecar)) << sidecar;
        // No row without its stored file.
        const auto before = index_rows(db);
        for (const auto& row : before) EXPECT_TRUE(fs::exists(vault_ / row.file)) << row.file;
        // The sidecars describe exactly the library the index holds.
        (void)vault::rebuild_index_from_disk(vault_, db);
        EXPECT_EQ(index_rows(db), before) << "round " << round;
    }
    SQLite::Database db = db::open_vault_db(vault_);
    EXPECT_GT(index_rows(db).size(), 0u) << "the child never got to ingest: the harness tested nothing";
}

}  // namespace
}  // namespace brevonix::testing
