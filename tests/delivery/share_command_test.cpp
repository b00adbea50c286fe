// The share command as the interface calls it: through the dispatcher, with a shared state.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "db/asset_texts.h"
#include "delivery/commands.h"
#include "share_fixture.h"
#include "support/fake_shell.h"

namespace brevonix::share_ai {
namespace {

using codec::json;

class ShareCommand : public testing::ShareVaultTest {
protected:
    ShareCommand() { register_delivery_commands(table); }

    app::CommandOutcome call(json args) { return dispatcher.call("cmd_share_asset_to_ai", std::move(args)); }
    void open_vault() {
        state.write([&](SharedCoreState& s) { s.vault_root = vault_; });
    }

    app::Runtime runtime{1, 2};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{SharedCoreState{}};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
};

TEST_F(ShareCommand, NeedsAVaultAndAnAsset) {
    const auto no_vault = call({{"assetId", "ast_doc"}});
    EXPECT_FALSE(no_vault.ok);
    EXPECT_EQ(no_vault.text, "Vault not configured");

    open_vault();
    const auto missing = call({{"assetId", "ast_nope"}, {"maxFrames", nullptr}, {"writeClipboard", nullptr}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "Asset not found: ast_nope");

    const auto bad = call({{"assetId", "ast_doc"}, {"maxFrames", "six"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text.rfind("invalid args `maxFrames` for command `cmd_share_asset_to_ai`: ", 0), 0u) << bad.text;
}

TEST_F(ShareCommand, AnswersThePackAndWritesTheClipboardUnlessTurnedOff) {
    {
        auto db = open();
        add_asset(db, "ast_doc", "document", "%PDF-1.4", "title = 'Report'");
        db::set_extracted_text(db, "ast_doc", "Quarterly numbers");
    }
    open_vault();

    const auto off = call({{"assetId", "ast_doc"}, {"maxFrames", 6}, {"writeClipboard", false}});
    ASSERT_TRUE(off.ok) << off.text;
    const auto result = codec::ojson::parse(off.text);
    std::vector<std::string> keys;
    for (const auto& [k, _] : result.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"asset_id", "pack_dir", "context_md_path", "frame_paths",
                                              "clipboard_written", "summary_text"}));
    EXPECT_EQ(result["asset_id"], "ast_doc");
    EXPECT_EQ(result["clipboard_written"], false);
    EXPECT_EQ(result["frame_paths"], codec::ojson::array());
    EXPECT_EQ(result["summary_text"], testing::read_file(pack_dir("ast_doc") / "context.md"));
    EXPECT_NE(result["summary_text"].get<std::string>().find("\n## Extracted Content\n\nQuarterly numbers\n"),
              std::string::npos);
    EXPECT_TRUE(clipboard->entries.empty());
    EXPECT_TRUE(shell.events.empty());

    // Left out, the clipboard is written.
    const auto on = call({{"assetId", "ast_doc"}});
    ASSERT_TRUE(on.ok) << on.text;
    EXPECT_EQ(json::parse(on.text)["clipboard_written"], true);
    ASSERT_EQ(clipboard->entries.size(), 1u);
    EXPECT_EQ(clipboard->entries[0].files, std::vector<std::filesystem::path>{stored("ast_doc")});
}

}  // namespace
}  // namespace brevonix::share_ai
