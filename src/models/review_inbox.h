#pragma once
// Review requests for AI agents: one private JSON file per item in the folder
// "review_inbox" of the configuration directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "models/annotation.h"
#include "models/stage_overlay.h"

namespace brevonix::models {

inline constexpr std::string_view kReviewInboxFolder = "review_inbox";
inline constexpr std::size_t kKeptResolvedReviewItems = 80;

struct ReviewInboxItem {
    static constexpr std::string_view kRecordName = "ReviewInboxItem";
    std::string id;
    std::string asset_id;
    std::string asset_title;
    std::string media_type;
    std::string file_abs_path;
    // "pending" when queued, "resolved" once handled; any other value counts as not resolved.
    std::string status;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> delivered_at;
    std::optional<std::int64_t> resolved_at;
    std::optional<std::string> resolved_asset_id;
    std::vector<AssetAnnotation> annotations;
    std::optional<StageOverlaySpec> locked_overlay;
    std::optional<std::string> context_md_path;
    std::vector<std::string> frame_paths;
    std::optional<std::string> note;
    std::string prompt_block;

    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("asset_id", asset_id);
        f.req("asset_title", asset_title);
        f.req("media_type", media_type);
        f.req("file_abs_path", file_abs_path);
        f.req("status", status);
        f.req("created_at", created_at);
        f.opt_omit("delivered_at", delivered_at);
        f.opt_omit("resolved_at", resolved_at);
        f.opt_omit("resolved_asset_id", resolved_asset_id);
        f.req("annotations", annotations);
        f.opt_omit("locked_overlay", locked_overlay);
        f.opt_omit("context_md_path", context_md_path);
        f.def("frame_paths", frame_paths);
        f.opt_omit("note", note);
        f.req("prompt_block", prompt_block);
    }

    bool resolved() const { return status == "resolved"; }
};

// An item as found in the inbox folder, with the file it was read from.
struct StoredReviewItem {
    std::filesystem::path file;
    ReviewInboxItem item;
};

std::filesystem::path review_inbox_dir(const std::filesystem::path& config_dir);

// A directory entry holds an item when its extension is exactly ".json".
bool is_review_item_file(const std::filesystem::path& path);

// Writes the item as "<id>.json" in the inbox folder (created when missing), pretty,
// owner-only, atomically. The id names the file, so it must be a plain file stem (ASCII
// letters, digits, "_" and "-", as the ids this system makes): anything else, which could
// point outside the folder, is refused with AppError. Throws IoError when the write fails.
void write_review_inbox_item(const std::filesystem::path& config_dir, const ReviewInboxItem& item);

// Every item file that reads as an item, sorted by file name; the others are skipped and
// left as they are. `_in` reads the inbox folder itself rather than that of a configuration
// directory.
std::vector<StoredReviewItem> read_review_inbox(const std::filesystem::path& config_dir);
std::vector<StoredReviewItem> read_review_inbox_in(const std::filesystem::path& inbox_dir);

// The listing: resolved items only when asked for, newest `created_at` first.
std::vector<ReviewInboxItem> list_review_inbox(std::vector<StoredReviewItem> stored, bool include_resolved);

// Deletes the files of resolved items beyond the 80 newest; pending items are never deleted.
// Returns how many files were removed.
std::size_t prune_resolved_review_items(const std::filesystem::path& config_dir);
std::size_t prune_resolved_review_items_in(const std::filesystem::path& inbox_dir);

}  // namespace brevonix::models
