#include "vault/health.h"

#include <SQLiteCpp/Statement.h>
#include <sys/stat.h>

#include <unordered_set>

#include "common/errors.h"
#include "common/text.h"
#include "db/cache_dir.h"
#include "db/sql_row.h"
#include "db/vault_log.h"
#include "ingest/thumbnails.h"
#include "models/app_config.h"
#include "models/asset_meta.h"
#include "models/vault_paths.h"
#include "vault/intent_recovery.h"
#include "vault/rebuild.h"
#include "vault/rebuild_scan.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

bool quick_check_ok(SQLite::Database& db) noexcept {
    try {
        SQLite::Statement st(db, "PRAGMA quick_check");
        if (!st.executeStep()) return false;
        std::string first = st.getColumn(0).getString();
        for (char& c : first)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return first == "ok";
    } catch (const std::exception&) {
        return false;
    }
}

struct IndexRow {
    std::string id;
    std::string rel_path;
    std::string media_type;
};

// Why a rebuild leaves the sidecar out; nothing when it indexes it.
const char* problem_reason(const ScannedAsset& s) {
    switch (s.problem) {
        case SidecarProblem::unreadable: return "unreadable";
        case SidecarProblem::not_json: return "not_json";
        case SidecarProblem::wrong_record: return "wrong_record";
        case SidecarProblem::none: break;
    }
    // An ingest under way writes its sidecar before its row; it is not the user's to fix.
    return s.stored || s.pending_marker ? nullptr : "missing_file";
}

