// Export to a folder of many assets that share one title, against `cp` copying the same files
// into an empty folder in the same run. Every asset is titled "Sunset", so the export names them
// "Sunset.bin", "Sunset (2).bin", … "Sunset (N).bin": a free-name search that started again at 1
// for every file would look at N²/2 names. The export creates each copy exclusively (a name
// that is taken is never replaced) and, like `cp`, leaves the write-back to the file system; the
// figure of `cp` followed by a flush (`sync -f`) is printed beside it.
//
//   bench_quick_export [count] [kib]      defaults: 1000 files of 256 KiB
//
// Target: the export at least 0.8 x the throughput of `cp`. Exits 2 when it is missed.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/file_io.h"
#include <SQLiteCpp/Transaction.h>

#include "db/open.h"
#include "delivery/quick_export.h"

using namespace brevonix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double run_tool(const fs::path& program, const std::vector<std::string>& args) {
    platform::ChildOptions options;
    options.poll_interval = std::chrono::milliseconds(1);
    options.time_limit = std::chrono::minutes(10);
    const auto start = Clock::now();
    const auto r = platform::run_child(program, args, options);
    const double s = seconds_since(start);
    if (!r.succeeded()) {
        std::fprintf(stderr, "%s failed\n", program.c_str());
        std::exit(1);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::size_t kib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 256;
    std::string tmpl = (fs::temp_directory_path() / "brevonix-bench-export-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path tmp_root(tmpl);
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } cleanup{tmp_root};
    ::setenv("BREVONIX_HOME", (tmp_root / "home").c_str(), 1);
    const fs::path vault = tmp_root / "vault";
    fs::create_directories(vault / "assets");

    std::mt19937_64 rng(7);
    std::vector<std::string> ids;
    std::vector<std::string> sources;
    {
        SQLite::Database db = db::open_vault_db(vault);
        SQLite::Transaction tx(db);
        SQLite::Statement st(db,
                             "INSERT INTO assets (id, root_asset_id, origin_type, provider, title, media_type, "
                             "asset_kind, file_rel_path, mime_type, sha256, file_size, source_created_at, "
                             "ingested_at, updated_at) VALUES (?1, ?1, 'import', 'manual', 'Sunset', 'document', "
                             "'primary', ?2, 'application/octet-stream', ?1, ?3, 0, 0, 0)");
        std::string bytes(kib * 1024, '\0');
        for (int i = 0; i < count; ++i) {
            for (auto& c : bytes) c = static_cast<char>(rng());
            const std::string id = fmt::format("ast_{:06}", i);
            const std::string rel = fmt::format("assets/{}.bin", id);
            {
                FILE* f = std::fopen((vault / rel).c_str(), "wb");
                std::fwrite(bytes.data(), 1, bytes.size(), f);
                std::fclose(f);
            }
            st.reset();
            st.bind(1, id);
            st.bind(2, rel);
            st.bind(3, static_cast<std::int64_t>(bytes.size()));
            st.exec();
            ids.push_back(id);
            sources.push_back((vault / rel).string());
        }
        tx.commit();
    }
    const double megabytes = static_cast<double>(count) * static_cast<double>(kib) / 1024.0;

    // Each side copies from a warm page cache: the first pass reads every file once.
    {
        std::vector<std::string> args = sources;
        args.push_back((tmp_root / "warm").string());
        fs::create_directories(tmp_root / "warm");
        (void)run_tool("/bin/cp", args);
        fs::remove_all(tmp_root / "warm");
    }

    const fs::path cp_out = tmp_root / "cp";
    fs::create_directories(cp_out);
    std::vector<std::string> cp_args = sources;
    cp_args.push_back(cp_out.string());
    const double cp_seconds = run_tool("/bin/cp", cp_args);
    const double sync_seconds = run_tool("/bin/sync", {"-f", cp_out.string()});

    const fs::path export_out = tmp_root / "export";
    delivery::QuickExportOptions o;
    o.asset_ids = ids;
    o.dest_dir = export_out.string();
    const auto start = Clock::now();
    delivery::QuickExportReport report;
    {
        db::PooledDb lease = db::lease_vault_db(vault);
        report = delivery::export_assets_to_computer(vault, *lease, o);
    }
    const double export_seconds = seconds_since(start);
    if (report.exported_count != static_cast<std::uint64_t>(count) ||
        !fs::exists(export_out / fmt::format("Sunset ({}).bin", count))) {
        std::fprintf(stderr, "the export wrote %llu files\n", static_cast<unsigned long long>(report.exported_count));
        return 1;
    }

    const double baseline = cp_seconds + sync_seconds;
    const double ratio = cp_seconds / export_seconds;
    std::printf("%d files of %zu KiB (%.0f MB), one title\n", count, kib, megabytes);
    std::printf("cp:           %8.1f ms  (%.0f MB/s)\n", cp_seconds * 1e3, megabytes / cp_seconds);
    std::printf("cp + sync -f: %8.1f ms  (%.0f MB/s)\n", baseline * 1e3, megabytes / baseline);
    std::printf("export:       %8.1f ms  (%.0f MB/s)\n", export_seconds * 1e3, megabytes / export_seconds);
    std::printf("export throughput / cp: %.2f x (target >= 0.80 x)   / (cp + sync): %.2f x\n", ratio,
                baseline / export_seconds);
    return ratio >= 0.8 ? 0 : 2;
}
