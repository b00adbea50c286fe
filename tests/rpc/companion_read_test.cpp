// The companion read routes over real HTTP: one asset's file and text, the side panel's first
// answer, and who may call them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "common/encoding.h"
#include "db/cache_dir.h"
#include "rpc/companion_read_routes.h"
#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

using testing::Reply;

// Seeds the vault with an index row and a stored file together, then asks the routes over HTTP.
// Tests that need a broken file first add a good one and then spoil it on disk, which leaves the
// row pointing at it.
class CompanionRead : public testing::RpcTest {
protected:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // Has to be static, because the default arguments of file() and text() call it without an
    // object. Passing {} instead sends no credentials.
    static Headers auth() { return {{"Authorization", std::string("Bearer ") + testing::kExtToken}}; }

    void add(const std::string& id, const std::string& rel, const std::string& bytes,
             const std::string& extra_sql = {}) {
        // The row goes in first with the fixture's defaults, then extra_sql overrides columns of
        // that row, and last the file is written under the vault.
        auto db = open();
        testing::AssetRow row;
        row.id = id;
        row.file_rel_path = rel;
        testing::insert_asset(db, row);
        // extra_sql is pasted into the SET clause as it stands, so it must be a valid list of
        // assignments with its own quotes.
        if (!extra_sql.empty()) db.exec("UPDATE assets SET " + extra_sql + " WHERE id = '" + id + "'");
        auto file = vault_ / rel;
        std::filesystem::create_directories(file.parent_path());
        testing::write_file(file, bytes);
    }

    Reply file(const std::string& id, Headers headers = auth()) { return get("/v1/assets/" + id + "/file", headers); }
    Reply text(const std::string& id, Headers headers = auth()) { return get("/v1/assets/" + id + "/text", headers); }

    // A vault whose index cannot be opened: its index file's place is taken by a folder.
    void use_unopenable_vault() {
        const auto broken = tmp_ / "broken-vault";
        std::filesystem::create_directories(broken);
        // A folder named index.db makes the open fail, whereas a missing file might simply be
        // created.
        std::filesystem::create_directories(db::local_cache_dir(broken) / "index.db");
        // Only the root in the shared state moves; the fixture's vault_ still names the first
        // vault.
        state_->write([&](SharedCoreState& s) { s.vault_root = broken; });
    }
};

TEST_F(CompanionRead, FileAnswersTheStoredFileAsBase64WithItsRowFacts) {
    // The length 12 is given because the literal holds a zero byte; without it the string would
    // end after "PNG".
    add("ast_1", "assets/ast_1/photo.png", std::string("PNG\0\x01\xff bytes", 12), "width = 640, height = 480");
    add("ast_2", "assets/ast_2/clip.bin", "xyz");

    auto r = file("ast_1");
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    // The body is compared as one string, so the order of the keys and the lack of spaces are
    // fixed too. The expected file name is the id, an underscore and the last part of the stored
    // path.
    EXPECT_EQ(r.body, R"({"asset_id":"ast_1","file_name":"ast_1_photo.png","mime_type":"image/png","width":640,)"
                      R"("height":480,"data_base64":")" +
                          encoding::base64_encode(std::string("PNG\0\x01\xff bytes", 12)) + "\"}");

    // Unknown dimensions are written as null, not left out.
    auto unsized = file("ast_2");
    ASSERT_EQ(unsized.status, 200u);
    // clip.bin with the bytes "xyz" still answers image/png, so the type follows neither the
    // file's ending nor its content. "eHl6" is "xyz" in base64.
    EXPECT_EQ(unsized.body, R"({"asset_id":"ast_2","file_name":"ast_2_clip.bin","mime_type":"image/png",)"
                            R"("width":null,"height":null,"data_base64":"eHl6"})");
}

