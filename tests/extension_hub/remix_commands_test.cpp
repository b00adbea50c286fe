// The two hand-overs to the browser, called through the dispatcher with a desktop that only
// records what it was asked to open.
#include "extension_hub/remix_commands.h"

#include <gtest/gtest.h>

#include "app/command_table.h"
#include "core/core_services.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "db/db_fixture.h"
#include "support/fake_shell.h"

namespace brevonix::extension_hub {
namespace {

// Drives the two remix commands through the dispatcher and reads their effects in two places: the
// remix_intents table of a temporary vault and the list of addresses the recording desktop was
// asked to open. Launching stores an intent first and then opens a page with the intent's id in
// the fragment. Locating stores nothing that these tests look at; it only checks and rewrites the
// address it is given. The vault root must be set in the shared state before a launch, which the
// constructor does.
class RemixCommands : public testing::VaultTest {
protected:
    RemixCommands() {
        register_remix_commands(table);
        state.write([&](SharedCoreState& s) { s.vault_root = vault_; });
        auto db = open();
        // One conversation for each kind of address the launch has to tell apart: plain, with a
        // fragment, with another scheme, and with the scheme in capitals.
        db.exec("INSERT INTO conversations (id, provider, external_conv_id, canonical_url, last_captured_at) VALUES "
                "('conv_web', 'chatgpt', 'c1', 'https://chat.example.com/c/1', 1), "
                "('conv_frag', 'chatgpt', 'c2', 'https://chat.example.com/c/2#top', 1), "
                "('conv_ftp', 'chatgpt', 'c3', 'ftp://files.example.com/c/3', 1), "
                "('conv_upper', 'chatgpt', 'c4', 'HTTPS://chat.example.com/c/4', 1)");
        // Skipping the five characters of "conv_" turns conv_web into ast_web. The empty entry
        // yields ast_alone, an asset with no conversation.
        for (const char* conv : {"conv_web", "conv_frag", "conv_ftp", "conv_upper", ""}) {
            testing::AssetRow row;
            row.id = std::string("ast_") + (*conv ? conv + 5 : "alone");
            if (*conv) row.conversation_id = conv;
            testing::insert_asset(db, row);
        }
    }

    // Returns the outcome unchecked, since many of the tests expect a failure and read its text.
    app::CommandOutcome call(std::string_view name, codec::json args) { return dispatcher.call(name, std::move(args)); }
    // Keeps only the argument of each recorded call, which here is the address, in the order of
    // the calls.
    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        for (const auto& [what, arg] : desktop.calls) out.push_back(arg);
        return out;
    }
    // The count is read within the same expression, because the connection from open() is a
    // temporary that ends with it.
    std::int64_t intent_count() { return open().execAndGet("SELECT COUNT(*) FROM remix_intents").getInt64(); }

