// The plug-in routes over real HTTP against a started server: an installed plug-in is listed
// and enabled through the commands, serves its page with the SDK, reads and edits the vault
// through the RPC with its token and fetches media; and each route's refusals, in their order.
#include <gtest/gtest.h>

#include <unistd.h>

#include "catalogue/catalogue_fixture.h"
#include "plugin_fixture.h"
#include "plugins/rpc_methods.h"
#include "rpc/rpc_router.h"
#include "support/http_client.h"

namespace brevonix::plugins {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A 1x1 PNG.
constexpr const char* kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// The address of the browser shell's own page, which answers framed pages' calls.
constexpr const char* kPageOrigin = "http://127.0.0.1:47900";

// Starts a real server for each test and sends it raw HTTP, with commands called directly where
// the application itself would act. The constructor sets up a vault with a small family of assets,
// binds the server, and writes two plug-ins: `viewer` with many permissions and `bare` with none.
// Listing the plug-ins yields the session tokens that the requests carry, so a test can tell a
// missing token, a wrong one and one without the permission apart. get() and call() build the
// requests, call_ok() expects success with the viewer's token, and expect_refusal() compares
// status and exact text. Tests change the shared state, for example by removing the vault, and so
// do this last.
class PluginRoutes : public testing::PluginFixture {
protected:
    PluginRoutes() {
        use_vault();
        write_family();
        // Port 0 lets the system pick a free port. Binding comes before serving, so the real
        // number is known and stored in the state before a request can ask for a URL.
        server_ = rpc::HttpServer::bind_loopback({0});
        port_ = server_->port();
        state.write([&](SharedCoreState& s) { s.rpc_port = port_; });
        const rpc::RpcContext ctx{&state, &shell, &shell, nullptr, &desktop, {kPageOrigin}};
        server_->serve(rpc::build_rpc_router(ctx), rpc::rpc_body_limit, rpc::HandlerMode::kInline,
                       rpc::build_rpc_body_gate(ctx));

        // The name holds `</script><b>` so that the page test can see how the manifest is written
        // into a script.
        const auto dir = testing::write_plugin(
            installed_ / "viewer",
            testing::window_manifest("viewer", "Viewer </script><b>",
                                     R"(["assets:read","assets:write","assets:import","projects:write",)"
                                     R"("vault:info","shell:reveal","ui:notify","cli:exec"])"));
        // The upper-case HEAD and the second head tag inside the body check that the insertion
        // ignores letter case and happens only once.
        std::ofstream(dir / "index.html") << "<html><HEAD><title>v</title></HEAD><body><head>x</head></body></html>";
        std::ofstream(dir / "style.css") << "body{color:red}";
        testing::write_plugin(installed_ / "bare", testing::window_manifest("bare", "Bare"));
        token_ = token_of(ok("cmd_list_plugins"), "viewer");
        // A second listing must not replace tokens already handed out: token_ comes from the first
        // one and is used by the tests afterwards.
        bare_token_ = token_of(ok("cmd_list_plugins"), "bare");
    }
    // The router works on the state and the shell, which belong to the base class, so the server
    // stops before any of them is destroyed.
    ~PluginRoutes() override { server_->stop(); }

