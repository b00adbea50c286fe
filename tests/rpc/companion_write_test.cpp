// The companion's edit routes over real HTTP against a vault indexed from its sidecars: the
// order of their refusals, what each changes in the index, the sidecars and `vault.json`,
// the events the interface hears, and that the desktop's own undo command reverts a browser
// edit.
#include <gtest/gtest.h>

#include <set>

#include "catalogue/catalogue_fixture.h"
#include "common/file_io.h"
#include "models/vault_manifest.h"
#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

using testing::Reply;

// Runs the companion's routes on a real port over the catalogue fixture's state. Requests go in
// through post() and post_ok(), and the results are read back past the server: from the index, the
// sidecars, vault.json, the shell's recorded events and the undo view.
class CompanionWrites : public testing::CatalogueFixture {
protected:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    CompanionWrites() {
        // The vault and its asset family come first, then the socket is bound, then the port is
        // put into the shared state, and only then does serving begin. A request can therefore
        // never find the state without its port, its media key or the paired extension.
        use_vault();
        write_family();
        // Port 0 lets the system pick a free one, so test runs side by side do not collide; the
        // real number is read back from the server.
        server_ = HttpServer::bind_loopback({0});
        port_ = server_->port();
        state.write([&](SharedCoreState& s) {
            s.rpc_port = port_;
            s.extension_media_key = testing::kExtensionKey;
            s.paired_extensions.push_back({testing::kExtId, "chrome", testing::kExtToken, 1});
        });
        // The context holds plain pointers, so state and shell must outlive the server.
        const RpcContext ctx{&state, &shell, &shell};
        server_->serve(build_rpc_router(ctx), rpc_body_limit, HandlerMode::kInline, build_rpc_body_gate(ctx));
    }
    // Stops the server before the base fixture is taken down, because handlers reach into its
    // state and shell.
    ~CompanionWrites() override { server_->stop(); }

    // A JSON POST from the paired extension (or, with `paired` false, from nobody).
    Reply post(const std::string& target, const std::string& body = "{}", bool paired = true,
               const std::string& type = "application/json") {
        Headers headers{{"Host", "127.0.0.1:" + std::to_string(port_)}, {"Content-Type", type}};
        if (paired) {
            headers.emplace_back("Authorization", std::string("Bearer ") + testing::kExtToken);
            headers.emplace_back("Origin", std::string("chrome-extension://") + testing::kExtId);
        }
        return testing::raw_request(port_, "POST", target, headers, body);
    }
    codec::json post_ok(const std::string& target, const std::string& body = "{}") {
        Reply r = post(target, body);
        // Expectations are used because ASSERT macros return without a value and cannot stand in a
        // function that returns one. On failure the caller gets a null value, so the test goes on
        // without trying to parse an error text.
        EXPECT_EQ(r.status, 200u) << target << ": " << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json");
        return r.status == 200 ? codec::json::parse(r.body) : codec::json();
    }

    // The payloads of every "vault://assets-updated" the interface heard, then forgets them.
    std::vector<codec::json> take_updates() {
        std::lock_guard lock(shell.mu);
        std::vector<codec::json> out;
        for (const auto& [name, payload] : shell.events)
            if (name == "vault://assets-updated") out.push_back(payload);
        // Clears the whole record, events of other names included, so the next call reports only
        // what came after this one.
        shell.events.clear();
        return out;
    }

    // Empties the history so that a later can_undo speaks only for the requests that follow.
    void forget_undo() {
        state.write([](SharedCoreState& s) { s.undo_history.clear(); });
    }

    std::unique_ptr<HttpServer> server_;
    std::uint16_t port_ = 0;
};

