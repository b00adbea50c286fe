#include "vault/diagnostic_bundle.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/program_version.h"
#include "common/text.h"
#include "db/cache_dir.h"
#include "db/catalogue.h"
#include "db/open.h"
#include "media/clean_encode.h"
#include "media/zip_writer.h"
#include "vault/health.h"

namespace brevonix::delivery {

namespace fs = std::filesystem;
using codec::json;
using codec::ojson;

namespace {

constexpr std::uint64_t kMaxDiagnosticConfigBytes = std::uint64_t{16} << 20;

std::optional<json> diagnostic_config_summary(const fs::path& config_path) {
    std::string text;
    try {
        text = read_file_bytes(config_path, kMaxDiagnosticConfigBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const json config = json::parse(text, nullptr, false);
    if (config.is_discarded()) return std::nullopt;
    auto member = [&](const char* key) -> const json* {
        if (!config.is_object()) return nullptr;
        auto it = config.find(key);
        return it == config.end() ? nullptr : &*it;
    };
    auto is_text = [&](const char* key) {
        const json* v = member(key);
        return v && v->is_string();
    };
    auto length = [&](const char* key) -> std::uint64_t {
        const json* v = member(key);
        return v && v->is_array() ? v->size() : 0;
    };
    json summary = json::object();
    summary["has_current_vault"] = is_text("current_vault_path");
    summary["has_preferred_editor"] = is_text("preferred_editor_app");
    summary["paired_extension_count"] = length("paired_extensions");
    summary["recent_vault_count"] = length("recent_vaults");
    return summary;
}

std::uint64_t count_folder_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    std::uint64_t n = 0;
    for (; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// The health report's counts and the ids of assets whose stored file is missing; the names of
// sidecars the report also lists are paths, and stay out.
std::string diagnostic_health_text(const vault::VaultHealthReport& r) {
    ojson out = ojson::object();
    out["sqlite_integrity_ok"] = r.sqlite_integrity_ok;
    out["total_db_assets"] = r.total_db_assets;
    out["total_disk_sidecars"] = r.total_disk_sidecars;
    out["missing_original_files"] = r.missing_original_files;
    out["missing_thumbnails"] = r.missing_thumbnails;
    out["orphan_disk_sidecars"] = r.orphan_disk_sidecars;
    out["repaired_thumbnails"] = r.repaired_thumbnails;
    out["repaired_index_count"] = r.repaired_index_count;
    return codec::dump_pretty(out);
}

}  // namespace

std::string_view build_architecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__)
    return "powerpc64";
#elif defined(__s390x__)
    return "s390x";
#else
    return "unknown";
#endif
}

std::string rfc3339_utc(std::int64_t unix_ns) {
    std::int64_t secs = unix_ns / 1'000'000'000;
    std::int64_t frac = unix_ns % 1'000'000'000;
    if (frac < 0) {
        frac += 1'000'000'000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (frac % 1'000'000'000 == 0) {
    } else if (frac % 1'000'000 == 0) {
        out += fmt::format(".{:03}", frac / 1'000'000);
    } else if (frac % 1'000 == 0) {
        out += fmt::format(".{:06}", frac / 1'000);
    } else {
        out += fmt::format(".{:09}", frac);
    }
    return out + "+00:00";
}

DiagnosticExportReport export_diagnostic_bundle(const std::optional<fs::path>& vault_root, const fs::path& config_path,
                                                const fs::path& dest_path) {
    if (dest_path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dest_path.parent_path(), ec);
        if (ec) throw AppError(ec.message());
    }
    // A map sorted by key: the members come out in byte order of their names.
    json summary = json::object();
    summary["app"] = "QUON (翠隼)";
    summary["version"] = kProgramVersion;
    summary["os"] = "linux";
    summary["arch"] = build_architecture();
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    summary["generated_at"] = rfc3339_utc(now.count());
    summary["cwebp_available"] = find_cwebp_binary().has_value();
    summary["ffmpeg_available"] = find_ffmpeg_binary().has_value();
    summary["privacy_notice"] =
        "This diagnostic bundle is strictly redacted: no auth tokens, media keys, prompts, URLs, or image bytes are "
        "included.";
    if (auto config = diagnostic_config_summary(config_path)) summary["config_summary"] = std::move(*config);

    std::optional<std::string> health_text;
    if (vault_root) {
        std::optional<db::PooledDb> lease;
        try {
            lease.emplace(db::lease_vault_db(*vault_root));
        } catch (const std::exception&) {
            lease.reset();
        }
        if (lease) {
            SQLite::Database& db = **lease;
            const db::AssetTotals totals = db::count_assets(db);
            std::uint64_t projects = 0, categories = 0;
            try {
                projects = db::list_projects(db).size();
            } catch (const std::exception&) {
            }
            try {
                categories = db::list_categories(db).size();
            } catch (const std::exception&) {
            }
            json stats = json::object();
            stats["archived_assets"] = totals.archived;
            stats["cached_thumbs_count"] = count_folder_entries(db::local_cache_dir(*vault_root) / "thumbs");
            stats["categories_count"] = categories;
            stats["conversations"] = totals.conversations;
            stats["favorite_assets"] = totals.favorites;
            stats["projects_count"] = projects;
            stats["total_assets"] = totals.live;
            stats["total_bytes"] = static_cast<std::uint64_t>(std::max<std::int64_t>(totals.total_bytes, 0));
            summary["vault_stats"] = std::move(stats);
            try {
                health_text = diagnostic_health_text(vault::check_and_repair_vault_health(*vault_root, db, false));
            } catch (const std::exception&) {
                health_text.reset();
            }
        }
    }

    media_multimodal::ZipWriter zip;
    zip.set_unix_mode(0644);
    zip.add("diagnostic-summary.json", codec::dump_pretty(ojson(summary)), true);
    if (health_text) zip.add("vault-health.json", std::move(*health_text), true);
    const std::string archive = zip.finish();
    try {
        media::write_atomic_impl(dest_path, archive, false);
    } catch (const std::exception& e) {
        throw AppError(e.what());
    }
    return DiagnosticExportReport{text::from_utf8_lossy(dest_path.native()), archive.size(), health_text ? 2u : 1u};
}

}  // namespace brevonix::delivery
