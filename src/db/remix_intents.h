#pragma once
// Remix intents: short-lived hand-overs of assets and a draft prompt to a generation service
// opened in the browser, kept in the index table `remix_intents`. Rows are written once and
// never updated here; expiry is only a condition of the read.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevonix::db {

// The provider an intent goes to when none is named.
inline constexpr std::string_view kDefaultIntentProvider = "chatgpt";

struct NewRemixIntent {
    std::string id;
    std::string target_provider;
    std::optional<std::string> primary_asset_id;
    std::vector<std::string> ref_asset_ids;
    std::optional<std::string> draft_prompt;
    std::int64_t created_at = 0;
    std::int64_t expires_at = 0;
    std::optional<std::string> workbench_session_id;
};

// Inserts the row as 'pending', the references as a compact JSON array of strings. SQLite's
// errors (a primary asset that names no asset breaks its foreign key) throw SQLite::Exception.
void insert_remix_intent(SQLite::Database& db, const NewRemixIntent& intent);

struct LiveRemixIntent {
    std::string target_provider;
    std::optional<std::string> primary_asset_id;
    std::vector<std::string> ref_asset_ids;  // empty when the stored text is not an array of strings
    std::optional<std::string> draft_prompt;
};

// The intent `id` when its `expires_at` lies after `now_ms`, whatever its status; none for an
// unknown or expired id. SQLite's errors throw.
std::optional<LiveRemixIntent> find_live_remix_intent(SQLite::Database& db, const std::string& id,
                                                      std::int64_t now_ms);

// True when an asset row has exactly this id.
bool asset_exists(SQLite::Database& db, const std::string& id);

// The conversation address of the asset's conversation; none when the asset or its
// conversation is unknown.
std::optional<std::string> asset_conversation_url(SQLite::Database& db, const std::string& asset_id);

}  // namespace brevonix::db