// Shows the order of the checks by sending requests that are wrong in more than one way: without a
// pairing, a 400, 415 or 422 proves that its check ran before the credentials.
TEST_F(CompanionWrites, BodyThenIdentifierThenCredentials) {
    const std::string long_id(81, 'a');
    struct Case {
        std::string name;
        Reply reply;
        unsigned status;
        std::string body;  // a prefix of the answer
    };
    // The longest id let through is at most 80 characters, since 81 are refused. "%2F" is decoded
    // inside the id and refused there; it does not split the path. With a bad body and a bad id
    // together, the body is named. Blank names and titles get 401 here, so those rules are looked
    // at only after the credentials. An empty expected text matches any answer and leaves just the
    // status to compare.
    const Case cases[] = {
        {"81 characters", post("/v1/assets/" + long_id + "/patch", "{}", false), 400, "Invalid identifier"},
        {"full stop", post("/v1/assets/a.b/patch", "{}", false), 400, "Invalid identifier"},
        {"encoded slash", post("/v1/assets/a%2Fb/cover", "", false), 400, "Invalid identifier"},
        {"cover, 81 characters", post("/v1/assets/" + long_id + "/cover", "", false), 400, "Invalid identifier"},
        {"template full stop", post("/v1/templates/a.b/delete", "", false), 400, "Invalid identifier"},
        {"bad body before bad id", post("/v1/assets/a.b/patch", "{", false), 400,
         "Failed to parse the request body as JSON"},
        {"text body", post("/v1/assets/ast_l/patch", "{}", false, "text/plain"), 415,
         "Expected request with `Content-Type: application/json`"},
        {"wrong field type", post("/v1/assets/ast_l/patch", R"({"rating":"high"})", false), 422,
         "Failed to deserialize the JSON body into the target type: rating: "},
        {"bad publish record", post("/v1/assets/ast_l/patch", R"({"publish_records":[{"x":1}]})", false), 422,
         "Failed to deserialize the JSON body into the target type: publish_records[0]"},
        {"project without name", post("/v1/projects/create", "{}", false), 422,
         "Failed to deserialize the JSON body into the target type: missing field `name`"},
        {"bind with null id", post("/v1/conversations/bind-project", R"({"external_conv_id":null})", false), 422, ""},
        {"template without title", post("/v1/templates/upsert", R"({"id":"","content":"c"})", false), 422, ""},
        {"patch unpaired", post("/v1/assets/ast_l/patch", "{}", false), 401, "Missing Bearer token"},
        {"cover unpaired", post("/v1/assets/ast_l/cover", "", false), 401, "Missing Bearer token"},
        {"blank project name unpaired", post("/v1/projects/create", R"({"name":" "})", false), 401, ""},
        {"blank template unpaired",
         post("/v1/templates/upsert", R"({"id":"","title":" ","content":"c","created_at":0,"updated_at":0})", false),
         401, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply.status, c.status) << c.name << ": " << c.reply.body;
        EXPECT_TRUE(c.reply.body.starts_with(c.body)) << c.name << ": " << c.reply.body;
    }
    // Done after the table because the vault stays closed. This caller is paired, so the request
    // gets past the credentials and stops at the missing vault.
    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    Reply closed = post("/v1/conversations/bind-project", R"({"external_conv_id":"c"})");
    EXPECT_EQ(closed.status, 412u);
    EXPECT_EQ(closed.body, "No Vault configured in FoliTrove Desktop yet");
    // None of the refused requests may have announced a change or left something to undo.
    EXPECT_TRUE(take_updates().empty());
    EXPECT_FALSE(undo_view().can_undo);
}

TEST_F(CompanionWrites, EmptyPatchAnswersTheItemWithoutAnUndoEntry) {
    codec::json item = post_ok("/v1/assets/ast_l/patch");
    EXPECT_EQ(item["id"], "ast_l");
    EXPECT_TRUE(item["title"].is_null());
    EXPECT_EQ(item["tags"], codec::json::array());
    // A patch that names no field changes nothing, so there is nothing to undo, but the interface
    // still hears one update for the asset.
    EXPECT_FALSE(undo_view().can_undo);
    EXPECT_EQ(take_updates(), std::vector<codec::json>{"ast_l"});

    // The id is used as sent: surrounding blanks pass the check but name no asset.
    for (const char* target : {"/v1/assets/%20ast_l/patch", "/v1/assets/nope/patch", "/v1/assets/nope/cover"}) {
        // The cover route is sent "{}" as well; its answer for an unknown asset begins with the
        // same words as the patch route's.
        Reply r = post(target, "{}");
        EXPECT_EQ(r.status, 400u) << target;
        EXPECT_TRUE(r.body.starts_with("Asset not found: ")) << r.body;
    }
    // The two spaces are the one in the message and the one decoded from "%20", which shows that
    // the id was not trimmed.
    EXPECT_EQ(post("/v1/assets/%20ast_l/patch").body, "Asset not found:  ast_l");
    EXPECT_TRUE(take_updates().empty());
}

