#include "imports/eagle_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "catalogue/taxonomy.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/text.h"
#include "db/open.h"
#include "db/vault_log.h"
#include "imports/eagle_items.h"
#include "imports/eagle_taxonomy.h"
#include "ingest/import_workers.h"

namespace brevonix::eagle_import {

namespace fs = std::filesystem;

namespace {

// Item folders by the name rule of the import: UTF-8, longer than ".info", ending in ".info".
std::vector<fs::path> list_item_folders(const fs::path& images_dir) {
    std::error_code ec;
    fs::directory_iterator it(images_dir, ec);
    if (ec) throw AppError(fmt::format("无法遍历 Eagle images 目录: {}", ec.message()));
    std::vector<fs::path> folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec)) continue;
        const std::string name = it->path().filename().native();
        if (!text::is_valid_utf8(name) || name.size() <= 4 || !name.ends_with(".info")) continue;
        folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::optional<std::string> read_eagle_item_text(const fs::path& item_dir) {
    try {
        return read_file_bytes(item_dir / "metadata.json", kMaxEagleMetadataBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What became of one item folder; filled by the worker that took it.
struct EagleItemSlot {
    enum class State { untaken, unreadable, unparsable, skipped_deleted, done } state = State::untaken;
    EagleItemOutcome outcome;
};

}  // namespace

void count_folders_recursive(const std::vector<EagleFolderNode>& folders, std::uint64_t& total, std::uint64_t& locked) {
    for (const auto& folder : folders) {
        ++total;
        if (folder.password && !text::trim(*folder.password).empty()) ++locked;
        count_folders_recursive(folder.children, total, locked);
    }
}

EagleImportReport import_eagle_library(const std::string& library_path, const fs::path& vault_root,
                                       const EagleImportOptions& options, const vault::ImportControl& control) {
    const ResolvedEagleSource source = resolve_eagle_source(library_path);
    const EagleRootMetadata root = read_root_metadata(source);
    EagleImportReport report;
    report.target_vault_path = text::from_utf8_lossy(vault_root.native());

    SQLite::Database first = db::open_vault_db(vault_root);
    std::map<std::string, std::string> folder_map;
    create_nested_projects_recursive(root.folders, std::nullopt, first, folder_map, report.created_projects_count,
                                     report.warnings);
    if (report.created_projects_count > 0) {
        try {
            vault::sync_vault_manifest_taxonomies(vault_root, first);
        } catch (const std::exception& e) {
            vault::append_to_vault_log(vault_root, "import", {fmt::format("Eagle import: projects not mirrored: {}", e.what())});
        }
    }
    report.migrated_tag_groups_count = migrate_tag_groups(root.tags_groups, vault_root);
    report.migrated_smart_folders_count = migrate_smart_folders(root.smart_folders, vault_root, report.warnings);

    const std::vector<fs::path> items = list_item_folders(source.images_dir);
    std::vector<EagleItemSlot> slots(items.size());
    const EagleItemContext context{&folder_map, options.favorite_five_star};

    std::mutex mu;
    vault::ImportProgress progress;
    progress.total = items.size();
    auto last_sent = std::chrono::steady_clock::time_point{};

    auto take = [&](SQLite::Database& db, std::size_t i) {
        EagleItemSlot& slot = slots[i];
        const auto text = read_eagle_item_text(items[i]);
        if (!text) {
            slot.state = EagleItemSlot::State::unreadable;
            return;
        }
        EagleItemMetadata item;
        try {
            item = read_item_metadata_text(*text);
        } catch (const AppError&) {
            slot.state = EagleItemSlot::State::unparsable;
            return;
        }
        if (item.is_deleted && !options.include_deleted) {
            slot.state = EagleItemSlot::State::skipped_deleted;
            return;
        }
        slot.outcome = import_eagle_item(vault_root, db, items[i], item, context);
        slot.state = EagleItemSlot::State::done;
    };
    auto report_progress = [&](std::size_t i) {
        if (!control.progress) return;
        std::lock_guard lock(mu);
        const EagleItemSlot& slot = slots[i];
        ++progress.processed;
        if (slot.state == EagleItemSlot::State::unparsable ||
            (slot.state == EagleItemSlot::State::done && slot.outcome.kind == EagleItemOutcome::Kind::failed))
            ++progress.failed;
        else if (slot.state == EagleItemSlot::State::done && slot.outcome.kind == EagleItemOutcome::Kind::imported)
            ++progress.added;
        else if (slot.state != EagleItemSlot::State::unreadable)
            ++progress.skipped;
        progress.current_name = text::from_utf8_lossy(items[i].filename().native());
        const auto now = std::chrono::steady_clock::now();
        if (now - last_sent < control.progress_interval) return;
        last_sent = now;
        control.progress(progress);
    };
    // As the file import does: shared flushes for the stored files and sidecars, shared
    // transactions for the rows of the items going in side by side.
    vault::run_import_workers(vault_root, first, items.size(), vault::import_worker_count(control, items.size()),
                              control, take, report_progress);

    bool stopped_early = false;
    for (EagleItemSlot& slot : slots) {
        switch (slot.state) {
            case EagleItemSlot::State::untaken: stopped_early = true; break;
            case EagleItemSlot::State::unreadable: break;
            case EagleItemSlot::State::unparsable: ++report.failed_count; break;
            case EagleItemSlot::State::skipped_deleted: ++report.skipped_deleted_count; break;
            case EagleItemSlot::State::done:
                switch (slot.outcome.kind) {
                    case EagleItemOutcome::Kind::failed:
                        ++report.failed_count;
                        if (slot.outcome.warning) push_warning(report.warnings, std::move(*slot.outcome.warning));
                        break;
                    case EagleItemOutcome::Kind::deduplicated: ++report.deduplicated_count; break;
                    case EagleItemOutcome::Kind::imported:
                        ++report.imported_count;
                        report.migrated_comments_count += slot.outcome.comments;
                        report.imported_asset_ids.push_back(std::move(slot.outcome.asset_id));
                        break;
                }
                break;
        }
    }
    report.stopped = stopped_early;
    if (control.progress) {
        std::lock_guard lock(mu);
        progress.done = true;
        progress.cancelled = stopped_early;
        control.progress(progress);
    }
    return report;
}

EagleLibraryPreview inspect_eagle_library(const std::string& library_path) {
    const ResolvedEagleSource source = resolve_eagle_source(library_path);
    const EagleRootMetadata root = read_root_metadata(source);
    EagleLibraryPreview preview;
    preview.library_path = source.library_path;
    preview.library_name = source.library_name;
    preview.source_kind = source.source_kind;
    count_folders_recursive(root.folders, preview.folder_count, preview.locked_folder_count);
    std::vector<FlatSmartFolder> flat;
    flatten_smart_folders(root.smart_folders, "", flat);
    preview.smart_folder_count = flat.size();
    preview.tag_group_count = root.tags_groups.size();

    std::set<std::string> tags;
    std::error_code ec;
    fs::directory_iterator it(source.images_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec)) continue;
        const std::string name = text::from_utf8_lossy(it->path().filename().native());
        if (name.size() < 5 || !name.ends_with(".info")) continue;
        const auto text = read_eagle_item_text(it->path());
        if (!text) continue;
        EagleItemMetadata item;
        try {
            item = read_item_metadata_text(*text);
        } catch (const AppError&) {
            continue;
        }
        if (item.is_deleted) {
            ++preview.deleted_items;
            continue;
        }
        if (find_thumbnail_file(it->path())) ++preview.thumbnail_count;
        std::string format(text::trim(item.ext));
        for (char& c : format)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        ++preview.format_counts[format.empty() ? "other" : format];
        for (const auto& t : item.tags)
            if (auto tt = text::trim(t); !tt.empty()) tags.emplace(tt);
        std::uint64_t size = item.size;
        if (size == 0) {
            if (auto original = find_original_asset_file(it->path(), item)) {
                std::error_code size_ec;
                const auto n = fs::file_size(*original, size_ec);
                if (!size_ec) size = n;
            }
        }
        preview.total_bytes = size > UINT64_MAX - preview.total_bytes ? UINT64_MAX : preview.total_bytes + size;
        if (preview.sample_titles.size() <= 5) {
            const std::string title(text::trim(item.name));
            preview.sample_titles.push_back(title.empty() ? item.id : title);
        }
        ++preview.total_items;
    }
    preview.unique_tag_count = tags.size();
    return preview;
}

}  // namespace brevonix::eagle_import
