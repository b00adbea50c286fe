#include "catalogue/workbench_sessions.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "common/errors.h"
#include "db/sql_row.h"

namespace brevonix::vault {

namespace {

constexpr const char* kColumns =
    "id, title, primary_asset_id, compare_asset_id, ref_asset_ids_json, draft_prompt, negative_prompt, "
    "style_kit_id, recipe_id, active_tool, compute_channel, model_id, aspect_ratio, updated_at";

}  // namespace

models::WorkbenchSessionRecord upsert_workbench_session(SQLite::Database& db, models::WorkbenchSessionRecord session,
                                                        std::int64_t now) {
    models::prepare_workbench_session_for_save(session, now);
    try {
        SQLite::Statement st(db, fmt::format("INSERT INTO workbench_sessions ({}) VALUES "
                                             "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
                                             "ON CONFLICT(id) DO UPDATE SET title = excluded.title, "
                                             "primary_asset_id = excluded.primary_asset_id, "
                                             "compare_asset_id = excluded.compare_asset_id, "
                                             "ref_asset_ids_json = excluded.ref_asset_ids_json, "
                                             "draft_prompt = excluded.draft_prompt, "
                                             "negative_prompt = excluded.negative_prompt, "
                                             "style_kit_id = excluded.style_kit_id, recipe_id = excluded.recipe_id, "
                                             "active_tool = excluded.active_tool, "
                                             "compute_channel = excluded.compute_channel, "
                                             "model_id = excluded.model_id, aspect_ratio = excluded.aspect_ratio, "
                                             "updated_at = excluded.updated_at",
                                             kColumns));
        st.bind(1, session.id);
        st.bind(2, session.title);
        st.bind(3, session.primary_asset_id);
        db::bind_optional(st, 4, session.compare_asset_id);
        st.bind(5, models::ref_asset_ids_column(session.ref_asset_ids));
        db::bind_optional(st, 6, session.draft_prompt);
        db::bind_optional(st, 7, session.negative_prompt);
        db::bind_optional(st, 8, session.style_kit_id);
        db::bind_optional(st, 9, session.recipe_id);
        db::bind_optional(st, 10, session.active_tool);
        db::bind_optional(st, 11, session.compute_channel);
        db::bind_optional(st, 12, session.model_id);
        db::bind_optional(st, 13, session.aspect_ratio);
        st.bind(14, session.updated_at);
        st.exec();
    } catch (const std::exception& e) {
        throw AppError(fmt::format("保存工作台会话失败: {}", e.what()));
    }
    try {
        db.exec(fmt::format("DELETE FROM workbench_sessions WHERE id NOT IN "
                            "(SELECT id FROM workbench_sessions ORDER BY updated_at DESC LIMIT {})",
                            kKeptWorkbenchSessions));
    } catch (const std::exception&) {
        // The save stands; the next save prunes again.
    }
    return session;
}

std::vector<models::WorkbenchSessionRecord> list_workbench_sessions(SQLite::Database& db, std::uint16_t port,
                                                                    const std::string& media_key, std::uint64_t limit) {
    const std::uint64_t effective = std::clamp<std::uint64_t>(limit, 1, kMaxWorkbenchSessionList);
    std::vector<models::WorkbenchSessionRecord> out;
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, fmt::format("SELECT {} FROM workbench_sessions ORDER BY updated_at DESC LIMIT ?1",
                                             kColumns));
        st.bind(1, static_cast<std::int64_t>(effective));
        while (st.executeStep()) {
            try {
                models::WorkbenchSessionRecord s;
                s.id = db::row::text(st, 0);
                s.title = db::row::text(st, 1);
                s.primary_asset_id = db::row::text(st, 2);
                s.compare_asset_id = db::row::opt_text(st, 3);
                s.ref_asset_ids = models::ref_asset_ids_from_column(db::row::opt_text(st, 4));
                s.draft_prompt = db::row::opt_text(st, 5);
                s.negative_prompt = db::row::opt_text(st, 6);
                s.style_kit_id = db::row::opt_text(st, 7);
                s.recipe_id = db::row::opt_text(st, 8);
                s.active_tool = db::row::opt_text(st, 9);
                s.compute_channel = db::row::opt_text(st, 10);
                s.model_id = db::row::opt_text(st, 11);
                s.aspect_ratio = db::row::opt_text(st, 12);
                s.updated_at = db::row::i64(st, 13);
                s.primary_thumb_url = models::workbench_thumb_url(port, s.primary_asset_id, media_key);
                out.push_back(std::move(s));
            } catch (const db::ColumnError&) {
                // A damaged row is left out of the list.
            }
        }
    });
    return out;
}

}  // namespace brevonix::vault