    static std::string token_of(const codec::json& records, const std::string& id) {
        for (const auto& r : records)
            if (r["manifest"]["id"] == id) return r["session_token"];
        // A plug-in that is not listed gives an empty token.
        return "";
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    testing::HttpReply get(const std::string& target, Headers headers = {}) {
        // The list was passed by value, so putting Host in front does not touch the caller's
        // headers.
        headers.insert(headers.begin(), {"Host", host()});
        return testing::raw_request(port_, "GET", target, headers);
    }
    testing::HttpReply call(const std::string& method, const codec::json& params, const std::string& token,
                            const std::string& origin = "") {
        Headers headers{{"Host", host()}, {"Content-Type", "application/json"}};
        // An empty token or origin leaves its header out entirely, which is how the tests send a
        // request without one.
        if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
        if (!origin.empty()) headers.emplace_back("Origin", origin);
        return testing::raw_request(port_, "POST", "/v1/plugin-rpc/call", headers,
                                    codec::json{{"method", method}, {"params", params}}.dump());
    }
    codec::json call_ok(const std::string& method, const codec::json& params = codec::json::object()) {
        auto r = call(method, params, token_);
        EXPECT_EQ(r.status, 200u) << method << ": " << r.body;
        // A failed call gives a null value instead of parsing an error text as JSON, so the test
        // reports the status and not a parse exception.
        return r.status == 200 ? codec::json::parse(r.body) : codec::json();
    }
    void expect_refusal(const testing::HttpReply& r, unsigned status, const std::string& text, const std::string& what) {
        EXPECT_EQ(r.status, status) << what << ": " << r.body;
        EXPECT_EQ(r.body, text) << what;
        // Refusals must carry this header too, since the refused address may itself hold a token.
        EXPECT_EQ(r.header("referrer-policy"), "no-referrer") << what;
    }
    std::vector<codec::json> events_named(const std::string& name) {
        // Handlers add events while the server runs, so the list is read under the shell's own
        // lock.
        std::lock_guard lock(shell.mu);
        std::vector<codec::json> out;
        for (const auto& [n, payload] : shell.events)
            if (n == name) out.push_back(payload);
        return out;
    }

    std::unique_ptr<rpc::HttpServer> server_;
    std::uint16_t port_ = 0;
    std::string token_;
    std::string bare_token_;
};

TEST_F(PluginRoutes, AnEnabledPluginServesItsPageWithTheSdk) {
    // The theme in the query ends up in the inserted script, which is checked below.
    auto page = get("/plugins/viewer/index.html?token=" + token_ + "&theme=light");
    ASSERT_EQ(page.status, 200u) << page.body;
    EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("cache-control"), "no-store");
    EXPECT_EQ(page.header("referrer-policy"), "no-referrer");
    // Right after the first head tag, whatever its letter case; the page's own text follows.
    EXPECT_TRUE(page.body.starts_with("<html><HEAD><style id=\"__brev_theme_tokens\">:root{--bg-canvas:#dddee3;"))
        << page.body.substr(0, 120);
    // Only the script stands between the first head tag and the title, and the later head tag in
    // the body is left alone.
    EXPECT_TRUE(page.body.ends_with("</script><title>v</title></HEAD><body><head>x</head></body></html>"));
    EXPECT_NE(page.body.find(token_), std::string::npos);
    EXPECT_NE(page.body.find("\"theme\":\"light\""), std::string::npos);
    // A manifest holding "</script>" cannot end the script early.
    EXPECT_EQ(page.body.find("</script><b>"), std::string::npos);
    // Only the opening bracket is written as an escape. That is enough to break up the closing
    // tag, and a script still reads the same name from it.
    EXPECT_NE(page.body.find("Viewer \\u003c/script>\\u003cb>"), std::string::npos);

    // Whatever the page reads it can send to this server only.
    const std::string self = "'self' http://127.0.0.1:" + std::to_string(port_);
    const std::string policy = page.header("content-security-policy");
    EXPECT_TRUE(policy.starts_with("default-src " + self + " data: blob:;")) << policy;
    EXPECT_NE(policy.find("connect-src " + self + ";"), std::string::npos) << policy;
    EXPECT_NE(policy.find("form-action 'none'"), std::string::npos) << policy;

    auto css = get("/plugins/viewer/style.css?token=" + token_);
    EXPECT_EQ(css.status, 200u);
    // The policy goes with every kind of file checked here, not just with HTML.
    EXPECT_EQ(css.header("content-security-policy"), policy);
    // The stylesheet arrives byte for byte as written; nothing is inserted into it.
    EXPECT_EQ(css.body, "body{color:red}");
    EXPECT_EQ(css.header("content-type"), "text/css; charset=utf-8");

