#pragma once
// The workbench's saved sessions: rows of the index table `workbench_sessions`, of which the
// twelve saved most recently are kept.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/workbench_session.h"

namespace brevonix::vault {

inline constexpr int kKeptWorkbenchSessions = 12;
inline constexpr std::uint64_t kDefaultWorkbenchSessionList = 8;
inline constexpr std::uint64_t kMaxWorkbenchSessionList = 20;

// Saves the session under its id (a blank id becomes a new "wbs" id; the row of an existing
// id is updated in place) with `updated_at` = `now`, then drops all but the twelve newest
// rows. Returns the record as saved (its `primary_thumb_url` as the caller sent it).
// Throws AppError "保存工作台会话失败: {SQLite's text}" when the row cannot be written; a failed
// pruning is ignored.
models::WorkbenchSessionRecord upsert_workbench_session(SQLite::Database& db, models::WorkbenchSessionRecord session,
                                                        std::int64_t now);

// The newest sessions first, at most `limit` of them (0 reads as 1, more than 20 as 20), each
// with the thumbnail link of its primary asset on `port` with `media_key`. A row that cannot
// be read is skipped. Throws AppError with SQLite's text when the table cannot be read.
std::vector<models::WorkbenchSessionRecord> list_workbench_sessions(SQLite::Database& db, std::uint16_t port,
                                                                    const std::string& media_key, std::uint64_t limit);

}  // namespace brevonix::vault
