#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "common/errors.h"
#include "common/ids.h"
#include "common/json_codec.h"
#include "common/text.h"
#include "db/sql_row.h"
#include "ingest/conversation_row.h"
#include "ingest/ingest_steps.h"
#include "models/vault_paths.h"

namespace brevonix::vault::ingest_steps {

namespace fs = std::filesystem;
using models::IngestAssetPayload;
using models::IngestAssetResult;
using models::LineageParentRef;

namespace {

struct FoundAsset {
    std::string id;
    std::string root;
    std::optional<std::string> project_id;
    std::optional<std::string> category_id;
};

// One row of "id, root_asset_id, project_id, category_id" by the statement's one parameter.
std::optional<FoundAsset> find_asset(SQLite::Database& db, const char* sql, const std::string& key) {
    return db::sqlite_errors_as_app_errors([&]() -> std::optional<FoundAsset> {
        SQLite::Statement st(db, sql);
        st.bind(1, key);
        if (!st.executeStep()) return std::nullopt;
        return FoundAsset{db::row::text(st, 0), db::row::text(st, 1), db::row::opt_text(st, 2),
                          db::row::opt_text(st, 3)};
    });
}

constexpr const char* kParentById = "SELECT id, root_asset_id, project_id, category_id FROM assets WHERE id = ?1";

void inherit(Lineage& l, const FoundAsset& found) {
    if (!l.project_id) l.project_id = found.project_id;
    if (!l.category_id) l.category_id = found.category_id;
}

void add_intent_parents(SQLite::Database& db, const std::string& intent_id, Lineage& l,
                        const std::optional<std::string>& lineage_edge_override) {
    struct Intent {
        std::optional<std::string> primary;
        std::string refs_json;
    };
    auto intent = db::sqlite_errors_as_app_errors([&]() -> std::optional<Intent> {
        SQLite::Statement st(db, "SELECT primary_asset_id, ref_asset_ids_json FROM remix_intents WHERE id = ?1");
        st.bind(1, intent_id);
        if (!st.executeStep()) return std::nullopt;
        return Intent{db::row::opt_text(st, 0), db::row::text(st, 1)};
    });
    if (!intent) return;

    if (intent->primary) {
        auto primary = db::sqlite_errors_as_app_errors([&]() -> std::optional<FoundAsset> {
            SQLite::Statement st(db, "SELECT root_asset_id, project_id, category_id FROM assets WHERE id = ?1");
            st.bind(1, *intent->primary);
            if (!st.executeStep()) return std::nullopt;
            return FoundAsset{*intent->primary, db::row::text(st, 0), db::row::opt_text(st, 1),
                              db::row::opt_text(st, 2)};
        });
        if (primary) {
            l.root = primary->root;
            inherit(l, *primary);
            l.parents.push_back({primary->id, lineage_edge_override.value_or("ai_remix_primary")});
        }
    }
    try {
        const auto refs = codec::parse<std::vector<std::string>>(intent->refs_json);
        for (const auto& ref : refs) l.parents.push_back({ref, "ai_reference"});
    } catch (const codec::DecodeError&) {
        // a reference list that does not read adds no references
    }
    l.fulfilled_intent = intent_id;
}

}  // namespace

std::optional<std::string> non_blank(const std::optional<std::string>& v) {
    if (!v || text::trim(*v).empty()) return std::nullopt;
    return v;
}

std::optional<std::string> non_blank_trimmed(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string_view t = text::trim(*v);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<IngestAssetResult> find_by_external_file_id(const fs::path& vault_root, SQLite::Database& db,
                                                          const std::string& provider,
                                                          const std::string& external_file_id,
                                                          const IngestAssetPayload& p) {
    struct Row {
        std::string id, root, file_rel_path;
        std::optional<std::string> msg_id, user_prompt, revised_prompt;
    };
    auto row = db::sqlite_errors_as_app_errors([&]() -> std::optional<Row> {
        SQLite::Statement st(db,
                             "SELECT id, root_asset_id, file_rel_path, external_msg_id, user_prompt, revised_prompt\n"
                             "FROM assets\n"
                             "WHERE provider = ?1 AND external_file_id = ?2");
        st.bind(1, provider);
        st.bind(2, external_file_id);
        if (!st.executeStep()) return std::nullopt;
        return Row{db::row::text(st, 0),     db::row::text(st, 1),     db::row::text(st, 2),
                   db::row::opt_text(st, 3), db::row::opt_text(st, 4), db::row::opt_text(st, 5)};
    });
    if (!row) return std::nullopt;
    IngestAssetResult found{row->id, row->root, true, true};

    const bool refresh = (!row->msg_id && p.external_msg_id) || (!row->user_prompt && p.user_prompt) ||
                         (!row->revised_prompt && p.revised_prompt);
    if (!refresh) return found;

    const auto msg_id = row->msg_id ? row->msg_id : p.external_msg_id;
    const auto user_prompt = row->user_prompt ? row->user_prompt : p.user_prompt;
    const auto revised_prompt = row->revised_prompt ? row->revised_prompt : p.revised_prompt;
    const std::int64_t now = now_ms();
    const auto conversation =
        ensure_conversation_row(db, provider, p.external_conv_id, p.conversation_title, p.canonical_url, now);
    db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db,
                             "UPDATE assets\n"
                             "SET external_msg_id = ?1,\n"
                             "user_prompt = ?2,\n"
                             "revised_prompt = ?3,\n"
                             "thread_context = COALESCE(thread_context, ?4),\n"
                             "conversation_id = COALESCE(conversation_id, ?5),\n"
                             "updated_at = ?6\n"
                             "WHERE id = ?7");
        db::bind_optional(st, 1, msg_id);
        db::bind_optional(st, 2, user_prompt);
        db::bind_optional(st, 3, revised_prompt);
        db::bind_optional(st, 4, p.thread_context);
        db::bind_optional(st, 5, conversation);
        st.bind(6, now);
        st.bind(7, row->id);
        st.exec();
    });

    // The stored path comes from the index: it is only followed while it stays in the vault.
    if (auto stored = resolve_vault_path(vault_root, row->file_rel_path)) {
        try {
            models::update_sidecar(models::sidecar_path_for(*stored), [&](models::VaultAssetMetaV1& meta) {
                meta.source.external_msg_id = msg_id;
                meta.prompts.user_prompt = user_prompt;
                meta.prompts.revised_prompt = revised_prompt;
                if (!meta.prompts.thread_context) meta.prompts.thread_context = p.thread_context;
                meta.updated_at = now;
                return true;
            });
        } catch (const std::exception&) {
            // The index row carries the completed prompts; the sidecar catches up at its next edit.
        }
    }
    return found;
}