    // Disabled, its token opens nothing; enabled again, it has a new one.
    ok("cmd_set_plugin_enabled", {{"pluginId", "viewer"}, {"enabled", false}});
    expect_refusal(get("/plugins/viewer/index.html?token=" + token_), 401, "Invalid or expired plugin token", "disabled");
    expect_refusal(call("vault.info", {}, token_), 401, "Invalid or expired plugin token", "disabled rpc");
    const auto records = ok("cmd_set_plugin_enabled", {{"pluginId", "viewer"}, {"enabled", true}});
    const std::string renewed = token_of(records, "viewer");
    // A new token means that links copied before the plug-in was disabled stay dead after it is
    // enabled again.
    EXPECT_NE(renewed, token_);
    EXPECT_EQ(get("/plugins/viewer/index.html?token=" + renewed).status, 200u);
}

TEST_F(PluginRoutes, FileRouteRefusals) {
    // The two links lead out of the plug-in's folder, one to a directory and one to a file. Both
    // have harmless names, so only resolving the link can reveal them.
    std::filesystem::create_symlink(vault_, installed_ / "viewer" / "outside");
    std::ofstream(tmp_ / "secret.txt") << "secret";
    std::filesystem::create_symlink(tmp_ / "secret.txt", installed_ / "viewer" / "leak.txt");
    struct Case {
        std::string target;
        Headers headers;
        unsigned status;
        std::string text;
    };
    // Pages take their token from the query alone: the Authorization header is not accepted in its
    // place, and blanks count as no token. A valid token of another plug-in gives 403, not 401.
    // `%2E%2E` is decoded before the path is checked, so it is refused like plain dots.
    const Case cases[] = {
        {"/plugins/viewer/index.html", {}, 401, "Missing plugin token"},
        {"/plugins/viewer/index.html?token=%20%20", {}, 401, "Missing plugin token"},
        {"/plugins/viewer/index.html", {{"Authorization", "Bearer " + token_}}, 401, "Missing plugin token"},
        {"/plugins/viewer/index.html?token=" + bare_token_, {}, 403, "Token plugin mismatch"},
        {"/plugins/viewer/a/%2E%2E/%2E%2E/bare/manifest.json?token=" + token_, {}, 400, "Unsafe plugin file path"},
        {"/plugins/viewer/leak.txt?token=" + token_, {}, 403, "Path escapes plugin directory"},
        {"/plugins/viewer/outside?token=" + token_, {}, 403, "Path escapes plugin directory"},
        {"/plugins/viewer/missing.html?token=" + token_, {}, 404, "Plugin file not found"},
    };
    for (const auto& c : cases) expect_refusal(get(c.target, c.headers), c.status, c.text, c.target);
    // Plug-in pages are served from 127.0.0.1: another Host is refused.
    auto foreign = testing::raw_request(port_, "GET", "/plugins/viewer/index.html?token=" + token_,
                                        {{"Host", "evil.example:80"}});
    EXPECT_EQ(foreign.status, 403u);
}

TEST_F(PluginRoutes, RpcChecksTheTokenThenTheMethodThenThePermission) {
    // The order seen here is: header present, method known, token valid, permission granted. With
    // no header, even an unknown method gets 401.
    expect_refusal(call("no.such", {}, ""), 401, "Missing Authorization header", "no header");
    expect_refusal(call("vault.info", {}, ""), 401, "Missing Authorization header", "no header, known method");
    // The trailing blank is not trimmed, so this is another name. The token was not issued, yet
    // the method is reported, which shows that the name is looked up first.
    expect_refusal(call("asset.get ", {}, std::string(64, 'f')), 400, "Unsupported plugin RPC method: asset.get ",
                   "unknown method, stale token");
    expect_refusal(call("asset.get", {}, std::string(64, 'f')), 401, "Invalid or expired plugin token", "stale token");
    expect_refusal(call("asset.get", {}, bare_token_), 403, "Plugin 'bare' lacks required permission 'assets:read'",
                   "no permission");
    // These need a valid token but no permission, as `bare` has none.
    for (const char* open_to_all : {"ui.closeWindow", "ui.resizeInspector", "system.copyText"}) {
        auto r = call(open_to_all, {}, bare_token_);
        EXPECT_EQ(r.status, 200u) << open_to_all;
        EXPECT_EQ(r.body, R"({"ok":true})");
    }
    // The local tools, for any plug-in, with the paths the user registered.
    const auto tool = tmp_ / "bin" / "upscayl";
    std::filesystem::create_directories(tool.parent_path());
    testing::write_file(tool, "#!/bin/sh\n");
    ok("cmd_set_custom_cli_path", {{"toolName", "upscayl-bin"}, {"binaryPath", tool.string()}});
    const auto tools = call("cli.listTools", {}, bare_token_);
    ASSERT_EQ(tools.status, 200u) << tools.body;
    const auto listed = codec::json::parse(tools.body);
    ASSERT_EQ(listed.size(), 13u);
    // The path comes back with its links resolved, so it is compared with the canonical form in
    // case the temporary directory is itself reached through a link.
    EXPECT_EQ(listed[9], (codec::json{{"available", true}, {"name", "upscayl-bin"},
                                      {"resolved_path", std::filesystem::canonical(tool).string()}}));
    // The plug-in sees exactly the list that the application's own command gives.
    EXPECT_EQ(listed, ok("cmd_list_cli_tools"));
}

TEST_F(PluginRoutes, ReadMethods) {
    const auto info = call_ok("vault.info");
    EXPECT_EQ(info["total_assets"], 4);
    EXPECT_EQ(info["path"], vault_.string());
    const auto items = call_ok("asset.get", {{"limit", 500}});
    ASSERT_TRUE(items.is_array());
    // One entry per lineage family: the family R-C-G and the lone L.
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(call_ok("asset.get", {{"limit", 1}}).size(), 1u);
    // An unknown id is a successful call that answers null, whereas asset.getLineage below refuses
    // it with 404.
    EXPECT_EQ(call_ok("asset.getById", {{"id", "ast_nope"}}), nullptr);
    EXPECT_EQ(call_ok("asset.getById", {{"id", "ast_l"}})["id"], "ast_l");
    expect_refusal(call("asset.getLineage", {{"id", "ast_nope"}}, token_), 404, "Asset not found: ast_nope", "lineage");
    // Asking for one member returns the whole family of three.
    EXPECT_EQ(call_ok("asset.getLineage", {{"id", "ast_g"}})["nodes"].size(), 3u);
    // A number is not turned into text; it is treated as if no id had been given.
    expect_refusal(call("asset.getById", {{"id", 7}}, token_), 400, "id is required", "numeric id");
    expect_refusal(call("asset.getById", {{"id", "a.b"}}, token_), 400, "Invalid identifier", "unsafe id");

    // The selection first; with none of it left, the newest asset.
    ok("cmd_sync_plugin_selection", {{"assetIds", {"ast_c", "ast_gone", "ast_r"}}});
    const auto selected = call_ok("asset.getSelected");
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]["id"], "ast_c");
    EXPECT_EQ(selected[1]["id"], "ast_r");
    ok("cmd_sync_plugin_selection", {{"assetIds", codec::json::array()}});
    EXPECT_EQ(call_ok("asset.getSelected").size(), 1u);

    const std::string url = call_ok("asset.getMediaUrl", {{"id", "ast_l"}});
    // The link carries the token of the plug-in that asked, so it stops working together with that
    // token.
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port_) + "/v1/plugin-rpc/media/ast_l?token=" + token_);

    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    expect_refusal(call("asset.get", {}, token_), 409, "Vault not configured", "no vault");
    // Building the link needs no vault; only fetching it does.
    EXPECT_EQ(call("asset.getMediaUrl", {{"id", "ast_l"}}, token_).status, 200u);
}

