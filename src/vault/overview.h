#pragma once
// The one record the interface draws its frame from: vault identity, counts, taxonomies,
// collections, undo state, pairing, detected applications and preferences. Most commands
// that change the vault answer with a fresh one.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_codec.h"
#include "extension_hub/browser_catalog.h"
#include "models/app_config.h"
#include "models/list_records.h"
#include "models/undo_history.h"
#include "models/vault_manifest.h"
#include "services/editors.h"

namespace brevonix {
struct SharedCoreState;
}

namespace brevonix::vault {

struct VaultOverviewState {
    static constexpr std::string_view kRecordName = "VaultOverviewState";
    bool vault_configured = false;
    std::optional<std::string> vault_path;
    std::optional<std::string> vault_name;
    std::vector<std::string> recent_vaults;
    std::uint16_t rpc_port = 0;
    std::int64_t total_assets = 0;
    std::uint64_t total_bytes = 0;
    std::int64_t favorite_assets = 0;
    std::int64_t archived_assets = 0;
    std::int64_t unassigned_assets = 0;
    std::int64_t conversation_count = 0;
    std::int64_t lineage_chain_count = 0;
    std::map<std::string, std::int64_t> provider_counts;
    std::map<std::string, std::uint64_t> media_type_counts;
    std::vector<models::ProjectRecord> projects;
    std::vector<models::CategoryRecord> categories;
    std::vector<db::TagRecord> tags;
    std::vector<models::SmartFolderRecord> smart_folders;
    std::vector<models::TagGroupRecord> tag_groups;
    UndoStateView undo_state;
    std::vector<models::PairedExtensionView> paired_extensions;
    std::vector<models::PendingPairView> pending_pair_requests;
    std::vector<editors::DetectedEditorApp> detected_editors;
    std::vector<extension_hub::DetectedBrowserApp> detected_browsers;
    bool has_sample_project = false;
    models::AutomationConfig automation;
    std::vector<models::PromptTemplateRecord> prompt_templates;
    std::vector<models::StyleKitRecord> style_kits;
    std::optional<std::string> extension_dist_path;
    std::optional<std::string> preferred_editor_app;
    std::optional<std::string> app_language;
    std::optional<bool> close_to_tray;

    template <class F>
    void fields(F& f) {
        f.req("vault_configured", vault_configured);
        f.opt("vault_path", vault_path);
        f.opt("vault_name", vault_name);
        f.req("recent_vaults", recent_vaults);
        f.req("rpc_port", rpc_port);
        f.req("total_assets", total_assets);
        f.req("total_bytes", total_bytes);
        f.req("favorite_assets", favorite_assets);
        f.req("archived_assets", archived_assets);
        f.req("unassigned_assets", unassigned_assets);
        f.req("conversation_count", conversation_count);
        f.req("lineage_chain_count", lineage_chain_count);
        f.req("provider_counts", provider_counts);
        f.req("media_type_counts", media_type_counts);
        f.req("projects", projects);
        f.req("categories", categories);
        f.req("tags", tags);
        f.req("smart_folders", smart_folders);
        f.req("tag_groups", tag_groups);
        f.req("undo_state", undo_state);
        f.req("paired_extensions", paired_extensions);
        f.req("pending_pair_requests", pending_pair_requests);
        f.req("detected_editors", detected_editors);
        f.req("detected_browsers", detected_browsers);
        f.req("has_sample_project", has_sample_project);
        f.req("automation", automation);
        f.req("prompt_templates", prompt_templates);
        f.req("style_kits", style_kits);
        f.opt("extension_dist_path", extension_dist_path);
        f.opt("preferred_editor_app", preferred_editor_app);
        f.opt("app_language", app_language);
        f.opt("close_to_tray", close_to_tray);
    }
};

// Builds the overview from the state, which the caller keeps locked (read or write) for the
// whole call. Without a current vault: the unconfigured overview, without touching any
// index. Throws AppError when the vault's index cannot be opened or its project, category or
// tag list cannot be read; a missing or damaged `vault.json` only empties the collections.
// Pairing tokens, the agent token and the extension media key never appear in it.
VaultOverviewState build_overview(const SharedCoreState& state);

}  // namespace brevonix::vault