// Sets up one spoiled asset for each kind of refusal, then compares status and the start of the
// message. Refusals that come from the file itself are 404, just like an unknown id.
TEST_F(CompanionRead, FileAndTextRefusals) {
    add("gone", "assets/gone/photo.png", "x");
    std::filesystem::remove(vault_ / "assets/gone/photo.png");
    // A link inside the vault that points out of it is never followed.
    testing::write_file(tmp_ / "secret.txt", "top secret");
    // add() has to write an ordinary file first to create the folder and the row; the link then
    // takes that file's name.
    add("leak", "assets/leak/link.png", "x");
    std::filesystem::remove(vault_ / "assets/leak/link.png");
    std::filesystem::create_symlink(tmp_ / "secret.txt", vault_ / "assets/leak/link.png");
    add("up", "../secret.txt", "");
    add("dir", "assets/dir", "", "media_type = 'code', mime_type = 'text/plain'");
    // The empty file written by add() must go before a folder can have its name.
    std::filesystem::remove(vault_ / "assets/dir");
    std::filesystem::create_directories(vault_ / "assets/dir");
    // A pipe in a file's place must not hold the worker.
    add("pipe", "assets/pipe/p.png", "");
    std::filesystem::remove(vault_ / "assets/pipe/p.png");
    // The assertion matters because a missing file would also answer 404 with "Failed reading
    // file: ", and the pipe case would then pass without a pipe. Opening a pipe for reading
    // normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((vault_ / "assets/pipe/p.png").c_str(), 0600), 0);

    struct Case {
        std::string name;
        Reply reply;
        unsigned status;
        std::string body_prefix;
    };
    // The requests are sent while this array is being filled, so the files above must be in place
    // by now. The rows without a token show the order of the checks: a dotted or 81-character id
    // is refused with 400 before the token is missed, while a well-formed id gets 401.
    const Case cases[] = {
        {"deleted file", file("gone"), 404, "Failed reading file: No such file or directory"},
        {"unknown id", file("nope"), 404, "Asset not found: nope"},
        {"unknown id, text", text("nope"), 404, "Asset not found: nope"},
        {"link out of the vault", file("leak"), 404, "Stored file is outside the vault: "},
        {"path out of the vault", file("up"), 404, "Stored file is outside the vault: ../secret.txt"},
        {"folder", file("dir"), 404, "Failed reading file: Is a directory"},
        {"pipe", file("pipe"), 404, "Failed reading file: "},
        {"dotted id, no token", file("a.b", {}), 400, "Invalid identifier"},
        {"long id, no token", text(std::string(81, 'a'), {}), 400, "Invalid identifier"},
        {"no token", file("gone", {}), 401, "Missing Bearer token"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply.status, c.status) << c.name << ": " << c.reply.body;
        EXPECT_TRUE(c.reply.body.starts_with(c.body_prefix)) << c.name << ": " << c.reply.body;
        // No reply may carry the text of the file outside the vault, whatever its status.
        EXPECT_EQ(c.reply.body.find("top secret"), std::string::npos) << c.name;
    }

    // Comes last because the state stays without a vault from here on. The caller is valid, so the
    // answer is 412 and not 401.
    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    auto closed = file("gone");
    EXPECT_EQ(closed.status, 412u);
    EXPECT_EQ(closed.body, "No Vault configured in FoliTrove Desktop yet");
}

// The limit is 250 * 1024 * 1024 = 262144000 bytes. One byte more is refused with 413, and the
// message gives both the real size and the limit.
TEST_F(CompanionRead, FileAboveTheInlineLimitIsRefusedUnread) {
    add("huge", "assets/huge/big.bin", "");
    // Sparse: takes no room on disk, but the route must not try to hold it.
    ASSERT_EQ(::truncate((vault_ / "assets/huge/big.bin").c_str(), kMaxBase64FileBytes + 1), 0);
    auto r = file("huge");
    EXPECT_EQ(r.status, 413u);
    EXPECT_EQ(r.body, "Stored file is too large to send inline (262144001 bytes, at most 262144000)");
}

TEST_F(CompanionRead, Base64IsReadInPiecesThatJoinIntoTheWhole) {
    // Sizes around the reader's piece of 196,608 bytes.
    std::mt19937 gen(7);
    // 196608 is 3 * 65536, and base64 turns 3 bytes into 4 characters, so full pieces join without
    // padding in the middle. The neighbours leave a last group of 2 bytes or 1 byte, and 400000
    // makes two full pieces and 6784 bytes more. Size 0 must give empty text.
    for (std::size_t size : {0ul, 1ul, 196607ul, 196608ul, 196609ul, 400000ul}) {
        std::string bytes(size, '\0');
        // The generator has a fixed seed, so a failing size fails again with the same bytes.
        for (char& c : bytes) c = static_cast<char>(gen());
        const auto path = tmp_ / "piece.bin";
        testing::write_file(path, bytes);
        EXPECT_EQ(read_file_as_base64(path), encoding::base64_encode(bytes)) << size;
    }
    // The second argument lowers the limit to 4, so five bytes are enough to reach the refusal.
    testing::write_file(tmp_ / "small.bin", "12345");
    try {
        (void)read_file_as_base64(tmp_ / "small.bin", 4);
        // Reached only when nothing was thrown. The try block is used in place of a throw
        // assertion so that the status of the error can be checked as well.
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), 413u);
    }
}

