#include "db/lineage_summaries.h"

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_map>

#include "common/text.h"
#include "db/connection_keeper.h"
#include "db/kept_totals.h"
#include "db/schema.h"
#include "db/sql_row.h"

namespace brevonix::db {

namespace {

// One slice of the families, in the list's order: the rows whose newest time lies in a range.
constexpr const char* kSliceSelect =
    "SELECT root_asset_id, media_types, project_ids, readable FROM lineage_families "
    "INDEXED BY idx_lineage_families_order WHERE {} "
    "ORDER BY latest_at DESC, first_created_at ASC, first_ingested_at ASC, root_asset_id ASC";

// The newest time of the family at a place in the list's order.
constexpr const char* kBoundAt =
    "SELECT latest_at FROM lineage_families INDEXED BY idx_lineage_families_order "
    "ORDER BY latest_at DESC, first_created_at ASC, first_ingested_at ASC, root_asset_id ASC LIMIT 1 OFFSET ?";

// Project ids looked up by their text where it lies in the row.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using ProjectNumbers = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;

bool blank_listed(std::string_view s) { return text::trim(s).empty(); }

// Calls `fn` with each text of a list written by `lineage_families` as "<byte length>:<text>"
// pieces; false when the list does not read that way.
template <class Fn>
bool for_each_listed(std::string_view packed, Fn&& fn) {
    while (!packed.empty()) {
        const auto colon = packed.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon > 10) return false;
        std::size_t length = 0;
        for (char c : packed.substr(0, colon)) {
            if (c < '0' || c > '9') return false;
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        packed.remove_prefix(colon + 1);
        if (length > packed.size()) return false;
        fn(packed.substr(0, length));
        packed.remove_prefix(length);
    }
    return true;
}

void reserve_for(FamilySummaries& out, std::int64_t families) {
    const auto rows = static_cast<std::size_t>(std::clamp<std::int64_t>(families, 0, 10'000'000));
    out.families.reserve(rows);
    out.roots.reserve(rows * 32);
    out.project_refs.reserve(rows * 2);
}

// Adds the rows of `st` (root, media types, project ids, readable) to `out`; false when a row
// does not read. Throws SQLite::Exception.
bool read_rows(RawRows& st, FamilySummaries& out) {
    ProjectNumbers number_of;
    std::vector<std::string_view> ids;
    sqlite3_stmt* raw = st.handle();
    const auto text_or_null = [&](int column, std::string_view& value) {
        if (sqlite3_column_type(raw, column) == SQLITE_NULL) {
            value = {};
            return true;
        }
        const auto text = st.text(column);
        if (!text) return false;
        value = *text;
        return true;
    };
    while (st.step()) {
        const auto root = st.text(0);
        std::string_view media, projects;
        if (!root || st.i64(3) != 1) return false;
        if (!text_or_null(1, media) || !text_or_null(2, projects)) return false;
        if (out.roots.size() + root->size() > UINT32_MAX) return false;

        FamilySummaries::Family family;
        family.root_begin = static_cast<std::uint32_t>(out.roots.size());
        family.root_size = static_cast<std::uint32_t>(root->size());
        out.roots.append(*root);
        // Cross-modal when two media types differ once blank ones count as "image".
        std::optional<std::string_view> first_type;
        const bool media_read = for_each_listed(media, [&](std::string_view m) {
            const std::string_view type = blank_listed(m) ? std::string_view("image") : m;
            if (!first_type)
                first_type = type;
            else if (type != *first_type)
                family.cross_modal = true;
        });
        ids.clear();
        const bool projects_read = for_each_listed(projects, [&](std::string_view id) {
            if (!blank_listed(id)) ids.push_back(id);
        });
        if (!media_read || !projects_read) return false;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        family.first_project = static_cast<std::uint32_t>(out.project_refs.size());
        family.project_count = static_cast<std::uint32_t>(ids.size());
        for (std::string_view id : ids) {
            auto it = number_of.find(id);
            if (it == number_of.end()) {
                it = number_of.emplace(std::string(id), static_cast<std::uint32_t>(out.projects.size())).first;
                out.projects.emplace_back(id);
            }
            out.project_refs.push_back(it->second);
        }
        out.families.push_back(family);
    }
    return true;
}

// One slice: its condition on the newest time, the bounds it binds, and what it read.
struct Slice {
    std::string where;
    std::vector<std::int64_t> bounds;
    FamilySummaries read;
    bool ok = false;
};

void read_slice(SQLite::Database& conn, Slice& slice) {
    RawRows st(conn, fmt::format(fmt::runtime(kSliceSelect), slice.where).c_str());
    for (std::size_t i = 0; i < slice.bounds.size(); ++i)
        sqlite3_bind_int64(st.handle(), static_cast<int>(i) + 1, slice.bounds[i]);
    slice.ok = read_rows(st, slice.read);
}

// The slices one after the other, their project numbers made one.
std::optional<FamilySummaries> join(std::vector<Slice>& slices) {
    FamilySummaries out;
    std::size_t families = 0, roots = 0, refs = 0;
    for (const Slice& s : slices) {
        families += s.read.families.size();
        roots += s.read.roots.size();
        refs += s.read.project_refs.size();
    }
    if (roots > UINT32_MAX || refs > UINT32_MAX) return std::nullopt;
    out.families.reserve(families);
    out.roots.reserve(roots);
    out.project_refs.reserve(refs);
    ProjectNumbers number_of;
    std::vector<std::uint32_t> renumber;
    for (Slice& s : slices) {
        renumber.clear();
        for (std::string& project : s.read.projects) {
            auto it = number_of.find(project);
            if (it == number_of.end()) {
                it = number_of.emplace(project, static_cast<std::uint32_t>(out.projects.size())).first;
                out.projects.push_back(std::move(project));
            }
            renumber.push_back(it->second);
        }
        const auto root_base = static_cast<std::uint32_t>(out.roots.size());
        const auto ref_base = static_cast<std::uint32_t>(out.project_refs.size());
        out.roots += s.read.roots;
        for (const std::uint32_t ref : s.read.project_refs) out.project_refs.push_back(renumber[ref]);
        for (FamilySummaries::Family f : s.read.families) {
            f.root_begin += root_base;
            f.first_project += ref_base;
            out.families.push_back(f);
        }
    }
    return out;
}

}  // namespace

std::optional<FamilySummaries> read_family_summaries(SQLite::Database& db) {
    FamilySummaries out;
    try {
        reserve_for(out, kept_total(db, "families").value_or(0));
        RawRows st(db, schema::kLineageFamilySummarySelect.data());
        if (!read_rows(st, out)) return std::nullopt;
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
    return out;
}

std::optional<FamilySummaries> read_family_summaries_in_slices(SQLite::Database& db, std::int64_t min_families) {
    const char* file = sqlite3_db_filename(db.getHandle(), "main");
    if (!file || !*file || sqlite3_get_autocommit(db.getHandle()) == 0) return std::nullopt;
    const std::string path = file;
    try {
        const std::int64_t version = data_version(db);
        const std::int64_t families = kept_total(db, "families").value_or(0);
        if (families < std::max<std::int64_t>(min_families, 2)) return std::nullopt;

        // Bounds at evenly spaced places of the order, newest first. Values above every number
        // (text, blobs) sort first and fall in the first slice; families without a time last.
        const auto parts = static_cast<std::int64_t>(std::max(2u, range_workers()));
        std::vector<std::int64_t> bounds;
        {
            SQLite::Statement st(db, kBoundAt);
            for (std::int64_t i = 1; i < parts; ++i) {
                st.reset();
                st.bind(1, families * i / parts);
                if (!st.executeStep() || st.getColumn(0).getType() != SQLITE_INTEGER) return std::nullopt;
                bounds.push_back(st.getColumn(0).getInt64());
            }
        }
        std::vector<Slice> slices;
        slices.push_back({"latest_at >= ?1", {bounds.front()}, {}, false});
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
            slices.push_back({"latest_at < ?1 AND latest_at >= ?2", {bounds[i], bounds[i + 1]}, {}, false});
        slices.push_back({"latest_at < ?1", {bounds.back()}, {}, false});
        slices.push_back({"latest_at IS NULL", {}, {}, false});

        // Every slice but the first and the last (families without a time, few or none) on a
        // reader of its own; this connection reads those two.
        std::vector<std::function<void(SQLite::Database&)>> on_readers;
        for (std::size_t i = 1; i + 1 < slices.size(); ++i)
            on_readers.emplace_back([&, i](SQLite::Database& conn) { read_slice(conn, slices[i]); });
        const bool read = run_beside_readers(path, on_readers, [&] {
            read_slice(db, slices.front());
            read_slice(db, slices.back());
        });
        if (!read || data_version(db) != version) return std::nullopt;
        for (const Slice& s : slices)
            if (!s.ok) return std::nullopt;
        return join(slices);
    } catch (const std::exception&) {
        return std::nullopt;  // the read on one connection reports what fails
    }
}

}  // namespace brevonix::db
