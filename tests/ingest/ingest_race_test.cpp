// Ingests that meet: the same content arriving on several connections at once, and a remix
// intent whose answering ingest fails.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "db/open.h"
#include "ingest/ingest_fixture.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;
using IngestRace = IngestFixture;

// Counts sidecars at any depth below assets. A folder left behind with its meta.json by a losing
// ingest would lift this number above the row count of the index.
std::size_t asset_folders(const fs::path& vault) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(vault / "assets"))
        if (e.is_regular_file() && e.path().filename() == "meta.json") ++n;
    return n;
}

TEST_F(IngestRace, SameContentOnParallelConnectionsIsOneAsset) {
    struct Case {
        const char* what;
        std::optional<std::string> external_file_id;
        int content;
    };
    // The numbers 70 and 71 give pictures of different colour, so the second case cannot meet the
    // asset of the first and each case adds one asset.
    const Case cases[] = {{"by content", std::nullopt, 70}, {"by provider file id", "file-71", 71}};
    int expected_assets = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int kThreads = 8;
        const std::string png = numbered_png(c.content, 640, 480);
        auto p = payload();
        p.external_file_id = c.external_file_id;
        // The threads open their connections first and then wait for one another, so that the
        // eight ingests begin together and not one after the other.
        std::barrier start(kThreads);
        std::vector<models::IngestAssetResult> results(kThreads);
        // Both vectors have their full size before the threads start, and a thread writes just the
        // slots of its own index. That needs no lock, and the join comes before the results are
        // read.
        std::vector<std::string> errors(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                try {
                    SQLite::Database db = db::open_vault_db(vault_);
                    start.arrive_and_wait();
                    results[i] = vault::ingest_asset_bytes_with_edge_override(vault_, db, p, png, std::nullopt);
                } catch (const std::exception& e) {
                    errors[i] = e.what();
                }
            });
        }
        for (auto& t : threads) t.join();
        ++expected_assets;
        int stored = 0;
        for (int i = 0; i < kThreads; ++i) {
            EXPECT_EQ(errors[i], "");
            EXPECT_EQ(results[i].asset_id, results[0].asset_id);
            // One ingest reports a new asset; the other seven must report a duplicate with the
            // same id.
            if (!results[i].deduplicated) ++stored;
        }
        EXPECT_EQ(stored, 1);
        EXPECT_EQ(asset_count(), expected_assets);
        // The ingests that lost the race took their files away again.
        EXPECT_EQ(asset_folders(vault_), static_cast<std::size_t>(expected_assets));
    }
}

// The same payload is tried three times: refused by the index, answered by a stored asset, and
// finally stored. The intent may change its status at the third try alone.
TEST_F(IngestRace, AnIntentStaysPendingUntilAnIngestStoresItsAnswer) {
    const auto primary = ingest(payload(), numbered_png(80));
    db_->exec("INSERT INTO remix_intents (id, target_provider, primary_asset_id, status, expires_at, created_at) "
              "VALUES ('int_race', 'chatgpt', '" + primary.asset_id + "', 'pending', 0, 0)");
    auto p = payload();
    p.intent_id = "int_race";
    // The index refuses the row (no such project) after the lineage was worked out.
    p.project_id = "prj_missing";
    EXPECT_NE(error_of(p, numbered_png(81)).find("FOREIGN KEY"), std::string::npos);
    EXPECT_EQ(value("SELECT status FROM remix_intents WHERE id = 'int_race'"), "pending");
    // Content already stored answers the stored asset and leaves the intent alone too.
    p.project_id.reset();
    // This is the content of the primary asset, stored at the top of the test.
    EXPECT_TRUE(ingest(p, numbered_png(80)).deduplicated);
    EXPECT_EQ(value("SELECT status FROM remix_intents WHERE id = 'int_race'"), "pending");

    // The bytes are those of the refused try. That they count as new shows that the failed ingest
    // left no asset behind to be matched.
    const auto made = ingest(p, numbered_png(81));
    EXPECT_FALSE(made.deduplicated);
    EXPECT_EQ(value("SELECT status FROM remix_intents WHERE id = 'int_race'"), "fulfilled");
}

}  // namespace
}  // namespace brevonix::testing
