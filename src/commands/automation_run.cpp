#include "commands/automation_run.h"

#include <algorithm>
#include <optional>
#include <string>

#include "catalogue/collections.h"
#include "catalogue/organization.h"
#include "catalogue/sidecar_writes.h"
#include "common/errors.h"
#include "common/ids.h"
#include "db/asset_detail.h"
#include "db/catalogue.h"
#include "db/sql_row.h"
#include "ingest/prompt_text.h"
#include "models/vault_manifest.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

namespace {

// Assets changed per index transaction: the run never holds the write lock for the whole
// library, and a cut leaves at most one batch for its intent record to finish.
constexpr std::size_t kBatch = 256;

struct LiveAsset {
    std::string id;
    std::string file_rel_path;
    std::string origin_type;
    std::string media_type;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
    std::optional<std::string> user_prompt;
    std::optional<std::string> revised_prompt;
    std::optional<std::string> thread_context;
    std::optional<std::string> conversation_title;
    std::optional<std::string> model;
    std::optional<std::string> extracted_text;
    std::optional<std::string> code_language;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::int64_t parent_edges = 0;
};

std::vector<LiveAsset> read_live_assets(SQLite::Database& db) {
    return db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "SELECT a.id, a.file_rel_path, a.origin_type, a.media_type, a.project_id, a.category_id, "
                             "a.user_prompt, a.revised_prompt, a.thread_context, c.title, a.model, t.extracted_text, "
                             "a.code_language, a.width, a.height, "
                             "(SELECT COUNT(*) FROM asset_edges e WHERE e.child_asset_id = a.id) "
                             "FROM assets a LEFT JOIN conversations c ON c.id = a.conversation_id "
                             "LEFT JOIN asset_texts t ON t.asset_rowid = a.rowid "
                             "WHERE a.is_archived = 0 AND COALESCE(a.asset_kind, 'primary') != 'annotation_ref'");
        std::vector<LiveAsset> out;
        while (st.executeStep()) {
            try {
                LiveAsset a;
                a.id = db::row::text(st, 0);
                a.file_rel_path = db::row::text(st, 1);
                a.origin_type = db::row::text(st, 2);
                a.media_type = db::row::opt_text(st, 3).value_or("");
                if (a.media_type.empty()) a.media_type = "image";
                a.project_id = db::row::opt_text(st, 4);
                a.category_id = db::row::opt_text(st, 5);
                a.user_prompt = db::row::opt_text(st, 6);
                a.revised_prompt = db::row::opt_text(st, 7);
                a.thread_context = db::row::opt_text(st, 8);
                a.conversation_title = db::row::opt_text(st, 9);
                a.model = db::row::opt_text(st, 10);
                a.extracted_text = db::row::opt_text(st, 11);
                a.code_language = db::row::opt_text(st, 12);
                a.width = db::row::opt_u32(st, 13);
                a.height = db::row::opt_u32(st, 14);
                a.parent_edges = db::row::i64(st, 15);
                out.push_back(std::move(a));
            } catch (const db::ColumnError&) {
                // a row that cannot be read is left as it is
            }
        }
        return out;
    });
}

