// The chat export commands as the interface calls them: through the dispatcher, with the
// events the shell receives and a cancel from the page.
#include "imports/chatgpt_export_commands.h"

#include <gtest/gtest.h>

#include "chat_export_fixture.h"
#include "commands/imports.h"
#include "imports/pending_backfill.h"
#include "ingest/ingest_fixture.h"
#include "vault/command_fixture.h"

namespace brevonix::chatgpt_export {
namespace {

namespace fs = std::filesystem;
using testing::json;

// Calls the commands by name with JSON arguments and checks the JSON replies together with the
// events the shell recorded. The export commands and the general import commands share one table,
// so that a cancel can be sent while an export import is running. A test that needs real results
// calls use_vault first, because the commands answer with an error until a vault is set. Exports
// are small folders written by export_folder, and events_named picks out the events of one kind in
// the order they were emitted.
class ChatExportCommands : public testing::CommandFixture {
protected:
    ChatExportCommands() {
        register_chatgpt_export_commands(table);
        vault::register_import_commands(table);
    }
    // Writes one conversation of `images` images but files only for the first `present` of them;
    // the rest count as missing. With (3, 2) the files cover file-cmdx0000 and file-cmdx0001, and
    // file-cmdx0002 is absent. The folder is named after `images` alone, so two calls with the
    // same number in one test would write to the same place.
    fs::path export_folder(int images, int present) {
        const fs::path root = tmp_ / ("export" + std::to_string(images));
        std::vector<std::pair<std::string, std::string>> files{
            {"conversations.json", json::array({testing::image_conversation("c", "Album", 1000, images, "cmdx000")}).dump()}};
        for (int i = 0; i < present; ++i)
            files.emplace_back("file-cmdx000" + std::to_string(i) + "-p.png", testing::numbered_png(300 + i));
        testing::write_tree(root, files);
        return root;
    }
    std::vector<codec::json> events_named(const std::string& name) {
        // The payloads are copied under the shell's lock, so the caller can examine them after it
        // is released.
        std::lock_guard lock(shell.mu);
        std::vector<codec::json> out;
        for (const auto& [event, payload] : shell.events)
            if (event == name) out.push_back(payload);
        return out;
    }
};

TEST_F(ChatExportCommands, EveryCommandNeedsAVault) {
    const std::pair<const char*, json> calls[] = {
        {"cmd_inspect_chatgpt_export", {{"sourcePath", "/x"}}},
        {"cmd_import_chatgpt_export", {{"options", {{"source_path", "/x"}}}}},
        {"cmd_get_pending_backfill", json::object()},
        {"cmd_clear_pending_backfill", json::object()},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).text, "Vault not configured") << name;
    // A malformed record fails before the command runs, naming the field.
    const auto bad = call("cmd_import_chatgpt_export", {{"options", {{"tags", "x"}}}});
    // No vault is set here either, so getting this text and not "Vault not configured" shows that
    // arguments are decoded before the vault is looked up.
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text, "invalid args `options` for command `cmd_import_chatgpt_export`: tags: invalid type: string \"x\", "
                        "expected a sequence");
}

TEST_F(ChatExportCommands, ImportAnnouncesTheFirstNewAssetOnce) {
    use_vault();
    const fs::path source = export_folder(3, 2);
    // An explicit null for `sinceMs` is accepted and means no lower bound.
    const auto preview = ok("cmd_inspect_chatgpt_export", {{"sourcePath", source.string()}, {"sinceMs", nullptr}});
    EXPECT_EQ(preview["available_local_files"], 2);
    EXPECT_EQ(preview["missing_remote_files"], 1);

    const auto report = ok("cmd_import_chatgpt_export", {{"options", {{"source_path", source.string()}, {"tags", {"#历史导出"}}}}});
    EXPECT_EQ(report["added"], 2);
    EXPECT_EQ(report["missing_remote"], 1);
    const auto updated = events_named("vault://assets-updated");
    // Two images were added but a single event goes out, carrying the id of the first.
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0], report["imported_asset_ids"][0]);
    const auto progress = events_named("chatgpt-export-progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["phase"], "done");
    // The final count covers the missing image too: two added and one missing make three.
    EXPECT_EQ(progress.back()["processed"], 3);

    const auto store = ok("cmd_get_pending_backfill");
    ASSERT_EQ(store["items"].size(), 1u);
    EXPECT_EQ(store["items"][0]["external_file_id"], "file-cmdx0002");

    // Nothing new the second time: no announcement.
    EXPECT_EQ(ok("cmd_import_chatgpt_export", {{"options", {{"source_path", source.string()}}}})["added"], 0);
    EXPECT_EQ(events_named("vault://assets-updated").size(), 1u);

    // Clearing replies with null, so success is seen only in the empty list read afterwards.
    EXPECT_TRUE(ok("cmd_clear_pending_backfill").is_null());
    EXPECT_TRUE(ok("cmd_get_pending_backfill")["items"].empty());
}

TEST_F(ChatExportCommands, ACancelStopsTheImportBetweenImages) {
    use_vault();
    const fs::path source = export_folder(9, 9);
    // Sending the cancel from within the progress event fixes the moment it arrives; a cancel from
    // a timer could land before the fifth image or after the ninth.
    shell.on_emit = [&](std::string_view event, const codec::json& payload) {
        if (event == "chatgpt-export-progress" && payload["phase"] == "importing" && payload["processed"] == 4)
            (void)dispatcher.call("cmd_cancel_import", {{"importId", "imp-1"}});
    };
    // `importId` stands beside `options`, not inside it, and must match the id the cancel names.
    const auto report = ok("cmd_import_chatgpt_export", {{"options", {{"source_path", source.string()}}}, {"importId", "imp-1"}});
    // The handler is removed before further commands run, so that it cannot act on their events.
    shell.on_emit = nullptr;
    EXPECT_TRUE(report["cancelled"].get<bool>());
    EXPECT_EQ(report["scanned"], 5);  // the fifth was under way when the cancel came
    EXPECT_EQ(report["added"], 5);
    // The id is free again once the import has ended.
    EXPECT_FALSE(ok("cmd_cancel_import", {{"importId", "imp-1"}}).get<bool>());
}

}  // namespace
}  // namespace brevonix::chatgpt_export
