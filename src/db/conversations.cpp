#include "db/conversations.h"

#include <SQLiteCpp/Statement.h>

#include "common/text.h"
#include "db/media_urls.h"
#include "db/sql_row.h"

namespace brevonix::db {

std::vector<ConversationGroupItem> list_conversations(SQLite::Database& db, std::uint16_t port,
                                                      const std::string& media_key) {
    return sqlite_errors_as_app_errors([&] {
        // Without statistics SQLite would serve every statement here from an index on
        // `is_archived` with a table lookup per row (per conversation: the whole library). The
        // main query makes one pass over the assets; the per-conversation ones use the
        // conversation index.
        SQLite::Statement main(db,
                               "SELECT c.id, c.provider, c.external_conv_id, c.title, c.canonical_url, "
                               "COUNT(a.id) AS asset_count, MAX(a.source_created_at) AS last_ts, "
                               "COALESCE(SUM(CASE WHEN a.project_id IS NULL OR a.project_id = '' THEN 1 ELSE 0 END), 0) "
                               "AS unassigned_count "
                               "FROM assets a NOT INDEXED "
                               "CROSS JOIN conversations c ON c.id = a.conversation_id "
                               "WHERE a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref' "
                               "GROUP BY c.id ORDER BY last_ts DESC LIMIT 200");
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
        while (main.executeStep()) {
            ConversationGroupItem item;
            item.id = row::text(main, 0);
            item.provider = row::text(main, 1);
            item.external_conv_id = row::text(main, 2);
            item.title = row::opt_text(main, 3);
            item.canonical_url = row::text(main, 4);
            item.asset_count = row::i64(main, 5);
            item.last_captured_at = row::i64(main, 6);
            item.unassigned_count = row::i64(main, 7);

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
