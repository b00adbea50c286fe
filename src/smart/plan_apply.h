#pragma once
// Applying the proposals of an organise plan the user kept: captions into the searchable
// text, tags added to the asset's own, title, project and category set, all assets in one
// catalogue change recorded as one undo step.
#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.h"
#include "models/undo_history.h"

namespace brevonix::smart_organize {

struct ApplySmartProposalItem {
    static constexpr std::string_view kRecordName = "ApplySmartProposalItem";
    std::string asset_id;
    std::optional<std::string> title;        // absent or null leaves the title alone
    std::optional<std::string> project_id;   // likewise
    std::optional<std::string> category_id;  // likewise
    std::vector<std::string> tags;           // added to the asset's tags
    std::optional<std::string> ai_caption;   // the model's caption, made searchable
    template <class F>
    void fields(F& f) {
        f.req("asset_id", asset_id);
        f.opt("title", title);
        f.opt("project_id", project_id);
        f.opt("category_id", category_id);
        f.req("tags", tags);
        f.opt("ai_caption", ai_caption);
    }
};

// Applies the items in order inside one catalogue change (index first, then the sidecars,
// under one intent record). Answers how many items took effect and, when any organisation
// changed, the one entry "AI 智能整理应用 {} 项提案" whose redo actions follow the items and
// whose undo actions run from the last item back to the first. Captions are not undone. An
// item that fails (an unknown asset, a failed write) is skipped and not counted. Throws only
// SidecarWriteError (carrying the entry) when the index committed but sidecars stayed behind.
vault::UndoableCount apply_smart_organize_plan(const std::filesystem::path& vault_root, SQLite::Database& db,
                                               const std::vector<ApplySmartProposalItem>& items);

}  // namespace brevonix::smart_organize
