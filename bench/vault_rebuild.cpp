// Rebuilding the index of a large vault from its sidecars, with every thumbnail already in
// the cache (so no image is decoded). For each vault size it reports the assets rebuilt per
// second, the time of the rebuild's database phase against a plain bulk insert of the same
// asset rows in one transaction (measured in the same run, on the same machine), and the
// peak memory of the process that ran the rebuild.
//
//   bench_vault_rebuild [count ...]      default: 10000 50000
//
// Each figure is the median of several runs (BREVONIX_BENCH_RUNS, default 3), every run in a
// fresh process on the same index as generated. Wall time is shown with the CPU time of the
// calling thread and of the whole process (the rebuild reads on several threads), and with
// the load average, since the machine may be shared.
//
// Targets: at least 5,000 assets per second; database phase at most 1.5 x the bulk insert;
// peak memory flat, under 300 MB.
#include <SQLiteCpp/SQLiteCpp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "db/cache_dir.h"
#include "db/open.h"
#include "generated_vault.h"
#include "models/asset_meta.h"
#include "models/vault_manifest.h"
#include "vault/layout.h"
#include "vault/rebuild.h"
#include "child_measure.h"

using namespace brevonix;
using bench::in_child;
using bench::load_average;
using bench::generate_vault;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double cpu_seconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figures {
    double total = 0;
    double thread_cpu = 0;
    double process_cpu = 0;
    double database = 0;
    double database_cpu = 0;
    double collect = 0;
    double thumbnails = 0;
    std::uint64_t rows = 0;
};

struct BulkFigures {
    double wall = 0;
    double thread_cpu = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Figures run_rebuild(const fs::path& root) {
    Figures f;
    SQLite::Database db = db::open_vault_db(root);
    vault::RebuildTimings t;
    const double thread_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = Clock::now();
    f.rows = vault::rebuild_index_from_disk(root, db, &t);
    f.total = seconds_since(start);
    f.thread_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_start;
    f.process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
    f.database = t.database_seconds;
    f.database_cpu = t.database_cpu_seconds;
    f.collect = t.collect_seconds;
    f.thumbnails = t.thumbnail_seconds;
    return f;
}

// The same asset rows, already in memory, inserted with one prepared statement in one
// transaction into a fresh index of the same schema.
BulkFigures run_bulk_insert(const fs::path& root, const fs::path& scratch_vault) {
    using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
    std::vector<std::vector<Value>> rows;
    std::vector<std::string> names;
    {
        SQLite::Database src = db::open_vault_db(root);
        SQLite::Statement st(src, "SELECT * FROM assets");
        const int n = st.getColumnCount();
        for (int i = 0; i < n; ++i) names.emplace_back(st.getColumnName(i));
        while (st.executeStep()) {
            std::vector<Value> row;
            for (int i = 0; i < n; ++i) {
                const auto c = st.getColumn(i);
                if (c.isNull()) row.emplace_back();
                else if (c.isInteger()) row.emplace_back(c.getInt64());
                else if (c.isFloat()) row.emplace_back(c.getDouble());
                else row.emplace_back(c.getString());
            }
            rows.push_back(std::move(row));
        }
    }
    (void)vault::ensure_vault_initialized(scratch_vault);
    SQLite::Database db = db::open_vault_db(scratch_vault);
    // The rows name projects and conversations the scratch index does not hold.
    db.exec("PRAGMA foreign_keys = OFF");
    std::string sql = "INSERT INTO assets (";
    std::string params;
    for (std::size_t i = 0; i < names.size(); ++i) {
        sql += (i ? ", " : "") + names[i];
        params += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    sql += ") VALUES (" + params + ")";
    const double cpu_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement insert(db, sql);
    for (const auto& row : rows) {
        insert.reset();
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            std::visit([&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate>) insert.bind(at);
                else insert.bind(at, v);
            }, row[i]);
        }
        insert.exec();
    }
    tx.commit();
    return {seconds_since(start), cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu_start};
}