TEST_F(CompanionWrites, DesktopUndoRevertsABrowserPatch) {
    // Both records are kept from before the edit, because an undo that restored only the index or
    // only the sidecars would leave the two telling different things.
    const auto facts_before = index_facts();
    const auto sidecars_before = sidecar_texts();

    // The tags test the clean-up: " b " is trimmed, which makes it a repeat of "b", and two tags
    // remain. The unknown key has to be ignored and must not cause a refusal.
    codec::json item =
        post_ok("/v1/assets/ast_l/patch", R"({"title":"Sunset","tags":[" b ","a","b"],"rating":4,"is_favorite":true,)"
                                          R"("unknown_key":[1,2]})");
    EXPECT_EQ(item["title"], "Sunset");
    EXPECT_EQ(item["tags"], (codec::json{"a", "b"}));
    EXPECT_EQ(item["rating"], 4);
    EXPECT_EQ(item["is_favorite"], true);
    // The links handed to the browser carry its own key, never the desktop's.
    for (const char* link : {"thumb_url", "original_url"}) {
        const std::string url = item[link];
        EXPECT_NE(url.find(std::string("k=") + testing::kExtensionKey), std::string::npos) << url;
        EXPECT_EQ(url.find("internalkey"), std::string::npos) << url;
        EXPECT_TRUE(url.starts_with("http://127.0.0.1:" + std::to_string(port_) + "/")) << url;
    }
    // Read from the sidecar, not from the answer, so the edit is known to have reached the disk.
    EXPECT_EQ(meta("ast_l").organization.title, "Sunset");
    EXPECT_EQ(take_updates(), std::vector<codec::json>{"ast_l"});
    const auto view = undo_view();
    // The label is read through the optional below, so the test must stop here if it is absent.
    ASSERT_TRUE(view.can_undo);
    ASSERT_TRUE(view.undo_label);

    // undo() answers with the label of the entry it reverted, which has to be the one offered
    // before.
    EXPECT_EQ(undo(), *view.undo_label);
    EXPECT_EQ(index_facts(), facts_before);
    EXPECT_EQ(sidecar_texts(), sidecars_before);
    EXPECT_FALSE(undo_view().can_undo);
}

// A change that stands stays undoable and is announced, even when the answer cannot be built.
TEST_F(CompanionWrites, APatchThatCannotBeReadBackStaysUndoable) {
    {
        // Changed only in the index: the title can still be written, but a negative width keeps
        // the row from being turned into an answer.
        auto db = open_db();
        db.exec("UPDATE assets SET width = -5 WHERE id = 'ast_l'");
    }
    Reply r = post("/v1/assets/ast_l/patch", R"({"title":"Kept"})");
    // This 400 does not mean that nothing happened. The change is already stored, which the checks
    // below confirm in the sidecar, the event and the undo entry.
    EXPECT_EQ(r.status, 400u) << r.body;
    EXPECT_EQ(meta("ast_l").organization.title, "Kept");
    EXPECT_EQ(take_updates(), std::vector<codec::json>{"ast_l"});
    ASSERT_TRUE(undo_view().can_undo);
    EXPECT_TRUE(undo().is_string());
    // The title was never set before the patch, so the undo has to bring back no title at all, not
    // an empty one.
    EXPECT_EQ(meta("ast_l").organization.title, std::nullopt);
}

TEST_F(CompanionWrites, CoverIsUndoableAndRepeatingItPushesNothing) {
    auto cover_of_family = [&] {
        // Opens the index anew for each question, so it sees what the server has stored by then.
        // The answer is a list, so two covers in one family would show up as well.
        auto db = open_db();
        return column(db, "SELECT id FROM assets WHERE root_asset_id = 'ast_r' AND is_cover = 1");
    };
    const auto before = cover_of_family();
    // ast_g must not be the cover yet, or the first request would have nothing to change and the
    // undo label below would be missing.
    ASSERT_NE(before, std::vector<std::string>{"ast_g"});

    Reply r = post("/v1/assets/ast_g/cover", "");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"asset_id":"ast_g","ok":true})");
    EXPECT_EQ(cover_of_family(), std::vector<std::string>{"ast_g"});
    EXPECT_EQ(undo_view().undo_label, "设为定稿封面");
    EXPECT_EQ(take_updates(), std::vector<codec::json>{"ast_g"});

    // Without this the entry of the first request would still be there, and can_undo could not
    // show that the repeat added none.
    forget_undo();
    EXPECT_EQ(post("/v1/assets/ast_g/cover", "").body, R"({"asset_id":"ast_g","ok":true})");
    EXPECT_FALSE(undo_view().can_undo);
    // The repeat is announced although it changed nothing, like the empty patch.
    EXPECT_EQ(take_updates(), std::vector<codec::json>{"ast_g"});

    // Taken again from the start, the desktop's undo gives the chain its old cover back.
    EXPECT_EQ(post("/v1/assets/ast_c/cover", "").status, 200u);
    // The history was emptied and the repeat added nothing, so this undo reverts the change to
    // ast_c and the cover goes back to ast_g.
    EXPECT_EQ(undo(), "设为定稿封面");
    EXPECT_EQ(cover_of_family(), std::vector<std::string>{"ast_g"});
}

