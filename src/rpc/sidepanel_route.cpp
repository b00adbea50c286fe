// GET "/v1/sidepanel/bootstrap": the browser side panel's first call, which learns in one
// answer whether a vault is open, the port and media key for its media links, the library's
// headline counts and the lists it offers for filing.
#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <optional>

#include "catalogue/collections.h"
#include "common/errors.h"
#include "core/shared_state.h"
#include "db/catalogue.h"
#include "db/open.h"
#include "db/sql_row.h"
#include "rpc/companion_read_routes.h"

namespace brevonix::rpc {

namespace {

// The defaults are the answer when no vault is open: not configured, no name, zero counts and
// empty lists. The handler then fills in only the port and media ticket.
struct SidePanelBootstrapResp {
    static constexpr std::string_view kRecordName = "SidePanelBootstrapResp";
    bool vault_configured = false;
    std::optional<std::string> vault_name;
    std::uint16_t rpc_port = 0;
    std::string media_ticket;
    std::int64_t total_assets = 0;
    std::int64_t favorite_assets = 0;
    std::map<std::string, std::int64_t> media_type_counts;
    std::vector<models::ProjectRecord> projects;
    std::vector<models::CategoryRecord> categories;
    std::vector<db::TagRecord> tags;
    std::vector<models::PromptTemplateRecord> prompt_templates;
    // Hands the visitor each key with its field. Only vault_name goes through opt; the others go
    // through req even when zero or empty.
    template <class F>
    void fields(F& f) {
        f.req("vault_configured", vault_configured);
        f.opt("vault_name", vault_name);
        f.req("rpc_port", rpc_port);
        f.req("media_ticket", media_ticket);
        f.req("total_assets", total_assets);
        f.req("favorite_assets", favorite_assets);
        f.req("media_type_counts", media_type_counts);
        f.req("projects", projects);
        f.req("categories", categories);
        f.req("tags", tags);
        f.req("prompt_templates", prompt_templates);
    }
};

// Values copied out of the shared state, so that the database work can run after the state read
// has ended. read_side_panel dereferences vault_root without a check, so it must be set by then.
struct SidePanelSource {
    std::optional<std::filesystem::path> vault_root;
    std::optional<std::string> vault_name;
    std::uint16_t port = 0;
    std::string media_key;
};

// The counts never fail (an unreadable index counts as empty); the first list that fails
// ends the answer with its message.
SidePanelBootstrapResp read_side_panel(const SidePanelSource& c) {
    SidePanelBootstrapResp resp;
    resp.vault_configured = true;
    resp.vault_name = c.vault_name;
    resp.rpc_port = c.port;
    resp.media_ticket = c.media_key;
    try {
        // One leased connection serves every query below and is held until the try block ends.
        db::PooledDb db = db::lease_vault_db(*c.vault_root);
        const db::AssetTotals totals = db::count_assets(*db);
        resp.total_assets = totals.live;
        resp.favorite_assets = totals.favorites;
        resp.media_type_counts = db::count_assets_by_media_type(*db);
        resp.projects = db::list_projects(*db);
        resp.categories = db::list_categories(*db);
        resp.tags = db::list_tags(*db);
        resp.prompt_templates =
            db::hydrate_prompt_templates(*db, vault::read_prompt_templates(*c.vault_root), c.port, c.media_key);
    } catch (const AppError& e) {
        // These three exception types become a 500 with their own message, and the partly filled
        // record is dropped. Other types pass through unchanged.
        throw HttpError(500, e.what());
    } catch (const SQLite::Exception& e) {
        throw HttpError(500, e.what());
    } catch (const db::ColumnError& e) {
        throw HttpError(500, e.what());
    }
    return resp;
}

}  // namespace

HttpResponse handle_sidepanel_bootstrap(const RpcContext& ctx, const RouteRequest& req) {
    SidePanelSource c = ctx.state->read([&](const SharedCoreState& s) {
        // Runs before the copy and inside the same read, so the check and the copied values see
        // one state. Its result is not used, so it can refuse only by throwing, and then nothing
        // is copied.
        verify_extension_auth_identity(req.http, s);
        return SidePanelSource{s.vault_root, s.vault_name, s.rpc_port, s.extension_media_key};
    });
    // No open vault is a normal answer with status 200, given without touching a database.
    if (!c.vault_root) {
        SidePanelBootstrapResp empty;
        empty.rpc_port = c.port;
        empty.media_ticket = std::move(c.media_key);
        return HttpResponse::json(200, codec::compact(empty));
    }
    // The closure owns its copy of the values, so it does not depend on this function's locals.
    return run_blocking([c = std::move(c)] { return HttpResponse::json(200, codec::compact(read_side_panel(c))); });
}

}  // namespace brevonix::rpc
