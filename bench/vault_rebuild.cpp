// Rebuilding the index of a large vault from its sidecars, with every thumbnail already in
// the cache (so no image is decoded). For each vault size it reports the assets rebuilt per
// second, the time of the rebuild's database phase against a plain bulk insert of the same
// asset rows in one transaction (measured in the same run, on the same machine), and the
// peak memory of the process that ran the rebuild.
//
//   bench_vault_rebuild [count ...]      default: 10000 50000
//
// Targets: at least 5,000 assets per second; database phase at most 1.5 x the bulk insert;
// peak memory flat, under 300 MB.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "db/cache_dir.h"
#include "db/open.h"
#include "models/asset_meta.h"
#include "models/vault_manifest.h"
#include "vault/layout.h"
#include "vault/rebuild.h"
#include "generated_vault.h"

using namespace brevonix;
using bench::generate_vault;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Figures {
    double total = 0;
    double database = 0;
    double collect = 0;
    double thumbnails = 0;
    std::uint64_t rows = 0;
};

// Runs `work` in a child process; returns what it wrote into the pipe and its peak RSS (MB).
template <class T, class Work>
std::pair<T, double> in_child(Work&& work) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        T result = work();
        if (::write(fds[1], &result, sizeof result) != sizeof result) std::_Exit(1);
        std::_Exit(0);
    }
    ::close(fds[1]);
    T result{};
    if (::read(fds[0], &result, sizeof result) != sizeof result) std::fprintf(stderr, "child failed\n");
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return {result, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

Figures run_rebuild(const fs::path& root) {
    Figures f;
    SQLite::Database db = db::open_vault_db(root);
    vault::RebuildTimings t;
    const auto start = Clock::now();
    f.rows = vault::rebuild_index_from_disk(root, db, &t);
    f.total = seconds_since(start);
    f.database = t.database_seconds;
    f.collect = t.collect_seconds;
    f.thumbnails = t.thumbnail_seconds;
    return f;
}

// The same asset rows, already in memory, inserted with one prepared statement in one
// transaction into a fresh index of the same schema.
double run_bulk_insert(const fs::path& root, const fs::path& scratch_vault) {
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
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {10'000, 50'000};

    const fs::path base = fs::temp_directory_path() / ("brevonix-bench-rebuild-" + std::to_string(::getpid()));
    fs::create_directories(base);
    ::setenv("BREVONIX_HOME", (base / "home").c_str(), 1);

    std::printf("%8s %10s %12s %12s %12s %10s %10s\n", "assets", "total s", "assets/s", "db phase s",
                "bulk ins s", "db/bulk", "peak MB");
    bool ok = true;
    for (int count : counts) {
        const fs::path root = base / ("vault-" + std::to_string(count));
        const auto gen = Clock::now();
        generate_vault(root, count);
        std::fprintf(stderr, "generated %d sidecars in %.1f s\n", count, seconds_since(gen));

        const auto [f, peak_mb] = in_child<Figures>([&] { return run_rebuild(root); });
        const auto [bulk, bulk_mb] =
            in_child<double>([&] { return run_bulk_insert(root, base / ("scratch-" + std::to_string(count))); });
        (void)bulk_mb;
        const double rate = static_cast<double>(f.rows) / f.total;
        const double ratio = f.database / bulk;
        std::printf("%8llu %10.2f %12.0f %12.2f %12.2f %10.2f %10.1f\n", static_cast<unsigned long long>(f.rows),
                    f.total, rate, f.database, bulk, ratio, peak_mb);
        std::printf("         (collect %.2f s, thumbnails %.2f s)\n", f.collect, f.thumbnails);
        ok = ok && f.rows == static_cast<std::uint64_t>(count) && rate >= 5000 && ratio <= 1.5 && peak_mb < 300;
        std::fflush(stdout);
        fs::remove_all(root);
    }
    fs::remove_all(base);
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
