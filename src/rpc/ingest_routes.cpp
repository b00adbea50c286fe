#include "rpc/ingest_routes.h"

#include <SQLiteCpp/Statement.h>

#include "common/errors.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "db/sql_row.h"
#include "ingest/resolve.h"

namespace brevonix::rpc {

namespace {

void emit_after_ingest(const RpcContext& ctx, std::string_view event, const codec::json& payload) {
    try {
        ctx.events->emit(event, payload);
    } catch (const std::exception&) {
        // The interface re-reads the vault on its next refresh.
    }
}

// The workbench record waiting on the intent: its id as stored, when the intent has one that
// is not blank. A lookup that fails finds none.
std::optional<std::string> waiting_workbench(const std::filesystem::path& vault_root, const std::string& intent_id) {
    try {
        SQLite::Database db = db::open_vault_db(vault_root);
        SQLite::Statement st(db, "SELECT workbench_session_id FROM remix_intents WHERE id = ?1");
        st.bind(1, intent_id);
        if (!st.executeStep()) return std::nullopt;
        auto session = db::row::opt_text(st, 0);
        if (!session || text::trim(*session).empty()) return std::nullopt;
        return session;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Marks the discovered inbox; true when an entry was found. The marks do no I/O.
bool mark_discovered(const RpcContext& ctx, const IngestFollowUp& f, const std::string& asset_id) {
    try {
        return ctx.state->write([&](SharedCoreState& s) {
            auto& hub = s.extension_hub_state;
            bool marked = false;
            if (f.discovered_id) marked = hub.mark_discovered_ingested(*f.discovered_id, asset_id).has_value();
            if (hub.mark_discovered_ingested_by_url_or_ext(f.download_url, f.external_file_id, asset_id)) marked = true;
            return marked;
        });
    } catch (const std::exception&) {
        // The asset is stored; the inbox keeps offering the resource until it is re-reported.
        return false;
    }
}

}  // namespace

IngestFollowUp follow_up_of(const models::IngestAssetPayload& p) {
    return IngestFollowUp{p.discovered_id, p.download_url, p.external_file_id, p.intent_id};
}

HttpResponse complete_ingest(const RpcContext& ctx, const std::filesystem::path& vault_root,
                             const IngestFollowUp& follow_up, const models::IngestAssetResult& result) {
    const bool marked = mark_discovered(ctx, follow_up, result.asset_id);
    if (ctx.events) {
        emit_after_ingest(ctx, "vault://assets-updated", result.asset_id);
        if (marked) emit_after_ingest(ctx, "vault://discovered-updated", result.asset_id);
        if (follow_up.intent_id) {
            if (auto session = waiting_workbench(vault_root, *follow_up.intent_id)) {
                emit_after_ingest(ctx, "vault://workbench-asset-returned",
                                  codec::json{{"asset_id", result.asset_id},
                                              {"intent_id", *follow_up.intent_id},
                                              {"workbench_session_id", *session}});
            }
        }
    }
    return HttpResponse::json(200, codec::compact(result));
}

HttpResponse handle_ingest(const RpcContext& ctx, const RouteRequest& req) {
    // A body of up to 60 MiB is parsed and its content decoded here, off the server's threads.
    return run_blocking([ctx, &http = req.http, params = req.params, query = req.query, head = req.head] {
        const RouteRequest request{http, params, query, head};
        auto payload = read_json_body<models::IngestAssetPayload>(request);
        const std::filesystem::path vault_root = ctx.state->read([&](const SharedCoreState& s) {
            verify_extension_auth_identity(http, s);
            if (!s.vault_root) throw HttpError(412, kIngestNoVault);
            return *s.vault_root;
        });
        const IngestFollowUp follow_up = follow_up_of(payload);
        models::IngestAssetResult result;
        try {
            result = vault::resolve_and_ingest(vault_root, std::move(payload));
        } catch (const AppError& e) {
            throw HttpError(400, e.what());
        }
        return complete_ingest(ctx, vault_root, follow_up, result);
    });
}

}  // namespace brevonix::rpc
