#include "ingest/local_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <SQLiteCpp/Statement.h>

#include "common/atomic_write.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/group_flush.h"
#include "common/io_error.h"
#include "common/text.h"
#include "db/group_commit.h"
#include "db/open.h"
#include "db/statement_cache.h"
#include "ingest/import_workers.h"
#include "ingest/ingest_core.h"
#include "models/ingest_payload.h"
#include "platform/trash.h"

namespace brevonix::vault {

namespace fs = std::filesystem;
using models::IngestAssetPayload;

namespace {

constexpr const char* kImportedAssetTitle = "Imported Asset";
constexpr const char* kPastedImagePrompt = "剪贴板粘贴图片";
constexpr const char* kAnnotatedRefPrompt = "标注改图参考图";

std::string shown(const fs::path& path) { return text::from_utf8_lossy(path.native()); }

// A name shown with U+FFFD in place of bytes that are not UTF-8 (as a watched folder's notice
// or a lossy caller hands it on) names no file; the folder's own entry does. Finds that entry,
// so the import can refuse it by the name rule instead of reporting a missing file.
std::optional<std::string> not_utf8_twin(const fs::path& path) {
    const std::string wanted = path.filename().native();
    if (wanted.find("\xEF\xBF\xBD") == std::string::npos) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!text::is_valid_utf8(name) && text::from_utf8_lossy(name) == wanted) return it->path().native();
    }
    return std::nullopt;
}

// Why the file at `path` cannot be imported, or nothing when it can be read as a file with
// content. Opened non-blocking and checked by fstat: a FIFO, device or socket is refused at
// once, never waited on.
std::optional<std::string> import_refusal(const fs::path& path) {
    if (auto nul = nul_in_path_error(path)) return *nul;
    if (!text::is_valid_utf8(path.native())) return text::not_utf8_name_message(path.native());
    try {
        const OpenedFile file = open_regular_file(path);
        if (file.st.st_size == 0) return fmt::format("\"{}\" is empty", shown(path));
    } catch (const IoError& e) {
        if (e.error_number() == ENOENT)
            if (auto twin = not_utf8_twin(path)) return text::not_utf8_name_message(*twin);
        return e.what();
    }
    return std::nullopt;
}

std::optional<std::string> import_file_name(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
    return name;
}

// The payload every file import shares: its name, and its title standing as the prompt too.
IngestAssetPayload import_file_payload(const fs::path& path, std::string provider, std::string origin_type) {
    IngestAssetPayload p;
    p.provider = std::move(provider);
    p.origin_type = std::move(origin_type);
    p.file_name = import_file_name(path);
    p.title = title_from_path(path);
    p.user_prompt = p.title;
    return p;
}

// What became of one file of an import; filled by the worker that took it.
struct ImportSlot {
    bool taken = false;
    bool created = false;
    std::string asset_id;
    std::optional<ImportNote> skipped;
    std::optional<ImportNote> kept_source;
};

