#pragma once
// The review inbox: the user's annotations and rework note on one asset turned into a
// request for an AI agent (one private file per item, models/review_inbox.h), and the
// agent's answer that marks the annotations and the matching requests resolved.
#include <SQLiteCpp/Database.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/annotation.h"
#include "models/review_inbox.h"
#include "models/stage_overlay.h"

namespace brevonix::mcp_host {

inline constexpr std::string_view kUntrustedOpenFence = "<untrusted_user_annotation>";
inline constexpr std::string_view kUntrustedCloseFence = "</untrusted_user_annotation>";

// Character caps (Unicode characters) of the prompt's pieces.
inline constexpr std::size_t kOverlaySummaryChars = 400;
inline constexpr std::size_t kOverlayRecipeChars = 600;
inline constexpr std::size_t kAnnotationExcerptChars = 120;
inline constexpr std::size_t kAnnotationTextChars = 800;
inline constexpr std::size_t kReviewNoteChars = 800;

// Key frames asked of the context pack made for a review request.
inline constexpr unsigned kReviewPackFrames = 6;

// Defuses the closing fence inside user text (it becomes "[/untrusted_user_annotation]"),
// then keeps the first `max_chars` characters. Nothing else is escaped.
std::string sanitize_fenced_text(std::string_view text, std::size_t max_chars);

// The ready-to-paste prompt of a review request: lines joined by "\n", none at the end.
// Everything the user typed sits inside the untrusted fence; `note` is trimmed here.
std::string format_fenced_review_prompt(const std::string& asset_id, const std::string& title,
                                        const std::string& media_type, const std::string& file_abs_path,
                                        const std::vector<models::AssetAnnotation>& annotations,
                                        const std::optional<models::StageOverlaySpec>& locked_overlay,
                                        const std::optional<std::string>& context_md_path,
                                        const std::vector<std::string>& frame_paths,
                                        const std::optional<std::string>& note);

// Queues a review request for the asset: the annotations named by `annotation_ids` (when the
// list is non-empty, whatever their status) or else every annotation not yet resolved, and
// the trimmed note. Writes the item, prunes old resolved items, then marks the selected
// annotations "sent" (a failure of that save is ignored). Returns the item as written, with
// the annotations as they were before. Throws AppError: the asset detail's error unchanged,
// "当前资产没有待处理的批注或返工说明" when there is nothing to send; IoError when the inbox
// folder or the item cannot be written (nothing changed then).
models::ReviewInboxItem enqueue_agent_review(const std::filesystem::path& config_dir,
                                             const std::filesystem::path& vault_root, SQLite::Database& db,
                                             const std::string& asset_id,
                                             const std::optional<std::vector<std::string>>& annotation_ids,
                                             const std::optional<std::string>& note, std::uint16_t port,
                                             const std::string& media_key);

// Every item of the inbox, newest first; resolved ones only when asked for. Never fails: an
// unreadable folder lists nothing and unreadable files are passed over.
std::vector<models::ReviewInboxItem> list_review_inbox(const std::filesystem::path& config_dir,
                                                       bool include_resolved) noexcept;

// Deletes the files of resolved items beyond the newest 80 in the inbox folder `inbox_dir`.
// Never fails; files that cannot be read or deleted stay.
void prune_old_review_inbox(const std::filesystem::path& inbox_dir) noexcept;

// An agent delivered its rework of `parent_asset_id`: the parent's annotations named in
// `annotation_ids` (trimmed) become "resolved" with the reply and the new version's id, and
// every unresolved item of the parent that lists one of them (or lists no annotations) is
// rewritten as resolved. Returns how many annotations were marked. Never fails: each step
// that cannot be done is passed over.
unsigned resolve_asset_annotations_and_inbox(const std::filesystem::path& config_dir,
                                             const std::filesystem::path& vault_root, SQLite::Database& db,
                                             const std::string& parent_asset_id,
                                             const std::vector<std::string>& annotation_ids,
                                             const std::optional<std::string>& agent_reply,
                                             const std::optional<std::string>& new_asset_id, std::uint16_t port,
                                             const std::string& media_key) noexcept;

}  // namespace brevonix::mcp_host
