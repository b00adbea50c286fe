#pragma once
// Bringing files and images the user already holds into the vault: files picked from the disk,
// files a watched folder announced, and images pasted or annotated in the window. Each opens
// its own index connection and passes its content through the ingest core.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace brevonix::vault {

// Started after an import that created assets, with every new asset id in import order
// (duplicates excluded); the text-recognition pass runs behind it.
using NewAssetsLauncher = std::function<void(std::vector<std::string> new_ids)>;

// A file of an import and what became of it; `reason` names the file itself.
struct ImportNote {
    std::string path;
    std::string reason;
};

struct LocalImportOutcome {
    std::uint64_t created = 0;
    std::vector<std::string> new_ids;
    std::vector<ImportNote> skipped;       // files not imported, in the order given
    std::vector<ImportNote> kept_sources;  // imported files that were to go to the Trash but stay
    bool cancelled = false;                // stopped between files; what was stored stays
    bool complete() const { return skipped.empty() && kept_sources.empty(); }
};

// Where an import stands: files taken so far (imported, found stored already, or not
// imported) out of the distinct files it was given.
struct ImportProgress {
    std::uint64_t processed = 0;
    std::uint64_t total = 0;
    std::uint64_t added = 0;
    std::uint64_t skipped = 0;   // found stored already
    std::uint64_t failed = 0;    // not imported, with a reason
    std::string current_name;    // the file name last taken
    bool done = false;           // the last report
    bool cancelled = false;      // with `done`: stopped before every file was taken
};

// How an import runs: its progress sink (called from the import's own threads, at most every
// `progress_interval` and once more when it ends), a flag that stops it between files, and how
// many files go through the ingest core at once (0: one per core, at most kMaxImportWorkers).
struct ImportControl {
    std::function<void(const ImportProgress&)> progress;
    const std::atomic<bool>* cancel = nullptr;
    unsigned workers = 0;
    std::chrono::milliseconds progress_interval{100};
};

// Each worker holds one file's decode at a time: a 12-megapixel picture costs about 50 MB.
inline constexpr unsigned kMaxImportWorkers = 12;

struct LocalImportOptions {
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    // Present (even empty): every file is a local edit of this asset.
    std::optional<std::string> parent_asset_id;
};

// Imports the files, a path listed again once, several at a time on threads of their own, each
// with its own index connection; the outcome lists them in the order given. A file that cannot be imported is
// noted in `skipped` with the reason, and the import goes on with the next: a path holding a
// NUL, a name that is not UTF-8, a missing or unreadable file, anything but a regular file
// (refused at once, never waited on), an empty file, and one the ingest core refused (one that
// changed while it was read among them). The launcher is called once when at least one asset
// was created. Throws only when the index cannot be opened or written. Local edits of one asset
// go in one at a time, in the order given, since each takes the next version number.
LocalImportOutcome import_local_files(const std::filesystem::path& vault_root, const std::vector<std::string>& paths,
                                      const LocalImportOptions& options, const NewAssetsLauncher& launcher,
                                      const ImportControl& control = {});

// The same for files a watched folder announced, with the folder's own payload; with
// `move_sources_to_trash` each file that was ingested (a duplicate too) is then moved into the
// user's Trash, when it still holds the content the asset was stored from. A source that
// changed since, or whose move failed, stays and is noted in `kept_sources`.
LocalImportOutcome import_watch_folder_batch(const std::filesystem::path& vault_root,
                                             const std::vector<std::string>& paths,
                                             const std::optional<std::string>& project_id, bool move_sources_to_trash,
                                             const NewAssetsLauncher& launcher, const ImportControl& control = {});

// True when the file holds, as it is now, the content the asset was stored from (its `sha256`
// in the index, the hash of the bytes read, whatever preparation changed in the stored copy).
bool source_matches_asset(SQLite::Database& db, const std::string& asset_id, const std::filesystem::path& path);

// "3 new assets imported; 2 files not imported: <reason>; <reason>": the text a command
// fails with when an import was not complete, so that every file left out is named.
std::string import_summary(const LocalImportOutcome& outcome);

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