TEST_F(PluginRoutes, RecordsLinkToThePluginMediaRouteAndNeverCarryTheStudiosKey) {
    const std::string key = "studio-internal-key-7f3a";
    state.write([&](SharedCoreState& s) { s.internal_media_key = key; });
    std::ofstream(tmp_ / "outside.png", std::ios::binary) << testing::small_png();
    const std::string outside = "/v1/fs/preview?path=" + (tmp_ / "outside.png").string() + "&k=";
    // With the studio's key the local file route does open a file outside the vault.
    ASSERT_EQ(get(outside + key).status, 200u);

    // Makes asset.getSelected answer from a real selection.
    ok("cmd_sync_plugin_selection", {{"assetIds", {"ast_l"}}});
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port_) + "/v1/plugin-rpc/media/";
    // Every method in this table returns asset records, in one of three shapes: a list, an object
    // with `nodes`, or a single record.
    const std::pair<std::string, codec::json> calls[] = {
        {"asset.get", codec::json::object()},
        {"asset.getSelected", codec::json::object()},
        {"asset.getById", {{"id", "ast_g"}}},
        {"asset.getLineage", {{"id", "ast_g"}}},
        {"asset.updateMeta", {{"id", "ast_l"}, {"patch", {{"title", "T"}}}}},
    };
    for (const auto& [method, params] : calls) {
        const auto answer = call_ok(method, params);
        const std::string text = answer.dump();
        EXPECT_EQ(text.find(key), std::string::npos) << method << ": " << text;
        // Searches for the parameter as well as the key, so a link with an empty or different key
        // is also noticed.
        EXPECT_EQ(text.find("?k="), std::string::npos) << method;
        std::vector<codec::json> records;
        // Brings the three shapes into one list, so the same link checks apply to each record.
        if (answer.is_array()) records.assign(answer.begin(), answer.end());
        else if (answer.contains("nodes")) records.assign(answer["nodes"].begin(), answer["nodes"].end());
        else records.push_back(answer);
        // Without this an empty answer would pass the loop below without checking a single link.
        ASSERT_FALSE(records.empty()) << method;
        for (const auto& r : records) {
            const std::string link = prefix + r["id"].get<std::string>() + "?token=" + token_;
            EXPECT_EQ(r["original_url"], link) << method;
            EXPECT_EQ(r["thumb_url"], link) << method;
        }
        // The links answer with the asset's file.
        const std::string original = records[0]["original_url"];
        // The request helper takes a path, so the scheme and host are cut off: the link is used
        // from `/v1/` onward, token included.
        EXPECT_EQ(get(original.substr(original.find("/v1/"))).status, 200u) << method;
    }
    // The same address worked with the studio's key above, so the refusal comes from the plug-in
    // token being no substitute for it.
    EXPECT_EQ(get(outside + token_).status, 403u);
}