TEST_F(CompanionWrites, ProjectCreationTrimsTheNameAndRewritesTheMirror) {
    // The name is trimmed before it is judged, so three blanks count as empty.
    Reply blank = post("/v1/projects/create", R"({"name":"   ","color":"#123456"})");
    EXPECT_EQ(blank.status, 400u);
    EXPECT_EQ(blank.body, "Project name cannot be empty");

    struct Case {
        std::string body;
        std::string name;
        std::string color;
    };
    // A missing or blank colour becomes the default #5eb3b8. Any other colour is kept as sent, so
    // " #ABC" keeps its leading space, while the name loses its blanks.
    const Case cases[] = {
        {R"({"name":"  Moodboard  "})", "Moodboard", "#5eb3b8"},
        {R"({"name":"Moodboard","color":"  "})", "Moodboard", "#5eb3b8"},
        {R"({"name":"Print","color":" #ABC"})", "Print", " #ABC"},
    };
    std::set<std::string> ids;
    for (const auto& c : cases) {
        codec::json resp = post_ok("/v1/projects/create", c.body);
        ASSERT_TRUE(resp["project_id"].is_string()) << c.body;
        const std::string id = resp["project_id"];
        EXPECT_TRUE(id.starts_with("prj_")) << id;
        ids.insert(id);
        EXPECT_EQ(resp.begin().key(), "project_id");
        const codec::json* listed = nullptr;
        // Looks the new project up by id, because two projects here share the name Moodboard. The
        // pointer leads into resp and is used only while resp lives.
        for (const auto& p : resp["projects"])
            if (p["id"] == id) listed = &p;
        ASSERT_NE(listed, nullptr) << c.body;
        EXPECT_EQ((*listed)["name"], c.name);
        EXPECT_EQ((*listed)["color"], c.color);
        EXPECT_EQ((*listed)["sort_order"], 0);
        // The set holds the ids made so far, so each answer must list the earlier projects along
        // with the new one.
        EXPECT_EQ(resp["projects"].size(), ids.size());
    }
    // Two projects of one name stand side by side; `vault.json` lists every one at once.
    EXPECT_EQ(ids.size(), 3u);
    std::set<std::string> mirrored;
    for (const auto& p : models::read_vault_manifest(vault_).projects) mirrored.insert(p.id);
    EXPECT_EQ(mirrored, ids);
    // Three creations give three events; the refused blank name gave none. The payload is empty
    // where a change does not belong to a single asset.
    EXPECT_EQ(take_updates(), std::vector<codec::json>(3, ""));
    // Creating a project leaves no undo entry, unlike a patch or a new cover.
    EXPECT_FALSE(undo_view().can_undo);
}

// Adds two conversations that share the external id c-1 but come from different providers, so a
// lookup by id alone has to choose between them.
class ConversationBinding : public CompanionWrites {
protected:
    ConversationBinding() {
        auto db = open_db();
        db.exec(
            "INSERT INTO conversations (id, provider, external_conv_id, canonical_url, last_captured_at) VALUES "
            "('cnv_old', 'chatgpt', 'c-1', 'https://a.example/c-1', 100), "
            "('cnv_new', 'claude', 'c-1', 'https://b.example/c-1', 200)");
        // cnv_new, captured at 200, holds ast_r, ast_c and the archived ast_g; cnv_old, captured
        // at 100, holds ast_l. These links are written straight into the index.
        db.exec("UPDATE assets SET conversation_id = 'cnv_new' WHERE id IN ('ast_r', 'ast_c', 'ast_g')");
        db.exec("UPDATE assets SET conversation_id = 'cnv_old' WHERE id = 'ast_l'");
        db.exec("UPDATE assets SET is_archived = 1 WHERE id = 'ast_g'");
        testing::add_project(db, "prj_x");
    }
    std::vector<std::string> filed() {
        auto db = open_db();
        // An asset is listed only when it has both the project and the tag, so a binding that did
        // half its work would not count.
        return column(db,
                      "SELECT a.id FROM assets a JOIN asset_tags at ON at.asset_id = a.id JOIN tags t "
                      "ON t.id = at.tag_id WHERE a.project_id = 'prj_x' AND t.name = 'bound' ORDER BY a.id");
    }
};

TEST_F(ConversationBinding, OneUndoReversesTheWholeBinding) {
    const auto before = index_facts();
    // The id is sent with blanks around it and still has to find c-1.
    const std::string bind = R"({"external_conv_id":" c-1 ","project_id":"prj_x","add_tags":["bound"]})";
    // Without a provider the most recently captured conversation of that id is filed; the
    // archived asset stays where it is.
    EXPECT_EQ(post("/v1/conversations/bind-project", bind).body, R"({"updated_count":2,"conversation_id":"cnv_new"})");
    // The count of 2 is ast_r and ast_c. ast_g is left out as archived, and ast_l belongs to the
    // other conversation.
    EXPECT_EQ(filed(), (std::vector<std::string>{"ast_c", "ast_r"}));
    EXPECT_EQ(take_updates(), std::vector<codec::json>{""});
    EXPECT_TRUE(undo_view().can_undo);

    EXPECT_TRUE(undo().is_string());
    // A single undo takes back the project and the tag on both assets; the next line makes sure no
    // second entry is left over.
    EXPECT_EQ(index_facts(), before);
    EXPECT_FALSE(undo_view().can_undo);

    // A provider narrows the lookup.
    EXPECT_EQ(post("/v1/conversations/bind-project",
                   R"({"provider":" chatgpt ","external_conv_id":"c-1","project_id":"prj_x","add_tags":["bound"]})")
                  .body,
              R"({"updated_count":1,"conversation_id":"cnv_old"})");
    // The first binding was undone, so only the asset of cnv_old is filed now.
    EXPECT_EQ(filed(), std::vector<std::string>{"ast_l"});
}

TEST_F(ConversationBinding, NothingToChangeAnswersZeroQuietly) {
    // Files the assets of cnv_new under prj_x first, so that the last row of the table asks for
    // what is already so.
    ASSERT_EQ(post("/v1/conversations/bind-project", R"({"external_conv_id":"c-1","project_id":"prj_x"})").status,
              200u);
    forget_undo();
    (void)take_updates();

    struct Case {
        std::string body;
        std::string answer;
    };
    // A null conversation id means that no conversation matched, by id or by provider. The last
    // two rows do find cnv_new but change nothing: one asks for neither a project nor tags, the
    // other repeats the binding made above.
    const Case cases[] = {
        {R"({"external_conv_id":"c-404","project_id":"prj_x"})", R"({"updated_count":0,"conversation_id":null})"},
        {R"({"provider":"gemini","external_conv_id":"c-1","project_id":"prj_x"})",
         R"({"updated_count":0,"conversation_id":null})"},
        {R"({"external_conv_id":"c-1"})", R"({"updated_count":0,"conversation_id":"cnv_new"})"},
        {R"({"external_conv_id":"c-1","project_id":"prj_x"})", R"({"updated_count":0,"conversation_id":"cnv_new"})"},
    };
    for (const auto& c : cases) {
        Reply r = post("/v1/conversations/bind-project", c.body);
        EXPECT_EQ(r.status, 200u) << c.body;
        EXPECT_EQ(r.body, c.answer) << c.body;
    }
    // A blank id is refused with 400, not answered with zero, because it names no conversation to
    // look for.
    Reply blank = post("/v1/conversations/bind-project", R"({"provider":null,"external_conv_id":"  "})");
    EXPECT_EQ(blank.status, 400u);
    EXPECT_EQ(blank.body, "external_conv_id is required");
    EXPECT_TRUE(take_updates().empty());
    EXPECT_FALSE(undo_view().can_undo);
}

TEST_F(CompanionWrites, TemplatesAreSavedReplacedAndDeleted) {
    // Builds a template body with both times at 0 and a reference to ast_l, which gives the answer
    // a thumbnail link to check.
    auto tpl = [](const std::string& id, const std::string& title) {
        return codec::json{{"id", id},        {"title", title},  {"content", "a {subject} at dusk"},
                           {"created_at", 0}, {"updated_at", 0}, {"reference_asset_id", "ast_l"}}
            .dump();
    };
    codec::json first = post_ok("/v1/templates/upsert", tpl("", "Dusk"));
    ASSERT_EQ(first["templates"].size(), 1u);
    const std::string dusk = first["templates"][0]["id"];
    // An empty id asks for a new template, and the store gives it an id of its own.
    EXPECT_TRUE(dusk.starts_with("tpl")) << dusk;
    const std::string thumb = first["templates"][0]["reference_thumb_url"];
    EXPECT_NE(thumb.find(std::string("k=") + testing::kExtensionKey), std::string::npos) << thumb;

    // An id of one blank counts as empty too: a second template appears and stands first in the
    // list.
    codec::json second = post_ok("/v1/templates/upsert", tpl(" ", "Dawn"));
    ASSERT_EQ(second["templates"].size(), 2u);
    EXPECT_EQ(second["templates"][0]["title"], "Dawn");
    const std::string dawn = second["templates"][0]["id"];

    codec::json replaced = post_ok("/v1/templates/upsert", tpl(dusk, "Dusk, revised"));
    ASSERT_EQ(replaced["templates"].size(), 2u);
    // Saving under a known id replaces that template, so the list stays at two and the revised one
    // keeps its place behind Dawn.
    EXPECT_EQ(replaced["templates"][1]["id"], dusk);
    EXPECT_EQ(replaced["templates"][1]["title"], "Dusk, revised");
    EXPECT_EQ(models::read_vault_manifest(vault_).prompt_templates.size(), 2u);

    // Deleting an id no template has answers the list as it was.
    Reply unknown = post("/v1/templates/tpl_none/delete", "");
    EXPECT_EQ(unknown.status, 200u);
    // Compared as parsed JSON with the answer of the last save, so deleting an unknown id must
    // leave the list and its order as they were.
    EXPECT_EQ(codec::json::parse(unknown.body), replaced);

    codec::json after = post_ok("/v1/templates/" + dawn + "/delete", "");
    ASSERT_EQ(after["templates"].size(), 1u);
    EXPECT_EQ(after["templates"][0]["id"], dusk);
    EXPECT_EQ(models::read_vault_manifest(vault_).prompt_templates.size(), 1u);
    // Three saves and two deletions make five events, so the deletion that found nothing is
    // announced as well.
    EXPECT_EQ(take_updates(), std::vector<codec::json>(5, ""));
}

TEST_F(CompanionWrites, BlankTemplateIsRefusedBeforeTheManifestIsRead) {
    // A manifest that cannot be read shows which requests got as far as the store.
    const auto manifest = models::vault_manifest_path(vault_);
    // With the manifest broken, a request that reaches the store fails with some other message,
    // which tells it apart from one stopped by the blank check.
    testing::write_file(manifest, "{ not json");
    // Blank means empty after trimming: two spaces as a title and a lone line break as content are
    // both refused.
    for (const char* body : {R"({"id":"","title":"  ","content":"c","created_at":0,"updated_at":0})",
                             R"({"id":"","title":"t","content":"\n","created_at":0,"updated_at":0})"}) {
        Reply r = post("/v1/templates/upsert", body);
        EXPECT_EQ(r.status, 400u) << body;
        EXPECT_EQ(r.body, "Template title and content are required") << body;
    }
    // This template is complete, so it passes the blank check and fails at the manifest. The
    // status is 400 again, and only the message shows the difference.
    Reply stored = post("/v1/templates/upsert", R"({"id":"","title":"t","content":"c","created_at":0,"updated_at":0})");
    EXPECT_EQ(stored.status, 400u);
    EXPECT_NE(stored.body, "Template title and content are required");
    EXPECT_FALSE(stored.body.empty());
    // The failed save must not write over a manifest it could not read, since that would lose
    // whatever the file still holds.
    EXPECT_EQ(read_file_bytes(manifest), "{ not json");
    EXPECT_TRUE(take_updates().empty());
}

}  // namespace
}  // namespace brevonix::rpc
