#pragma once
// The first screen of a freshly started studio asks for the overview (counts and sidebar lists)
// and the first gallery page at once, while its interface is still loading. The program reads
// both as soon as the vault is open; the first calls then take those answers instead of reading
// the same rows again beside them, as long as nothing has been written to the index since the
// reading began (any connection's commit, this process's or another's, voids them).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "db/catalogue.h"
#include "models/list_records.h"
#include "search/asset_query.h"

namespace brevonix::db {

// What the overview reads from the index.
struct OverviewReads {
    AssetTotals totals;
    std::int64_t unassigned = 0;
    std::int64_t lineage_chains = 0;
    std::map<std::string, std::int64_t> providers;
    std::map<std::string, std::int64_t> media_types;
    bool has_sample_project = false;
    CatalogueLists catalogue;
};

// The catalogue lists on a pooled connection of their own, the counts on `db` beside them.
// Throws what reading the catalogue throws.
OverviewReads read_overview(const std::filesystem::path& vault_root, SQLite::Database& db);

// The page the interface asks for first: every live asset, newest first, one per lineage chain.
AssetFilterQuery first_page_filter();

// Reads the overview and the first page of `vault_root` on the calling thread, with the page's
// media links on `port` with `media_key`, for the first calls to take. Replaces the reads of
// an earlier start. Never fails: a failed read is read again by its call.
void prefetch_first_screen(const std::filesystem::path& vault_root, std::uint16_t port,
                           const std::string& media_key) noexcept;

// The prefetched overview of `vault_root`, once, waiting for it while it is being read; nothing
// when there is none, its read failed, or the index has changed since it began.
std::optional<OverviewReads> take_prefetched_overview(const std::filesystem::path& vault_root);

// As above for the first page, and only when `plan` asks exactly what the prefetch asked and
// the links are made the same way.
std::optional<AssetListPage> take_prefetched_page(const std::filesystem::path& vault_root, const AssetQueryPlan& plan,
                                                  std::uint16_t port, const std::string& media_key);

}  // namespace brevonix::db
