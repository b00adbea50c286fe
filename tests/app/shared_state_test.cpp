#include "core/shared_state.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "agent/control_file.h"
#include "app/signals.h"
#include "media_tasks/task_registry.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

TEST(SharedStateStart, DefaultsFromSettings) {
    models::AppPersistedConfig config;
    config.app_language = " EN-gb ";
    config.recent_vaults = {"/a", "/b"};
    SharedCoreState s = initial_state(config, "/cfg");
    EXPECT_EQ(s.internal_media_key.size(), 32u);
    EXPECT_EQ(s.extension_media_key.size(), 40u);
    EXPECT_EQ(s.mcp_token.size(), 48u);
    EXPECT_EQ(s.app_language, "en");
    EXPECT_TRUE(s.close_to_tray);
    EXPECT_EQ(s.perf_cache_config.memory_budget_mb, 512u);
    EXPECT_EQ(s.rpc_port, 47831);
    EXPECT_EQ(s.config_path, fs::path("/cfg/config.json"));
    EXPECT_FALSE(s.vault_root.has_value());

    config.internal_media_key = "0123456789abcdef0123456789abcdef";
    config.close_to_tray = false;
    SharedCoreState t = initial_state(config, "/cfg");
    EXPECT_EQ(t.internal_media_key, config.internal_media_key);
    EXPECT_FALSE(t.close_to_tray);
}

TEST(SharedStateStart, PersistWritesOwnerOnlyAndReportsFailure) {
    testing::TempDir dir;
    SharedCoreState s = initial_state({}, dir / "config");
    s.vault_root = dir / "Vault";
    ASSERT_FALSE(persist_app_config(s).has_value());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "config/config.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto back = codec::parse<models::AppPersistedConfig>(testing::read_file(dir / "config/config.json"));
    EXPECT_EQ(back.current_vault_path, (dir / "Vault").string());
    EXPECT_EQ(back.app_language, "zh-CN");
    EXPECT_EQ(back.close_to_tray, true);
    EXPECT_TRUE(back.perf_cache_config.has_value());

    testing::write_file(dir / "blocked", "a file where the folder should be");
    s.config_dir = dir / "blocked";
    EXPECT_TRUE(persist_app_config(s).has_value());
}

TEST(SignalGuard, TerminationKillsJobsRemovesControlFileAndExitsZero) {
    testing::TempDir dir;
    fs::path config_dir = dir / "config";
    mcp_host::write_control_file(config_dir, 47832, "token", std::nullopt);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);

    pid_t studio = ::fork();
    ASSERT_GE(studio, 0);
    if (studio == 0) {
        // A media job: a child in its own process group that would outlive us.
        pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(job, job);
        (void)media_tasks::global_task_registry().register_task("tsk_1", job, "sleep");
        static testing::RecordingShell shell;
        static auto guard = app::spawn_unix_signal_guard(shell, config_dir);
        ::write(ready[1], &job, sizeof job);
        for (;;) ::pause();
    }
    pid_t job = 0;
    ASSERT_EQ(::read(ready[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
    auto start = std::chrono::steady_clock::now();
    ::kill(studio, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(studio, &status, 0), studio);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(seconds, 3.0);
    EXPECT_GT(seconds, 1.9);  // the guard waits two seconds for the event loop first
    EXPECT_FALSE(fs::exists(mcp_host::control_file_path(config_dir)));
    // The job was killed: its process is gone or a zombie, never still sleeping.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fs::path stat_file = "/proc/" + std::to_string(job) + "/stat";
    if (fs::exists(stat_file)) {
        std::string stat = testing::read_file(stat_file);
        char state = stat[stat.rfind(')') + 2];
        EXPECT_EQ(state, 'Z') << stat;
    }
}

TEST(SignalGuard, ASignalAfterTheGuardStoppedLeavesTheGoneShellAlone) {
    testing::TempDir dir;
    pid_t studio = ::fork();
    ASSERT_GE(studio, 0);
    if (studio == 0) {
        // The run's order: the guard stops, then the shell goes, then a signal comes in while
        // the program is still ending. The guard thread must not reach the freed shell.
        auto shell = std::make_unique<testing::RecordingShell>();
        auto guard = app::spawn_unix_signal_guard(*shell, dir / "config");
        guard.reset();
        shell.reset();
        ::raise(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::_exit(app::UNIX_EXIT_SIGNAL_FLAG.load() ? 7 : 8);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(studio, &status, 0), studio);
    ASSERT_TRUE(WIFEXITED(status));
    // 7: the program ended on its own terms; the sanitiser's report on a use after free ends
    // it with another status.
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace brevonix