std::optional<IngestAssetResult> find_by_content_hash(SQLite::Database& db, const std::string& sha256) {
    return db::sqlite_errors_as_app_errors([&]() -> std::optional<IngestAssetResult> {
        SQLite::Statement st(db, "SELECT id, root_asset_id FROM assets WHERE sha256 = ?1 LIMIT 1");
        st.bind(1, sha256);
        if (!st.executeStep()) return std::nullopt;
        return IngestAssetResult{db::row::text(st, 0), db::row::text(st, 1), true, true};
    });
}

bool identity_taken(SQLite::Database& db, const std::string& provider,
                    const std::optional<std::string>& external_file_id, const std::string& sha256) {
    return db::sqlite_errors_as_app_errors([&] {
        SQLite::Statement st(db, external_file_id
                                     ? "SELECT 1 FROM assets WHERE provider = ?1 AND external_file_id = ?2"
                                     : "SELECT 1 FROM assets WHERE sha256 = ?1 LIMIT 1");
        if (external_file_id) {
            st.bind(1, provider);
            st.bind(2, *external_file_id);
        } else {
            st.bind(1, sha256);
        }
        return st.executeStep();
    });
}

Lineage resolve_lineage(SQLite::Database& db, const IngestAssetPayload& p, const std::string& asset_id,
                        const std::optional<std::string>& lineage_edge_override) {
    Lineage l;
    l.project_id = p.project_id;
    l.category_id = p.category_id;
    const auto edge_type = non_blank_trimmed(p.lineage_edge_type);

    if (p.intent_id && !p.intent_id->empty()) add_intent_parents(db, *p.intent_id, l, lineage_edge_override);

    if (l.parents.empty()) {
        std::optional<FoundAsset> parent;
        if (p.parent_asset_id && !p.parent_asset_id->empty()) {
            parent = find_asset(db, kParentById, *p.parent_asset_id);
        } else if (p.previous_external_file_id && !p.previous_external_file_id->empty()) {
            parent = find_asset(db,
                                "SELECT id, root_asset_id, project_id, category_id FROM assets "
                                "WHERE external_file_id = ?1 ORDER BY ingested_at DESC LIMIT 1",
                                *p.previous_external_file_id);
        } else if (p.previous_external_msg_id && !p.previous_external_msg_id->empty()) {
            parent = find_asset(db,
                                "SELECT id, root_asset_id, project_id, category_id FROM assets "
                                "WHERE external_msg_id = ?1 ORDER BY ingested_at DESC LIMIT 1",
                                *p.previous_external_msg_id);
        }
        if (parent) {
            l.root = parent->root;
            inherit(l, *parent);
            std::string edge;
            if (edge_type)
                edge = *edge_type;
            else if (lineage_edge_override)
                edge = *lineage_edge_override;
            else if (p.origin_type == "web_edit" || p.origin_type == "local_edit")
                edge = p.origin_type;
            else
                edge = "ai_iterate";
            l.parents.push_back({parent->id, std::move(edge)});
        }
    }

    if (p.parent_asset_ids && !p.parent_asset_ids->empty()) {
        const std::string edge = edge_type ? *edge_type : lineage_edge_override.value_or("oa_compose");
        for (const auto& raw : *p.parent_asset_ids) {
            const std::string id(text::trim(raw));
            if (id.empty() || id == asset_id) continue;
            if (std::any_of(l.parents.begin(), l.parents.end(),
                            [&](const LineageParentRef& r) { return r.parent_asset_id == id; }))
                continue;
            auto found = find_asset(db, kParentById, id);
            if (!found) continue;
            l.parents.push_back({found->id, edge});
            if (!l.root) l.root = found->root;
            inherit(l, *found);
        }
    }
    return l;
}

std::string resolve_origin_type(const std::string& origin_type, bool has_parents) {
    if (!has_parents && origin_type == "ai_iterate") return "ai_gen";
    if (has_parents && origin_type == "ai_gen") return "ai_iterate";
    if (!text::trim(origin_type).empty()) return origin_type;
    return "ai_gen";
}

}  // namespace brevonix::vault::ingest_steps
