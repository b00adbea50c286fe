#include "ingest/local_import.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/text.h"
#include "db/open.h"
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

// A path the import can read as a file; anything else (missing, a folder, no permission) is
// skipped without a report.
bool import_source_readable(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return file;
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

// Ingests each readable path in order; `after_each` runs after each ingest (a duplicate too).
template <class MakePayload, class AfterEach>
LocalImportOutcome import_each_file(const fs::path& vault_root, const std::vector<std::string>& paths,
                                    MakePayload&& make_payload, AfterEach&& after_each) {
    SQLite::Database db = db::open_vault_db(vault_root);
    LocalImportOutcome outcome;
    for (const auto& raw : paths) {
        const fs::path path(raw);
        if (!import_source_readable(path)) continue;
        const auto result =
            ingest_asset_file_with_edge_override(vault_root, db, make_payload(path), path, std::nullopt);
        if (!result.deduplicated) {
            ++outcome.created;
            outcome.new_ids.push_back(result.asset_id);
        }
        after_each(path);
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

std::string title_from_path(const fs::path& path) {
    if (!import_file_name(path)) return kImportedAssetTitle;
    // stem() keeps a name whose only dot leads (".env") whole and drops only the last extension.
    return path.filename().stem().native();
}

LocalImportOutcome import_local_files(const fs::path& vault_root, const std::vector<std::string>& paths,
                                      const LocalImportOptions& options, const NewAssetsLauncher& launcher) {
    const bool local_edit = options.parent_asset_id.has_value();
    auto outcome = import_each_file(
        vault_root, paths,
        [&](const fs::path& path) {
            IngestAssetPayload p = import_file_payload(path, local_edit ? "photoshop" : "manual",
                                                local_edit ? "local_edit" : "import");
            p.parent_asset_id = options.parent_asset_id;
            p.project_id = options.project_id;
            p.category_id = options.category_id;
            return p;
        },
        [](const fs::path&) {});
    launch_after_import(outcome, launcher);
    return outcome;
}

LocalImportOutcome import_watch_folder_batch(const fs::path& vault_root, const std::vector<std::string>& paths,
                                             const std::optional<std::string>& project_id, bool move_sources_to_trash,
                                             const NewAssetsLauncher& launcher) {
    auto outcome = import_each_file(
        vault_root, paths,
        [&](const fs::path& path) {
            IngestAssetPayload p = import_file_payload(path, "watch_folder", "import");
            p.project_id = project_id;
            return p;
        },
        [&](const fs::path& path) {
            if (!move_sources_to_trash) return;
            try {
                watch_folders::move_file_to_system_trash(path);
            } catch (const std::exception&) {
                // the asset is imported; the source simply stays where it was
            }
        });
    launch_after_import(outcome, launcher);
    return outcome;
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
