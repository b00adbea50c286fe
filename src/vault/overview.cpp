/*
 * Fills the overview in two stages. Preferences, pairing and detected applications come from the
 * shared state and the machine, and are present even without a vault. With a vault, the counts and
 * taxonomies come from a prefetched read or a fresh one of the index, and the collections from
 * readers given the vault root.
 */
#include "vault/overview.h"

#include <algorithm>

#include "catalogue/collections.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "extension_hub/extension_folder.h"
#include "search/first_screen.h"

namespace brevonix::vault {

VaultOverviewState build_overview(const SharedCoreState& state) {
    VaultOverviewState o;
    o.recent_vaults = state.recent_vaults;
    o.rpc_port = state.rpc_port;
    o.paired_extensions = models::paired_extension_views(state.paired_extensions);
    o.pending_pair_requests = models::pending_pair_views(state.pending_pair_requests);
    o.detected_editors = editors::detect_installed_editors_cached();
    o.detected_browsers = extension_hub::installed_browsers(extension_hub::detect_browser_catalog());
    // A path set in the state wins as it is; the known places are searched only when there is
    // none.
    o.extension_dist_path = state.extension_dist_path ? std::optional(state.extension_dist_path->string())
                                                      : extension_hub::resolve_extension_dist_path(
                                                            extension_hub::extension_folder_places(nullptr));
    o.preferred_editor_app = state.preferred_editor_app;
    o.app_language = state.app_language;
    o.close_to_tray = state.close_to_tray;
    // Leaves vault_configured false and the counts at zero, with the fields above already filled.
    if (!state.vault_root) return o;

    const auto& root = *state.vault_root;
    // The first overview of a start is usually read already, while the interface loaded.
    std::optional<db::OverviewReads> reads = db::take_prefetched_overview(root);
    // Leased even when the prefetched reads are there, because the prompt templates below need the
    // index too.
    db::PooledDb lease = db::lease_vault_db(root);
    SQLite::Database& db = *lease;
    if (!reads) reads = db::read_overview(root, db);
    o.total_assets = reads->totals.live;
    // A negative sum is raised to 0 before the cast: -5 would otherwise turn into
    // 18446744073709551611.
    o.total_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(reads->totals.total_bytes, 0));
    o.favorite_assets = reads->totals.favorites;
    o.archived_assets = reads->totals.archived;
    o.conversation_count = reads->totals.conversations;
    o.unassigned_assets = reads->unassigned;
    o.lineage_chain_count = reads->lineage_chains;
    // The lists are moved out of reads, which is local to this call; nothing may read them from it
    // afterwards.
    o.provider_counts = std::move(reads->providers);
    for (const auto& [type, n] : reads->media_types)
        o.media_type_counts[type] = static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0));
    o.has_sample_project = reads->has_sample_project;
    o.projects = std::move(reads->catalogue.projects);
    o.categories = std::move(reads->catalogue.categories);
    o.tags = std::move(reads->catalogue.tags);

    o.automation = read_automation_config(root);
    // Templates are read by vault root, then completed from the index with the port and media key
    // of the state, so this must come while the lease is held.
    o.prompt_templates = db::hydrate_prompt_templates(db, read_prompt_templates(root), state.rpc_port,
                                                      state.internal_media_key);
    o.style_kits = read_style_kits(root);
    o.smart_folders = read_smart_folders(root);
    o.tag_groups = read_tag_groups(root);

    // Set only past the early return, so true means the vault fields above were filled.
    o.vault_configured = true;
    o.vault_path = models::vault_path_text(root);
    o.vault_name = state.vault_name;
    o.undo_state = state.undo_history.view();
    return o;
}

}  // namespace brevonix::vault
