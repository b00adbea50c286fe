#include "search/query_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "common/errors.h"
#include "db/list_rows.h"
#include "db/sql_row.h"

namespace brevonix::db::query_rows {

std::string placeholders(std::size_t n, std::string_view each) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += each;
    }
    return out;
}

void bind_values(SQLite::Statement& st, const std::vector<SqlValue>& values, int index) {
    for (const auto& v : values) std::visit([&](const auto& x) { st.bind(index++, x); }, v);
}

std::int64_t run_count(SQLite::Database& db, const std::string& sql, const std::vector<SqlValue>& values) {
    return sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, sql);
        bind_values(st, values);
        if (!st.executeStep()) throw_app_error("The asset count returned no row");
        return std::max<std::int64_t>(row::i64(st, 0), 0);
    });
}

std::vector<std::string> read_ids(SQLite::Database& db, const std::string& sql, const std::vector<SqlValue>& values,
                                  std::optional<std::pair<std::uint32_t, std::uint64_t>> page) {
    return sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, sql);
        bind_values(st, values);
        if (page) {
            const int next = static_cast<int>(values.size()) + 1;
            st.bind(next, static_cast<std::int64_t>(page->first));
            st.bind(next + 1, static_cast<std::int64_t>(page->second));
        }
        std::vector<std::string> ids;
        while (st.executeStep()) ids.push_back(row::text(st, 0));
        return ids;
    });
}

std::vector<AssetListItem> items_in_order(SQLite::Database& db, const std::vector<std::string>& ids,
                                          std::uint16_t port, const std::string& media_key) {
    std::vector<AssetListItem> items;
    if (ids.empty()) return items;
    std::unordered_map<std::string, std::size_t> slot;
    for (std::size_t i = 0; i < ids.size(); ++i) slot.emplace(ids[i], i);
    std::vector<std::optional<AssetListItem>> slots(ids.size());
    sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, fmt::format("SELECT {}{} WHERE a.id IN ({})", kAssetListColumns, kFromJoined,
                                             placeholders(ids.size())));
        for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
        while (st.executeStep()) {
            auto item = map_asset_list_row(st, port, media_key).first;
            if (auto it = slot.find(item.id); it != slot.end()) slots[it->second] = std::move(item);
        }
    });
    items.reserve(ids.size());
    for (auto& item : slots)
        if (item) items.push_back(std::move(*item));
    return items;
}

std::string_view from_clause(const AssetQueryPlan& plan) {
    return plan.joins_conversations ? kFromJoined : std::string_view(" FROM assets a");
}

ListOrder list_order(const AssetQueryPlan& plan, std::string where, const std::vector<SqlValue>& values) {
    return ListOrder{plan.joins_conversations ? kConversationJoin : std::string_view(), std::move(where),
                     [&values](SQLite::Statement& st, int first) { bind_values(st, values, first); }, plan.order_by};
}

std::pair<std::size_t, std::size_t> page_range(std::size_t n, const AssetQueryPlan& plan) {
    const std::size_t first = std::min<std::size_t>(plan.offset, n);
    return {first, std::min<std::size_t>(first + plan.limit, n)};
}

std::vector<std::string> ids_of_rowids(SQLite::Database& db, const std::vector<std::int64_t>& rowids) {
    std::vector<std::string> ids;
    if (rowids.empty()) return ids;
    std::unordered_map<std::int64_t, std::string> by_rowid;
    sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, fmt::format("SELECT rowid, id FROM assets WHERE rowid IN ({})", placeholders(rowids.size())));
        for (std::size_t i = 0; i < rowids.size(); ++i) st.bind(static_cast<int>(i + 1), rowids[i]);
        while (st.executeStep()) by_rowid.emplace(row::i64(st, 0), row::text(st, 1));
    });
    ids.reserve(rowids.size());
    for (const auto r : rowids)
        if (auto it = by_rowid.find(r); it != by_rowid.end()) ids.push_back(std::move(it->second));
    return ids;
}

std::pair<std::string, std::vector<SqlValue>> where_without_text(const AssetQueryPlan& plan) {
    std::string where;
    std::vector<SqlValue> values;
    for (std::size_t i = 0; i < plan.conditions.size(); ++i) {
        if (std::find(plan.text_conditions.begin(), plan.text_conditions.end(), i) != plan.text_conditions.end())
            continue;
        if (!where.empty()) where += " AND ";
        where += plan.conditions[i];
        const std::size_t end = i + 1 < plan.conditions.size() ? plan.value_starts[i + 1] : plan.values.size();
        values.insert(values.end(), plan.values.begin() + static_cast<std::ptrdiff_t>(plan.value_starts[i]),
                      plan.values.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return {where.empty() ? std::string("1") : where, std::move(values)};
}

}  // namespace brevonix::db::query_rows
