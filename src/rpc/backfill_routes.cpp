#include "rpc/backfill_routes.h"

#include <unordered_set>

#include "core/shared_state.h"
#include "db/open.h"
#include "imports/pending_backfill.h"

namespace brevonix::rpc {

namespace {

// The paired extension's credentials first, then the vault: 409, not the 412 of the vault routes.
std::filesystem::path backfill_vault_root(const RpcContext& ctx, const RouteRequest& req) {
    auto root = ctx.state->read([&](const SharedCoreState& s) {
        verify_extension_auth_identity(req.http, s);
        return s.vault_root;
    });
    if (!root) throw HttpError(409, "Vault not configured");
    return std::move(*root);
}

}  // namespace

HttpResponse handle_get_pending_backfill(const RpcContext& ctx, const RouteRequest& req) {
    return run_blocking([root = backfill_vault_root(ctx, req)] {
        chatgpt_export::PendingBackfillStore store;
        std::optional<db::PooledDb> db;
        try {
            db.emplace(db::lease_vault_db(root));
        } catch (const std::exception&) {
            // Without the index the stored items are answered as they stand.
        }
        store = chatgpt_export::read_pending_backfill(root, db ? &**db : nullptr);
        db.reset();
        // A value tree: every object's keys come out sorted, the items' too.
        codec::json items = codec::json::array();
        codec::json conversations = codec::json::array();
        std::unordered_set<std::string> seen;
        for (const auto& item : store.items) {
            items.push_back(codec::to_value(item));
            if (seen.insert(item.external_conv_id).second) conversations.push_back(item.external_conv_id);
        }
        const codec::json body{{"items", std::move(items)},
                               {"unique_conversations", std::move(conversations)},
                               {"updated_at", store.updated_at}};
        return HttpResponse::json(200, codec::dump_compact(body));
    });
}

HttpResponse handle_clear_pending_backfill(const RpcContext& ctx, const RouteRequest& req) {
    return run_blocking([root = backfill_vault_root(ctx, req)] {
        try {
            chatgpt_export::clear_pending_backfill(root);
        } catch (const std::exception& e) {
            throw HttpError(500, e.what());
        }
        return HttpResponse::json(200, codec::dump_compact(codec::json{{"ok", true}}));
    });
}

}  // namespace brevonix::rpc
