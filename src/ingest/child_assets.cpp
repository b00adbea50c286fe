/*
 * Gives assets extracted from another asset their inherited data and stores them one at a time. A
 * caller reads the source once, builds a fresh payload from it for each child, adds the child's
 * own fields and then stores it with its bytes. The source record is only read after the first
 * step, so one copy serves the whole batch.
 */
#include "ingest/child_assets.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "common/errors.h"
#include "db/asset_detail.h"
#include "db/sql_row.h"
#include "ingest/ingest_core.h"

namespace brevonix::vault {

ChildSource read_child_source(SQLite::Database& db, const std::string& asset_id, std::string_view missing_template,
                              std::string_view child_tag) {
    ChildSource source = db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "SELECT a.file_rel_path, COALESCE(a.media_type, ''), a.title, a.provider, a.project_id, "
                             "a.category_id, c.external_conv_id, c.title, c.canonical_url, a.user_prompt "
                             "FROM assets a LEFT JOIN conversations c ON c.id = a.conversation_id WHERE a.id = ?1");
        st.bind(1, asset_id);
        // The template is a run-time string, hence vformat; it may use one placeholder for the id,
        // and a second would make the formatting itself throw.
        if (!st.executeStep()) throw AppError(fmt::vformat(missing_template, fmt::make_format_args(asset_id)));
        // Filled by position: the SELECT list, these reads and the members of ChildSource must
        // keep the same order. Many neighbours share a type, so a swap would still compile. The
        // last braces are the tags, read below.
        return ChildSource{db::row::text(st, 0),     db::row::text(st, 1),     db::row::opt_text(st, 2),
                           db::row::text(st, 3),     db::row::opt_text(st, 4), db::row::opt_text(st, 5),
                           db::row::opt_text(st, 6), db::row::opt_text(st, 7), db::row::opt_text(st, 8),
                           db::row::opt_text(st, 9), {}};
    });
    source.tags = db::fetch_tags_for_asset(db, asset_id);
    // A source that was itself extracted may already carry the mark, and it is not added twice.
    // The comparison is exact, so another letter case counts as a different tag.
    if (std::find(source.tags.begin(), source.tags.end(), child_tag) == source.tags.end())
        source.tags.emplace_back(child_tag);
    return source;
}

models::IngestAssetPayload child_payload(const ChildSource& source, const std::string& source_id) {
    models::IngestAssetPayload payload;
    payload.provider = source.provider;
    payload.origin_type = "local_edit";
    payload.parent_asset_id = source_id;
    payload.external_conv_id = source.external_conv_id;
    payload.conversation_title = source.conversation_title;
    payload.canonical_url = source.canonical_url;
    payload.project_id = source.project_id;
    payload.category_id = source.category_id;
    payload.tags = source.tags;
    return payload;
}

void store_child(const std::filesystem::path& vault_root, SQLite::Database& db,
                 const models::IngestAssetPayload& payload, std::string_view bytes, std::uint16_t port,
                 const std::string& media_key, std::vector<db::AssetListItem>& items) {
    // An exception from the ingest is passed on and ends the caller's batch; nothing here undoes
    // the children stored before it.
    const models::IngestAssetResult result =
        ingest_asset_bytes_with_edge_override(vault_root, db, payload, bytes, std::string("cross_modal_derive"));
    try {
        items.push_back(db::get_asset_detail(db, vault_root, result.asset_id, port, media_key).item);
    } catch (const std::exception&) {
        // The child is stored; only its list item is missing from the answer.
    }
}

}  // namespace brevonix::vault
