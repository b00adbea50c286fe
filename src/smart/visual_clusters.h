#pragma once
// Visual near-duplicates: a 64-bit difference hash per live image (a video through its
// thumbnail), cached in the index and the sidecar, and clusters of assets whose hashes lie
// close or whose stored files are byte-identical, joined by single linkage. A cluster is
// resolved in one undoable step: the others trashed, or folded under the keeper's lineage.
#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "models/undo_history.h"

namespace brevonix::smart_organize {

inline constexpr std::uint32_t kDefaultClusterHamming = 8;
inline constexpr std::uint32_t kMaxClusterHamming = 18;
inline constexpr std::size_t kMaxClusterCandidates = 3000;

// A decoded picture as interleaved 8-bit samples, row by row: 1 or 2 bands (grey, grey with
// alpha) or 3 or 4 (RGB, RGBA). Alpha is ignored.
struct PixelImage {
    int width = 0;
    int height = 0;
    int bands = 3;
    std::vector<std::uint8_t> samples;
};

// The difference hash: the picture resized to exactly 9 x 8 with a linear filter, to BT.709
// grey; bit 8r + c set when grey(r, c) > grey(r, c + 1). 16 lower-case hex digits. Throws
// AppError for an empty picture or one whose samples do not fill its size.
std::string compute_visual_dhash_from_image(const PixelImage& image);

// The hash of an image file's bytes (format from the content; decoded with shrink-on-load
// and the usual pixel cap), or nothing when they do not decode.
std::optional<std::string> compute_visual_dhash_for_bytes(std::string_view bytes);

// The hash of one asset: its cached thumbnail first, else its stored file (`file_abs_path`);
// nothing when neither decodes.
std::optional<std::string> compute_visual_dhash_for_path(const std::filesystem::path& vault_root,
                                                         const std::string& asset_id,
                                                         const std::filesystem::path& file_abs_path);

// Bits in which the two hashes differ; 64 when either is not a hexadecimal 64-bit number
// (white space trimmed, either case, one leading "+" allowed).
std::uint32_t hamming_distance_hex(std::string_view a, std::string_view b);

// round(100 x (64 - distance) / 64), halves away from zero; a distance above 64 counts as 64.
std::uint32_t similarity_pct_of(std::uint32_t distance);

struct VisualClusterMember {
    static constexpr std::string_view kRecordName = "VisualClusterMember";
    std::string asset_id;
    std::string root_asset_id;
    std::string title;
    std::string file_name;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::uint64_t file_size = 0;
    std::int32_t rating = 0;
    bool is_favorite = false;
    bool has_psd_source = false;
    std::string thumb_url;
    std::uint32_t distance_to_best = 0;
    std::uint32_t similarity_pct = 100;
    bool is_recommended_keep = false;
    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.req("root_asset_id", root_asset_id);
        f.req("title", title);
        f.req("file_name", file_name);
        f.opt("width", width);
        f.opt("height", height);
        f.req("file_size", file_size);
        f.req("rating", rating);
        f.req("is_favorite", is_favorite);
        f.req("has_psd_source", has_psd_source);
        f.req("thumb_url", thumb_url);
        f.req("distance_to_best", distance_to_best);
        f.req("similarity_pct", similarity_pct);
        f.req("is_recommended_keep", is_recommended_keep);
    }
};

struct VisualClusterGroup {
    static constexpr std::string_view kRecordName = "VisualClusterGroup";
    std::string cluster_id;  // "cl_" and the keeper's id
    std::string kind;        // "exact_duplicate", "near_duplicate" or "visual_series"
    std::uint32_t similarity_pct = 100;
    std::string recommended_keep_id;
    bool already_same_lineage = false;
    std::vector<VisualClusterMember> members;  // keeper first, then by rising distance
    template <class F>
    void fields(F& f) {
        f.req("cluster_id", cluster_id);
        f.req("kind", kind);
        f.req("similarity_pct", similarity_pct);
        f.req("recommended_keep_id", recommended_keep_id);
        f.req("already_same_lineage", already_same_lineage);
        f.req("members", members);
    }
};

struct VisualClusterScanReport {
    static constexpr std::string_view kRecordName = "VisualClusterScanReport";
    std::uint64_t total_hashed = 0;
    std::uint64_t newly_hashed = 0;
    std::uint64_t cluster_count = 0;
    std::uint64_t total_redundant_items = 0;
    std::vector<VisualClusterGroup> clusters;
    template <class F>
    void fields(F& f) {
        f.req("total_hashed", total_hashed);
        f.req("newly_hashed", newly_hashed);
        f.req("cluster_count", cluster_count);
        f.req("total_redundant_items", total_redundant_items);
        f.req("clusters", clusters);
    }
};

// Called while hashes are computed: how many of the assets lacking one are done, of how many.
using ClusterScanProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct ClusterScanOptions {
    ClusterScanProgress progress;
    const std::atomic<bool>* stop = nullptr;    // raised (at exit): hashing ends early, the scan goes on
    const std::atomic<bool>* cancel = nullptr;  // raised by the user: hashing ends, the scan fails
};

// The newest 3000 live images and videos, each with its cached 16-character hash or one
// computed now (stored in the index, then the sidecar; failures to store are ignored), linked
// when their SHA-256 match or their hashes lie within min(max_distance, 18) bits. Clusters of
// two or more, largest first, then most similar, then by cluster id. Throws AppError with the
// database's text when the candidates cannot be read, and "任务已由用户取消" when `cancel` was
// raised (the hashes computed until then are kept).
VisualClusterScanReport scan_visual_clusters(const std::filesystem::path& vault_root, SQLite::Database& db,
                                             std::uint32_t max_distance, std::uint16_t port,
                                             const std::string& media_key, const ClusterScanOptions& options = {});

// "trash_duplicates" moves the others to the trash; "collapse_lineage" makes each a lineage
// child of the keeper and the keeper its chain's cover. Others equal to the keeper are left
// out; with none left, (0, nothing). Throws AppError "不支持的聚类处理动作：{}" for another
// action, and the batch edit's error for the trash.
vault::UndoableCount resolve_visual_cluster(const std::filesystem::path& vault_root, SQLite::Database& db,
                                            const std::string& keep_id, const std::vector<std::string>& other_ids,
                                            const std::string& action);

}  // namespace brevonix::smart_organize
