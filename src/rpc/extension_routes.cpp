#include "rpc/extension_routes.h"

#include <SQLiteCpp/Statement.h>

#include <map>

#include "common/ids.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "db/open.h"
#include "extension_hub/live_sessions.h"
#include "extension_hub/pairing.h"
#include "rpc/request_bodies.h"

namespace brevonix::rpc {

namespace {

// The Origin a browser sent, when it is there and readable; an empty one counts as none.
std::optional<std::string> sent_origin(const HttpRequest& req) {
    if (!req.has_header("origin")) return std::nullopt;
    std::string origin = req.header("origin");
    if (origin.empty() || !is_visible_text(origin)) return std::nullopt;
    return origin;
}

// A page of a web site sends its own origin; only the extension's own pages may pair as it.
void refuse_foreign_origin(const HttpRequest& req, std::string_view extension_id) {
    auto origin = sent_origin(req);
    if (origin && !extension_hub::is_extension_origin(*origin, extension_id))
        throw HttpError(403, "Origin does not match extension_id");
}

// The user has a request to answer: the window comes forward. Nothing here changes the answer.
void bring_window_forward(const RpcContext& ctx) {
    if (!ctx.window) return;
    try {
        if (!ctx.window->has_main_window()) return;
        ctx.window->show_main_window();
        ctx.window->request_attention();
    } catch (const std::exception&) {
        // A window that cannot come forward leaves the request waiting in the overview.
    }
}

void emit_quietly(const RpcContext& ctx, std::string_view event, const codec::json& payload) {
    if (!ctx.events) return;
    try {
        ctx.events->emit(event, payload);
    } catch (const std::exception&) {
        // The interface re-reads its state on its next refresh.
    }
}

constexpr std::size_t kMaxReportedItems = 30;

// (provider, external file id) -> the vault asset that already holds that file.
using KnownFiles = std::map<std::pair<std::string, std::string>, std::string>;

std::optional<std::pair<std::string, std::string>> file_key(const extension_hub::DiscoveredResourceInput& item) {
    if (!item.external_file_id) return std::nullopt;
    std::string_view id = text::trim(*item.external_file_id);
    if (id.empty()) return std::nullopt;
    return std::pair(extension_hub::normalize_discovered_provider(item.provider), std::string(id));
}

// Looks the reported files up in the vault's index with a connection of its own. Whatever
// fails only leaves files unlinked: the report is recorded either way.
KnownFiles find_known_files(const std::filesystem::path& vault_root,
                            const std::vector<std::pair<std::string, std::string>>& keys) noexcept {
    KnownFiles known;
    try {
        SQLite::Database index = db::open_vault_db(vault_root);
        SQLite::Statement st(index, "SELECT id FROM assets WHERE provider = ?1 AND external_file_id = ?2 LIMIT 1");
        for (const auto& key : keys) {
            try {
                st.reset();
                st.bind(1, key.first);
                st.bind(2, key.second);
                if (st.executeStep()) known.emplace(key, st.getColumn(0).getString());
            } catch (const std::exception&) {
                // this file stays unlinked
            }
        }
    } catch (const std::exception&) {
        known.clear();
    }
    return known;
}

HttpResponse record_discovered(const RpcContext& ctx, std::vector<extension_hub::DiscoveredResourceInput> items,
                               const KnownFiles& known) {
    const std::int64_t now = vault::now_ms();
    std::vector<extension_hub::DiscoveredResource> recorded = ctx.state->write([&](SharedCoreState& s) {
        std::vector<extension_hub::DiscoveredResource> out;
        for (auto& item : items) {
            std::optional<std::string> existing;
            if (auto key = file_key(item)) {
                if (auto it = known.find(*key); it != known.end()) existing = it->second;
            }
            if (auto entry = s.extension_hub_state.upsert_discovered(std::move(item), existing, now))
                out.push_back(std::move(*entry));
        }
        return out;
    });
    if (!recorded.empty()) emit_quietly(ctx, "vault://discovered-updated", recorded.size());
    codec::ojson answer = codec::ojson::object();
    answer["count"] = recorded.size();
    answer["items"] = codec::encode(recorded);
    answer["ok"] = true;
    return HttpResponse::json(200, codec::dump_compact(answer));
}

}  // namespace

HttpResponse handle_pair_request(const RpcContext& ctx, const RouteRequest& req) {
    PairReqBody body = read_json_body<PairReqBody>(req);
    verify_host_header(req.http);
    auto ids = extension_hub::valid_pair_ids(body.extension_id, body.nonce);
    if (!ids) throw HttpError(400, "Invalid extension_id or nonce");
    refuse_foreign_origin(req.http, ids->extension_id);
    std::string browser = body.browser_name ? std::move(*body.browser_name)
                                            : std::string(extension_hub::kDefaultBrowserName);
    if (browser.size() > extension_hub::kMaxBrowserNameBytes) throw HttpError(400, "Invalid browser_name");
    const std::int64_t now = vault::now_ms();
    auto outcome = ctx.state->write([&](SharedCoreState& s) {
        return extension_hub::store_pair_request(s, *ids, std::move(browser), now);
    });
    if (outcome == extension_hub::PairRequestOutcome::kTooManyPending)
        throw HttpError(429, "Too many pending pairing requests");
    bring_window_forward(ctx);
    emit_quietly(ctx, "vault://pair-requested", ids->nonce);
    return HttpResponse::json(200, codec::compact(extension_hub::PairPollResp{false, "pending", std::nullopt}));
}

HttpResponse handle_pair_poll(const RpcContext& ctx, const RouteRequest& req) {
    std::string nonce = QueryReader(req.query).required_text("nonce");
    verify_host_header(req.http);
    ensure_safe_id(nonce);
    const std::int64_t now = vault::now_ms();
    auto resp = ctx.state->write([&](SharedCoreState& s) {
        // Asked from another origin than the requesting extension's, the request is left as it
        // is: a web page must neither collect the token nor use it up.
        auto it = s.pending_pair_requests.find(nonce);
        if (it != s.pending_pair_requests.end()) refuse_foreign_origin(req.http, it->second.extension_id);
        return extension_hub::poll_pair_request(s, nonce, now);
    });
    return HttpResponse::json(200, codec::compact(resp));
}

HttpResponse handle_extension_heartbeat(const RpcContext& ctx, const RouteRequest& req) {
    auto payload = read_json_body<extension_hub::ExtensionHeartbeatPayload>(req);
    ExtensionIdentity who =
        ctx.state->read([&](const SharedCoreState& s) { return verify_extension_auth_identity(req.http, s); });
    const std::int64_t now = vault::now_ms();
    auto [session, queued] = ctx.state->write([&](SharedCoreState& s) {
        auto& hub = s.extension_hub_state;
        auto recorded = extension_hub::record_heartbeat(hub, who.extension_id, who.browser_name, payload, now);
        return std::pair(std::move(recorded), hub.pending_fetches.size());
    });
    emit_quietly(ctx, "vault://extension-status-changed", who.extension_id);
    codec::json answer = {{"last_seen_ms", session.last_seen_ms},
                          {"ok", true},
                          {"online", true},
                          {"pending_fetches_count", queued}};
    return HttpResponse::json(200, codec::dump_compact(answer));
}

HttpResponse handle_extension_discovered(const RpcContext& ctx, const RouteRequest& req) {
    auto body = read_json_body<DiscoveredReportBody>(req);
    auto vault_root = ctx.state->read([&](const SharedCoreState& s) {
        verify_extension_auth_identity(req.http, s);
        return s.vault_root;
    });
    // Items past the thirtieth are ignored, so they are not looked up either.
    std::vector<extension_hub::DiscoveredResourceInput> items = std::move(body.items);
    if (items.size() > kMaxReportedItems) items.resize(kMaxReportedItems);
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& item : items)
        if (auto key = file_key(item)) keys.push_back(std::move(*key));
    if (!vault_root || keys.empty()) return record_discovered(ctx, std::move(items), {});
    // The index is read off the server's threads and with no lock held; the state is locked
    // again only to record.
    return run_blocking([ctx, root = *vault_root, keys = std::move(keys), items = std::move(items)]() mutable {
        return record_discovered(ctx, std::move(items), find_known_files(root, keys));
    });
}