// One statement of a repair in a savepoint of its own: false when it failed (and left nothing).
template <class Bind>
bool run_repair(SQLite::Database& db, const char* sql, Bind&& bind) {
    try {
        IndexSavepoint savepoint(db);
        SQLite::Statement st(db, sql);
        bind(st);
        st.exec();
        savepoint.release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

struct RunContext {
    const models::AutomationConfig& settings;
    const std::vector<models::CategoryRecord>& categories;
    const std::vector<std::string>& icon_categories;
    const std::vector<std::string>& given_tags;
    const Organizer& organizer;

    // A tag the run may take away again: one of the organiser's own that the user did not give.
    bool withdrawable(const std::string& tag) const {
        return automation::is_managed_style_tag(tag) &&
               std::find(given_tags.begin(), given_tags.end(), tag) == given_tags.end();
    }
};

// Repairs and files one asset inside the batch's transaction; true when it counts as changed.
// Without `sidecars` nothing is written: the answer says whether the asset would change.
bool file_asset(SQLite::Database& db, SidecarWrites* sidecars, const RunContext& run, const LiveAsset& a) {
    bool repaired = false;
    std::optional<std::string> prompt = a.user_prompt;
    if (a.user_prompt) {
        std::string cleaned = clean_prompt_text(*a.user_prompt);
        if (!cleaned.empty() && cleaned != *a.user_prompt) {
            prompt = cleaned;
            if (!sidecars) {
                repaired = true;
            } else if (run_repair(db, "UPDATE assets SET user_prompt = ?1 WHERE id = ?2", [&](SQLite::Statement& st) {
                           st.bind(1, cleaned);
                           st.bind(2, a.id);
                       })) {
                repaired = true;
                sidecars->edit_prompts(a.id, a.file_rel_path, [cleaned, now = now_ms()](models::VaultAssetMetaV1& meta) {
                    meta.prompts.user_prompt = cleaned;
                    meta.updated_at = now;
                });
            }
        }
    }
    if (a.parent_edges == 0 && a.origin_type == "ai_iterate") {
        if (!sidecars) {
            repaired = true;
        } else if (run_repair(db, "UPDATE assets SET origin_type = 'ai_gen' WHERE id = ?1",
                              [&](SQLite::Statement& st) { st.bind(1, a.id); })) {
            repaired = true;
            sidecars->lineage(a.id, now_ms());  // copies the repaired origin from the index
        }
    }

    const auto outcome = run.organizer(
        run.settings, run.categories,
        automation::AutoOrganizeInput{a.media_type, a.extracted_text, a.code_language, prompt, a.revised_prompt,
                                      a.thread_context, a.conversation_title, a.model, a.width, a.height});

    UpdateAssetMetaPatch patch{.asset_id = a.id};
    bool change = false;
    // An asset's own project is never replaced.
    if (!a.project_id && outcome.project_id) {
        patch.project_id = outcome.project_id;
        change = true;
    }
    const bool in_icon_category =
        a.category_id && std::find(run.icon_categories.begin(), run.icon_categories.end(), *a.category_id) !=
                             run.icon_categories.end();
    if (!a.category_id) {
        if (outcome.category_id) {
            patch.category_id = outcome.category_id;
            change = true;
        }
    } else if (in_icon_category && outcome.category_id != a.category_id) {
        patch.category_id = outcome.category_id.value_or("");
        change = true;
    }
    try {
        const auto tags = db::read_tags_for_asset(db, a.id);
        std::vector<std::string> next;
        for (const auto& t : tags) {
            const bool proposed = std::find(outcome.tags.begin(), outcome.tags.end(), t) != outcome.tags.end();
            if (!run.withdrawable(t) || proposed) next.push_back(t);
        }
        for (const auto& t : outcome.tags)
            if (std::find(next.begin(), next.end(), t) == next.end()) next.push_back(t);
        if (next != tags) {
            patch.tags = std::move(next);
            change = true;
        }
    } catch (const AppError&) {
        // Tags that cannot be read are not written over; project and category still apply.
    }
    if (!change) return repaired;
    if (!sidecars) return true;

    const std::size_t queued = sidecars->size();
    try {
        IndexSavepoint savepoint(db);
        update_asset_organization_in(db, patch, *sidecars);
        savepoint.release();
        return true;
    } catch (const std::exception&) {
        sidecars->truncate(queued);
        return repaired;
    }
}

struct AutomationPass {
    models::AutomationConfig settings;
    std::vector<std::string> given_tags;
    std::vector<models::CategoryRecord> categories;
    std::vector<std::string> icon_categories;
    std::vector<LiveAsset> assets;
};

AutomationPass read_automation_pass(const fs::path& vault_root, SQLite::Database& db) {
    AutomationPass pass;
    const auto manifest = models::try_read_vault_manifest(vault_root);
    if (manifest) {
        pass.settings = manifest->automation;
        pass.given_tags = manifest->given_style_tags;
    }
    pass.categories = db::sqlite_errors_as_app_errors([&] { return db::list_categories(db); });
    for (const auto& c : pass.categories)
        if (c.name.find("UI") != std::string::npos || c.name.find("图标") != std::string::npos)
            pass.icon_categories.push_back(c.id);
    pass.assets = read_live_assets(db);
    return pass;
}

}  // namespace

models::AutomationConfig save_automation_config(const fs::path& vault_root, const models::AutomationConfig& config) {
    models::update_vault_manifest(vault_root, [&](models::VaultManifestV1& m) { m.automation = config; });
    return config;
}

std::uint64_t apply_automation_to_existing_assets(const fs::path& vault_root, SQLite::Database& db,
                                                  const Organizer& organizer) {
    const AutomationPass pass = read_automation_pass(vault_root, db);
    const auto& assets = pass.assets;
    const RunContext run{pass.settings, pass.categories, pass.icon_categories, pass.given_tags, organizer};

    std::uint64_t total = 0;
    for (std::size_t start = 0; start < assets.size(); start += kBatch) {
        const std::size_t end = std::min(assets.size(), start + kBatch);
        std::uint64_t batch = 0;
        try {
            commit_catalogue_change(
                vault_root, db,
                [&](SidecarWrites& sidecars) {
                    batch = 0;
                    for (std::size_t i = start; i < end; ++i)
                        if (file_asset(db, &sidecars, run, assets[i])) ++batch;
                    return batch;
                },
                [](std::uint64_t) { return std::optional<UndoEntry>(); });
        } catch (const SidecarWriteError&) {
            // The index holds the batch; its intent record completes the sidecars later.
        }
        total += batch;
    }
    return total;
}

std::uint64_t count_automation_changes(const fs::path& vault_root, SQLite::Database& db, const Organizer& organizer) {
    const AutomationPass pass = read_automation_pass(vault_root, db);
    const RunContext run{pass.settings, pass.categories, pass.icon_categories, pass.given_tags, organizer};
    std::uint64_t total = 0;
    for (const auto& a : pass.assets)
        if (file_asset(db, nullptr, run, a)) ++total;
    return total;
}

}  // namespace brevonix::vault