bool file_exists(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

VaultHealthReport check_and_repair_vault_health(const fs::path& vault_root, SQLite::Database& db, bool repair) {
    (void)finish_left_intents(vault_root, db);  // changes a crash cut off are finished first
    VaultHealthReport report;
    report.sqlite_integrity_ok = quick_check_ok(db);

    std::vector<IndexRow> rows;
    std::optional<SQLite::Statement> query;
    try {
        query.emplace(db, "SELECT id, file_rel_path, COALESCE(NULLIF(media_type, ''), 'image') FROM assets");
    } catch (const SQLite::Exception& e) {
        throw AppError(e.what());
    }
    try {
        while (query->executeStep()) {
            try {
                rows.push_back({db::row::text(*query, 0), db::row::text(*query, 1), db::row::text(*query, 2)});
            } catch (const db::ColumnError&) {
            }
        }
    } catch (const SQLite::Exception&) {
        // The rows read so far are what the check can vouch for.
    }
    report.total_db_assets = rows.size();
    std::unordered_set<std::string> ids;
    for (const auto& r : rows) ids.insert(r.id);

    const fs::path thumbs = db::thumbs_dir(vault_root);
    // The rebuild's own scan, so that what counts as indexable here is what a rebuild indexes.
    const auto sidecars = scan_vault_assets(vault_root, thumbs, sidecar_reading_threads());
    report.total_disk_sidecars = sidecars.size();
    std::uint64_t indexable_orphans = 0;
    for (const ScannedAsset& s : sidecars) {
        const char* reason = problem_reason(s);
        if (reason) {
            fs::path sidecar = fs::path(sidecars.folder(s)) / models::kSidecarFileName;
            report.unindexable_sidecars.push_back(
                {vault_relative_text(vault_root, sidecar).value_or(models::vault_path_text(sidecar)), reason});
        }
        // Unreadable sidecars are counted on disk but are nobody's orphan.
        if (s.problem != SidecarProblem::none || ids.contains(std::string(s.id))) continue;
        ++report.orphan_disk_sidecars;
        // An ingest still under way (or cut off) is finished or dropped by the ingest itself.
        if (s.stored && !s.pending_marker) ++indexable_orphans;
    }
    if (repair) {
        std::vector<std::string> lines;
        for (const auto& u : report.unindexable_sidecars) lines.push_back(u.path + ": cannot be indexed (" + u.reason + ")");
        append_to_vault_log(vault_root, "health", lines);
    }

    for (const auto& r : rows) {
        // A path that leaves the vault names no file of this vault: it counts as missing.
        const auto stored = resolve_vault_path(vault_root, r.rel_path);
        if (!stored || !file_exists(*stored)) {
            report.missing_original_files.push_back(r.id);
            continue;
        }
        if (r.media_type != "image" || !is_plain_file_name(r.id + ".webp")) continue;
        const fs::path thumb = thumbs / (r.id + ".webp");
        if (file_exists(thumb)) continue;
        ++report.missing_thumbnails;
        if (!repair || !write_image_thumbnail(*stored, thumb)) continue;
        try {
            SQLite::Statement update(db, "UPDATE assets SET thumb_rel_path = ?1 WHERE id = ?2");
            update.bind(1, thumb_rel_path_for(r.id));
            update.bind(2, r.id);
            update.exec();
        } catch (const SQLite::Exception&) {
            // The file exists now; the row learns its path at the next rebuild.
        }
        ++report.repaired_thumbnails;
    }

    if (repair && (indexable_orphans > 0 || !report.sqlite_integrity_ok)) {
        try {
            report.repaired_index_count = rebuild_index_from_disk(vault_root, db);
        } catch (const std::exception&) {
            report.repaired_index_count = 0;
        }
    }
    return report;
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `marker` stands in `component` as a word of its own: not run together with a
// letter on either side ("nas" in "my-nas" or "NAS01", never in "jonas").
bool has_word(std::string_view component, std::string_view marker) {
    for (std::size_t at = component.find(marker); at != std::string_view::npos; at = component.find(marker, at + 1)) {
        const std::size_t end = at + marker.size();
        if ((at == 0 || !is_ascii_letter(component[at - 1])) &&
            (end == component.size() || !is_ascii_letter(component[end])))
            return true;
    }
    return false;
}

// The folders of a path written with either separator, lower-cased.
std::vector<std::string> lower_components(std::string_view path) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text::to_lower(path)) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// A synchronised cloud folder or a network or removable mount, judged by the path's folders:
// a folder named after a sync service or network storage, or a place below a mount point
// (/Volumes, /mnt, /media, /run/media, a gvfs mount).
bool is_cloud_or_network_path(std::string_view path) {
    const auto parts = lower_components(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool below = i + 1 < parts.size();
        if (below && (part == "volumes" || part == "gvfs" || part == ".gvfs")) return true;
        if (below && i == 0 && (part == "mnt" || part == "media")) return true;
        if (below && i == 1 && part == "media" && parts[0] == "run") return true;
        for (std::string_view marker : {"mobile documents", "icloud", "com~apple~clouddocs", "dropbox", "onedrive",
                                        "google drive", "googledrive", "nutstore", "坚果云", "synology", "nas", "smb",
                                        "nextcloud", "owncloud"}) {
            if (has_word(part, marker)) return true;
        }
    }
    return false;
}

}  // namespace

VaultStorageHealthInfo vault_storage_health_info(const fs::path& vault_root) {
    VaultStorageHealthInfo info;
    info.vault_path = models::vault_path_text(vault_root);
    info.is_cache_isolated = !is_lexically_below(vault_root, db::db_file_path(vault_root));
    info.is_cloud_or_nas = is_cloud_or_network_path(info.vault_path);
    info.storage_hint = info.is_cloud_or_nas
                            ? "检测到云盘 / NAS 同步路径：SQLite 索引与缩略图缓存已隔离至本机应用缓存目录，不会产生 WAL "
                              "锁冲突，可安全跨机同步原图与 meta.json"
                            : "本地高速金库：SQLite 索引与缩略图已隔离至外部缓存，随时可直接移入 iCloud / Dropbox / NAS "
                              "实现团队共享";
    return info;
}

}  // namespace brevonix::vault
