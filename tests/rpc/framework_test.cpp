// What the framework answers before any handler: unknown paths, wrong methods, HEAD, body
// and query refusals, the body limits and the cross-origin layer.
#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <sstream>

#include "rpc/cors.h"
#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

using testing::RpcTest;

class FrameworkTest : public RpcTest {};

// An unknown path gives 404 and a known path with the wrong method gives 405 with an Allow list,
// both with empty bodies. The trailing slash in /v1/health/ makes it another, unknown path.
TEST_F(FrameworkTest, UnknownPathsAndWrongMethods) {
    auto missing = get("/v1/nothing-here");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.body, "");
    EXPECT_EQ(get("/v1/health/").status, 404u);

    struct Case {
        const char* method;
        const char* target;
        const char* allow;
    };
    // GET routes list HEAD too. The OPTIONS row sends no Origin and no requested method, so it is
    // not a preflight and is refused like any other wrong method.
    for (const Case& c : {Case{"GET", "/v1/assets/search", "POST"}, Case{"POST", "/v1/health", "GET,HEAD"},
                          Case{"GET", "/v1/intents/create", "POST"}, Case{"OPTIONS", "/v1/health", "GET,HEAD"},
                          Case{"POST", "/v1/media/thumb/a1", "GET,HEAD"}}) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        auto r = request(c.method, c.target);
        EXPECT_EQ(r.status, 405u);
        EXPECT_EQ(r.header("allow"), c.allow);
        EXPECT_EQ(r.body, "");
    }
}

TEST_F(FrameworkTest, HeadOnAGetRouteKeepsHeadersWithoutBody) {
    auto full = get("/v1/health");
    auto head = request("HEAD", "/v1/health");
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("content-type"), "application/json");
    // The length comes from a real GET of the same route, so HEAD must announce the size of the
    // body it leaves out, not zero.
    EXPECT_EQ(head.header("content-length"), std::to_string(full.body.size()));
    EXPECT_EQ(head.body, "");
}