// Ingests the distinct paths, several at a time unless `in_order`; a file that is refused or
// fails is noted and the next one is taken. `after_each(db, path, asset_id, slot)` runs after
// each ingest (a duplicate too). Every asset is stored whole (files and sidecar synced, then
// its rows committed) by the ingest core before it counts, so a stop at any point loses
// nothing that was reported stored.
template <class MakePayload, class AfterEach>
LocalImportOutcome import_each_file(const fs::path& vault_root, const std::vector<std::string>& paths,
                                    const ImportControl& control, bool in_order, MakePayload&& make_payload,
                                    AfterEach&& after_each) {
    // A path listed again names a file this batch has taken already (and may have moved away).
    std::vector<const std::string*> files;
    {
        std::unordered_set<std::string_view> taken;
        for (const auto& raw : paths)
            if (taken.insert(raw).second) files.push_back(&raw);
    }
    std::vector<ImportSlot> slots(files.size());
    std::mutex mu;
    ImportProgress progress;
    progress.total = files.size();
    auto last_sent = std::chrono::steady_clock::time_point{};

    auto take = [&](SQLite::Database& db, ImportSlot& slot, const std::string& raw) {
        slot.taken = true;
        const fs::path path(raw);
        if (auto refused = import_refusal(path)) {
            slot.skipped = ImportNote{raw, std::move(*refused)};
            return;
        }
        models::IngestAssetResult result;
        try {
            result = ingest_asset_file_with_edge_override(vault_root, db, make_payload(path), path, std::nullopt);
        } catch (const AppError& e) {
            slot.skipped = ImportNote{raw, fmt::format("\"{}\": {}", shown(path), e.what())};
            return;
        }
        slot.created = !result.deduplicated;
        slot.asset_id = result.asset_id;
        after_each(db, path, result.asset_id, slot);
    };
    auto report = [&](const ImportSlot& slot, const std::string& raw) {
        if (!control.progress) return;
        std::lock_guard lock(mu);
        ++progress.processed;
        if (slot.skipped) ++progress.failed;
        else if (slot.created) ++progress.added;
        else ++progress.skipped;
        progress.current_name = shown(fs::path(raw).filename());
        const auto now = std::chrono::steady_clock::now();
        if (now - last_sent < control.progress_interval) return;
        last_sent = now;
        control.progress(progress);
    };
    // The first connection is opened here, so that a new index is set up once and a failure to
    // open it is the caller's at once.
    SQLite::Database first = db::open_vault_db(vault_root);
    run_import_workers(
        vault_root, first, files.size(), import_worker_count(control, files.size(), in_order), control,
        [&](SQLite::Database& db, std::size_t i) { take(db, slots[i], *files[i]); },
        [&](std::size_t i) { report(slots[i], *files[i]); });

    LocalImportOutcome outcome;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ImportSlot& slot = slots[i];
        if (!slot.taken) {
            outcome.cancelled = true;
            continue;
        }
        if (slot.skipped) outcome.skipped.push_back(std::move(*slot.skipped));
        if (slot.kept_source) outcome.kept_sources.push_back(std::move(*slot.kept_source));
        if (slot.created) {
            ++outcome.created;
            outcome.new_ids.push_back(std::move(slot.asset_id));
        }
    }
    if (control.progress) {
        std::lock_guard lock(mu);
        progress.done = true;
        progress.cancelled = outcome.cancelled;
        control.progress(progress);
    }
    return outcome;
}

void launch_after_import(const LocalImportOutcome& outcome, const NewAssetsLauncher& launcher) {
    if (launcher && !outcome.new_ids.empty()) launcher(outcome.new_ids);
}

std::string decode_import_image(std::string_view image_base64, std::string_view failure) {
    try {
        return encoding::decode_base64_content(image_base64);
    } catch (const encoding::DecodeError& e) {
        throw AppError(fmt::format("{}: {}", failure, e.what()));
    }
}

std::string ingest_import_image(const fs::path& vault_root, const IngestAssetPayload& p, std::string_view bytes) {
    SQLite::Database db = db::open_vault_db(vault_root);
    return ingest_asset_bytes_with_edge_override(vault_root, db, p, bytes, std::nullopt).asset_id;
}

}  // namespace

bool source_matches_asset(SQLite::Database& db, const std::string& asset_id, const fs::path& path) {
    SQLite::Statement q(db, "SELECT sha256 FROM assets WHERE id = ?1");
    q.bind(1, asset_id);
    if (!q.executeStep() || q.getColumn(0).isNull()) return false;
    try {
        return media::compute_file_sha256_hex(path) == q.getColumn(0).getString();
    } catch (const IoError&) {
        return false;
    }
}

std::string title_from_path(const fs::path& path) {
    if (!import_file_name(path)) return kImportedAssetTitle;
    // stem() keeps a name whose only dot leads (".env") whole and drops only the last extension.
    return path.filename().stem().native();
}

