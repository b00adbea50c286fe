#pragma once
// The first phase of an index rebuild: every sidecar under `assets`, listed, read and parsed by
// a few threads at a time, kept as the little the rebuild needs before it writes (the id, the
// times that order the rows, where the folder is, whether the stored file and its thumbnail
// are there, the lineage links). A vault of a million assets is held in some 200 bytes each;
// the rows themselves are made later, a batch at a time, by reading the sidecars again
// (SidecarReader).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/asset_meta.h"
#include "vault/rebuild_rows.h"

namespace brevonix::vault {

// Text of many short strings in blocks that never move: a view into it stays valid as long as
// the pool lives, and a pool moved into another keeps its views valid too.
class TextPool {
public:
    std::string_view add(std::string_view text);
    void absorb(TextPool&& other);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};

// Why a sidecar yields no asset at all.
enum class SidecarProblem : std::uint8_t {
    none,
    unreadable,    // the file cannot be read
    not_json,      // its text is no JSON
    wrong_record,  // JSON, but not an asset's record
};

// The kinds of stored file the rebuild makes a thumbnail for.
enum class ThumbnailKind : std::uint8_t { none, image, presentation };

struct LineageLink {
    std::string_view parent_asset_id;
    std::string_view edge_type;
};

// What the rebuild keeps of one sidecar. Views point into the ScannedVault that holds it.
struct ScannedAsset {
    std::uint32_t folder = 0;  // see ScannedVault::folder
    SidecarProblem problem = SidecarProblem::none;  // when set, nothing below is
    bool stored = false;          // its stored file may be indexed
    bool has_thumb = false;       // "{id}.webp" is in the cache's thumbs folder
    bool pending_marker = false;  // the folder still holds the ingest's pending marker
    ThumbnailKind thumbnail_kind = ThumbnailKind::none;  // of the stored file's media type
    std::string_view id;
    std::string_view file_name;  // of the stored file, when `stored`
    std::int64_t source_created_at = 0;
    std::int64_t ingested_at = 0;
    std::uint32_t first_link = 0;
    std::uint32_t link_count = 0;
};

namespace rebuild_scan_detail {
class ScanBuilder;
}

// Every sidecar of a vault in the order the walk finds them, with the folders they lie in.
class ScannedVault {
public:
    ScannedVault();
    ~ScannedVault();
    ScannedVault(ScannedVault&&) noexcept;
    ScannedVault& operator=(ScannedVault&&) noexcept;

    std::size_t size() const { return assets_.size(); }
    const ScannedAsset& operator[](std::size_t i) const { return assets_[i]; }
    ScannedAsset& operator[](std::size_t i) { return assets_[i]; }
    auto begin() const { return assets_.begin(); }
    auto end() const { return assets_.end(); }

    // Native path text of the sidecar's folder, and whether a link lies on the way to it.
    std::string folder(const ScannedAsset& a) const;
    bool folder_is_link(const ScannedAsset& a) const;
    // Native path text of the stored file (only when `stored`).
    std::string stored_path(const ScannedAsset& a) const;
    std::span<const LineageLink> lineage_parents(const ScannedAsset& a) const;

    struct Folder {
        std::uint32_t parent;  // itself for the walk's start
        std::string_view name;
        bool is_link = false;
    };

private:
    friend class rebuild_scan_detail::ScanBuilder;
    std::vector<Folder> folders_;
    std::vector<ScannedAsset> assets_;
    std::vector<LineageLink> links_;
    TextPool text_;
};

// Every sidecar below `vault_root/assets`, in the order `collect_all_meta_sidecars` finds them
// (same folders skipped, same link rules). One that cannot be read or parsed comes with its
// `problem` and its folder only. The stored file must be named by one plain path component,
// exist, and lie inside the vault once links are resolved; otherwise `stored` stays false.
// `threads` folders are listed at a time (at least one). Unreadable folders are skipped;
// throws only what allocation throws.
ScannedVault scan_vault_assets(const std::filesystem::path& vault_root, const std::filesystem::path& thumbs_dir,
                               unsigned threads);

// One sidecar read again for its row, as the scan would have read it now.
struct ReadAsset {
    std::string id;
    std::int64_t ingested_at = 0;
    std::unique_ptr<AssetRow> row;  // set when its stored file may be indexed
};

// Reads sidecars of a scanned vault again (from any number of threads at once), with the same
// rules for the stored file as the scan. Nothing when the sidecar can no longer be read or
// parsed: it changed since the scan.
class SidecarReader {
public:
    explicit SidecarReader(const std::filesystem::path& vault_root);
    ~SidecarReader();
    std::optional<ReadAsset> read(const std::string& folder, bool folder_is_link);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The thread count the rebuild uses: the machine's cores, at most eight.
unsigned rebuild_thread_count();
// Threads for the first reading of every sidecar: when the files are not in memory it waits
// on the disk far more than it computes, and more reads under way are served faster. Twice
// rebuild_thread_count().
unsigned sidecar_reading_threads();

}  // namespace brevonix::vault