TEST(PluginAssetLimit, PageSizeRule) {
    // Whole numbers above 200 are cut to 200 and 0 is kept. Negative, fractional, textual or
    // absent limits fall back to 80. 4294967297 is 2^32 + 1: its low 32 bits are taken before the
    // cap, which leaves 1.
    const std::pair<codec::json, std::uint32_t> cases[] = {
        {{{"limit", 500}}, 200}, {{{"limit", -1}}, 80},  {{{"limit", 2.5}}, 80}, {{{"limit", "10"}}, 80},
        {{{"limit", 0}}, 0},     {{{"limit", 150}}, 150}, {codec::json(nullptr), 80},
        {{{"limit", 4294967297ull}}, 1},
    };
    for (const auto& [params, limit] : cases) EXPECT_EQ(plugin_asset_limit(params), limit) << params.dump();
}

TEST_F(PluginRoutes, WriteMethodsBehaveAsTheVaultsOwnEdits) {
    // The patch mixes good and bad values on purpose: the rating 9 is brought down to 5, the
    // number among the tags is dropped, and `is_archived` has no effect, all without refusing the
    // edit.
    const auto item = call_ok("asset.updateMeta", {{"id", "ast_l"},
                                                   {"patch", {{"title", "Renamed"}, {"rating", 9},
                                                              {"tags", {"one", 3, "two"}}, {"is_archived", true}}}});
    EXPECT_EQ(item["title"], "Renamed");
    EXPECT_EQ(item["rating"], 5);  // clamped like every organisation edit
    EXPECT_EQ(item["is_archived"], false);
    EXPECT_EQ(item["tags"], codec::json::array({"one", "two"}));
    EXPECT_EQ(events_named("vault://assets-updated").back(), "ast_l");
    // 4294967301 is 2^32 + 5. Cut to 32 bits it would look like a valid rating of 5, so it must be
    // refused before it is narrowed.
    expect_refusal(call("asset.updateMeta", {{"id", "ast_l"}, {"patch", {{"rating", 4294967301ll}}}}, token_), 400,
                   "rating is out of range", "rating beyond 32 bits");
    // The application's undo takes the plug-in's edit back.
    undo();
    EXPECT_NE(call_ok("asset.getById", {{"id", "ast_l"}})["title"], "Renamed");

    expect_refusal(call("project.create", {{"name", "   "}}, token_), 400, "name is required", "blank project");
    // The name is stored without its surrounding blanks, and the check above shows that nothing
    // but blanks counts as no name.
    const auto project = call_ok("project.create", {{"name", "  Moodboard "}, {"color", "#112233"}});
    EXPECT_EQ(project["name"], "Moodboard");
    EXPECT_TRUE(project["id"].get<std::string>().starts_with("prj_"));

    std::string unpadded = kPngBase64;
    // Erases from the first `=` to the end, which takes off all the padding. The decoder insists
    // on it and does not fill it in.
    unpadded.erase(unpadded.find('='));
    const auto bad = call("asset.createDerivedVersion", {{"parentAssetId", "ast_l"}, {"imageBase64", unpadded}}, token_);
    EXPECT_EQ(bad.status, 400u);
    EXPECT_TRUE(bad.body.starts_with("Invalid base64 image: ")) << bad.body;
    // The image may come as a data URL, as here, or as bare base64, as in the second call below.
    const auto made = call_ok("asset.createDerivedVersion", {{"parentAssetId", "ast_l"},
                                                             {"imageBase64", std::string("data:image/png;base64,") + kPngBase64},
                                                             {"title", "Derived"}});
    const std::string id = made["asset_id"];
    const auto derived = call_ok("asset.getById", {{"id", id}});
    EXPECT_NE(std::find(derived["tags"].begin(), derived["tags"].end(), "插件生成"), derived["tags"].end());
    // The provider names the plug-in by its id, so a derived asset can be traced to its maker.
    EXPECT_EQ(derived["provider"], "plugin:viewer");
    const auto again = call_ok("asset.createDerivedVersion", {{"parentAssetId", "ast_l"}, {"imageBase64", kPngBase64}});
    // The same image for the same parent gives the existing asset back, although the second call
    // was sent without the title.
    EXPECT_EQ(again["asset_id"], id);
}