LocalImportOutcome import_local_files(const fs::path& vault_root, const std::vector<std::string>& paths,
                                      const LocalImportOptions& options, const NewAssetsLauncher& launcher,
                                      const ImportControl& control) {
    const bool local_edit = options.parent_asset_id.has_value();
    auto outcome = import_each_file(
        vault_root, paths, control, local_edit,
        [&](const fs::path& path) {
            IngestAssetPayload p = import_file_payload(path, local_edit ? "photoshop" : "manual",
                                                local_edit ? "local_edit" : "import");
            p.parent_asset_id = options.parent_asset_id;
            p.project_id = options.project_id;
            p.category_id = options.category_id;
            return p;
        },
        [](SQLite::Database&, const fs::path&, const std::string&, ImportSlot&) {});
    launch_after_import(outcome, launcher);
    return outcome;
}

LocalImportOutcome import_watch_folder_batch(const fs::path& vault_root, const std::vector<std::string>& paths,
                                             const std::optional<std::string>& project_id, bool move_sources_to_trash,
                                             const NewAssetsLauncher& launcher, const ImportControl& control) {
    auto outcome = import_each_file(
        vault_root, paths, control, false,
        [&](const fs::path& path) {
            IngestAssetPayload p = import_file_payload(path, "watch_folder", "import");
            p.project_id = project_id;
            return p;
        },
        [&](SQLite::Database& db, const fs::path& path, const std::string& asset_id, ImportSlot& slot) {
            if (!move_sources_to_trash) return;
            // The vault must hold the file as it is now, not as it was when it was read: a
            // file written to since stays where it is.
            if (!source_matches_asset(db, asset_id, path)) {
                slot.kept_source = ImportNote{
                    path.native(), fmt::format("\"{}\" changed after it was imported and stays where it is", shown(path))};
                return;
            }
            try {
                watch_folders::move_file_to_system_trash(path);
            } catch (const std::exception& e) {
                slot.kept_source =
                    ImportNote{path.native(), fmt::format("\"{}\" stays where it is: {}", shown(path), e.what())};
            }
        });
    launch_after_import(outcome, launcher);
    return outcome;
}

std::string import_summary(const LocalImportOutcome& outcome) {
    std::string out = fmt::format("{} new asset{} imported", outcome.created, outcome.created == 1 ? "" : "s");
    auto list = [&](std::string_view head, const std::vector<ImportNote>& notes) {
        if (notes.empty()) return;
        out += fmt::format("; {} {}: ", notes.size(), head);
        for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? "; " : "") + notes[i].reason;
    };
    list(outcome.skipped.size() == 1 ? "file not imported" : "files not imported", outcome.skipped);
    list(outcome.kept_sources.size() == 1 ? "source not moved to the Trash" : "sources not moved to the Trash",
         outcome.kept_sources);
    return out;
}

std::string ingest_clipboard_image(const fs::path& vault_root, std::string_view image_base64,
                                   const std::optional<std::string>& project_id,
                                   const std::optional<std::string>& category_id) {
    const std::string bytes = decode_import_image(image_base64, "Invalid clipboard image");
    IngestAssetPayload p;
    p.provider = "manual";
    p.origin_type = "import";
    p.user_prompt = kPastedImagePrompt;
    p.project_id = project_id;
    p.category_id = category_id;
    return ingest_import_image(vault_root, p, bytes);
}

std::string ingest_annotated_ref(const fs::path& vault_root, std::string_view image_base64,
                                 const std::optional<std::string>& title) {
    const std::string bytes = decode_import_image(image_base64, "Invalid annotated image");
    IngestAssetPayload p;
    p.provider = "manual";
    p.origin_type = "local_edit";
    p.asset_kind = "annotation_ref";
    p.user_prompt = title ? *title : std::string(kAnnotatedRefPrompt);
    return ingest_import_image(vault_root, p, bytes);
}

}  // namespace brevonix::vault
