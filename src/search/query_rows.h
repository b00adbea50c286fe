#pragma once
// What the paged asset lists share once a query is planned: its values bound, counts and ids
// read, the full items of a page in order, and a list's order and page range.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "models/list_records.h"
#include "search/asset_query.h"
#include "search/list_walk.h"

namespace brevonix::db::query_rows {

inline constexpr std::string_view kConversationJoin = " LEFT JOIN conversations c ON c.id = a.conversation_id";
inline constexpr std::string_view kFromJoined =
    " FROM assets a LEFT JOIN conversations c ON c.id = a.conversation_id";

// "?, ?, ?" for `n` values (or `each` in place of "?").
std::string placeholders(std::size_t n, std::string_view each = "?");

void bind_values(SQLite::Statement& st, const std::vector<SqlValue>& values, int index = 1);

std::int64_t run_count(SQLite::Database& db, const std::string& sql, const std::vector<SqlValue>& values);

// The first column of every row of `sql`; with `page`, its limit and offset are bound after the values.
std::vector<std::string> read_ids(SQLite::Database& db, const std::string& sql, const std::vector<SqlValue>& values,
                                  std::optional<std::pair<std::uint32_t, std::uint64_t>> page = std::nullopt);

// The full list items of `ids`, in that order. An asset deleted since its id was read is
// left out.
std::vector<AssetListItem> items_in_order(SQLite::Database& db, const std::vector<std::string>& ids,
                                          std::uint16_t port, const std::string& media_key);

std::string_view from_clause(const AssetQueryPlan& plan);

// A list's order and conditions, for a walk in slices.
ListOrder list_order(const AssetQueryPlan& plan, std::string where, const std::vector<SqlValue>& values);

// The page's positions among `n` ordered matches.
std::pair<std::size_t, std::size_t> page_range(std::size_t n, const AssetQueryPlan& plan);

// The ids of `rowids`, in that order; a row deleted since it was read is left out.
std::vector<std::string> ids_of_rowids(SQLite::Database& db, const std::vector<std::int64_t>& rowids);

// The conditions other than the full-text terms, with their values.
std::pair<std::string, std::vector<SqlValue>> where_without_text(const AssetQueryPlan& plan);

// Runs fn(0) ... fn(count - 1), each on a thread of its own but the first, which runs on the
// caller's (as does any whose thread could not start).
template <class Fn>
void on_threads(std::size_t count, Fn&& fn) {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back([&fn, i] { fn(i); });
        } catch (const std::system_error&) {
            fn(i);
        }
    }
    fn(0);
}

}  // namespace brevonix::db::query_rows
