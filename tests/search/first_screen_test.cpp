#include "search/first_screen.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/ids.h"
#include "db/cache_dir.h"
#include "db/db_fixture.h"
#include "db/open.h"

namespace brevonix::db {
namespace {

class FirstScreen : public testing::VaultTest {
protected:
    void SetUp() override {
        testing::VaultTest::SetUp();
        auto db = open();
        testing::add_project(db, "prj_a");
        for (int i = 0; i < 30; ++i) {
            const std::string id = "ast_" + std::to_string(i);
            // Every third asset a new version of the one before; a few in the project.
            const std::string root = i % 3 == 2 ? "ast_" + std::to_string(i - 1) : id;
            testing::insert_asset(db, {.id = id, .root = root, .project_id = i < 5 ? std::optional<std::string>("prj_a") : std::nullopt,
                                       .thumb_rel_path = "thumbs/" + id + ".webp", .source_created_at = 1000 + i});
        }
    }
    void TearDown() override {
        // Nothing prefetched outlives its test (the reads are let go once both are claimed).
        (void)take_prefetched_overview(vault_);
        try {
            (void)take_prefetched_page(vault_, plan(first_page_filter()), kPort, kKey);
        } catch (const std::exception&) {
        }
        close_idle_connections();
        testing::VaultTest::TearDown();
    }

    AssetQueryPlan plan(const AssetFilterQuery& filter) {
        PooledDb lease = lease_vault_db(vault_);
        return plan_asset_query(*lease, filter, vault::now_ms());
    }
    std::vector<std::string> ids(const AssetListPage& page) {
        std::vector<std::string> out;
        for (const auto& item : page.items) out.push_back(item.id);
        return out;
    }

    static constexpr std::uint16_t kPort = 47999;
    static constexpr const char* kKey = "k1";
};

TEST_F(FirstScreen, TheFirstCallsTakeTheReadsOnceAndTheyMatchFreshOnes) {
    prefetch_first_screen(vault_, kPort, kKey);

    const std::optional<OverviewReads> overview = take_prefetched_overview(vault_);
    ASSERT_TRUE(overview);
    PooledDb lease = lease_vault_db(vault_);
    const OverviewReads fresh = read_overview(vault_, *lease);
    EXPECT_EQ(overview->totals, fresh.totals);
    EXPECT_EQ(overview->totals.live, 30);
    EXPECT_EQ(overview->lineage_chains, fresh.lineage_chains);
    EXPECT_EQ(overview->media_types, fresh.media_types);
    ASSERT_EQ(overview->catalogue.projects.size(), 1u);
    EXPECT_EQ(overview->catalogue.projects[0].asset_count, 5);

    const AssetQueryPlan first = plan(first_page_filter());
    const std::optional<AssetListPage> page = take_prefetched_page(vault_, first, kPort, kKey);
    ASSERT_TRUE(page);
    const AssetListPage fresh_page = run_asset_query(*lease, first, kPort, kKey);
    EXPECT_EQ(ids(*page), ids(fresh_page));
    EXPECT_EQ(page->total_matched, 20);  // one row per chain
    ASSERT_FALSE(page->items.empty());
    EXPECT_NE(page->items[0].thumb_url.find(":47999/"), std::string::npos);

    // Once each: later calls read for themselves.
    EXPECT_FALSE(take_prefetched_overview(vault_));
    EXPECT_FALSE(take_prefetched_page(vault_, first, kPort, kKey));
}

TEST_F(FirstScreen, AWriteAfterTheReadsBeganVoidsThem) {
    prefetch_first_screen(vault_, kPort, kKey);
    {
        auto other = open();
        testing::insert_asset(other, {.id = "ast_new", .source_created_at = 9000});
    }
    EXPECT_FALSE(take_prefetched_overview(vault_));
    EXPECT_FALSE(take_prefetched_page(vault_, plan(first_page_filter()), kPort, kKey));
}

TEST_F(FirstScreen, AnIndexFilePutInThePlaceOfTheReadOneVoidsThem) {
    prefetch_first_screen(vault_, kPort, kKey);
    close_idle_connections();
    const auto index = db_file_path(vault_);
    std::filesystem::rename(index, index.string() + ".old");
    std::filesystem::remove(index.string() + "-wal");
    std::filesystem::remove(index.string() + "-shm");
    {
        auto rebuilt = open();
        testing::insert_asset(rebuilt, {.id = "ast_only"});
    }
    EXPECT_FALSE(take_prefetched_overview(vault_));
}

TEST_F(FirstScreen, OnlyTheSamePageWithTheSameLinksIsServed) {
    AssetFilterQuery favourites = first_page_filter();
    favourites.favorites_only = true;
    AssetFilterQuery flat = first_page_filter();
    flat.collapse_lineage = false;
    AssetFilterQuery second = first_page_filter();
    second.offset = 200;
    struct Case {
        const char* name;
        AssetFilterQuery filter;
        std::uint16_t port;
        std::string key;
    };
    const Case cases[] = {
        {"another filter", favourites, kPort, kKey},
        {"not collapsed", flat, kPort, kKey},
        {"a later page", second, kPort, kKey},
        {"another port", first_page_filter(), 48000, kKey},
        {"another media key", first_page_filter(), kPort, "k2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefetch_first_screen(vault_, kPort, kKey);
        EXPECT_FALSE(take_prefetched_page(vault_, plan(c.filter), c.port, c.key));
        // The first page asked for claimed the prefetched one: it is not served later either.
        EXPECT_FALSE(take_prefetched_page(vault_, plan(first_page_filter()), kPort, kKey));
    }
    // The filter as the interface sends it, with the page size and offset spelled out.
    AssetFilterQuery spelled = first_page_filter();
    spelled.limit = 200;
    spelled.offset = 0;
    prefetch_first_screen(vault_, kPort, kKey);
    EXPECT_TRUE(take_prefetched_page(vault_, plan(spelled), kPort, kKey));
}

TEST_F(FirstScreen, AnotherVaultGetsNothingAndLetsTheReadsGo) {
    prefetch_first_screen(vault_, kPort, kKey);
    EXPECT_FALSE(take_prefetched_overview(vault_ / "elsewhere"));
    // Another vault is open now: the reads of this one are not kept for a switch back.
    EXPECT_FALSE(take_prefetched_overview(vault_));
}

TEST_F(FirstScreen, AnIndexThatCannotOpenIsLeftToTheRealCalls) {
    // A folder where the index file belongs: the prefetch swallows the failure and leaves
    // nothing to take; the next real open reports it.
    close_idle_connections();
    std::filesystem::remove(db_file_path(vault_));
    std::filesystem::create_directories(db_file_path(vault_));
    prefetch_first_screen(vault_, kPort, kKey);
    EXPECT_FALSE(take_prefetched_overview(vault_));
    EXPECT_THROW(open(), AppError);
}

}  // namespace
}  // namespace brevonix::db
