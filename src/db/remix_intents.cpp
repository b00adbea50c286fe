/*
 * Writes remix intents to their table, reads one back while it has not expired, and answers two
 * small lookups on assets. The reference ids travel as JSON text: the insert serialises them and
 * the read parses them, each falling back to an empty list instead of throwing. Each function
 * prepares its own statement on the caller's connection and begins no transaction.
 */
#include "db/remix_intents.h"

#include <SQLiteCpp/Statement.h>

#include "common/json_codec.h"
#include "db/sql_row.h"

namespace brevonix::db {

namespace {

// When serialising throws, the intent is still inserted, with an empty array in place of its
// references; the column is NOT NULL, so some text has to be stored.
std::string id_list_json(const std::vector<std::string>& ids) {
    try {
        return codec::dump_compact(codec::json(ids));
    } catch (const std::exception&) {
        return "[]";
    }
}

// All or nothing: one element that is not a string empties the whole result, so an array of "a"
// and 3 gives no ids rather than just "a".
std::vector<std::string> parse_id_list(const std::string& text) {
    try {
        auto value = codec::json::parse(text);
        if (!value.is_array()) return {};
        std::vector<std::string> out;
        for (const auto& item : value) {
            if (!item.is_string()) return {};
            out.push_back(item.get<std::string>());
        }
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

void insert_remix_intent(SQLite::Database& db, const NewRemixIntent& intent) {
    // Nine columns take eight parameters because the status is a literal: after draft_prompt at
    // ?5, the expiry is ?6, not ?7.
    SQLite::Statement st(db,
                         "INSERT INTO remix_intents (id, target_provider, primary_asset_id, ref_asset_ids_json, "
                         "draft_prompt, status, expires_at, created_at, workbench_session_id)\n"
                         "VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, ?7, ?8)");
    st.bind(1, intent.id);
    st.bind(2, intent.target_provider);
    bind_optional(st, 3, intent.primary_asset_id);
    st.bind(4, id_list_json(intent.ref_asset_ids));
    bind_optional(st, 5, intent.draft_prompt);
    st.bind(6, static_cast<std::int64_t>(intent.expires_at));
    st.bind(7, static_cast<std::int64_t>(intent.created_at));
    bind_optional(st, 8, intent.workbench_session_id);
    st.exec();
}

std::optional<LiveRemixIntent> find_live_remix_intent(SQLite::Database& db, const std::string& id,
                                                      std::int64_t now_ms) {
    // The comparison is strict: an intent that expires at 1000 is found at 999 and no longer at
    // 1000.
    SQLite::Statement q(db,
                        "SELECT target_provider, primary_asset_id, ref_asset_ids_json, draft_prompt\n"
                        "FROM remix_intents\n"
                        "WHERE id = ?1 AND expires_at > ?2");
    q.bind(1, id);
    q.bind(2, static_cast<std::int64_t>(now_ms));
    if (!q.executeStep()) return std::nullopt;
    LiveRemixIntent out;
    out.target_provider = row::text(q, 0);
    out.primary_asset_id = row::opt_text(q, 1);
    out.ref_asset_ids = parse_id_list(row::text(q, 2));
    out.draft_prompt = row::opt_text(q, 3);
    return out;
}

bool asset_exists(SQLite::Database& db, const std::string& id) {
    SQLite::Statement q(db, "SELECT id FROM assets WHERE id = ?1");
    q.bind(1, id);
    return q.executeStep();
}

std::optional<std::string> asset_conversation_url(SQLite::Database& db, const std::string& asset_id) {
    // The LEFT JOIN keeps an asset without a conversation as a row with a NULL address, so both
    // kinds of absence end as none.
    SQLite::Statement q(db,
                        "SELECT c.canonical_url FROM assets a LEFT JOIN conversations c ON c.id = a.conversation_id "
                        "WHERE a.id = ?1");
    q.bind(1, asset_id);
    if (!q.executeStep()) return std::nullopt;
    return row::opt_text(q, 0);
}

}  // namespace brevonix::db
