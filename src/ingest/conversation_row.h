#pragma once
// The `conversations` row an asset points to: one per provider and external conversation id.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>

namespace brevonix::vault {

// Finds or creates the row and returns its id; nothing (and no database access) when the
// conversation id is absent or blank. A found row keeps its title and address: a missing
// title is filled, and `last_captured_at` becomes `captured_at`. A new row without an
// address gets the chat application's address of the conversation. Throws AppError with
// the database's text when the look-up or the insert fails.
std::optional<std::string> ensure_conversation_row(SQLite::Database& db, const std::string& provider,
                                                   const std::optional<std::string>& external_conv_id,
                                                   const std::optional<std::string>& conversation_title,
                                                   const std::optional<std::string>& canonical_url,
                                                   std::int64_t captured_at);

// The same with its statements prepared once, for callers that write many rows on one
// connection (the index rebuild).
class ConversationRows {
public:
    explicit ConversationRows(SQLite::Database& db);
    std::optional<std::string> ensure(const std::string& provider, const std::optional<std::string>& external_conv_id,
                                      const std::optional<std::string>& conversation_title,
                                      const std::optional<std::string>& canonical_url, std::int64_t captured_at);

private:
    SQLite::Statement lookup_;
    SQLite::Statement fill_title_;
    SQLite::Statement touch_;
    SQLite::Statement insert_;
};

}  // namespace brevonix::vault
