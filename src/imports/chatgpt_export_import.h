#pragma once
// Importing a chat export into the vault, and looking at one before importing. Every generated
// image whose file the export holds becomes an asset through the ingest core, with its prompts,
// its conversation and its place in the conversation's chain of versions; an image the vault
// already holds gets missing prompts filled in; an image the export lacks goes to the pending
// backfill store for the browser extension. The inspection counts the same without writing.
#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "imports/chatgpt_export_candidates.h"

namespace brevonix::chatgpt_export {

struct ChatGptExportImportOptions {
    static constexpr std::string_view kRecordName = "ChatGptExportImportOptions";
    std::string source_path;
    std::optional<std::int64_t> since_ms;
    std::optional<std::int64_t> until_ms;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::vector<std::string> tags;

    template <class F>
    void fields(F& f) {
        f.req("source_path", source_path);
        f.opt("since_ms", since_ms);
        f.opt("until_ms", until_ms);
        f.opt("project_id", project_id);
        f.opt("category_id", category_id);
        f.def("tags", tags);
    }
};

struct ChatGptExportProgressEvent {
    static constexpr std::string_view kRecordName = "ChatGptExportProgressEvent";
    std::string phase;  // "importing" or "done"
    std::uint64_t processed = 0;
    std::uint64_t total = 0;
    std::uint64_t added = 0;
    std::uint64_t skipped = 0;
    std::uint64_t missing_remote = 0;
    std::optional<std::string> current_title;

    template <class F>
    void fields(F& f) {
        f.req("phase", phase);
        f.req("processed", processed);
        f.req("total", total);
        f.req("added", added);
        f.req("skipped", skipped);
        f.req("missing_remote", missing_remote);
        f.opt("current_title", current_title);
    }
};

struct ChatGptExportImportReport {
    static constexpr std::string_view kRecordName = "ChatGptExportImportReport";
    std::uint64_t scanned = 0;  // added + skipped_existing + missing_remote + failed
    std::uint64_t added = 0;
    std::uint64_t skipped_existing = 0;
    std::uint64_t missing_remote = 0;
    std::uint64_t failed = 0;
    std::uint64_t pending_backfill_total = 0;
    std::vector<std::string> imported_asset_ids;
    // Stopped by a cancel before every candidate was handled; `scanned` counts those handled.
    bool cancelled = false;

    template <class F>
    void fields(F& f) {
        f.req("scanned", scanned);
        f.req("added", added);
        f.req("skipped_existing", skipped_existing);
        f.req("missing_remote", missing_remote);
        f.req("failed", failed);
        f.req("pending_backfill_total", pending_backfill_total);
        f.req("imported_asset_ids", imported_asset_ids);
        f.req("cancelled", cancelled);
    }
};

struct ExportSampleConv {
    static constexpr std::string_view kRecordName = "ExportSampleConv";
    std::string external_conv_id;
    std::string title;
    std::uint64_t image_count = 0;
    std::int64_t created_at = 0;

    template <class F>
    void fields(F& f) {
        f.req("external_conv_id", external_conv_id);
        f.req("title", title);
        f.req("image_count", image_count);
        f.req("created_at", created_at);
    }
};

struct ChatGptExportPreview {
    static constexpr std::string_view kRecordName = "ChatGptExportPreview";
    std::string source_path;
    std::string source_kind;
    std::uint64_t total_conversations = 0;
    std::uint64_t conversations_with_images = 0;
    std::uint64_t total_ai_images = 0;
    std::uint64_t matched_images = 0;
    std::uint64_t available_local_files = 0;
    std::uint64_t already_in_vault = 0;
    std::uint64_t missing_remote_files = 0;
    std::optional<std::int64_t> earliest_ts;
    std::optional<std::int64_t> latest_ts;
    std::vector<ExportSampleConv> sample_conversations;

    template <class F>
    void fields(F& f) {
        f.req("source_path", source_path);
        f.req("source_kind", source_kind);
        f.req("total_conversations", total_conversations);
        f.req("conversations_with_images", conversations_with_images);
        f.req("total_ai_images", total_ai_images);
        f.req("matched_images", matched_images);
        f.req("available_local_files", available_local_files);
        f.req("already_in_vault", already_in_vault);
        f.req("missing_remote_files", missing_remote_files);
        f.opt("earliest_ts", earliest_ts);
        f.opt("latest_ts", latest_ts);
        f.req("sample_conversations", sample_conversations);
    }
};

inline constexpr std::size_t kMaxSampleConversations = 6;
inline constexpr const char* kUntitledConversation = "未命名对话";

using ExportProgressSink = std::function<void(const ChatGptExportProgressEvent&)>;

// The run on the caller's thread and connection (outside any transaction). Sends "importing"
// before candidates 0, 4, 8, … and the last, then "done"; stops between candidates once
// `cancel` is set. Throws AppError with the source's message, or "无法打开 ZIP：{}" /
// "无法解析 ZIP：{}", before anything is written; failures of single images are counted.
ChatGptExportImportReport import_chatgpt_export(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                const ChatGptExportImportOptions& options,
                                                const ExportProgressSink& progress,
                                                const std::atomic<bool>* cancel = nullptr);

// Fills the prompts the vault's asset with this file id lacks from the candidate, in its index
// row and its sidecar; existing prompts are kept. Reports nothing.
void enrich_existing_metadata_only(const std::filesystem::path& vault_root, SQLite::Database& db,
                                   const ExtractedExportCandidate& candidate);

// What the export holds for the window, without writing anything. Throws AppError with the
// source's message.
ChatGptExportPreview inspect_chatgpt_export(SQLite::Database& db, const std::string& source_path,
                                            std::optional<std::int64_t> since_ms, std::optional<std::int64_t> until_ms);

}  // namespace brevonix::chatgpt_export