HttpResponse handle_extension_pending_fetches(const RpcContext& ctx, const RouteRequest& req) {
    ctx.state->read([&](const SharedCoreState& s) { verify_extension_auth_identity(req.http, s); });
    const std::int64_t now = vault::now_ms();
    auto jobs = ctx.state->write([&](SharedCoreState& s) { return s.extension_hub_state.drain_pending_fetches(now); });
    // Built as a value tree: every object's keys, those of each job too, come out sorted.
    codec::json tasks = codec::json::array();
    for (const auto& job : jobs) tasks.push_back(codec::to_value(job));
    return HttpResponse::json(200, codec::dump_compact(codec::json{{"ok", true}, {"tasks", std::move(tasks)}}));
}

HttpResponse handle_extension_fetch_failed(const RpcContext& ctx, const RouteRequest& req) {
    auto body = read_json_body<ExtensionFetchFailedBody>(req);
    ctx.state->read([&](const SharedCoreState& s) { verify_extension_auth_identity(req.http, s); });
    ctx.state->write([&](SharedCoreState& s) {
        s.extension_hub_state.mark_discovered_fetch_state(body.discovered_id, "failed", body.error);
    });
    emit_quietly(ctx, "vault://discovered-updated", body.discovered_id);
    return HttpResponse::json(200, codec::dump_compact(codec::json{{"ok", true}}));
}

}  // namespace brevonix::rpc
