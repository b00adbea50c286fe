// The thumbnail memory cache's settings, statistics and commands.
#include "services/perf_cache.h"

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "models/app_config.h"
#include "services/commands.h"
#include "services/thumb_cache.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace brevonix::perf_cache {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(PerfCacheLru, NineEightMebibyteEntriesInSixtyFour) {
    const std::string eight(8 * kMiB, 'x');
    for (bool look_up_first : {false, true}) {
        LruThumbCache cache(64 * kMiB);
        for (int i = 1; i <= 8; ++i) cache.insert("k" + std::to_string(i), eight);
        if (look_up_first) {
            ASSERT_TRUE(cache.get("k1"));
        }
        cache.insert("k9", eight);
        EXPECT_EQ(cache.entry_count(), 8u);
        EXPECT_EQ(cache.evictions(), 1u);
        EXPECT_EQ(cache.get("k1") != nullptr, look_up_first) << look_up_first;
        EXPECT_EQ(cache.get("k2") != nullptr, !look_up_first) << look_up_first;
        EXPECT_TRUE(cache.get("k9"));
    }
}

TEST(PerfCacheConfigClamp, ValuesMoveIntoTheirRanges) {
    const struct {
        std::uint32_t budget;
        std::uint8_t ssd, external;
        std::uint32_t want_budget;
        std::uint8_t want_ssd, want_external;
    } cases[] = {
        {10, 0, 20, 64, 1, 8},
        {100'000, 8, 1, 4096, 8, 1},
        {512, 6, 2, 512, 6, 2},
        {64, 255, 9, 64, 8, 8},
    };
    for (const auto& c : cases) {
        models::PerfCacheConfig in;
        in.memory_budget_mb = c.budget;
        in.ssd_thumb_threads = c.ssd;
        in.external_thumb_threads = c.external;
        in.sync_macos_finder_tags = true;
        in.prefer_exif_embedded_thumb = false;
        const auto out = clamp_perf_cache_config(in);
        EXPECT_EQ(out.memory_budget_mb, c.want_budget) << c.budget;
        EXPECT_EQ(out.ssd_thumb_threads, c.want_ssd);
        EXPECT_EQ(out.external_thumb_threads, c.want_external);
        EXPECT_TRUE(out.sync_macos_finder_tags);
        EXPECT_FALSE(out.prefer_exif_embedded_thumb);
    }
}

TEST(PerfCacheStartupBudget, AtLeastSixteenMebibytesAndNoUpperBound) {
    models::PerfCacheConfig c;
    for (auto [mb, want] : {std::pair<std::uint32_t, std::uint64_t>{0, 16 * kMiB}, {16, 16 * kMiB}, {17, 17 * kMiB},
                            {10'000, 10'000 * kMiB}}) {
        c.memory_budget_mb = mb;
        EXPECT_EQ(startup_budget_bytes(c), want) << mb;
    }
}

TEST(PerfCacheVolumeKind, MountedNetworkAndCloudPathsAreExternal) {
    const struct {
        std::string_view path;
        bool external;
    } cases[] = {
        {"/Volumes/Photos/Vault", true},
        {"/VolumesX/Vault", false},
        {"/Volumes", false},
        {"/Volumes/", false},
        {"/media/me/usb/Vault", true},
        {"/run/media/me/usb", true},
        {"/mnt/nas/vault", true},
        {"/mnt", false},
        {"/home/me/mnt/vault", false},
        {"/Users/me/Library/CloudStorage/Drive/Vault", true},
        {"/home/me/Dropbox/Vault", true},
        {"/home/me/OneDrive", true},
        {"/home/me/Pictures/Vault", false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_names_external_volume(c.path), c.external) << c.path;
    testing::TempDir dir;  // the build's own file system is a local disk
    EXPECT_EQ(detect_volume_kind(dir.path()), "local_ssd");
}

class PerfCacheCommands : public ::testing::Test {
protected:
    PerfCacheCommands() {
        services::register_services_commands(table);
        auto& g = global_thumb_cache();
        std::lock_guard lock(g.mu);
        g.cache.clear();
        g.cache.set_budget(kDefaultThumbBudget);
    }
    ~PerfCacheCommands() override {
        auto& g = global_thumb_cache();
        std::lock_guard lock(g.mu);
        g.cache.clear();
        g.cache.set_budget(kDefaultThumbBudget);
    }
    static SharedCoreState initial(const std::filesystem::path& config_dir) {
        SharedCoreState s;
        s.config_dir = config_dir;
        s.config_path = config_dir / "config.json";
        return s;
    }
    codec::json ok(std::string_view name, codec::json args = codec::json::object()) {
        auto out = dispatcher.call(name, std::move(args));
        EXPECT_TRUE(out.ok) << name << ": " << out.text;
        return out.ok ? codec::json::parse(out.text) : codec::json();
    }
    void fill(int entries, std::size_t bytes) {
        auto& g = global_thumb_cache();
        std::lock_guard lock(g.mu);
        for (int i = 0; i < entries; ++i) g.cache.insert("v:" + std::to_string(i), std::string(bytes, 'x'));
    }

    testing::TempDir tmp;
    app::Runtime runtime{1, 1};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{initial(tmp.path())};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
};

TEST_F(PerfCacheCommands, UpdateClampsStoresAndResizes) {
    fill(10, 8 * kMiB);  // 80 MiB under the default budget
    const auto before = ok("cmd_get_perf_cache_stats");
    EXPECT_EQ(before["entry_count"], 10);
    EXPECT_EQ(before["volume_kind"], "local_ssd");  // no vault
    EXPECT_EQ(before["active_thumb_threads"], 6);

    const auto stats = ok("cmd_update_perf_cache_config",
                          {{"config",
                            {{"memory_budget_mb", 10},
                             {"ssd_thumb_threads", 0},
                             {"external_thumb_threads", 20},
                             {"sync_macos_finder_tags", true},
                             {"prefer_exif_embedded_thumb", true}}}});
    EXPECT_EQ(stats["config"]["memory_budget_mb"], 64);
    EXPECT_EQ(stats["config"]["ssd_thumb_threads"], 1);
    EXPECT_EQ(stats["config"]["external_thumb_threads"], 8);
    EXPECT_EQ(stats["memory_budget_bytes"], 67'108'864);
    EXPECT_EQ(stats["active_thumb_threads"], 1);
    // Lowering the budget evicts at once, oldest first.
    EXPECT_EQ(stats["entry_count"], 8);
    EXPECT_EQ(stats["eviction_count"].get<std::uint64_t>() - before["eviction_count"].get<std::uint64_t>(), 2u);
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return s.perf_cache_config.memory_budget_mb; }), 64u);
    const auto saved = codec::json::parse(testing::read_file(tmp.path() / "config.json"));
    EXPECT_EQ(saved["perf_cache_config"]["memory_budget_mb"], 64);

    const auto big = ok("cmd_update_perf_cache_config",
                        {{"config", {100'000, 6, 2, false, true}}});
    EXPECT_EQ(big["config"]["memory_budget_mb"], 4096);

    // A malformed argument fails before the command runs.
    EXPECT_FALSE(dispatcher.call("cmd_update_perf_cache_config", {{"config", {{"memory_budget_mb", 100}}}}).ok);
}

TEST_F(PerfCacheCommands, ClearEmptiesButKeepsTheCounters) {
    fill(3, 1000);
    {
        auto& g = global_thumb_cache();
        std::lock_guard lock(g.mu);
        (void)g.cache.get("v:0");
        (void)g.cache.get("missing");
    }
    const auto before = ok("cmd_get_perf_cache_stats");
    EXPECT_EQ(before["used_bytes"], 3000);
    const auto after = ok("cmd_clear_thumb_cache");
    EXPECT_EQ(after["used_bytes"], 0);
    EXPECT_EQ(after["entry_count"], 0);
    for (const char* counter : {"hit_count", "miss_count", "eviction_count"})
        EXPECT_EQ(after[counter], before[counter]) << counter;
}

TEST_F(PerfCacheCommands, ThreadsFollowTheVaultsVolume) {
    state.write([](SharedCoreState& s) {
        s.perf_cache_config.ssd_thumb_threads = 0;  // as loaded from a hand-edited file
        s.perf_cache_config.external_thumb_threads = 3;
        s.vault_root = "/home/me/Pictures/Vault";
    });
    EXPECT_EQ(ok("cmd_get_perf_cache_stats")["active_thumb_threads"], 1);
    EXPECT_EQ(ok("cmd_get_perf_cache_stats")["config"]["ssd_thumb_threads"], 0);
    state.write([](SharedCoreState& s) { s.vault_root = "/media/me/usb/Vault"; });
    const auto stats = ok("cmd_get_perf_cache_stats");
    EXPECT_EQ(stats["volume_kind"], "external_or_network");
    EXPECT_EQ(stats["active_thumb_threads"], 3);
}

}  // namespace
}  // namespace brevonix::perf_cache
