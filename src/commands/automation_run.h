#pragma once
// The automation settings of a vault and the run that files every existing asset again under
// them, repairing stale prompt formatting and iterations that lost their parent on the way.
#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "models/automation_config.h"
#include "workflow/auto_organizer.h"

namespace brevonix::vault {

// Replaces the `automation` member of `vault.json` with `config` as given (rules are stored
// unchecked) under the vault's manifest lock, and returns it. Throws what reading or writing
// the manifest throws; a vault without `vault.json` fails with the read error.
models::AutomationConfig save_automation_config(const std::filesystem::path& vault_root,
                                                const models::AutomationConfig& config);

using Organizer = std::function<automation::AutoOrganizeOutcome(
    const models::AutomationConfig&, const std::vector<models::CategoryRecord>&, const automation::AutoOrganizeInput&)>;

// One pass over every live asset: cleans its prompt, turns an iteration without a lineage
// parent into a generation, and applies the organiser's outcome (a project only where the
// asset has none, a category where it has none or sits in an icon category, the organiser's
// own style tags withdrawn where it no longer proposes them, unless the user gave them by a
// rename or merge, and proposed ones added). Every other tag is the user's and stays. Index and sidecars change together through the
// intent journal, a batch of assets at a time. Returns how many assets changed; one asset
// that cannot be changed is skipped. Throws AppError when the categories or the assets
// cannot be listed (nothing changed then).
std::uint64_t apply_automation_to_existing_assets(const std::filesystem::path& vault_root, SQLite::Database& db,
                                                  const Organizer& organizer = automation::run_auto_organizer_multimodal);

// The same pass as a report: how many assets it would change, with nothing written.
std::uint64_t count_automation_changes(const std::filesystem::path& vault_root, SQLite::Database& db,
                                       const Organizer& organizer = automation::run_auto_organizer_multimodal);

}  // namespace brevonix::vault
