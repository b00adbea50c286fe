#pragma once
// The generation jobs of a vault, one row each in the index's `ai_jobs` table: what was asked,
// what the remote side answered and how the job ended. The row is written before any remote
// call, so a job that fails or never returns still leaves its trace.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"

namespace brevonix::cloud_compute {

struct AiJobRecord {
    static constexpr std::string_view kRecordName = "AiJobRecord";
    std::string id;
    std::string idempotency_key;
    std::string channel;
    std::optional<std::string> remote_task_id;
    std::string capability;
    std::string model_id;
    std::string prompt;
    std::optional<std::string> negative_prompt;
    std::optional<std::string> aspect_ratio;
    std::optional<std::string> primary_asset_id;
    std::vector<std::string> ref_asset_ids;
    std::optional<std::string> style_kit_id;
    std::optional<std::string> recipe_id;
    std::optional<std::string> workbench_session_id;
    std::int64_t quoted_credits = 0;
    std::string status;
    std::optional<std::string> error_message;
    std::vector<std::string> result_asset_ids;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    template <class F>
    void fields(F& f) {
        f.req("id", id);
        f.req("idempotency_key", idempotency_key);
        f.req("channel", channel);
        f.opt("remote_task_id", remote_task_id);
        f.req("capability", capability);
        f.req("model_id", model_id);
        f.req("prompt", prompt);
        f.opt("negative_prompt", negative_prompt);
        f.opt("aspect_ratio", aspect_ratio);
        f.opt("primary_asset_id", primary_asset_id);
        f.req("ref_asset_ids", ref_asset_ids);
        f.opt("style_kit_id", style_kit_id);
        f.opt("recipe_id", recipe_id);
        f.opt("workbench_session_id", workbench_session_id);
        f.req("quoted_credits", quoted_credits);
        f.req("status", status);
        f.opt("error_message", error_message);
        f.req("result_asset_ids", result_asset_ids);
        f.req("created_at", created_at);
        f.req("updated_at", updated_at);
    }
    bool operator==(const AiJobRecord&) const = default;
};

// Inserts the row (no conflict clause: a repeated id or idempotency key is refused). Throws
// AppError "记录算力任务失败: {}" with the database's text.
void insert_ai_job(SQLite::Database& db, const AiJobRecord& job);

// Moves the job to `status`. An absent task id or quote keeps the stored value; the error text
// and the results are always replaced; `updated_at` becomes now. Returns whether the row was
// written: a failure (a locked database) leaves the row as it was and is not thrown.
bool update_ai_job_status(SQLite::Database& db, const std::string& job_id, const std::optional<std::string>& remote_task_id,
                          std::optional<std::int64_t> quoted_credits, const std::string& status,
                          const std::optional<std::string>& error_message, const std::vector<std::string>& result_asset_ids);

// At most `limit` rows (clamped to 1..50), newest first; unreadable rows are left out.
// Throws the database's error when the query cannot run.
std::vector<AiJobRecord> list_ai_jobs(SQLite::Database& db, std::uint64_t limit);

}  // namespace brevonix::cloud_compute
