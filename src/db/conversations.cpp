#include "db/conversations.h"

#include <unordered_set>

#include <SQLiteCpp/Statement.h>

#include "common/text.h"
#include "db/media_urls.h"
#include "db/sql_row.h"

namespace brevonix::db {

std::vector<ConversationGroupItem> list_conversations(SQLite::Database& db, std::uint16_t port,
                                                      const std::string& media_key) {
    return sqlite_errors_as_app_errors([&] {
        // The 200 conversations whose newest live asset is newest. The assets are walked from the
        // newest down (their creation-time index) until 200 conversations have come up, which in
        // a library where most assets belong to a conversation reads a few hundred rows; each
        // conversation's own figures then come from its own rows (the conversation index). When
        // the walk has read many rows without finding 200 (few assets in conversations), one
        // grouped pass over the assets answers instead. Without statistics SQLite would serve
        // that pass from an index on `is_archived` with a table lookup per row.
        constexpr int kListed = 200;
        constexpr int kWalkRows = 20'000;
        struct Found {
            std::string id;
            std::int64_t last = 0;
        };
        std::vector<Found> found;
        bool walked = true;  // false: the walk ran out of its allowance
        {
            SQLite::Statement walk(db,
                                   "SELECT a.conversation_id, a.source_created_at, a.conversation_id IS NOT NULL "
                                   "AND a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' "
                                   "AND EXISTS (SELECT 1 FROM conversations c WHERE c.id = a.conversation_id) "
                                   "FROM assets a INDEXED BY idx_assets_created ORDER BY a.source_created_at DESC");
            std::unordered_set<std::string> seen;
            int rows = 0;
            while (static_cast<int>(found.size()) < kListed) {
                if (!walk.executeStep()) break;
                if (++rows > kWalkRows) {
                    walked = false;
                    break;
                }
                // Every row read counts against the walk's allowance, listed or not.
                const SQLite::Column conversation = walk.getColumn(0);
                if (walk.getColumn(2).getInt() == 0 || !conversation.isText()) continue;
                std::string id = conversation.getString();
                if (!seen.insert(id).second) continue;
                found.push_back({std::move(id), walk.getColumn(1).getInt64()});
            }
        }
        if (!walked) {
            found.clear();
            SQLite::Statement grouped(db,
                                      "SELECT c.id, MAX(a.source_created_at) AS last_ts "
                                      "FROM assets a NOT INDEXED "
                                      "CROSS JOIN conversations c ON c.id = a.conversation_id "
                                      "WHERE a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' "
                                      "GROUP BY c.id ORDER BY last_ts DESC LIMIT 200");
            while (grouped.executeStep()) {
                found.push_back({row::text(grouped, 0), row::i64(grouped, 1)});
            }
        }
        SQLite::Statement about(db,
                                "SELECT c.provider, c.external_conv_id, c.title, c.canonical_url, "
                                "(SELECT COUNT(*) FROM assets a INDEXED BY idx_assets_conv WHERE a.conversation_id = c.id "
                                "AND a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'), "
                                "(SELECT COUNT(*) FROM assets a INDEXED BY idx_assets_conv WHERE a.conversation_id = c.id "
                                "AND a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' "
                                "AND (a.project_id IS NULL OR a.project_id = '')) "
                                "FROM conversations c WHERE c.id = ?1");
        SQLite::Statement projects(db,
                                   "SELECT DISTINCT project_id FROM assets INDEXED BY idx_assets_conv WHERE conversation_id = ?1 "
                                   "AND is_archived = 0 AND COALESCE(asset_kind, 'primary') != 'annotation_ref' "
                                   "AND project_id IS NOT NULL AND project_id != ''");
        SQLite::Statement samples(db,
                                  "SELECT id, thumb_rel_path, user_prompt FROM assets INDEXED BY idx_assets_conv "
                                  "WHERE conversation_id = ?1 "
                                  "AND is_archived = 0 AND COALESCE(asset_kind, 'primary') != 'annotation_ref' "
                                  "ORDER BY source_created_at ASC LIMIT 6");

        std::vector<ConversationGroupItem> out;
        for (Found& f : found) {
            about.reset();
            about.bind(1, f.id);
            if (!about.executeStep()) continue;
            ConversationGroupItem item;
            item.id = std::move(f.id);
            item.provider = row::text(about, 0);
            item.external_conv_id = row::text(about, 1);
            item.title = row::opt_text(about, 2);
            item.canonical_url = row::text(about, 3);
            item.asset_count = row::i64(about, 4);
            item.last_captured_at = f.last;
            item.unassigned_count = row::i64(about, 5);

            projects.reset();
            projects.bind(1, item.id);
            while (projects.executeStep()) {
                try {
                    item.project_ids.push_back(row::text(projects, 0));
                } catch (const ColumnError&) {
                    // An unreadable row is left out.
                }
            }

            samples.reset();
            samples.bind(1, item.id);
            while (samples.executeStep()) {
                try {
                    const std::string id = row::text(samples, 0);
                    const bool has_thumb = row::opt_text(samples, 1).has_value();
                    auto prompt = row::opt_text(samples, 2);
                    item.sample_thumbs.push_back(media_urls_versioned(port, media_key, id, has_thumb, std::nullopt).thumb);
                    if (!item.sample_prompt && prompt && !text::trim(*prompt).empty()) item.sample_prompt = std::move(prompt);
                } catch (const ColumnError&) {
                    // An unreadable sample is left out.
                }
            }
            out.push_back(std::move(item));
        }
        return out;
    });
}

}  // namespace brevonix::db