// None of these requests carries credentials, so a 401 in place of the listed status would mean
// that the guard ran before the body was read.
TEST_F(FrameworkTest, MalformedBodiesAreRefusedBeforeCredentials) {
    struct Case {
        const char* target;
        const char* content_type;
        std::string body;
        unsigned status;
        // The expected start of the body, not all of it, as the detail after it may vary. Empty
        // skips this check.
        std::string text;
    };
    const std::string shape = "Failed to deserialize the JSON body into the target type: ";
    // The status tells how far the body got: 415 for a content type that is not JSON, 400 for text
    // that does not parse, including "{} x" with something left after the value, and 422 for valid
    // JSON of the wrong shape. Shape errors name the path to the field, such as
    // publish_records[0].channel.
    const Case cases[] = {
        {"/v1/desktop/focus", "text/plain", "{}", 415, "Expected request with `Content-Type: application/json`"},
        {"/v1/assets/search", "application/json", "{\"search\":", 400, ""},
        {"/v1/assets/search", "application/json", "{} x", 400, ""},
        {"/v1/assets/search", "application/json", R"({"limit":"ten"})", 422, shape + "limit: "},
        {"/v1/assets/search", "application/json", R"({"limit":-1})", 422, shape + "limit: "},
        {"/v1/assets/search", "application/json", R"({"tag":"a","tag":"b"})", 422, shape + "duplicate field `tag`"},
        {"/v1/assets/check-existing", "application/json", R"({"external_file_ids":[]})", 422,
         shape + "missing field `provider`"},
        {"/v1/conversations/bind-project", "application/json", R"({"external_conv_id":null})", 422, shape},
        {"/v1/assets/a1/patch", "application/json", R"({"publish_records":[{"channel":3}]})", 422,
         shape + "publish_records[0].channel: "},
        {"/v1/mcp/call", "application/json", R"({"arguments":{}})", 422, shape + "missing field `tool`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.body);
        auto r = request("POST", c.target, {{"Content-Type", c.content_type}}, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
        if (c.status == 400) {
            EXPECT_TRUE(r.body.starts_with("Failed to parse the request body as JSON: ")) << r.body;
        }
        if (!c.text.empty()) {
            EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
        }
    }
    // Accepted bodies reach the guard: no credentials, so 401.
    for (const char* type : {"application/json; charset=utf-8", "application/vnd.api+json"}) {
        // A charset parameter and a +json suffix both count as JSON. A type that was not accepted
        // would answer 415 here.
        auto r = request("POST", "/v1/assets/search", {{"Content-Type", type}}, R"({"client":"x"})");
        EXPECT_EQ(r.status, 401u) << type;
    }
}

TEST_F(FrameworkTest, BodyLimits) {
    // Exactly 60 MiB of JSON is read (and reaches the guard); one byte more is refused.
    std::string body = "{\"search\":\"a\"}";
    // Trailing blanks are allowed after a JSON value, so the 14 bytes of text grow to exactly
    // kBodyLimit while staying valid, and size alone decides the outcome.
    body.resize(kBodyLimit, ' ');
    ASSERT_EQ(body.size(), kBodyLimit);
    auto fits = request("POST", "/v1/assets/search", {{"Content-Type", "application/json"}}, body);
    EXPECT_EQ(fits.status, 401u);

    // One blank inside the braces keeps the JSON valid at kBodyLimit + 1 bytes, so the refusal can
    // only be about length.
    body.insert(1, " ");
    auto over = testing::raw_request(port_, "POST", "/v1/assets/search",
                                     {{"Host", host()}, {"Content-Type", "application/json"}}, body, false);
    EXPECT_EQ(over.status, 413u);
    EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");

    // The raw ingest alone takes more.
    auto raw = request("POST", "/v1/assets/ingest-raw", {}, std::string(kBodyLimit + 1, 'x'));
    // The body is one byte over the general limit, yet the request gets as far as the guard: 401,
    // not 413.
    EXPECT_EQ(raw.status, 401u);
    // The limit is looked up with the query still on the target, so "?x=1" must not hide the
    // route. The plain ingest route, whose path is the start of this one, keeps the general limit.
    EXPECT_EQ(rpc_body_limit("POST", "/v1/assets/ingest-raw?x=1"), kRawIngestBodyLimit);
    EXPECT_EQ(rpc_body_limit("POST", "/v1/assets/ingest"), kBodyLimit);
}

// The query is read before the key and the Host are checked: the wrong key in the first row and
// the foreign Host in all of them still give 400, not 403.
TEST_F(FrameworkTest, QueryAndPathRefusals) {
    const std::string k = std::string("&k=") + testing::kInternalKey;
    struct Case {
        std::string target;
        std::string text;
    };
    // compat takes a small number, so both the word "true" and 256 are refused. Repeating a field
    // is an error too; neither the first nor the last value wins. The bytes %FF%FE are not valid
    // UTF-8, so that path cannot be decoded.
    const Case cases[] = {
        {"/v1/fs/preview?k=x", "Failed to deserialize query string: missing field `path`"},
        {"/v1/fs/preview?path=/a&path=/b" + k, "Failed to deserialize query string: duplicate field `path`"},
        {"/v1/fs/preview?path=/a&max_edge=big" + k, "Failed to deserialize query string: max_edge: "},
        {"/v1/fs/media?path=/a&compat=true" + k, "Failed to deserialize query string: compat: "},
        {"/v1/fs/media?path=/a&compat=256" + k, "Failed to deserialize query string: compat: "},
        {"/v1/media/thumb/a1?k=1&k=2", "Failed to deserialize query string: duplicate field `k`"},
        {"/v1/media/thumb/%FF%FE?k=1", "Invalid URL: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The refusal comes first, even with a foreign Host.
        auto r = testing::raw_request(port_, "GET", c.target, {{"Host", "example.com"}});
        EXPECT_EQ(r.status, 400u);
        EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
    }
}

// Which check comes first depends on the route, and callers see that order in the status. Moving a
// check changes the answers below.
TEST_F(FrameworkTest, EveryRouteChecksItsCallerBeforeItsWork) {
    auto unpaired = request("GET", "/v1/mcp/tools");
    EXPECT_EQ(unpaired.status, 401u);
    EXPECT_EQ(unpaired.body, "Missing MCP Bearer token");
    auto paired = request("GET", "/v1/mcp/tools", {{"Authorization", std::string("Bearer ") + testing::kMcpToken}});
    EXPECT_EQ(paired.status, 200u);
    EXPECT_EQ(paired.header("content-type"), "application/json");
    // Identifiers are checked before credentials on vault routes.
    auto bad_id = request("GET", "/v1/assets/a.b/file");
    // No credentials were sent, so 400 in place of 401 shows that the dot in "a.b" was noticed
    // first.
    EXPECT_EQ(bad_id.status, 400u);
    EXPECT_EQ(bad_id.body, "Invalid identifier");
    // Plug-in routes ask for their token before anything else of the caller.
    auto plugin = testing::raw_request(port_, "GET", "/plugins/p1/index.html", {});
    // This request brings no headers of its own, and the answer is about the token, not about the
    // Host.
    EXPECT_EQ(plugin.status, 401u);
    EXPECT_EQ(plugin.body, "Missing plugin token");
}

TEST(CorsOrigins, PredicateTable) {
    CorsLayer cors("http://127.0.0.1:47833", {"brevonix-app://localhost"});
    const std::pair<std::string, bool> cases[] = {
        {"chrome-extension://", true},
        {"chrome-extension://abc", true},
        {"moz-extension://1234-5678/path", true},
        {"Chrome-extension://abc", false},
        {"chrome-extension://abc\x7f", false},
        {"chrome-extension://\xc3\xa9", false},
        {"http://127.0.0.1:47833", true},
        {"http://127.0.0.1:47831", false},
        {"http://localhost:47833", false},
        {"http://127.0.0.1:47833/", false},
        {"brevonix-app://localhost", true},
        {"https://example.com", false},
        {"null", false},
        {"", false},
#ifndef NDEBUG
        {"http://localhost:1420", true},
#else
        {"http://localhost:1420", false},
#endif
        {"http://localhost:1420/", false},
        {"http://localhost:14200", false},
    };
    for (const auto& [origin, admitted] : cases) EXPECT_EQ(cors.admits(origin), admitted) << origin;
}

// The handler sets "*" itself, so the layer has to replace that value, not add a second header:
// browsers reject an answer with more than one allowed origin.
TEST(CorsOrigins, AnAnswerOpenToEveryOriginNamesTheAdmittedOneOnce) {
    CorsLayer cors("http://127.0.0.1:47833", {});
    const Handler open_to_all = [](const HttpRequest&) {
        HttpResponse r = HttpResponse::empty(200);
        r.with_header("Access-Control-Allow-Origin", "*");
        return r;
    };
    // Gathers every matching header whatever its case, so a doubled one shows up as a second
    // element. A lookup by name could hide it.
    const auto allow_origin = [](const HttpResponse& r) {
        std::vector<std::string> values;
        for (const auto& [name, value] : r.headers)
            if (boost::beast::iequals(name, "access-control-allow-origin")) values.push_back(value);
        return values;
    };
    HttpRequest req;
    req.method = "GET";
    req.target = "/v1/plugin-rpc/media/a";
    req.headers["origin"] = "http://127.0.0.1:47833";
    EXPECT_EQ(allow_origin(cors.handle(req, open_to_all)), std::vector<std::string>{"http://127.0.0.1:47833"});
    // A page the layer does not admit keeps what the route chose.
    req.headers["origin"] = "null";
    EXPECT_EQ(allow_origin(cors.handle(req, open_to_all)), std::vector<std::string>{"*"});
}

// The layer answers a preflight before any route is chosen, which is why /nowhere gets 200-style
// headers and not a bare 404. The origin is repeated as sent, never widened to "*".
TEST_F(FrameworkTest, PreflightsMirrorOnlyAdmittedOrigins) {
    auto preflight = [&](const std::string& origin, const std::string& target) {
        return request("OPTIONS", target, {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}});
    };
    auto ext = preflight("chrome-extension://anyid", "/v1/assets/ingest");
    EXPECT_EQ(ext.status, 200u);
    EXPECT_EQ(ext.header("access-control-allow-origin"), "chrome-extension://anyid");
    EXPECT_EQ(ext.header("access-control-allow-methods"), "GET,HEAD,POST,OPTIONS");
    EXPECT_EQ(ext.header("access-control-allow-headers"), "content-type,authorization,range,x-vex-meta");
    // Unknown paths are preflighted too.
    EXPECT_EQ(preflight("chrome-extension://anyid", "/nowhere").header("access-control-allow-origin"),
              "chrome-extension://anyid");
    // The port is known only once the server runs. localhost with the same port reaches the same
    // machine but is a different origin, so it is refused below.
    const std::string self = "http://127.0.0.1:" + std::to_string(port_);
    EXPECT_EQ(preflight(self, "/v1/health").header("access-control-allow-origin"), self);
    for (const std::string& refused : {"http://localhost:" + std::to_string(port_), std::string("https://example.com")})
        EXPECT_FALSE(preflight(refused, "/v1/health").headers.contains("access-control-allow-origin")) << refused;

    // Actual answers, including refusals and 404, carry the mirrored origin and exposed headers.
    auto actual = get("/nowhere", {{"Origin", "moz-extension://x"}});
    // Without the mirrored origin on a 404, a page in the browser could not read even the status.
    EXPECT_EQ(actual.status, 404u);
    EXPECT_EQ(actual.header("access-control-allow-origin"), "moz-extension://x");
    EXPECT_EQ(actual.header("access-control-expose-headers"), "content-range,accept-ranges,content-length");
    EXPECT_FALSE(get("/v1/health", {{"Origin", "https://example.com"}}).headers.contains("access-control-allow-origin"));
}

// Complete answers are written with headers formatted by hand: byte for byte what the general
// writer (the HTTP library's serializer) writes for the same answer, or declined.
TEST(AnswerHead, FormattedAsTheGeneralWriterWritesIt) {
    namespace http = boost::beast::http;
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Builds the reference head with the HTTP library: version 11 stands for HTTP/1.1, and insert
    // keeps repeated names where set would replace them. The length is added only when the headers
    // bring none, so the 206 row must not end up with two.
    const auto general = [](const HttpResponse& r, bool keep_alive, std::uint64_t length) {
        http::response<http::empty_body> res(static_cast<http::status>(r.status), 11);
        for (const auto& [k, v] : r.headers) res.insert(k, v);
        res.keep_alive(keep_alive);
        if (res.find(http::field::content_length) == res.end()) res.content_length(length);
        std::ostringstream out;
        out << res.base();
        return out.str();
    };
    struct Case {
        unsigned status;
        Headers headers;
        bool keep_alive;
        std::uint64_t length;
    };
    // 5,000,000,000 does not fit in 32 bits, so the length has to be printed at full width. The
    // 599 row holds empty, padded and tabbed values, where the two writers must agree on which
    // blanks survive.
    const Case cases[] = {
        {200, {{"content-type", "image/png"}, {"Cache-Control", "private, max-age=31536000, immutable"}}, true, 700},
        {200, {{"X-Content-Type-Options", "nosniff"}, {"content-type", "text/plain; charset=utf-8"}}, false, 0},
        {206, {{"Content-Range", "bytes 0-9/700"}, {"content-length", "10"}}, true, 10},
        {404, {}, true, 5'000'000'000ull},
        {416, {{"content-range", "bytes */700"}}, false, 0},
        {599, {{"x-odd", ""}, {"X-Spaces", "  padded  "}, {"x-tabs", "\t in \t"}, {"x-blank", " \t "}}, true, 3},
    };
    for (const Case& c : cases) {
        HttpResponse r = HttpResponse::empty(c.status);
        r.headers = c.headers;
        // Starts with old text in the buffer: equality below holds only if the function replaces
        // the content and does not append to it.
        std::string mine = "left over";
        ASSERT_TRUE(format_answer_head(r, c.keep_alive, c.length, mine)) << c.status;
        EXPECT_EQ(mine, general(r, c.keep_alive, c.length)) << c.status;
    }

    // What the general writer must take: its own connection handling, or a header that would
    // split into two.
    for (const Headers& declined : {Headers{{"Connection", "upgrade"}}, Headers{{"transfer-encoding", "chunked"}},
                                    Headers{{"x-note", "a\r\nSet-Cookie: b"}}, Headers{{"x-bad\nname", "v"}},
                                    Headers{{"x-nul", std::string("a\0b", 3)}}}) {
        // The value with a NUL is built with its length, 3, because a plain literal would end at
        // "a" and look harmless.
        HttpResponse r = HttpResponse::empty(200);
        r.headers = declined;
        std::string out;
        // False means that the caller has to use the general writer. What out holds then is not
        // checked, so nothing should rely on it.
        EXPECT_FALSE(format_answer_head(r, true, 1, out)) << declined[0].first;
    }
}

}  // namespace
}  // namespace brevonix::rpc
