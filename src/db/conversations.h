#pragma once
// The conversations view: assets grouped by the chat conversation they were captured from.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <string>
#include <vector>

#include "models/list_records.h"

namespace brevonix::db {

// The 200 conversations whose newest live asset is most recent, newest first, each with its
// live asset counts, the projects of those assets, the thumbnail links of its six oldest
// live assets and the first non-blank prompt among them. Conversations without a live asset
// are not listed. Throws AppError with SQLite's text.
std::vector<ConversationGroupItem> list_conversations(SQLite::Database& db, std::uint16_t port,
                                                      const std::string& media_key);

}  // namespace brevonix::db