    app::Runtime runtime{1, 1};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{SharedCoreState{}};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
};

TEST_F(RemixCommands, LaunchOpensTheProvidersPageOrTheConversationWithTheIntentId) {
    struct Case {
        const char* name;
        const char* primary;
        std::optional<std::string> provider;
        std::string page;
        const char* stored_provider;
    };
    const std::string fallback = "https://chatgpt.com/";
    // A provider key that is known exactly opens that provider's page. Otherwise the asset's
    // conversation is used if its address starts with http or https in small letters, and failing
    // that the fallback. "Claude" and " gemini" are therefore not recognised, as keys are neither
    // lowered nor trimmed, yet they are stored as sent. A missing key is stored as "chatgpt", an
    // empty one stays empty.
    const Case cases[] = {
        {"known key", "ast_web", "claude", std::string(*provider_page("claude")), "claude"},
        {"capitalised key", "ast_web", "Claude", "https://chat.example.com/c/1", "Claude"},
        {"default key", "ast_web", std::nullopt, "https://chat.example.com/c/1", "chatgpt"},
        {"empty key", "ast_web", "", "https://chat.example.com/c/1", ""},
        {"conversation with a fragment", "ast_frag", std::nullopt, "https://chat.example.com/c/2#top", "chatgpt"},
        {"ftp conversation", "ast_ftp", "Claude", fallback, "Claude"},
        {"upper-case scheme", "ast_upper", std::nullopt, fallback, "chatgpt"},
        {"no conversation", "ast_alone", std::nullopt, fallback, "chatgpt"},
        {"spaced key", "ast_alone", " gemini", fallback, " gemini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The desktop keeps its calls across cases, so the list is emptied to leave just the one
        // address of this launch.
        desktop.calls.clear();
        // Reference ids are not looked up: one that does not exist and one with blanks around it
        // are both accepted and stored as sent.
        codec::json args = {{"primaryAssetId", c.primary}, {"refAssetIds", {"ast_unknown", " ast_web "}}};
        // The key is left out when the case names none, which is not the same as sending an empty
        // string.
        if (c.provider) args["targetProvider"] = *c.provider;
        auto out = call("cmd_launch_remix_intent", args);
        ASSERT_TRUE(out.ok) << out.text;
        // The outcome's text is JSON, so parsing strips the quotes from the id.
        const std::string id = codec::json::parse(out.text).get<std::string>();
        EXPECT_TRUE(id.starts_with("int_")) << id;
        // The id is appended even where the page already has a fragment, so the second
        // conversation ends in "#top#ft_intent=" and the id.
        EXPECT_EQ(opened(), std::vector<std::string>{c.page + "#ft_intent=" + id});

        auto db = open();
        // The lifetime is read as a difference of two columns, so no clock is needed, and the
        // optional texts are checked to be NULL and not empty.
        SQLite::Statement q(db, "SELECT target_provider, primary_asset_id, ref_asset_ids_json, status, "
                                "expires_at - created_at, draft_prompt IS NULL, workbench_session_id IS NULL "
                                "FROM remix_intents WHERE id = ?1");
        q.bind(1, id);
        ASSERT_TRUE(q.executeStep());
        EXPECT_EQ(q.getColumn(0).getString(), c.stored_provider);
        EXPECT_EQ(q.getColumn(1).getString(), c.primary);
        EXPECT_EQ(q.getColumn(2).getString(), R"(["ast_unknown"," ast_web "])");
        EXPECT_EQ(q.getColumn(3).getString(), "pending");
        EXPECT_EQ(q.getColumn(4).getInt64(), kLaunchedIntentLifetimeMs);
        EXPECT_EQ(q.getColumn(5).getInt(), 1);
        EXPECT_EQ(q.getColumn(6).getInt(), 1);
    }
}

TEST_F(RemixCommands, LaunchStoresThePromptAndTheWorkbenchRecord) {
    auto out = call("cmd_launch_remix_intent", {{"primaryAssetId", "ast_web"},
                                                {"refAssetIds", codec::json::array()},
                                                {"draftPrompt", " dusk, wider "},
                                                {"workbenchSessionId", "wb_1"}});
    ASSERT_TRUE(out.ok) << out.text;
    auto db = open();
    SQLite::Statement q(db, "SELECT draft_prompt, workbench_session_id, ref_asset_ids_json FROM remix_intents");
    ASSERT_TRUE(q.executeStep());
    // The prompt keeps its outer blanks, since it is the user's text and is stored unchanged.
    EXPECT_EQ(q.getColumn(0).getString(), " dusk, wider ");
    EXPECT_EQ(q.getColumn(1).getString(), "wb_1");
    EXPECT_EQ(q.getColumn(2).getString(), "[]");
}

TEST_F(RemixCommands, LaunchFailures) {
    // The primary asset is checked by the database's foreign key, so the insert itself fails. The
    // desktop was not called, which shows that the row is written before the browser is opened.
    auto out = call("cmd_launch_remix_intent", {{"primaryAssetId", "ast_nowhere"}, {"refAssetIds", {"ast_web"}}});
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.text.find("FOREIGN KEY"), std::string::npos) << out.text;
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_EQ(intent_count(), 0);

    // The browser that cannot be started leaves the row to expire unused.
    desktop.fail = true;
    out = call("cmd_launch_remix_intent", {{"primaryAssetId", "ast_web"}, {"refAssetIds", codec::json::array()}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "Failed to open browser for remix: no handler");
    // The row had been stored before the desktop refused, and it is not taken back.
    EXPECT_EQ(intent_count(), 1);
    desktop.fail = false;

    // The list of references is required even when there are none: an empty array is accepted, a
    // missing key is an error that names it.
    out = call("cmd_launch_remix_intent", {{"primaryAssetId", "ast_web"}});
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.text.find("refAssetIds"), std::string::npos) << out.text;

    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    out = call("cmd_launch_remix_intent", {{"primaryAssetId", "ast_web"}, {"refAssetIds", codec::json::array()}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "Vault not configured");
    // Still empty after four launches, so the recording desktop does not list the attempt it was
    // told to fail.
    EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(RemixCommands, LocateOpensTheConversationWithTheMessageAndPromptInTheFragment) {
    // The first 24 characters are the words and their blanks, the rest is filler. The snippet is
    // cut to 60 characters, which leaves 36 of the 76 x.
    const std::string long_snippet = "a quiet harbour at dawn " + std::string(76, 'x');  // 100 characters
    std::string accents;
    // 61 letters of two bytes each, one more than the limit. Cutting at 60 bytes would leave only
    // 30 of them, so the expected 60 show that characters are counted.
    for (int i = 0; i < 61; ++i) accents += "\xc3\xa9";  // é
    std::string encoded_accents;
    for (int i = 0; i < 60; ++i) encoded_accents += "%C3%A9";
    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> msg, snippet;
        std::string opened;
    };
    // The old fragment is replaced only if there is something to put in its place; a blank message
    // or snippet counts as none. Values are form-encoded: a blank becomes +, & becomes %26 and =
    // becomes %3D. Blankness is only a test, so " m 1" keeps its leading blank and gives "+m+1".
    // The last case shows the address being normalised: outer blank dropped, scheme and host
    // lowered, the default port 443 removed and the empty path written as "/".
    const Case cases[] = {
        {"both, replacing the fragment", "https://chat.example.com/c/1#old", "msg-7", long_snippet,
         "https://chat.example.com/c/1#ft_locate=msg-7&ft_q=a+quiet+harbour+at+dawn+" + std::string(36, 'x')},
        {"blank message and snippet keep the fragment", "https://chat.example.com/c/1#old", " ", "\t",
         "https://chat.example.com/c/1#old"},
        {"nothing named", "http://chat.example.com/c/1", std::nullopt, std::nullopt, "http://chat.example.com/c/1"},
        {"ampersand and spaces", "https://chat.example.com/c/1", std::nullopt, "a & b=c",
         "https://chat.example.com/c/1#ft_q=a+%26+b%3Dc"},
        {"message kept untrimmed", "https://chat.example.com/c/1", " m 1", std::nullopt,
         "https://chat.example.com/c/1#ft_locate=+m+1"},
        {"characters, not bytes", "https://chat.example.com/c/1", std::nullopt, accents,
         "https://chat.example.com/c/1#ft_q=" + encoded_accents},
        {"scheme and host as a browser writes them", " HTTPS://Chat.Example.COM:443", "m", std::nullopt,
         "https://chat.example.com/#ft_locate=m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.calls.clear();
        codec::json args = {{"canonicalUrl", c.url}};
        if (c.msg) args["externalMsgId"] = *c.msg;
        if (c.snippet) args["promptSnippet"] = *c.snippet;
        auto out = call("cmd_locate_in_conversation", args);
        ASSERT_TRUE(out.ok) << out.text;
        // The command has no result to return, and that is passed on as JSON null.
        EXPECT_EQ(out.text, "null");
        EXPECT_EQ(opened(), std::vector<std::string>{c.opened});
    }
}

TEST_F(RemixCommands, LocateRefusesWhatIsNotAWebAddress) {
    struct Case {
        std::string url;
        std::string error_start;
    };
    // Addresses that parse but have another scheme get the first message, also when written in
    // mixed case or with a host. Those without a scheme, without a host or with a control
    // character get the second. The last literal is split in two because b is a hexadecimal digit
    // and would otherwise be read as part of the \x01 escape.
    const Case cases[] = {
        {"javascript:alert(1)", "Only http/https conversation URLs are allowed"},
        {"JavaScript://chat.example.com/%0aalert(1)", "Only http/https conversation URLs are allowed"},
        {"file:///etc/passwd", "Only http/https conversation URLs are allowed"},
        {"chat.example.com/c/1", "Invalid conversation URL: "},
        {"https://", "Invalid conversation URL: "},
        {"https://chat.example.com/a\x01" "b", "Invalid conversation URL: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto out = call("cmd_locate_in_conversation", {{"canonicalUrl", c.url}, {"promptSnippet", "x"}});
        EXPECT_FALSE(out.ok);
        // Only the start is compared, as the second message goes on with the reason for the
        // failure.
        EXPECT_TRUE(out.text.starts_with(c.error_start)) << out.text;
    }
    EXPECT_TRUE(desktop.calls.empty());

    // With a valid address the desktop's own reason, "no handler", is appended to a message that
    // differs from the one used by the launch command.
    desktop.fail = true;
    auto out = call("cmd_locate_in_conversation", {{"canonicalUrl", "https://chat.example.com/c/1"}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "Failed to launch browser: no handler");
}

}  // namespace
}  // namespace brevonix::extension_hub
