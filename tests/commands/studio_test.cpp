/*
 * Checks the workspace insights, the saved workbench sessions and the studio branding, mostly
 * through the command table. Sessions and insights live in the vault's database and need a vault,
 * while branding is kept in the app config file and in shared state and works without one. Tests
 * therefore call use_vault themselves when they need it. Where the commands cannot set up a case,
 * such as damaged JSON, more rows than saving keeps or exact save times, the tests write to the
 * database or call the store functions directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "catalogue/workbench_sessions.h"
#include "models/app_config.h"
#include "models/studio_branding.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using codec::json;

class StudioCommands : public testing::CommandFixture {
protected:
    // The update time 5 is far in the past on purpose: a saved session that still carried it would
    // show that the caller's time had been used.
    static json session(const std::string& id, const std::string& title, const std::string& primary = "ast_1") {
        return {{"id", id}, {"title", title}, {"primary_asset_id", primary}, {"updated_at", 5}};
    }
    json save(const json& s) { return ok("cmd_save_workbench_session", {{"session", s}}); }
    // Keeps the order of the answer, so it serves for checking the sorting as well as the count.
    std::vector<std::string> listed_ids(const json& args = json::object()) {
        std::vector<std::string> ids;
        for (const auto& s : ok("cmd_list_workbench_sessions", args)) ids.push_back(s["id"]);
        return ids;
    }
    json brand(const json& branding) { return ok("cmd_update_studio_branding", {{"branding", branding}}); }
    // Reads the file again on each call, so the checks see what was written to disk and not what
    // the process holds in memory.
    json stored_config() {
        return json::parse(testing::read_file(models::app_config_path(tmp_ / "config")));
    }
};

TEST_F(StudioCommands, IndexCommandsNeedAVault) {
    const std::pair<const char*, json> calls[] = {
        {"cmd_get_workspace_insights", json::object()},
        {"cmd_save_workbench_session", {{"session", session("", "t")}}},
        {"cmd_list_workbench_sessions", json::object()},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).text, "Vault not configured") << name;
}

TEST_F(StudioCommands, InsightsAnswerTheReport) {
    use_vault();
    {
        // The inner scope closes this connection before the command reads the same database.
        auto db = open_db();
        testing::insert_asset(db, {.id = "ast_a", .media_type = "video"});
        testing::insert_asset(db, {.id = "ast_b"});
    }
    const json r = ok("cmd_get_workspace_insights");
    EXPECT_EQ(r["total_assets"], 2);
    EXPECT_EQ(r["by_media_type"].size(), 2u);
    // Two assets of two different media types give each type a share of 1 / 2 = 0.5, so the check
    // does not depend on which one is listed first.
    EXPECT_DOUBLE_EQ(r["by_media_type"][0]["share_ratio"].get<double>(), 0.5);
    EXPECT_EQ(r["vault_health"]["vault_path"], vault_.string());
    // The bound fits a time in milliseconds. A time in seconds would be about a thousand times
    // smaller and fail.
    EXPECT_GT(r["generated_at"].get<std::int64_t>(), 1'700'000'000'000);
}

TEST_F(StudioCommands, SavingAssignsIdsKeepsThemAndUpdatesInPlace) {
    use_vault();
    json first = session("", "First");
    first["ref_asset_ids"] = {"ast_r1", "ast_r2"};
    first["primary_thumb_url"] = "http://elsewhere/thumb";
    first["draft_prompt"] = "a harbour at dawn";
    const json saved = save(first);
    const std::string id = saved["id"];
    // Finding the prefix at position 0 is a starts-with check; the rest of the id is generated and
    // differs from run to run.
    EXPECT_EQ(id.rfind("wbs_", 0), 0u) << id;
    EXPECT_GT(saved["updated_at"].get<std::int64_t>(), 5);  // the time sent is ignored
    EXPECT_EQ(saved["primary_thumb_url"], "http://elsewhere/thumb");  // returned as sent...
    EXPECT_EQ(saved["draft_prompt"], "a harbour at dawn");

    // An id of spaces counts as missing and gets a generated one. An id with other characters is
    // kept exactly, outer spaces included, as the next line shows.
    EXPECT_EQ(save(session("   ", "Blank")).value("id", "").rfind("wbs_", 0), 0u);
    EXPECT_EQ(save(session(" padded ", "Padded"))["id"], " padded ");

    // Saving under the first id again updates that row and brings it to the top.
    json again = session(id, "First, renamed");
    again["ref_asset_ids"] = {"ast_r3"};
    // The save replaces the whole row instead of merging. The draft prompt is not in the second
    // session, so it lists as null below, and the three rows are this one, "Blank" and "Padded".
    save(again);
    const json listed = ok("cmd_list_workbench_sessions");
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["title"], "First, renamed");
    EXPECT_EQ(listed[0]["ref_asset_ids"], json({"ast_r3"}));
    EXPECT_TRUE(listed[0]["draft_prompt"].is_null());
    // ...but listed with the link of the primary asset on this server.
    EXPECT_EQ(listed[0]["primary_thumb_url"], "http://127.0.0.1:47831/v1/media/thumb/ast_1?k=internalkey");
}

TEST_F(StudioCommands, ListedLinksEncodeTheAssetIdAndDamagedReferencesListEmpty) {
    use_vault();
    // The asset id holds characters with a meaning in a link. Left as they are, they would change
    // the path and add a second k parameter.
    save(session("wbs_odd", "Odd", "ast_1/../x?k=other"));
    {
        auto db = open_db();
        // Written straight into the table, because the save command turns the list into valid JSON
        // itself. One damaged row must not make the whole listing fail.
        db.exec("UPDATE workbench_sessions SET ref_asset_ids_json = '{broken' WHERE id = 'wbs_odd'");
    }
    const json listed = ok("cmd_list_workbench_sessions");
    ASSERT_EQ(listed.size(), 1u);
    // The slash, question mark and equals sign are percent-encoded, so the whole id stays one path
    // segment and the real key is the only query parameter.
    EXPECT_EQ(listed[0]["primary_thumb_url"],
              "http://127.0.0.1:47831/v1/media/thumb/ast_1%2F..%2Fx%3Fk%3Dother?k=internalkey");
    EXPECT_EQ(listed[0]["ref_asset_ids"], json::array());
}

TEST_F(StudioCommands, ListLimitsAreClamped) {
    use_vault();
    {
        // Twenty-five rows written past the pruning, to see the upper bound.
        auto db = open_db();
        // Update times run from 100 to 124, so wbs_24 is the newest and the expected order is
        // known.
        for (int i = 0; i < 25; ++i)
            db.exec("INSERT INTO workbench_sessions (id, title, primary_asset_id, updated_at) VALUES ('wbs_" +
                    std::to_string(i) + "', 't', 'a', " + std::to_string(100 + i) + ")");
    }
    // A missing or null limit means 8. Other values are brought into 1 to 20: 0 becomes 1, 3 stays
    // 3, and 50 becomes 20 although 25 rows exist.
    const std::pair<json, std::size_t> cases[] = {
        {json::object(), 8}, {{{"limit", 0}}, 1}, {{{"limit", 3}}, 3}, {{{"limit", 50}}, 20}, {{{"limit", nullptr}}, 8},
    };
    for (const auto& [args, expected] : cases) EXPECT_EQ(listed_ids(args).size(), expected) << args.dump();
    EXPECT_EQ(listed_ids({{"limit", 2}}), (std::vector<std::string>{"wbs_24", "wbs_23"}));
    // A negative limit is refused as an argument, not raised to 1 like zero.
    EXPECT_FALSE(call("cmd_list_workbench_sessions", {{"limit", -1}}).ok);
}

// Calls the store functions directly because they take the save time as an argument, which makes
// the order of the sessions exact. The commands use the current time.
TEST(WorkbenchSessionStore, TheThirteenthSaveKeepsTheTwelveNewest) {
    testing::TempDir tmp;
    // Set before the database is opened, so anything looked up below the home folder stays in this
    // test's temporary folder.
    testing::ScopedEnv home("BREVONIX_HOME", (tmp / "home").string());
    fs::create_directories(tmp / "vault");
    auto db = db::open_vault_db(tmp / "vault");
    // The saves carry the times 1001 to 1013. The last one makes thirteen rows, and the row with
    // the lowest time, wbs_1, is dropped.
    for (int i = 1; i <= 13; ++i) {
        models::WorkbenchSessionRecord s;
        s.id = "wbs_" + std::to_string(i);
        s.title = "Session " + std::to_string(i);
        s.primary_asset_id = "ast_1";
        (void)upsert_workbench_session(db, s, 1000 + i);
    }
    // The limit of 20 is above twelve, so the count shows what the saving kept and not what the
    // listing cut off.
    const auto listed = list_workbench_sessions(db, 1, "k", 20);
    ASSERT_EQ(listed.size(), 12u);
    EXPECT_EQ(listed.front().id, "wbs_13");
    EXPECT_EQ(listed.back().id, "wbs_2");
    // Saving the oldest kept one again moves it to the top; nothing else goes.
    models::WorkbenchSessionRecord again;
    // This id is still stored, so the save updates a row and the count stays at twelve. An
    // inserted row would have pushed out another one.
    again.id = "wbs_2";
    again.title = "Back";
    again.primary_asset_id = "ast_1";
    (void)upsert_workbench_session(db, again, 5000);
    const auto relisted = list_workbench_sessions(db, 1, "k", 20);
    ASSERT_EQ(relisted.size(), 12u);
    EXPECT_EQ(relisted.front().id, "wbs_2");
    EXPECT_EQ(relisted.front().title, "Back");

    // With the table gone the next save must fail in the database, which shows that the error
    // reaches the caller as an AppError with its own prefix.
    db.exec("DROP TABLE workbench_sessions");
    try {
        (void)upsert_workbench_session(db, again, 6000);
        // Reached only if the save did not throw. A try block is used instead of a throw assertion
        // because the message is checked too.
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("保存工作台会话失败: ", 0), 0u) << e.what();
    }
}

TEST(StudioBranding, LogoChecks) {
    const std::string prefix = "data:image/png;base64,";
    // The limit covers the whole data URL, prefix included, so the padding is the limit less the
    // prefix length. One more character is refused in the cases below.
    const std::string at_limit = prefix + std::string(models::kMaxLogoDataUrlBytes - prefix.size(), 'A');
    // The type prefix is matched without regard to case and returned as written, and an empty
    // payload is accepted. Other image types, a URL without the base64 marker, web links, and
    // quotes, angle brackets or line breaks in the payload give no logo.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {at_limit, at_limit},
        {"  " + at_limit + "\n", at_limit},  // the size counts after trimming
        {at_limit + "A", std::nullopt},
        {"DATA:IMAGE/JPEG;BASE64,QUJD", "DATA:IMAGE/JPEG;BASE64,QUJD"},
        {"data:image/svg+xml;base64,", "data:image/svg+xml;base64,"},
        {"data:image/webp;base64,QQ==", "data:image/webp;base64,QQ=="},
        {"data:image/jpg;base64,QQ==", "data:image/jpg;base64,QQ=="},
        {"data:image/gif;base64,R0lGOD", std::nullopt},
        {"data:image/png,QQ==", std::nullopt},
        {"data:image/png;base64,QQ\"onload=\"x", std::nullopt},
        {"data:image/png;base64,QQ'x", std::nullopt},
        {"data:image/png;base64,QQ<script>", std::nullopt},
        {"data:image/png;base64,QQ>", std::nullopt},
        {"data:image/png;base64,Q\nQ", std::nullopt},
        {"data:image/png;base64,Q\rQ", std::nullopt},
        {"https://example.org/logo.png", std::nullopt},
        {"   ", std::nullopt},
    };
    // The message shows the first 40 characters, since the inputs at the limit would flood the
    // output.
    for (const auto& [in, out] : cases) EXPECT_EQ(models::sanitize_logo_data_url(in), out) << in.substr(0, 40);
    EXPECT_EQ(models::sanitize_logo_data_url(std::nullopt), std::nullopt);
}

TEST_F(StudioCommands, BrandingIsCleanedStoredAndWrittenOwnerOnlyWithoutAVault) {
    // No vault is set up here. Texts are trimmed, a text of spaces becomes null, and the colour is
    // put in lower case.
    const json stored = brand({{"enabled", false},
                               {"brand_name", "  Lime Studio  "},
                               {"brand_tagline", "   "},
                               {"accent_hex", "#ABCDEF"},
                               {"contact_info", " hello@lime.example "},
                               {"show_vex_badge", true},
                               {"logo_data_url", " data:image/png;base64,QUJD "}});
    const json expected = {{"enabled", false},
                           {"brand_name", "Lime Studio"},
                           {"brand_tagline", nullptr},
                           {"accent_hex", "#abcdef"},
                           {"contact_info", "hello@lime.example"},
                           {"show_vex_badge", true},
                           {"logo_data_url", "data:image/png;base64,QUJD"}};
    EXPECT_EQ(stored, expected);
    // The config file holds the same values under keys starting with "studio_". A cleared text is
    // stored as an explicit null.
    const json file = stored_config();
    EXPECT_EQ(file["studio_brand_name"], "Lime Studio");
    EXPECT_EQ(file["studio_accent_hex"], "#abcdef");
    EXPECT_EQ(file["studio_logo_data_url"], "data:image/png;base64,QUJD");
    EXPECT_TRUE(file["studio_brand_tagline"].is_null());
    struct stat st {};
    ASSERT_EQ(::stat(models::app_config_path(tmp_ / "config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Only the switch: the texts, colour and logo are cleared, the badge flag stays.
    const json cleared = brand({{"enabled", true}});
    EXPECT_EQ(cleared, json({{"enabled", true},
                             {"brand_name", nullptr},
                             {"brand_tagline", nullptr},
                             {"accent_hex", nullptr},
                             {"contact_info", nullptr},
                             {"show_vex_badge", true},
                             {"logo_data_url", nullptr}}));
    EXPECT_TRUE(stored_config()["studio_logo_data_url"].is_null());
    EXPECT_EQ(stored_config()["studio_branding_enabled"], true);
}

TEST_F(StudioCommands, TheStoredBrandingReadsBackUnchanged) {
    // Before the first update the command answers with a null name and not with an error.
    const json nothing = ok("cmd_get_studio_branding");
    EXPECT_TRUE(nothing["brand_name"].is_null());
    const json stored = brand({{"enabled", true},
                               {"brand_name", " Lime Studio "},
                               {"accent_hex", "#ABCDEF"},
                               {"contact_info", "hello@lime.example"},
                               {"show_vex_badge", false},
                               {"logo_data_url", "data:image/png;base64,QUJD"}});
    const std::string file = testing::read_file(models::app_config_path(tmp_ / "config"));
    EXPECT_EQ(ok("cmd_get_studio_branding"), stored);
    // Comparing the file's text before and after shows that reading the branding does not rewrite
    // the config.
    EXPECT_EQ(testing::read_file(models::app_config_path(tmp_ / "config")), file);
}

TEST_F(StudioCommands, AccentColoursAreNormalisedOrDropped) {
    // Three or six hex digits are accepted, with or without the leading #, and come back with it
    // in lower case. Four digits, a colour word and the non-ASCII digits give null.
    const std::pair<const char*, json> cases[] = {
        {"#ABCDEF", "#abcdef"}, {"abc", "#abc"},  {" #0e7C86 ", "#0e7c86"}, {"#abcd", nullptr},
        {"red", nullptr},       {"#١٢٣", nullptr}, {"", nullptr},
    };
    // A bad colour is dropped while the update itself succeeds, unlike a bad logo, which makes the
    // whole update fail.
    for (const auto& [in, out] : cases) EXPECT_EQ(brand({{"accent_hex", in}})["accent_hex"], out) << in;
}

TEST_F(StudioCommands, ARefusedLogoChangesNothing) {
    const std::string logo = "data:image/webp;base64,UklG";
    brand({{"brand_name", "Kept"}, {"logo_data_url", logo}});
    const std::string before = testing::read_file(models::app_config_path(tmp_ / "config"));
    // A payload as long as the limit is over it by the 22 characters of the prefix.
    const std::string over = "data:image/png;base64," + std::string(models::kMaxLogoDataUrlBytes, 'A');
    for (const std::string& bad : {std::string("data:image/gif;base64,R0lGOD"), std::string("data:image/png;base64,\"x"),
                                   over}) {
        // The new name is valid on its own. It is sent along to show that a refused logo stops the
        // whole update and not just the logo field.
        const auto out = call("cmd_update_studio_branding", {{"branding", {{"brand_name", "New"}, {"logo_data_url", bad}}}});
        EXPECT_FALSE(out.ok) << bad.substr(0, 30);
        EXPECT_NE(out.text.find("品牌标志"), std::string::npos) << out.text;
    }
    EXPECT_EQ(testing::read_file(models::app_config_path(tmp_ / "config")), before);
    // The branding is also held in shared state. Checking just the file would miss an update that
    // changed memory before the logo was refused.
    state.read([&](const SharedCoreState& s) {
        EXPECT_EQ(s.studio_brand_name, "Kept");
        EXPECT_EQ(s.studio_logo_data_url, logo);
    });
    // A blank logo clears the stored one.
    EXPECT_TRUE(brand({{"logo_data_url", "  "}})["logo_data_url"].is_null());
}

}  // namespace
}  // namespace brevonix::vault
