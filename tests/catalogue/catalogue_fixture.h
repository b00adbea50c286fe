#pragma once
// A vault with assets written as sidecars and indexed by a rebuild, driven through the
// organising commands; and the check that the live index says what a rebuild from the
// sidecars says.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "vault/command_fixture.h"
#include "vault/rebuild.h"

namespace brevonix::testing {

class CatalogueFixture : public CommandFixture {
protected:
    // Writes the sidecar (and stored file) of every asset, then indexes them. Without
    // `thumbnails` the index is built without making the thumbnails (for large libraries whose
    // test reads no picture).
    void write_and_index(const std::vector<models::VaultAssetMetaV1>& assets, bool thumbnails = true) {
        for (const auto& m : assets) dirs_[m.id] = write_asset(m);
        auto db = open_db();
        (void)vault::rebuild_index_from_disk(vault_, db, nullptr, thumbnails ? vault::ThumbnailsLater{} : skip_thumbnails());
    }

    static vault::ThumbnailsLater skip_thumbnails() {
        return [](std::vector<vault::ThumbnailJob>) {};
    }

    // R (earliest) -> C -> G, each by "ai_iterate", and a lone asset L of its own.
    void write_family() {
        auto r = image_meta("ast_r", 1000);
        auto c = image_meta("ast_c", 2000);
        c.root_asset_id = "ast_r";
        c.origin_type = "ai_iterate";
        c.lineage_parents = {{"ast_r", "ai_iterate"}};
        auto g = image_meta("ast_g", 3000);
        g.root_asset_id = "ast_r";
        g.origin_type = "ai_iterate";
        g.lineage_parents = {{"ast_c", "ai_iterate"}};
        auto l = image_meta("ast_l", 4000);
        write_and_index({r, c, g, l});
    }

    std::filesystem::path sidecar(const std::string& id) { return dirs_.at(id) / "meta.json"; }
    models::VaultAssetMetaV1 meta(const std::string& id) { return models::read_sidecar(sidecar(id)); }

    // Every sidecar's text with its write stamp blanked: undo and redo restore the fields,
    // and stamp the time at which they did so.
    std::map<std::string, std::string> sidecar_texts() {
        static const std::regex stamp("\"updated_at\": -?[0-9]+");
        std::map<std::string, std::string> out;
        for (const auto& [id, dir] : dirs_)
            out[id] = std::regex_replace(read_file_bytes(dir / "meta.json"), stamp, "\"updated_at\": 0");
        return out;
    }

    // What the index says of every asset's organisation and lineage, one line per fact.
    std::vector<std::string> index_facts() {
        auto db = open_db();
        std::vector<std::string> facts;
        auto add = [&](const std::string& sql) {
            for (auto& line : column(db, sql)) facts.push_back(std::move(line));
        };
        add("SELECT id || '|' || root_asset_id || '|' || origin_type || '|' || COALESCE(title, '<null>') || '|' || "
            "COALESCE(project_id, '<null>') || '|' || COALESCE(category_id, '<null>') || '|' || rating || '|' || "
            "is_favorite || '|' || is_archived || '|' || is_cover || '|' || COALESCE(notes, '<null>') || '|' || "
            "COALESCE(annotations_json, '[]') || '|' || COALESCE(workflow_status, '<null>') || '|' || "
            "COALESCE(publish_records_json, '[]') || '|' || file_size FROM assets ORDER BY id");
        add("SELECT 'tag ' || at.asset_id || ' ' || t.name FROM asset_tags at JOIN tags t ON t.id = at.tag_id "
            "ORDER BY 1");
        add("SELECT 'project ' || asset_id || ' ' || project_id FROM asset_projects ORDER BY 1");
        add("SELECT 'edge ' || parent_asset_id || ' ' || child_asset_id || ' ' || edge_type FROM asset_edges ORDER BY 1");
        return facts;
    }

    // The live index agrees with a rebuild from the sidecars (which then replaces it).
    void expect_rebuild_matches(const char* where) {
        const auto live = index_facts();
        {
            auto db = open_db();
            (void)vault::rebuild_index_from_disk(vault_, db);
        }
        EXPECT_EQ(live, index_facts()) << where;
    }

    std::vector<std::string> facts_about(const std::string& needle) {
        std::vector<std::string> out;
        for (auto& f : index_facts())
            if (f.find(needle) != std::string::npos) out.push_back(f);
        return out;
    }

    vault::UndoStateView undo_view() {
        return state.read([](const SharedCoreState& s) { return s.undo_history.view(); });
    }
    // The label cmd_undo / cmd_redo answered (null when nothing was taken).
    codec::json undo() { return ok("cmd_undo")[1]; }
    codec::json redo() { return ok("cmd_redo")[1]; }

    std::map<std::string, std::filesystem::path> dirs_;
};

}  // namespace brevonix::testing
