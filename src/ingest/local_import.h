#pragma once
// Bringing files and images the user already holds into the vault: files picked from the disk,
// files a watched folder announced, and images pasted or annotated in the window. Each opens
// its own index connection and passes its content through the ingest core.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brevonix::vault {

// Started after an import that created assets, with every new asset id in import order
// (duplicates excluded); the text-recognition pass runs behind it.
using NewAssetsLauncher = std::function<void(std::vector<std::string> new_ids)>;

struct LocalImportOutcome {
    std::uint64_t created = 0;
    std::vector<std::string> new_ids;
};

struct LocalImportOptions {
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    // Present (even empty): every file is a local edit of this asset.
    std::optional<std::string> parent_asset_id;
};

// Imports the files in order. A path that is not a readable file is skipped. The first ingest
// failure ends the import with its text: earlier files stay imported, later ones are not read,
// and the launcher is not called. Otherwise the launcher is called once when at least one asset
// was created. Throws AppError (the index's or the ingest core's text).
LocalImportOutcome import_local_files(const std::filesystem::path& vault_root, const std::vector<std::string>& paths,
                                      const LocalImportOptions& options, const NewAssetsLauncher& launcher);

// The same for files a watched folder announced, with the folder's own payload; with
// `move_sources_to_trash` each file that was ingested (a duplicate too) is then moved into the
// user's Trash, a failed move being ignored.
LocalImportOutcome import_watch_folder_batch(const std::filesystem::path& vault_root,
                                             const std::vector<std::string>& paths,
                                             const std::optional<std::string>& project_id, bool move_sources_to_trash,
                                             const NewAssetsLauncher& launcher);

// A pasted image (base64 or a data URL) as an ordinary asset; the id of the new asset, or of
// the one that already holds the same content. Throws AppError ("Invalid clipboard image: {}",
// the index's or the ingest core's text).
std::string ingest_clipboard_image(const std::filesystem::path& vault_root, std::string_view image_base64,
                                   const std::optional<std::string>& project_id,
                                   const std::optional<std::string>& category_id);

// An annotated copy of an asset as an annotation reference, which lists and counts leave out.
// `title` absent stores a default caption as its prompt. Throws AppError ("Invalid annotated
// image: {}", the index's or the ingest core's text).
std::string ingest_annotated_ref(const std::filesystem::path& vault_root, std::string_view image_base64,
                                 const std::optional<std::string>& title);

// The title a file's name gives: the name without its last extension (a name whose only dot
// leads is kept whole); "Imported Asset" when the path has no name in UTF-8.
std::string title_from_path(const std::filesystem::path& path);

}  // namespace brevonix::vault