TEST_F(CompanionRead, TextAnswersContentAndRowFacts) {
    // The media type is stored empty on purpose: the answer below gives "image" for it, while the
    // other facts come back as stored.
    add("note", "assets/note/notes.py", "print('hi')\n", "media_type = '', mime_type = 'text/x-python', "
                                                      "file_name = 'notes.py', code_language = 'python'");
    auto r = text("note");
    ASSERT_EQ(r.status, 200u) << r.body;
    // Inside the raw string, \n is a backslash and an n, which is the JSON escape for the line
    // break in the file.
    EXPECT_EQ(r.body, R"({"asset_id":"note","media_type":"image","mime_type":"text/x-python","file_name":"notes.py",)"
                      R"("code_language":"python","content":"print('hi')\n"})");
}

// Tries each route with each caller, then once with a foreign Host header, and at the end sends
// unusable bodies with no credentials.
TEST_F(CompanionRead, EveryRouteChecksTheCallerAfterItsBody) {
    add("ast_1", "assets/ast_1/photo.png", "x");
    struct Route {
        std::string method;
        std::string target;
        std::string body;
    };
    // The two POST bodies are complete and valid, so that the caller check decides the answer and
    // not the body check.
    const Route routes[] = {
        {"GET", "/v1/assets/ast_1/file", ""},
        {"GET", "/v1/assets/ast_1/text", ""},
        {"POST", "/v1/assets/search", "{}"},
        {"POST", "/v1/assets/check-existing", R"({"provider":"chatgpt","external_file_ids":[]})"},
        {"GET", "/v1/sidepanel/bootstrap", ""},
    };
    struct Caller {
        std::string name;
        Headers headers;
        unsigned status;
        std::string body;
    };
    const std::string bearer = std::string("Bearer ") + testing::kExtToken;
    // A valid token sent from another extension's origin gets the same words as an unknown token.
    // A token without any Origin header is accepted, as the other tests here do through auth(). An
    // empty expected body means that only the status is compared.
    const Caller callers[] = {
        {"no token", {}, 401, "Missing Bearer token"},
        {"unpaired token", {{"Authorization", "Bearer ft_tok_nope"}}, 401,
         "Extension is not paired or token was revoked"},
        {"other extension's origin",
         {{"Authorization", bearer}, {"Origin", "chrome-extension://zzzzzzzzzzzzzzzz"}},
         401,
         "Extension is not paired or token was revoked"},
        {"own origin", {{"Authorization", bearer}, {"Origin", std::string("chrome-extension://") + testing::kExtId}},
         200, ""},
    };
    for (const auto& route : routes) {
        for (const auto& caller : callers) {
            Headers headers = caller.headers;
            if (route.method == "POST") headers.emplace_back("Content-Type", "application/json");
            auto r = request(route.method, route.target, headers, route.body);
            EXPECT_EQ(r.status, caller.status) << route.target << ", " << caller.name << ": " << r.body;
            if (!caller.body.empty()) {
                EXPECT_EQ(r.body, caller.body) << route.target << ", " << caller.name;
            }
        }
        // The token is valid, so the 403 can only come from the Host header. raw_request is used
        // because the Host has to be chosen here.
        auto foreign_host = testing::raw_request(port_, route.method, route.target,
                                                 {{"Host", "evil.example"}, {"Authorization", bearer},
                                                  {"Content-Type", "application/json"}},
                                                 route.body);
        EXPECT_EQ(foreign_host.status, 403u) << route.target;
    }
    // A malformed body is refused for its body even without credentials.
    for (const char* target : {"/v1/assets/search", "/v1/assets/check-existing"}) {
        // The wrong content type is refused with 415 although "{}" would parse; the right type
        // with JSON that breaks off gets 400.
        auto plain = request("POST", target, {{"Content-Type", "text/plain"}}, "{}");
        EXPECT_EQ(plain.status, 415u) << target;
        EXPECT_EQ(plain.body, "Expected request with `Content-Type: application/json`");
        auto broken = request("POST", target, {{"Content-Type", "application/json"}}, "{\"provider\":");
        EXPECT_EQ(broken.status, 400u) << target;
        EXPECT_TRUE(broken.body.starts_with("Failed to parse the request body as JSON: ")) << broken.body;
    }
}

