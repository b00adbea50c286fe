#include "cloud/ai_jobs.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "common/errors.h"
#include "common/ids.h"

namespace brevonix::cloud_compute {

namespace {

constexpr std::uint64_t kMaxListedJobs = 50;

std::string id_list_json(const std::vector<std::string>& ids) {
    try {
        return codec::compact(ids);
    } catch (const std::exception&) {
        return "[]";
    }
}

std::vector<std::string> id_list_from_json(const std::string& text) {
    try {
        return codec::parse<std::vector<std::string>>(text);
    } catch (const std::exception&) {
        return {};
    }
}

void bind_optional(SQLite::Statement& q, int index, const std::optional<std::string>& value) {
    if (value)
        q.bind(index, *value);
    else
        q.bind(index);
}

std::optional<std::string> optional_text(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    if (!c.isText()) throw std::runtime_error("not text");
    return c.getString();
}

std::string required_text(const SQLite::Column& c) {
    if (!c.isText()) throw std::runtime_error("not text");
    return c.getString();
}

std::int64_t required_integer(const SQLite::Column& c) {
    if (!c.isInteger()) throw std::runtime_error("not an integer");
    return c.getInt64();
}

}  // namespace

void insert_ai_job(SQLite::Database& db, const AiJobRecord& job) {
    try {
        SQLite::Statement q(db,
                            "INSERT INTO ai_jobs (id, idempotency_key, channel, remote_task_id, capability, model_id, prompt, "
                            "negative_prompt, aspect_ratio, primary_asset_id, ref_asset_ids_json, style_kit_id, recipe_id, "
                            "workbench_session_id, quoted_credits, status, error_message, result_asset_ids_json, created_at, "
                            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
                            "?18, ?19, ?20)");
        q.bind(1, job.id);
        q.bind(2, job.idempotency_key);
        q.bind(3, job.channel);
        bind_optional(q, 4, job.remote_task_id);
        q.bind(5, job.capability);
        q.bind(6, job.model_id);
        q.bind(7, job.prompt);
        bind_optional(q, 8, job.negative_prompt);
        bind_optional(q, 9, job.aspect_ratio);
        bind_optional(q, 10, job.primary_asset_id);
        q.bind(11, id_list_json(job.ref_asset_ids));
        bind_optional(q, 12, job.style_kit_id);
        bind_optional(q, 13, job.recipe_id);
        bind_optional(q, 14, job.workbench_session_id);
        q.bind(15, static_cast<std::int64_t>(job.quoted_credits));
        q.bind(16, job.status);
        bind_optional(q, 17, job.error_message);
        q.bind(18, id_list_json(job.result_asset_ids));
        q.bind(19, static_cast<std::int64_t>(job.created_at));
        q.bind(20, static_cast<std::int64_t>(job.updated_at));
        q.exec();
    } catch (const SQLite::Exception& e) {
        throw AppError(fmt::format("记录算力任务失败: {}", e.what()));
    }
}

bool update_ai_job_status(SQLite::Database& db, const std::string& job_id, const std::optional<std::string>& remote_task_id,
                          std::optional<std::int64_t> quoted_credits, const std::string& status,
                          const std::optional<std::string>& error_message, const std::vector<std::string>& result_asset_ids) {
    try {
        SQLite::Statement q(db,
                            "UPDATE ai_jobs SET remote_task_id = COALESCE(?2, remote_task_id), quoted_credits = COALESCE(?3, "
                            "quoted_credits), status = ?4, error_message = ?5, result_asset_ids_json = ?6, updated_at = ?7 "
                            "WHERE id = ?1");
        q.bind(1, job_id);
        bind_optional(q, 2, remote_task_id);
        if (quoted_credits)
            q.bind(3, static_cast<std::int64_t>(*quoted_credits));
        else
            q.bind(3);
        q.bind(4, status);
        bind_optional(q, 5, error_message);
        q.bind(6, id_list_json(result_asset_ids));
        q.bind(7, static_cast<std::int64_t>(vault::now_ms()));
        q.exec();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<AiJobRecord> list_ai_jobs(SQLite::Database& db, std::uint64_t limit) {
    const auto count = static_cast<std::int64_t>(std::clamp<std::uint64_t>(limit, 1, kMaxListedJobs));
    SQLite::Statement q(db,
                        "SELECT id, idempotency_key, channel, remote_task_id, capability, model_id, prompt, negative_prompt, "
                        "aspect_ratio, primary_asset_id, ref_asset_ids_json, style_kit_id, recipe_id, workbench_session_id, "
                        "quoted_credits, status, error_message, result_asset_ids_json, created_at, updated_at FROM ai_jobs "
                        "ORDER BY created_at DESC LIMIT ?1");
    q.bind(1, count);
    std::vector<AiJobRecord> out;
    while (q.executeStep()) {
        try {
            AiJobRecord j;
            j.id = required_text(q.getColumn(0));
            j.idempotency_key = required_text(q.getColumn(1));
            j.channel = required_text(q.getColumn(2));
            j.remote_task_id = optional_text(q.getColumn(3));
            j.capability = required_text(q.getColumn(4));
            j.model_id = required_text(q.getColumn(5));
            j.prompt = required_text(q.getColumn(6));
            j.negative_prompt = optional_text(q.getColumn(7));
            j.aspect_ratio = optional_text(q.getColumn(8));
            j.primary_asset_id = optional_text(q.getColumn(9));
            j.ref_asset_ids = id_list_from_json(required_text(q.getColumn(10)));
            j.style_kit_id = optional_text(q.getColumn(11));
            j.recipe_id = optional_text(q.getColumn(12));
            j.workbench_session_id = optional_text(q.getColumn(13));
            j.quoted_credits = required_integer(q.getColumn(14));
            j.status = required_text(q.getColumn(15));
            j.error_message = optional_text(q.getColumn(16));
            j.result_asset_ids = id_list_from_json(required_text(q.getColumn(17)));
            j.created_at = required_integer(q.getColumn(18));
            j.updated_at = required_integer(q.getColumn(19));
            out.push_back(std::move(j));
        } catch (const std::runtime_error&) {
            // a row of unexpected types: the others still list
        }
    }
    return out;
}

}  // namespace brevonix::cloud_compute