TEST_F(PluginRoutes, RevealStaysInsideTheVault) {
    // The link's own path lies inside the vault and its target does not, so the decision has to be
    // made on the resolved path.
    std::filesystem::create_symlink(installed_, vault_ / "escape");
    expect_refusal(call("system.revealInFinder", {{"path", (vault_ / "escape").string()}}, token_), 403,
                   "Plugins may only reveal files inside the active Vault", "link out");
    // A missing path inside the vault gets 404, apart from the 403 for leaving it.
    expect_refusal(call("system.revealInFinder", {{"path", (vault_ / "nothing").string()}}, token_), 404,
                   "Target path does not exist", "missing");
    // The vault folder itself counts as inside.
    EXPECT_EQ(call_ok("system.revealInFinder", {{"path", vault_.string()}}), codec::json({{"ok", true}}));
    // One call for three requests: the two refused ones did not reach the desktop.
    ASSERT_EQ(desktop.calls.size(), 1u);
    EXPECT_EQ(desktop.calls[0].second, std::filesystem::canonical(vault_).string());
}

// The browser shell's page answers its framed pages' derived versions and reveals through the
// RPC route: a page of that exact origin may read every answer, refusals included, while the
// token stays required; any other origin gets no permission to read.
TEST_F(PluginRoutes, TheBrowserShellsPageReadsTheAnswersOfFramedCalls) {
    // A browser sends this question before the real request and without the token, so it must be
    // answered with no Authorization value present.
    const auto preflight = [&](const std::string& origin) {
        return testing::raw_request(port_, "OPTIONS", "/v1/plugin-rpc/call",
                                    {{"Host", host()},
                                     {"Origin", origin},
                                     {"Access-Control-Request-Method", "POST"},
                                     {"Access-Control-Request-Headers", "authorization,content-type"}});
    };
    const auto pre = preflight(kPageOrigin);
    EXPECT_EQ(pre.status, 200u);
    EXPECT_EQ(pre.header("access-control-allow-origin"), kPageOrigin);
    EXPECT_NE(pre.header("access-control-allow-headers").find("authorization"), std::string::npos);

    const auto made = call("asset.createDerivedVersion", {{"parentAssetId", "ast_l"}, {"imageBase64", kPngBase64}},
                           token_, kPageOrigin);
    ASSERT_EQ(made.status, 200u) << made.body;
    EXPECT_EQ(made.header("access-control-allow-origin"), kPageOrigin);
    EXPECT_TRUE(codec::json::parse(made.body)["asset_id"].get<std::string>().starts_with("ast_")) << made.body;

    const auto shown = call("system.revealInFinder", {{"path", vault_.string()}}, token_, kPageOrigin);
    EXPECT_EQ(shown.status, 200u) << shown.body;
    EXPECT_EQ(shown.header("access-control-allow-origin"), kPageOrigin);
    const auto outside = call("system.revealInFinder", {{"path", installed_.string()}}, token_, kPageOrigin);
    EXPECT_EQ(outside.status, 403u);
    EXPECT_EQ(outside.body, "Plugins may only reveal files inside the active Vault");
    // Without this header on a refusal the page would see only a failed request and could not read
    // the reason.
    EXPECT_EQ(outside.header("access-control-allow-origin"), kPageOrigin);

    // Coming from the right origin does not replace the token.
    const auto tokenless = call("system.revealInFinder", {{"path", vault_.string()}}, "", kPageOrigin);
    EXPECT_EQ(tokenless.status, 401u) << tokenless.body;
    const auto forged = call("system.revealInFinder", {{"path", vault_.string()}}, std::string(64, 'a'), kPageOrigin);
    EXPECT_EQ(forged.status, 401u) << forged.body;
    // Of the four reveal requests above, one succeeded; the path outside the vault and the two bad
    // tokens must not have added a call.
    EXPECT_EQ(desktop.calls.size(), 1u) << "only the call with the plug-in's token reveals";

    for (const std::string other : {"http://127.0.0.1:47901", "http://localhost:47900", "https://127.0.0.1:47900",
                                    "http://127.0.0.1:4790", "null", "*"}) {
        EXPECT_FALSE(preflight(other).headers.contains("access-control-allow-origin")) << other;
        // The token is valid here, so what is checked is only that the answer does not carry the
        // permission to read it.
        const auto answer = call("system.revealInFinder", {{"path", vault_.string()}}, token_, other);
        EXPECT_FALSE(answer.headers.contains("access-control-allow-origin")) << other;
    }
}

