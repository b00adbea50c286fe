#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/preferences.h"
#include "catalogue/catalogue_fixture.h"
#include "common/group_flush.h"
#include "search/commands.h"

namespace brevonix::vault {
namespace {

using codec::json;

// What the interface reads after every change: the overview's counts and lists and the
// conversation list, without what a rebuild makes anew (tag and conversation ids) or leaves out
// by design (the undo history, which a rebuild empties).
json answers(const json& overview, const json& conversations) {
    json out = json::object();
    for (const char* key : {"total_assets", "total_bytes", "favorite_assets", "archived_assets", "unassigned_assets",
                            "conversation_count", "lineage_chain_count", "provider_counts", "media_type_counts",
                            "projects", "categories"})
        out[key] = overview.at(key);
    json tags = json::array();
    for (auto tag : overview.at("tags")) {
        tag.erase("id");
        tags.push_back(tag);
    }
    out["tags"] = tags;
    json listed = json::array();
    for (auto conversation : conversations) {
        conversation.erase("id");
        listed.push_back(conversation);
    }
    out["conversations"] = listed;
    return out;
}

class RandomEdits : public testing::CatalogueFixture {
protected:
    RandomEdits() {
        app::register_app_commands(table);
        db::register_search_commands(table);
    }
    json now() { return answers(ok("get_vault_overview"), ok("cmd_list_conversations")); }
};

// A library of 10,000 assets (tags, nested projects, categories, conversations, families),
// then 1,000 edits of every kind the catalogue offers, in a seeded random order: what the
// interface reads afterwards is what a fresh rebuild of the index from the sidecars says.
TEST_F(RandomEdits, TheAnswersEqualAFreshRebuildsAfterAThousandEdits) {
    use_vault();
    std::vector<std::string> projects, categories;
    for (int i = 0; i < 6; ++i) {
        json args = {{"name", "Project " + std::to_string(i)}};
        if (i >= 2) args["parentId"] = projects[static_cast<std::size_t>(i / 2 - 1)];
        const json overview = ok("cmd_create_project", args);
        projects.push_back(overview.at("projects").back().at("id").get<std::string>());
    }
    for (int i = 0; i < 4; ++i) {
        const json overview = ok("cmd_create_category", {{"name", "Category " + std::to_string(i)}});
        categories.push_back(overview.at("categories").back().at("id").get<std::string>());
    }
    std::mt19937 rng(20261228);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto chance = [&](int percent) { return static_cast<int>(pick(100)) < percent; };
    std::vector<std::string> tag_pool;
    for (int i = 0; i < 40; ++i) tag_pool.push_back(fmt::format("tag {}", i));
    auto some_tags = [&] {
        std::vector<std::string> tags;
        for (std::size_t n = 2 + pick(5); tags.size() < n;) {
            const auto& t = tag_pool[pick(tag_pool.size())];
            if (std::find(tags.begin(), tags.end(), t) == tags.end()) tags.push_back(t);
        }
        return tags;
    };

    constexpr int kAssets = 10'000;
    std::vector<models::VaultAssetMetaV1> assets;
    std::vector<std::string> ids;
    for (int i = 0; i < kAssets; ++i) {
        const std::string id = fmt::format("ast_{:05}", i);
        auto m = testing::image_meta(id, 1'700'000'000'000 + i * 1000LL);
        m.sha256 = fmt::format("{:064x}", i);
        m.file_size = 100 + static_cast<std::uint64_t>(i % 50);
        m.organization.tags = some_tags();
        if (chance(55)) {
            m.organization.project_id = projects[pick(projects.size())];
            m.organization.project_ids = {*m.organization.project_id};
        }
        if (chance(40)) m.organization.category_id = categories[pick(categories.size())];
        if (chance(60)) {
            m.source.external_conv_id = fmt::format("conv_{}", i / 12);
            m.source.conversation_title = fmt::format("Conversation {}", i / 12);
        }
        if (i % 7 != 0 && chance(30)) {  // a later version of an earlier asset
            const std::string& parent = ids[pick(ids.size())];
            m.root_asset_id = parent;
            m.origin_type = "ai_iterate";
            m.lineage_parents = {{parent, "ai_iterate"}};
        }
        if (chance(10)) m.organization.is_favorite = true;
        ids.push_back(id);
        assets.push_back(std::move(m));
    }
    {
        // The library is written with one flush to disk at the end instead of a sync per file,
        // and without thumbnails, which nothing here reads.
        media::GroupFlush flush(vault_);
        const media::DeferredFlushScope deferred(&flush);
        write_and_index(assets, /*thumbnails=*/false);
        flush.flush();
    }

    for (int step = 0; step < 1000; ++step) {
        const std::string& id = ids[pick(ids.size())];
        const auto kind = pick(100);
        if (kind < 25) {
            ok("cmd_update_asset_meta", {{"patch", {{"asset_id", id}, {"tags", some_tags()}}}});
        } else if (kind < 40) {
            json patch = {{"asset_id", id}};
            patch["project_id"] = chance(20) ? json(nullptr) : json(projects[pick(projects.size())]);
            ok("cmd_update_asset_meta", {{"patch", patch}});
        } else if (kind < 50) {
            json patch = {{"asset_id", id}};
            patch["category_id"] = chance(20) ? json(nullptr) : json(categories[pick(categories.size())]);
            ok("cmd_update_asset_meta", {{"patch", patch}});
        } else if (kind < 60) {
            ok("cmd_update_asset_meta", {{"patch", {{"asset_id", id}, {"is_favorite", chance(50)}}}});
        } else if (kind < 70) {
            ok("cmd_update_asset_meta", {{"patch", {{"asset_id", id}, {"is_archived", chance(30)}}}});
        } else if (kind < 78) {
            ok("cmd_update_asset_meta", {{"patch", {{"asset_id", id}, {"rating", static_cast<int>(pick(6))}}}});
        } else if (kind < 90) {
            json batch = {{"asset_ids", json::array()}};
            for (int n = 0; n < 20; ++n) batch["asset_ids"].push_back(ids[pick(ids.size())]);
            const auto what = pick(4);
            if (what == 0) batch["is_archived"] = chance(40);
            else if (what == 1) batch["add_tags"] = some_tags();
            else if (what == 2) batch["remove_tags"] = some_tags();
            else batch["project_id"] = projects[pick(projects.size())];
            ok("cmd_batch_update_assets", {{"batch", batch}});
        } else if (kind < 91) {
            const auto& from = tag_pool[pick(tag_pool.size())];
            const auto& to = tag_pool[pick(tag_pool.size())];
            (void)call("cmd_rename_or_merge_tag", {{"oldName", from}, {"newName", to}});
        } else if (kind < 95) {
            (void)call("cmd_undo");
        } else {
            ok("cmd_update_asset_meta", {{"patch", {{"asset_id", id}, {"tags", some_tags()}}}});
        }
    }

    const json live = now();
    {
        auto db = open_db();
        (void)vault::rebuild_index_from_disk(vault_, db, nullptr, skip_thumbnails());
    }
    const json rebuilt = now();
    EXPECT_EQ(live, rebuilt) << json::diff(live, rebuilt).dump().substr(0, 4000);
    EXPECT_EQ(live.at("total_assets").get<int>() + live.at("archived_assets").get<int>() > 0, true);
}

}  // namespace
}  // namespace brevonix::vault
