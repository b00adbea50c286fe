/*
 * Flattens an index into a list of text lines, first the assets by id, then the lineage edges.
 * Both queries have a fixed order, so two indexes can be compared as plain vectors, and a mismatch
 * shows the line that differs.
 */
#pragma once
// What the index holds of a library's organisation and prompts, one line per asset and per lineage edge,
// for comparing an index with a fresh rebuild from the sidecars.
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brevonix::testing {

inline std::vector<std::string> organisation_state(SQLite::Database& db) {
    std::vector<std::string> lines;
    // Tags are listed by name, so differing tag ids do not matter. The inner queries sort before
    // group_concat joins the values, which keeps insertion order out of the result.
    SQLite::Statement st(db,
                         "SELECT a.id, a.title, a.project_id, a.category_id, a.rating, a.is_favorite, a.is_archived, "
                         "a.is_cover, a.root_asset_id, a.origin_type, a.workflow_status, a.notes, "
                         "a.source_project_rel_path, a.annotations_json, a.publish_records_json, a.user_prompt, a.revised_prompt, "
                         "a.thread_context, "
                         "(SELECT group_concat(name, ',') FROM (SELECT t.name FROM asset_tags at JOIN tags t "
                         " ON t.id = at.tag_id WHERE at.asset_id = a.id ORDER BY t.name)), "
                         "(SELECT group_concat(project_id, ',') FROM (SELECT project_id FROM asset_projects "
                         " WHERE asset_id = a.id ORDER BY project_id)) "
                         "FROM assets a ORDER BY a.id");
    while (st.executeStep()) {
        std::string line;
        // A null is spelt out, so it differs from an empty string.
        for (int i = 0; i < st.getColumnCount(); ++i)
            line += (st.getColumn(i).isNull() ? std::string("<null>") : st.getColumn(i).getString()) + "|";
        lines.push_back(std::move(line));
    }
    // Sorting by all three columns leaves no ties between distinct edges.
    SQLite::Statement edges(db,
                            "SELECT parent_asset_id, child_asset_id, edge_type FROM asset_edges "
                            "ORDER BY child_asset_id, parent_asset_id, edge_type");
    while (edges.executeStep())
        lines.push_back("edge " + edges.getColumn(0).getString() + " -> " + edges.getColumn(1).getString() + " " +
                        edges.getColumn(2).getString());
    return lines;
}

}  // namespace brevonix::testing
