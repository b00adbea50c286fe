#include "search/first_screen.h"

#include <future>
#include <memory>
#include <mutex>

#include "common/ids.h"
#include "db/cache_dir.h"
#include "db/connection_keeper.h"
#include "db/open.h"
#include "db/sample_marker.h"

namespace brevonix::db {

namespace {

std::string index_file_identity(const std::filesystem::path& vault_root) {
    return file_identity(db_file_path(vault_root).string());
}

// One start's reads. The watching connection reads nothing but the index's data version, which
// SQLite changes when any other connection commits: the same number later, in the same file,
// means that no write has touched the index since the reads began.
struct Prefetch {
    std::filesystem::path root;
    std::uint16_t port = 0;
    std::string media_key;
    AssetQueryPlan plan;

    std::mutex watch_mutex;
    PooledDb watch;
    std::int64_t version = 0;
    std::string file;

    std::promise<OverviewReads> overview_promise;
    std::shared_future<OverviewReads> overview = overview_promise.get_future().share();
    std::promise<AssetListPage> page_promise;
    std::shared_future<AssetListPage> page = page_promise.get_future().share();

    // Under `current_mutex`.
    bool overview_taken = false;
    bool page_taken = false;
};

std::mutex current_mutex;
std::shared_ptr<Prefetch> current;

bool index_unchanged(Prefetch& p) {
    // A file put in the index's place (a rebuilt index) is not seen by the watching connection.
    if (p.file.empty() || index_file_identity(p.root) != p.file) return false;
    std::lock_guard lock(p.watch_mutex);
    try {
        return data_version(*p.watch) == p.version;
    } catch (const std::exception&) {
        return false;
    }
}

// Claims one part of the reads of `root` for the caller; the reads (and their watching
// connection) are let go once both parts are claimed.
std::shared_ptr<Prefetch> claim(const std::filesystem::path& root, bool Prefetch::* taken) {
    std::lock_guard lock(current_mutex);
    std::shared_ptr<Prefetch> p = current;
    if (p && p->root != root) {
        current.reset();  // another vault is open now: the reads (and their connection) go
        return nullptr;
    }
    if (!p || (*p).*taken) return nullptr;
    (*p).*taken = true;
    if (p->overview_taken && p->page_taken) current.reset();
    return p;
}

template <class T>
std::optional<T> settled(Prefetch& p, const std::shared_future<T>& answer) {
    try {
        T value = answer.get();
        if (index_unchanged(p)) return value;
    } catch (const std::exception&) {
        // The call reads again and meets (and reports) the error itself.
    }
    return std::nullopt;
}

// The overview's counts, which never fail.
void read_counts(SQLite::Database& db, OverviewReads& out) {
    out.totals = count_assets(db);
    out.unassigned = count_unassigned_assets(db);
    out.lineage_chains = count_lineage_chains(db);
    out.providers = count_assets_by_provider(db);
    out.media_types = count_assets_by_media_type(db);
    out.has_sample_project = vault::has_sample_darkroom_project(db);
}

bool same_query(const AssetQueryPlan& a, const AssetQueryPlan& b) {
    const auto plain = [](const AssetQueryPlan& p) {
        return !p.full_text && p.text_terms.empty() && !p.color_target && !p.color_family;
    };
    return plain(a) && plain(b) && a.conditions == b.conditions && a.values == b.values &&
           a.attribute_filtered == b.attribute_filtered && a.collapse_lineage == b.collapse_lineage &&
           a.joins_conversations == b.joins_conversations && a.order_by == b.order_by && a.limit == b.limit &&
           a.offset == b.offset;
}

}  // namespace

OverviewReads read_overview(const std::filesystem::path& vault_root, SQLite::Database& db) {
    // The catalogue lists and the totals each read every live asset once: side by side.
    std::future<CatalogueLists> catalogue = list_catalogue_apart(vault_root);
    OverviewReads out;
    read_counts(db, out);
    out.catalogue = catalogue.get();
    return out;
}

AssetFilterQuery first_page_filter() {
    AssetFilterQuery filter;
    filter.sort_by = "newest";
    filter.collapse_lineage = true;
    return filter;
}

void prefetch_first_screen(const std::filesystem::path& vault_root, std::uint16_t port,
                           const std::string& media_key) noexcept {
    {
        std::lock_guard lock(current_mutex);
        current.reset();
    }
    std::shared_ptr<Prefetch> p;
    PooledDb lease;
    PooledDb counting;
    try {
        p = std::make_shared<Prefetch>();
        p->root = vault_root;
        p->port = port;
        p->media_key = media_key;
        p->watch = lease_vault_db(vault_root);
        p->version = data_version(*p->watch);
        p->file = index_file_identity(vault_root);
        lease = lease_vault_db(vault_root);
        counting = lease_vault_db(vault_root);
        p->plan = plan_asset_query(*lease, first_page_filter(), vault::now_ms());
    } catch (const std::exception&) {
        return;  // the first calls read for themselves and report what fails
    }
    {
        std::lock_guard lock(current_mutex);
        current = p;
    }
    // The first page on a connection of its own, beside the overview's reads.
    const auto read_page = [&p, &lease, port, &media_key] {
        try {
            p->page_promise.set_value(run_asset_query(*lease, p->plan, port, media_key));
        } catch (const std::exception&) {
            p->page_promise.set_exception(std::current_exception());
        }
    };
    std::future<void> page;
    try {
        page = std::async(std::launch::async, read_page);
    } catch (const std::exception&) {
        read_page();
    }
    try {
        p->overview_promise.set_value(read_overview(vault_root, *counting));
    } catch (const std::exception&) {
        p->overview_promise.set_exception(std::current_exception());
    }
    if (page.valid()) page.get();
}

std::optional<OverviewReads> take_prefetched_overview(const std::filesystem::path& vault_root) {
    std::shared_ptr<Prefetch> p = claim(vault_root, &Prefetch::overview_taken);
    if (!p) return std::nullopt;
    return settled(*p, p->overview);
}

std::optional<AssetListPage> take_prefetched_page(const std::filesystem::path& vault_root, const AssetQueryPlan& plan,
                                                  std::uint16_t port, const std::string& media_key) {
    // The first page asked for claims the prefetched one, which serves it only if it is the same.
    std::shared_ptr<Prefetch> p = claim(vault_root, &Prefetch::page_taken);
    if (!p || p->port != port || p->media_key != media_key || !same_query(p->plan, plan)) return std::nullopt;
    return settled(*p, p->page);
}

}  // namespace brevonix::db