// The index as generated (no asset rows), so that every run rebuilds from the same start.
void save_index(const fs::path& root, const fs::path& copy) {
    {
        SQLite::Database db = db::open_vault_db(root);
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    fs::copy_file(db::db_file_path(root), copy, fs::copy_options::overwrite_existing);
}

void restore_index(const fs::path& root, const fs::path& copy) {
    const fs::path file = db::db_file_path(root);
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    fs::copy_file(copy, file, fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {10'000, 50'000};

    const fs::path base = fs::temp_directory_path() / ("brevonix-bench-rebuild-" + std::to_string(::getpid()));
    fs::create_directories(base);
    ::setenv("BREVONIX_HOME", (base / "home").c_str(), 1);

    int runs = 3;
    if (const char* r = std::getenv("BREVONIX_BENCH_RUNS")) runs = std::max(1, std::atoi(r));

    std::printf("%8s %9s %9s %9s %9s %10s %9s %9s %9s %8s %8s\n", "assets", "wall s", "thread s", "process s",
                "assets/s", "db phase s", "db cpu s", "bulk s", "bulk cpu", "db/bulk", "peak MB");
    bool ok = true;
    for (int count : counts) {
        const fs::path root = base / ("vault-" + std::to_string(count));
        const auto gen = Clock::now();
        generate_vault(root, count);
        std::fprintf(stderr, "generated %d sidecars in %.1f s\n", count, seconds_since(gen));
        const fs::path generated_index = base / ("index-" + std::to_string(count) + ".db");
        save_index(root, generated_index);

        const std::string load_before = load_average();
        std::vector<double> wall, thread_cpu, process_cpu, database, database_cpu, collect, thumbnails, bulk,
            bulk_cpu;
        double peak_mb = 0;
        std::uint64_t rows = 0;
        for (int run = 0; run < runs; ++run) {
            restore_index(root, generated_index);
            const auto [f, mb] = in_child<Figures>([&] { return run_rebuild(root); });
            rows = f.rows;
            wall.push_back(f.total);
            thread_cpu.push_back(f.thread_cpu);
            process_cpu.push_back(f.process_cpu);
            database.push_back(f.database);
            database_cpu.push_back(f.database_cpu);
            collect.push_back(f.collect);
            thumbnails.push_back(f.thumbnails);
            peak_mb = std::max(peak_mb, mb);
        }
        for (int run = 0; run < runs; ++run) {
            const fs::path scratch = base / ("scratch-" + std::to_string(count) + "-" + std::to_string(run));
            const auto [b, mb] = in_child<BulkFigures>([&] { return run_bulk_insert(root, scratch); });
            (void)mb;
            bulk.push_back(b.wall);
            bulk_cpu.push_back(b.thread_cpu);
        }
        const double rate = static_cast<double>(rows) / median(wall);
        const double ratio = median(database) / median(bulk);
        std::printf("%8llu %9.2f %9.2f %9.2f %9.0f %10.2f %9.2f %9.2f %9.2f %8.2f %8.1f\n",
                    static_cast<unsigned long long>(rows), median(wall), median(thread_cpu), median(process_cpu), rate,
                    median(database), median(database_cpu), median(bulk), median(bulk_cpu), ratio, peak_mb);
        std::printf("         (collect %.2f s, thumbnails %.2f s; db/bulk in CPU time %.2f; median of %d runs; "
                    "load average %s before, %s after)\n",
                    median(collect), median(thumbnails), median(database_cpu) / median(bulk_cpu), runs,
                    load_before.c_str(), load_average().c_str());
        ok = ok && rows == static_cast<std::uint64_t>(count) && rate >= 5000 && ratio <= 1.5 && peak_mb < 300;
        std::fflush(stdout);
        fs::remove_all(root);
    }
    fs::remove_all(base);
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
