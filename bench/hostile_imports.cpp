// Imports of small documents built to exhaust their readers (the same ones the tests build: a
// shared string in every cell of a full grid, 80,000 sheets, a chapter of 200,000 unclosed
// headings, one chapter named 200 times, 400 long slides), each into a fresh vault in a child
// process of its own, after one small import that sets up what every import sets up once.
// Prints each file's size, the import's wall time, the child's peak resident memory above what
// it held before the import, and the sidecar written. Targets: every import within 5 s and
// under 200 MB of growth.
#include <SQLiteCpp/SQLiteCpp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "child_measure.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "media/scratch_dir.h"
#include "support/hostile_documents.h"
#include "support/rss_sampler.h"
#include "vault/layout.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

struct Measure {
    double seconds = 0;
    long growth_kib = 0;
    long sidecar_bytes = 0;
};

Measure import_once(const fs::path& dir, const testing::HostileDocument& doc) {
    const fs::path vault_root = dir / "vault";
    (void)vault::ensure_vault_initialized(vault_root);
    SQLite::Database db = db::open_vault_db(vault_root);
    models::IngestAssetPayload p;
    p.provider = "bench";
    p.origin_type = "import";
    p.file_name = "warm.txt";
    testing::write_file(dir / "warm.txt", "warm up");
    (void)vault::ingest_asset_file_with_edge_override(vault_root, db, p, dir / "warm.txt", std::nullopt);
    const fs::path file = dir / doc.name;
    testing::write_file(file, doc.bytes);
    testing::RssSampler sampler;
    const auto start = std::chrono::steady_clock::now();
    p.file_name = doc.name;
    const auto r = vault::ingest_asset_file_with_edge_override(vault_root, db, p, file, std::nullopt);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.growth_kib = sampler.stop();
    SQLite::Statement st(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
    st.bind(1, r.asset_id);
    if (st.executeStep())
        m.sidecar_bytes = static_cast<long>(
            fs::file_size(vault_root / fs::path(st.getColumn(0).getString()).parent_path() / "meta.json"));
    return m;
}

}  // namespace

int main() {
    std::printf("load %s\n", bench::load_average().c_str());
    bool within = true;
    for (const testing::HostileDocument& doc : testing::hostile_documents()) {
        const auto scratch = media::ScratchDir::create();
        if (!scratch) return 1;
        const auto [m, peak_mb] = bench::in_child<Measure>([&] { return import_once(scratch->path(), doc); });
        const bool ok = m.seconds < 5.0 && m.growth_kib < 200 * 1024;
        within = within && ok;
        std::printf("%-14s %7.1f KB  %6.0f ms  +%5.1f MB (peak %5.1f MB)  sidecar %6.1f KB  %s\n", doc.name,
                    static_cast<double>(doc.bytes.size()) / 1024.0, m.seconds * 1000.0,
                    static_cast<double>(m.growth_kib) / 1024.0, peak_mb,
                    static_cast<double>(m.sidecar_bytes) / 1024.0, ok ? "ok" : "OVER");
    }
    return within ? 0 : 1;
}
