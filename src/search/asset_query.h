#pragma once
// The one paged asset query behind every asset list: a filter and its search text become SQL
// conditions with bound values, an order and a page; the query then pages in SQL, collapses
// lineage chains to one entry, or ranks by colour.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/color.h"
#include "models/list_records.h"
#include "search/text_matches.h"

namespace brevonix::db {

// A value bound to one "?" of the conditions: user text reaches SQL only this way.
using SqlValue = std::variant<std::int64_t, double, std::string>;

struct AssetQueryPlan {
    // Fragments joined with " AND " into the WHERE text; `values` in placeholder order.
    std::vector<std::string> conditions;
    std::vector<SqlValue> values;
    // Set by every condition on the assets' own attributes, as opposed to where they are
    // filed (project, category, conversation): it chooses how a collapsed list is formed.
    bool attribute_filtered = false;
    bool collapse_lineage = false;
    // The conditions name the conversation's columns (alias c), so the lists join it.
    bool joins_conversations = false;
    // A full-text term is among the conditions.
    bool full_text = false;
    // Where each condition's values begin in `values`.
    std::vector<std::size_t> value_starts;
    // The full-text terms, and which conditions stand for them: a list can also gather their
    // matches as a set of rows and apply the other conditions alone.
    std::vector<TextTerm> text_terms;
    std::vector<std::size_t> text_conditions;
    std::optional<query_dsl::Oklab> color_target;  // colour-distance ranking
    std::optional<std::string> color_family;       // colour-family filter (when no target)
    std::string order_by;
    std::uint32_t limit = 200;
    std::uint64_t offset = 0;

    std::string where() const;
};

// The first phase: parses the search text with `now_ms` as the base of relative dates and
// reads the project tree for a project filter. Never fails.
AssetQueryPlan plan_asset_query(SQLite::Database& db, const AssetFilterQuery& filter, std::int64_t now_ms);

// Runs a plan. Throws AppError with the database layer's text when the count, list or colour
// statement fails or a row cannot be read.
AssetListPage run_asset_query(SQLite::Database& db, const AssetQueryPlan& plan, std::uint16_t port,
                              const std::string& media_key);

// Both phases, with the current time. `port` and `media_key` go into the items' media links.
AssetListPage query_assets_page(SQLite::Database& db, const AssetFilterQuery& filter, std::uint16_t port,
                                const std::string& media_key);

// The items of query_assets_page alone.
std::vector<AssetListItem> query_assets(SQLite::Database& db, const AssetFilterQuery& filter, std::uint16_t port,
                                        const std::string& media_key);

}  // namespace brevonix::db
