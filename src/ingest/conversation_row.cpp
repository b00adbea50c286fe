/*
 * Turns a provider and an external conversation id into the id of one local row, creating the row
 * on first sight. A look-up decides the path: a found row gets a newer title or only a new capture
 * time, a missing one is inserted under a fresh id. The four statements are kept and reused
 * between calls, so each is reset before it is bound again. The free function does the same for a
 * single call with a short-lived set of statements.
 */
#include "ingest/conversation_row.h"

#include "common/ids.h"
#include "common/text.h"
#include "db/sql_row.h"

namespace brevonix::vault {

// Preparing can throw SQLite::Exception, which is not translated here; a caller that wants
// AppError wraps the construction, as the free function below does.
ConversationRows::ConversationRows(SQLite::Database& db)
    : lookup_(db, "SELECT id, title FROM conversations WHERE provider = ?1 AND external_conv_id = ?2"),
      fill_title_(db, "UPDATE conversations SET title = ?1, last_captured_at = ?2 WHERE id = ?3"),
      touch_(db, "UPDATE conversations SET last_captured_at = ?1 WHERE id = ?2"),
      insert_(db,
              "INSERT INTO conversations (id, provider, external_conv_id, title, canonical_url, last_captured_at) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)") {}

std::optional<std::string> ConversationRows::ensure(const std::string& provider,
                                                    const std::optional<std::string>& external_conv_id,
                                                    const std::optional<std::string>& conversation_title,
                                                    const std::optional<std::string>& canonical_url,
                                                    std::int64_t captured_at) {
    // Trimming serves only this test. The id is looked up and stored as given, so " abc" and "abc"
    // are two conversations.
    if (!external_conv_id || text::trim(*external_conv_id).empty()) return std::nullopt;
    return db::sqlite_errors_as_app_errors([&]() -> std::optional<std::string> {
        // An earlier call may have left by an exception with the statement still active, and
        // SQLite refuses to bind to a statement in that state.
        lookup_.reset();
        lookup_.bind(1, provider);
        lookup_.bind(2, *external_conv_id);
        if (lookup_.executeStep()) {
            std::string id = db::row::text(lookup_, 0);
            // Only NULL counts as a missing title; a stored empty string is kept and never filled.
            const bool has_title = !lookup_.getColumn(1).isNull();
            // Ends the read before the row is updated. The id was copied out first because column
            // values do not survive a reset.
            lookup_.reset();
            try {
                if (!has_title && conversation_title) {
                    fill_title_.reset();
                    fill_title_.bind(1, *conversation_title);
                    fill_title_.bind(2, captured_at);
                    fill_title_.bind(3, id);
                    fill_title_.exec();
                } else {
                    touch_.reset();
                    touch_.bind(1, captured_at);
                    touch_.bind(2, id);
                    touch_.exec();
                }
            } catch (const SQLite::Exception&) {
                // The row exists; a stale capture time is no reason to fail the asset.
            }
            return id;
        }
        lookup_.reset();
        std::string id = new_prefixed_id("cnv");
        insert_.reset();
        insert_.bind(1, id);
        insert_.bind(2, provider);
        insert_.bind(3, *external_conv_id);
        // A reset keeps old bindings, so NULL has to be bound explicitly; otherwise the title of
        // the previously inserted conversation would be stored again. The NULL also lets a later
        // capture fill the title.
        if (conversation_title)
            insert_.bind(4, *conversation_title);
        else
            insert_.bind(4);
        insert_.bind(5, canonical_url ? *canonical_url : "https://chatgpt.com/c/" + *external_conv_id);
        insert_.bind(6, captured_at);
        // Unlike the updates above, a failure here is passed on, since there would be no row for
        // the asset to point to.
        insert_.exec();
        return id;
    });
}

std::optional<std::string> ensure_conversation_row(SQLite::Database& db, const std::string& provider,
                                                   const std::optional<std::string>& external_conv_id,
                                                   const std::optional<std::string>& conversation_title,
                                                   const std::optional<std::string>& canonical_url,
                                                   std::int64_t captured_at) {
    // Repeats the test made in `ensure` so that a blank id costs no statement preparation.
    if (!external_conv_id || text::trim(*external_conv_id).empty()) return std::nullopt;
    std::optional<ConversationRows> rows;
    db::sqlite_errors_as_app_errors([&] { rows.emplace(db); });
    return rows->ensure(provider, external_conv_id, conversation_title, canonical_url, captured_at);
}

}  // namespace brevonix::vault