TEST_F(PluginRoutes, NoticesAndCommandLineRequestsReachTheInterface) {
    // Without a message a standard text is used, but an empty message that was given is passed on
    // as empty.
    call_ok("ui.notify", codec::json::object());
    call_ok("ui.notify", {{"message", ""}});
    const auto notices = events_named("vault://plugin-notify");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0], codec::json({{"message", "插件通知"}, {"plugin_id", "viewer"}}));
    EXPECT_EQ(notices[1]["message"], "");
    const auto logs = ok("cmd_get_plugin_logs");
    // The empty notice was logged last, so the one with the standard text is second from the end.
    EXPECT_EQ(logs[logs.size() - 2]["message"], "插件通知");

    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    // Blanks around an id are trimmed, and empty or non-text ids are dropped, so of three entries
    // only `ast_l` is left. The call works without a vault.
    const auto answer = call_ok("cli.run", {{"actionId", "thumb"}, {"assetIds", {" ast_l ", "", 4}}});
    // The answer does not wait for a decision: it says not approved, while the request goes to the
    // interface as an event.
    EXPECT_EQ(answer["approved"], false);
    EXPECT_EQ(answer["exit_code"], 0);
    // Members that the plug-in left out are sent as null, so the interface gets the same set each
    // time.
    EXPECT_EQ(events_named("vault://plugin-cli-request").at(0),
              codec::json({{"action_id", "thumb"}, {"action_params", nullptr}, {"asset_id", nullptr},
                           {"asset_ids", {"ast_l"}}, {"plugin_id", "viewer"}}));
    expect_refusal(call("cli.run", codec::json::object(), token_), 400, "actionId is required", "no action");
}

TEST_F(PluginRoutes, MediaRoute) {
    // The form of the id is checked before the token, since this request has none and still gets
    // 400.
    expect_refusal(get("/v1/plugin-rpc/media/ast.l"), 400, "Invalid identifier", "dot before token");
    expect_refusal(get("/v1/plugin-rpc/media/ast_l"), 401, "Missing plugin token", "no token");
    expect_refusal(get("/v1/plugin-rpc/media/ast_l?token=" + bare_token_), 403,
                   "Plugin 'bare' lacks required permission 'assets:read'", "no permission");
    expect_refusal(get("/v1/plugin-rpc/media/ast_none?token=" + token_), 404, "Asset not found", "unknown");

    // An Authorization header of another scheme does not get in the way of the token in the query.
    const auto media = get("/v1/plugin-rpc/media/ast_l?token=" + token_, {{"Authorization", "Basic x"}});
    ASSERT_EQ(media.status, 200u) << media.body;
    EXPECT_EQ(media.body, testing::small_png());
    EXPECT_EQ(media.header("content-type"), "image/png");
    // Any origin may read the answer, since access rests on the token and not on where the page
    // comes from.
    EXPECT_EQ(media.header("access-control-allow-origin"), "*");
    EXPECT_EQ(media.header("cache-control"), "no-store");
    EXPECT_EQ(media.header("referrer-policy"), "no-referrer");
    // This route also takes the token from the header, which the route for pages refuses.
    EXPECT_EQ(get("/v1/plugin-rpc/media/ast_l", {{"Authorization", "Bearer " + token_}}).status, 200u);

    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    // With a valid token the missing vault is reported as such, and not as an unknown asset.
    expect_refusal(get("/v1/plugin-rpc/media/ast_l?token=" + token_), 409, "Vault not configured", "no vault");
}

}  // namespace
}  // namespace brevonix::plugins