TEST_F(CompanionRead, SidePanelWithoutAVaultAnswersEmptyWithPortAndTicket) {
    // Unlike the file route, which answers 412 without a vault, the panel answers 200 with its
    // full set of keys, so the caller gets the port and its media key even then.
    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    auto r = get("/v1/sidepanel/bootstrap", auth());
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body, R"({"vault_configured":false,"vault_name":null,"rpc_port":)" + std::to_string(port_) +
                          R"(,"media_ticket":")" + testing::kExtensionKey +
                          R"(","total_assets":0,"favorite_assets":0,"media_type_counts":{},"projects":[],)"
                          R"("categories":[],"tags":[],"prompt_templates":[]})");
}

TEST_F(CompanionRead, SidePanelCountsLiveAssetsOnly) {
    {
        // The handle goes out of scope before the request is sent, so the route reads rows that
        // are already stored.
        auto db = open();
        testing::add_project(db, "prj_1");
        // Archived assets and assets of a kind other than primary are the two groups the counts
        // have to leave out; a5 and a6 stand for them.
        auto put = [&](const std::string& id, const std::string& media, int fav, int archived,
                       const std::string& kind = "primary") {
            testing::AssetRow row;
            row.id = id;
            row.media_type = media;
            row.is_favorite = fav;
            row.is_archived = archived;
            row.asset_kind = kind;
            if (id == "a1") row.project_id = "prj_1";
            testing::insert_asset(db, row);
        };
        put("a1", "image", 1, 0);
        put("a2", "", 0, 0);
        put("a3", "", 0, 0);
        put("a4", "video", 0, 0);
        put("a5", "video", 1, 1);
        put("a6", "image", 1, 0, "annotation_ref");
        db.exec("INSERT INTO tags (id, name) VALUES ('tag_sky', 'sky'), ('tag_sea', 'sea')");
        // "sea" hangs only on the archived a5, so the tag list must not show it.
        db.exec("INSERT INTO asset_tags (asset_id, tag_id) VALUES ('a1', 'tag_sky'), ('a5', 'tag_sea')");
    }
    auto r = get("/v1/sidepanel/bootstrap", auth());
    ASSERT_EQ(r.status, 200u) << r.body;
    auto v = codec::ojson::parse(r.body);
    std::vector<std::string> keys;
    for (const auto& [k, _] : v.items()) keys.push_back(k);
    // Works because ojson keeps the keys in the order of the text; a map that sorts them would
    // lose what is checked here.
    EXPECT_EQ(keys, (std::vector<std::string>{"vault_configured", "vault_name", "rpc_port", "media_ticket",
                                              "total_assets", "favorite_assets", "media_type_counts", "projects",
                                              "categories", "tags", "prompt_templates"}));
    EXPECT_EQ(v["vault_configured"], true);
    EXPECT_EQ(v["vault_name"], "Studio");
    EXPECT_EQ(v["media_ticket"], testing::kExtensionKey);
    // a1 to a4 count. a5 and a6 are favourites too, yet the favourites stay at 1.
    EXPECT_EQ(v["total_assets"], 4);
    EXPECT_EQ(v["favorite_assets"], 1);
    // An empty media type counts as image: a1, a2 and a3 make three, and a4 is the one video.
    EXPECT_EQ(v["media_type_counts"], codec::ojson::parse(R"({"image":3,"video":1})"));
    ASSERT_EQ(v["projects"].size(), 1u);
    EXPECT_EQ(v["projects"][0]["id"], "prj_1");
    EXPECT_EQ(v["projects"][0]["asset_count"], 1);
    ASSERT_EQ(v["tags"].size(), 1u);
    EXPECT_EQ(v["tags"][0]["name"], "sky");
}

TEST_F(CompanionRead, AnIndexThatCannotBeOpened) {
    // The same broken index gives three answers: the panel fails with 500, the file route says
    // 404, and the existence check answers 200 with empty maps.
    use_unopenable_vault();
    auto panel = get("/v1/sidepanel/bootstrap", auth());
    EXPECT_EQ(panel.status, 500u);
    EXPECT_FALSE(panel.body.empty());
    auto f = file("ast_1");
    EXPECT_EQ(f.status, 404u);
    EXPECT_FALSE(f.body.empty());
    // The existence check never fails once the caller is known.
    auto check = request("POST", "/v1/assets/check-existing",
                         {{"Authorization", std::string("Bearer ") + testing::kExtToken},
                          {"Content-Type", "application/json"}},
                         R"({"provider":"chatgpt","external_file_ids":["f1"]})");
    EXPECT_EQ(check.status, 200u);
    EXPECT_EQ(check.body, R"({"existing":{},"favorites":{}})");
}

}  // namespace
}  // namespace brevonix::rpc
