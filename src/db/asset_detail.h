#pragma once
// Everything the asset viewer shows for one asset: its list item, the texts and JSON columns
// only the index keeps, the stored file's path, the stage overlay from its sidecar and the
// lineage family around it. Many commands answer with this record after changing an asset.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "db/lineage_records.h"
#include "models/annotation.h"
#include "models/lineage_edge.h"
#include "models/list_records.h"
#include "models/preview_meta.h"
#include "models/stage_overlay.h"

namespace brevonix::db {

struct AssetDetail {
    static constexpr std::string_view kRecordName = "AssetDetail";
    AssetListItem item;
    std::optional<std::string> root_user_prompt;
    std::optional<std::string> thread_context;
    std::optional<std::string> notes;
    std::vector<models::AssetAnnotation> annotations;
    std::string sha256;
    std::string mime_type;
    std::optional<std::string> file_name;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint32_t> page_count;
    std::optional<std::uint32_t> word_count;
    std::optional<std::string> code_language;
    std::optional<std::string> extracted_text;
    std::optional<models::AssetPreviewMeta> preview_meta;
    std::optional<models::StageOverlaySpec> stage_overlay;
    std::string file_abs_path;
    std::vector<std::string> palette;
    std::vector<LineageNodeItem> lineage_nodes;
    std::vector<models::LineageEdgeItem> lineage_edges;

    template <class F>
    void fields(F& f) {
        f.req("item", item);
        f.opt("root_user_prompt", root_user_prompt);
        f.opt("thread_context", thread_context);
        f.opt("notes", notes);
        f.req("annotations", annotations);
        f.req("sha256", sha256);
        f.req("mime_type", mime_type);
        f.opt("file_name", file_name);
        f.opt("duration_ms", duration_ms);
        f.opt("page_count", page_count);
        f.opt("word_count", word_count);
        f.opt("code_language", code_language);
        f.opt("extracted_text", extracted_text);
        f.opt("preview_meta", preview_meta);
        f.opt_omit("stage_overlay", stage_overlay);
        f.req("file_abs_path", file_abs_path);
        f.req("palette", palette);
        f.req("lineage_nodes", lineage_nodes);
        f.req("lineage_edges", lineage_edges);
    }
};

// Reads only. Archived assets and annotation references have a detail too. Throws AppError:
// "Asset not found: {}" for an unknown id, SQLite's text when the asset's row, its family or
// its edges cannot be read. Nodes, tags, projects, the root prompt, the JSON columns and the
// overlay fall back to nothing instead of failing.
AssetDetail get_asset_detail(SQLite::Database& db, const std::filesystem::path& vault_root,
                             const std::string& asset_id, std::uint16_t port, const std::string& media_key);

// Tag names of the asset in byte order. Never fails.
std::vector<std::string> fetch_tags_for_asset(SQLite::Database& db, const std::string& asset_id) noexcept;
// The same for callers that write the list back: throws AppError (the database's or the
// column's text) instead of leaving out what it could not read.
std::vector<std::string> read_tags_for_asset(SQLite::Database& db, const std::string& asset_id);

// The trimmed primary project first (when not blank), then the asset's other linked projects
// in ascending order. Never fails.
std::vector<std::string> fetch_project_ids_for_asset(SQLite::Database& db, const std::string& asset_id,
                                                     const std::optional<std::string>& primary_project_id) noexcept;

}  // namespace brevonix::db
