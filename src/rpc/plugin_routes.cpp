/*
 * Answers the plug-in side of the server: files of a plug-in's pages, its RPC calls and the vault
 * media it may read. Each handler checks the Host header, then has the token verified under the
 * state's read lock and copies out what it needs. The slow part (disk reads, the method itself)
 * runs afterwards through run_blocking on those copies, so the lock is not held during it.
 * Failures travel as HttpError, which the header wrapper turns into a response.
 */
#include "rpc/plugin_routes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/file_io.h"
#include "common/text.h"
#include "core/shared_state.h"
#include "plugins/manifest.h"
#include "plugins/rpc_methods.h"
#include "rpc/plugin_page.h"

namespace brevonix::rpc {

namespace fs = std::filesystem;

namespace {

// `params` may be left out; the call then receives JSON null in its place.
struct PluginRpcBody {
    static constexpr std::string_view kRecordName = "PluginRpcBody";
    std::string method;
    std::optional<codec::json> params;
    template <class F>
    void fields(F& f) {
        f.req("method", method);
        f.opt("params", params);
    }
};

// A missing token and one of blanks alone both come back empty, which the callers answer with 401.
std::string query_token(const RouteRequest& req) {
    auto token = QueryReader(req.query).text("token");
    return token ? std::string(text::trim(*token)) : std::string();
}

// The session of `token` for `permission`, copied under the read lock.
template <class Copy>
auto with_session(const RpcContext& ctx, const std::string& token, std::string_view permission, Copy&& copy) {
    // The plain `auto` return types drop references, so a callback that returns its session or a
    // state field hands back a copy that outlives the lock.
    return ctx.state->read([&](const SharedCoreState& s) {
        try {
            return copy(s, s.plugin_runtime.verify_token_permission(token, permission));
        } catch (const plugins::PluginAccessError& e) {
            // Only the access error is translated here; an HttpError thrown by `copy` itself
            // passes through with its own status.
            throw HttpError(e.status(), e.what());
        }
    });
}

// True when `path` is `root` or lies below it, component by component.
bool lies_inside(const fs::path& root, const fs::path& path) {
    // Comparing components keeps "/p/ab" out of "/p/a", which a plain string prefix would let in.
    // Nothing is resolved here, so both paths must already be canonical. The root itself counts as
    // inside.
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

}  // namespace

std::string plugin_page_content_policy(std::uint16_t port) {
    // Everything a page loads or sends stays on this server: its own files, the plug-in RPC and
    // media routes, and what the page makes itself (data and blob addresses). Inline scripts and
    // styles stay allowed, as plug-in pages and their bootstrap are written that way.
    const std::string self = fmt::format("'self' http://127.0.0.1:{}", port);
    // Images, media, fonts and frames have no entry and fall back to default-src. The form-action
    // and base-uri directives have no such fallback, so they must be spelled out. As connect-src
    // lacks data and blob, scripts cannot fetch those addresses.
    return fmt::format(
        "default-src {0} data: blob:; script-src {0} 'unsafe-inline' 'unsafe-eval' blob:; "
        "style-src {0} 'unsafe-inline' data: blob:; connect-src {0}; form-action 'none'; base-uri 'none'",
        self);
}

namespace {

HttpResponse serve_plugin_file(const plugins::PluginSessionInfo& session, const std::string& token,
                               const std::string& theme, std::string rel) {
    std::error_code ec;
    // Both paths are made canonical before they are compared, so links and ".." are already
    // followed: a link in the plug-in folder that points elsewhere shows its real place and is
    // refused below.
    const fs::path dir = fs::canonical(session.plugin_dir, ec);
    if (ec) throw HttpError(404, fmt::format("Plugin dir missing: {}", ec.message()));
    const fs::path file = fs::canonical(dir / rel, ec);
    if (ec) throw HttpError(404, "Plugin file not found");
    // A directory, or a file whose status cannot be read, gets the same 403 as a path outside.
    if (!lies_inside(dir, file) || !fs::is_regular_file(file, ec))
        throw HttpError(403, "Path escapes plugin directory");
    std::string bytes;
    try {
        bytes = read_file_bytes(file);
    } catch (const std::exception& e) {
        throw HttpError(500, e.what());
    }
    // Taken from the resolved file, so a link named "start" that leads to "index.html" is served
    // as HTML.
    const std::string type = guess_plugin_mime(file);
    if (type.starts_with("text/html")) {
        // Only HTML pages receive the token and manifest; other files go out byte for byte.
        bytes = insert_plugin_bootstrap(utf8_page_text(std::move(bytes)),
                                        build_plugin_sdk_bootstrap_script(session.manifest, token, theme));
    }
    HttpResponse r = HttpResponse::text(200, std::move(bytes));
    // Drops what the text response set, leaving these two headers. With no-store, a page that
    // carries its token is not kept in a cache.
    r.headers.clear();
    r.with_header("content-type", type).with_header("cache-control", "no-store");
    return r;
}

}  // namespace

// Errors are turned into responses here so that they get the header as well; exceptions other than
// HttpError pass on. A page's address can hold its token in the query, and no-referrer keeps
// browsers from sending that address along with later requests.
RouteHandler with_plugin_answer_headers(RouteHandler handler) {
    return [handler = std::move(handler)](const RouteRequest& req) {
        HttpResponse r;
        try {
            r = handler(req);
        } catch (const HttpError& e) {
            r = e.response();
        }
        amend_response(r, [](HttpResponse& out) { out.headers.emplace_back("referrer-policy", "no-referrer"); });
        return r;
    };
}

HttpResponse handle_serve_plugin_file(const RpcContext& ctx, const RouteRequest& req) {
    const std::string token = query_token(req);
    if (token.empty()) throw HttpError(401, "Missing plugin token");
    verify_host_header(req.http);
    const std::string plugin_id = req.param("plugin_id");
    std::uint16_t port = 0;
    auto session = with_session(ctx, token, "", [&](const SharedCoreState& state, const plugins::PluginSessionInfo& s) {
        // A valid token opens only its own plug-in's files.
        if (s.plugin_id != plugin_id) throw HttpError(403, "Token plugin mismatch");
        // Read together with the session, so both come from the same state.
        port = state.rpc_port;
        return s;
    });
    std::string rel = req.param("file_path");
    // A leading slash would make `dir / rel` drop `dir` altogether. "//js/app.js" becomes
    // "js/app.js"; a path of slashes alone becomes empty, as erasing up to npos clears it.
    rel.erase(0, rel.find_first_not_of('/'));
    if (!plugins::is_safe_rel_path(rel)) throw HttpError(400, "Unsafe plugin file path");
    std::string theme = QueryReader(req.query).text("theme").value_or("dark");
    return run_blocking([session = std::move(session), token, theme = std::move(theme), rel = std::move(rel), port] {
        HttpResponse r = serve_plugin_file(session, token, theme, rel);
        r.with_header("content-security-policy", plugin_page_content_policy(port));
        return r;
    });
}

HttpResponse handle_plugin_rpc_call(const RpcContext& ctx, const RouteRequest& req) {
    PluginRpcBody body = read_json_body<PluginRpcBody>(req);
    const std::string token = extract_bearer_token(req.http);
    verify_host_header(req.http);
    // The lookup comes before the token check because the method names the permission to check; an
    // unknown method is therefore a 400 whatever the token.
    const plugins::PluginMethod* method = plugins::find_plugin_method(body.method);
    if (!method) throw HttpError(400, fmt::format("Unsupported plugin RPC method: {}", body.method));
    // The call works on this snapshot: a change of vault or selection made while it runs does not
    // alter the values it was given.
    plugins::PluginCallSnapshot call =
        with_session(ctx, token, method->permission, [&](const SharedCoreState& s, const plugins::PluginSessionInfo& session) {
            plugins::PluginCallSnapshot c;
            c.session = session;
            c.token = token;
            c.vault_root = s.vault_root;
            c.port = s.rpc_port;
            c.selection = s.plugin_runtime.selected_asset_ids;
            return c;
        });
    plugins::PluginCallServices services{ctx.state, ctx.events, ctx.desktop};
    return run_blocking([services, call = std::move(call), name = std::string(method->name),
                         params = body.params.value_or(codec::json(nullptr))] {
        // The specific handlers must stay ahead of the general one, so that a method's own status
        // survives and only other failures become 500.
        try {
            return HttpResponse::json(200, codec::dump_compact(plugins::call_plugin_method(services, call, name, params)));
        } catch (const plugins::PluginRpcError& e) {
            throw HttpError(e.status(), e.what());
        } catch (const HttpError&) {
            throw;
        } catch (const std::exception& e) {
            throw HttpError(500, e.what());
        }
    });
}

HttpResponse handle_plugin_serve_media(const RpcContext& ctx, const RouteRequest& req) {
    const std::string asset_id = req.param("asset_id");
    ensure_safe_id(asset_id);
    std::string token;
    // A missing bearer header is no error yet, as elements such as an image tag cannot send one
    // and put the token in the query. When a header token is present it wins, and the query is not
    // tried even if that token is then refused.
    try {
        token = extract_bearer_token(req.http);
    } catch (const HttpError&) {
        token.clear();
    }
    if (token.empty()) token = query_token(req);
    if (token.empty()) throw HttpError(401, "Missing plugin token");
    verify_host_header(req.http);
    auto vault_root = with_session(ctx, token, "assets:read", [](const SharedCoreState& s, const plugins::PluginSessionInfo&) {
        return s.vault_root;
    });
    if (!vault_root) throw HttpError(409, "Vault not configured");
    return run_blocking([root = std::move(*vault_root), asset_id] {
        plugins::PluginMediaFile found;
        try {
            found = plugins::plugin_media_lookup(root, asset_id);
        } catch (const plugins::PluginRpcError& e) {
            throw HttpError(e.status(), e.what());
        }
        // Opened without waiting: a FIFO or device placed in the vault is refused, never read.
        OpenedFile opened;
        try {
            opened = open_regular_file(found.path);
        } catch (const std::exception& e) {
            throw HttpError(404, fmt::format("Failed reading asset: {}", e.what()));
        }
        // The size comes from the descriptor that was opened, not from a second look at the path,
        // so it belongs to the file being sent even if the path is replaced meanwhile.
        const struct stat st = opened.st;
        // release() hands the descriptor to the shared OpenFile; the response holds that object,
        // so the file outlives this function.
        auto file = std::make_shared<OpenFile>(opened.fd.release());
        HttpResponse r = HttpResponse::empty(200);
        r.file = FileSlice{std::move(file), 0, static_cast<std::uint64_t>(st.st_size)};
        r.with_header("content-type", found.mime_type)
            .with_header("access-control-allow-origin", "*")
            .with_header("cache-control", "no-store");
        return r;
    });
}

}  // namespace brevonix::rpc
