// Small files built to exhaust a reader (a shared string named by every cell, sheets by the
// ten thousand, a chapter scan that looks again from every tag, one chapter named over and
// over, a deck of long slides) are stored with the facts their budget allowed, without taking
// the studio's memory, and with a sidecar small enough for every gallery page to carry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "ingest/ingest_fixture.h"
#include "support/hostile_documents.h"
#include "support/rss_sampler.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;
using std::string;

struct Outcome {
    long stored = -1;  // 1 stored, 0 failed
    long peak_growth_kib = -1;
    long elapsed_ms = -1;
    long sidecar_bytes = -1;
};

constexpr const char* kFileVariable = "BREVONIX_TEST_HOSTILE_FILE";
constexpr const char* kVaultVariable = "BREVONIX_TEST_HOSTILE_VAULT";
constexpr const char* kReportVariable = "BREVONIX_TEST_HOSTILE_REPORT";

// The import as the child runs it: a small ingest first sets up what every ingest sets up
// once, then the named file is imported while the resident memory is sampled.
Outcome import_here(const fs::path& vault, const fs::path& file) {
    Outcome out;
    try {
        SQLite::Database db = db::open_vault_db(vault);
        models::IngestAssetPayload p;
        p.provider = "manual";
        p.origin_type = "import";
        p.file_name = "warm.txt";
        const fs::path warm = file.parent_path() / "warm.txt";
        write_file(warm, "warm up " + file.filename().string());
        (void)vault::ingest_asset_file_with_edge_override(vault, db, p, warm, std::nullopt);
        RssSampler sampler;
        const auto started = std::chrono::steady_clock::now();
        p.file_name = file.filename().string();
        const auto r = vault::ingest_asset_file_with_edge_override(vault, db, p, file, std::nullopt);
        out.elapsed_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        out.peak_growth_kib = sampler.stop();
        SQLite::Statement st(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        st.bind(1, r.asset_id);
        out.stored = st.executeStep() ? 1 : 0;
        if (out.stored)
            out.sidecar_bytes = static_cast<long>(
                fs::file_size(vault / fs::path(st.getColumn(0).getString()).parent_path() / "meta.json"));
    } catch (const std::exception&) {
        out.stored = 0;
    }
    return out;
}

class HostileImport : public IngestFixture {
protected:
    // Imports the file in a fresh run of this test program, so that its peak memory is its own
    // and the address checker keeps only a little freed memory aside (by default it holds
    // hundreds of megabytes, which would be counted as growth). A run that does not finish
    // within two minutes is killed and reported as not stored.
    Outcome import_in_child(const fs::path& file) {
        db_.reset();
        const fs::path report = tmp_ / "report.bin";
        fs::remove(report);
        const pid_t pid = ::fork();
        if (pid < 0) return {};
        if (pid == 0) {
            // The child runs its one test whatever shard of the program this process runs.
            ::unsetenv("GTEST_TOTAL_SHARDS");
            ::unsetenv("GTEST_SHARD_INDEX");
            ::unsetenv("GTEST_FILTER");
            ::setenv(kFileVariable, file.c_str(), 1);
            ::setenv(kVaultVariable, vault_.c_str(), 1);
            ::setenv(kReportVariable, report.c_str(), 1);
            const char* asan = std::getenv("ASAN_OPTIONS");
            const string options = string(asan ? asan : "") + ":quarantine_size_mb=4:detect_leaks=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
            char filter[] = "--gtest_filter=HostileImportChild.ImportsTheNamedFile";
            char self[] = "/proc/self/exe";
            char* argv[] = {self, filter, nullptr};
            ::execv(self, argv);
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        db_.emplace(open_db());
        Outcome out;
        const string bytes = fs::exists(report) ? read_file(report) : string();
        if (bytes.size() == sizeof out) std::memcpy(&out, bytes.data(), sizeof out);
        return out;
    }
};

// The child's part, run only by the test above through the variables it sets.
TEST(HostileImportChild, ImportsTheNamedFile) {
    const char* file = std::getenv(kFileVariable);
    const char* vault = std::getenv(kVaultVariable);
    const char* report = std::getenv(kReportVariable);
    if (!file || !vault || !report) GTEST_SKIP() << "run by HostileImport.ReaderExhaustingFilesAreStoredWithinTheirBudget";
    const Outcome out = import_here(vault, file);
    write_file(report, string(reinterpret_cast<const char*>(&out), sizeof out));
    EXPECT_EQ(out.stored, 1);
}

TEST_F(HostileImport, ReaderExhaustingFilesAreStoredWithinTheirBudget) {
    for (const HostileDocument& c : hostile_documents()) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 512u << 10) << "the hostile file should be small";
        const fs::path file = tmp_ / c.name;
        write_file(file, c.bytes);
        const Outcome out = import_in_child(file);
        ASSERT_EQ(out.stored, 1) << "not stored (or not finished within two minutes)";
        EXPECT_LT(out.peak_growth_kib, 200 * 1024) << "peak memory grew by " << out.peak_growth_kib << " KiB";
        EXPECT_LT(out.sidecar_bytes, 1 << 20);
        RecordProperty(string(c.name) + "_ms", std::to_string(out.elapsed_ms));
        RecordProperty(string(c.name) + "_peak_growth_kib", std::to_string(out.peak_growth_kib));
        std::cout << c.name << ": " << out.elapsed_ms << " ms, +" << out.peak_growth_kib / 1024 << " MiB, sidecar "
                  << out.sidecar_bytes << " B\n";
    }
}

}  // namespace
}  // namespace brevonix::testing
