#pragma once
// A vault whose assets carry review annotations, with the agent bridge's commands registered
// beside the vault's and the inbox in the test's configuration folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/commands.h"
#include "agent/review_inbox.h"
#include "catalogue/catalogue_fixture.h"
#include "db/asset_detail.h"

namespace brevonix::testing {

class ReviewInboxFixture : public CatalogueFixture {
protected:
    ReviewInboxFixture() { mcp_host::register_agent_commands(table); }

    std::filesystem::path config() const { return tmp_ / "config"; }
    std::filesystem::path inbox() const { return config() / "review_inbox"; }

    static models::AssetAnnotation annotation(const std::string& id, const std::string& status = "open") {
        return {.id = id, .text = "fix " + id, .created_at = 1000, .status = status};
    }

    // An indexed image with these annotations, its title and, when given, the sidecar's extra
    // metadata (where the stage overlay lives).
    void add_asset(const std::string& id, std::vector<models::AssetAnnotation> annotations,
                   std::optional<std::string> title = "Poster", std::optional<codec::json> extra_meta = std::nullopt) {
        auto m = image_meta(id);
        m.organization.annotations = std::move(annotations);
        m.organization.title = std::move(title);
        m.extra_meta = std::move(extra_meta);
        write_and_index({m});
    }

    models::ReviewInboxItem enqueue(const std::string& asset_id,
                                    const std::optional<std::vector<std::string>>& ids = std::nullopt,
                                    const std::optional<std::string>& note = std::nullopt) {
        auto db = open_db();
        return mcp_host::enqueue_agent_review(config(), vault_, db, asset_id, ids, note, 0, "internalkey");
    }

    // "id:status" of each annotation, from the sidecar and from the index; the test fails
    // when the two disagree.
    std::vector<std::string> statuses(const std::string& asset_id) {
        std::vector<std::string> in_sidecar;
        for (const auto& a : meta(asset_id).organization.annotations) in_sidecar.push_back(a.id + ":" + a.status);
        std::vector<std::string> in_index;
        auto db = open_db();
        for (const auto& a : db::get_asset_detail(db, vault_, asset_id, 0, "internalkey").annotations)
            in_index.push_back(a.id + ":" + a.status);
        EXPECT_EQ(in_sidecar, in_index) << asset_id;
        return in_sidecar;
    }

    static std::vector<std::string> ids_of(const std::vector<models::AssetAnnotation>& annotations) {
        std::vector<std::string> out;
        for (const auto& a : annotations) out.push_back(a.id);
        return out;
    }

    std::vector<std::string> inbox_file_names() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(inbox(), ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // An item file as another run (or the agent bridge) left it.
    void put_item(const std::string& id, const std::string& asset_id, std::int64_t created_at,
                  const std::string& status, std::vector<models::AssetAnnotation> annotations = {}) {
        models::ReviewInboxItem item;
        item.id = id;
        item.asset_id = asset_id;
        item.asset_title = "t";
        item.media_type = "image";
        item.file_abs_path = "/x";
        item.status = status;
        item.created_at = created_at;
        item.annotations = std::move(annotations);
        item.prompt_block = "p";
        models::write_review_inbox_item(config(), item);
    }
};

}  // namespace brevonix::testing
