// The pending backfill store, the import of an export into a real vault (progress, counts,
// reruns, a later export that supplies what was missing, prompts filled in) and the inspection.
#include "imports/chatgpt_export_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "chat_export_fixture.h"
#include "common/atomic_write.h"
#include "common/ids.h"
#include "imports/pending_backfill.h"
#include "ingest/ingest_fixture.h"

namespace brevonix::chatgpt_export {
namespace {

namespace fs = std::filesystem;
using testing::ChatNode;
using testing::conversation;
using testing::image_part;
using testing::json;

// Runs the import, the inspection and the pending store against a real vault with exports written
// into a temporary directory. An image found in the export is ingested; one that is not found goes
// into the pending store, and it leaves the store once an asset with the same external file id is
// in the vault. Tests check the returned report and then look at what was kept: database fields,
// sidecars and the store file. Vault and database last for a whole test, so later runs build on
// earlier ones and the order of steps matters.
PendingBackfillItem item(const std::string& file_id, const std::string& conv = "c1") {
    return PendingBackfillItem{"chatgpt", conv, "Title", file_id, "m-" + file_id, 1000, "prompt"};
}

class ChatExportImport : public testing::IngestFixture {
protected:
    ChatExportImport() { organiser_rules_only(); }

    fs::path store_file() { return pending_backfill_path(vault_); }

    // A folder export: the documents and the images named (each a distinct drawn picture).
    fs::path folder_export(const std::string& name, const json& conversations, const std::vector<std::string>& images,
                           const std::string& images_under = "dalle-generations/") {
        const fs::path root = tmp_ / name;
        std::vector<std::pair<std::string, std::string>> files{{"conversations.json", conversations.dump()}};
        // Each id becomes a path such as "dalle-generations/file-aaaa0000-picture.png". An id that
        // is in the conversations but not in `images` gets no file, which is how tests produce
        // missing images.
        for (const auto& id : images)
            files.emplace_back(images_under + testing::export_image_name(id), testing::numbered_png(next_picture_++));
        testing::write_tree(root, files);
        return root;
    }

    // Takes the options by value, so filling in the source path leaves the caller's object as it
    // was. Events are collected only when a vector is passed.
    ChatGptExportImportReport run(const fs::path& source, ChatGptExportImportOptions options = {},
                                  std::vector<ChatGptExportProgressEvent>* events = nullptr) {
        options.source_path = source.string();
        return import_chatgpt_export(vault_, *db_, options, [&](const ChatGptExportProgressEvent& e) {
            if (events) events->push_back(e);
        });
    }

    // Each scanned image ends in exactly one of four outcomes. For the ten-image export that is 8
    // added + 0 skipped + 2 missing + 0 failed = 10.
    static void expect_sums(const ChatGptExportImportReport& r) {
        EXPECT_EQ(r.added + r.skipped_existing + r.missing_remote + r.failed, r.scanned);
    }

    // Rises across all exports of one test, so pictures in different folders never have equal
    // bytes and a skipped image is skipped for its id, not for its content. Tests that draw their
    // own pictures use numbers from 501 up to stay clear of it.
    int next_picture_ = 1;
};

TEST_F(ChatExportImport, StorePrunesWhatTheVaultHoldsOnRead) {
    // A store that was never written reads as a default one, without an error.
    ASSERT_EQ(read_pending_backfill(vault_, &*db_), PendingBackfillStore{});  // no file yet
    write_pending_backfill(vault_, PendingBackfillStore{{item("file-one"), item("file-two"), item("file-three")}, 77});
    // The exact text is kept to compare against later; the check below also fixes the two-space
    // indentation and `provider` as the first key of an item.
    const std::string written = testing::read_file(store_file());
    EXPECT_NE(written.find("\n  \"items\": [\n    {\n      \"provider\": \"chatgpt\","), std::string::npos) << written;

    // Nothing of the export in the vault: nothing pruned, the file untouched.
    EXPECT_EQ(read_pending_backfill(vault_, &*db_).items.size(), 3u);
    EXPECT_EQ(testing::read_file(store_file()), written);

    // The image arrives through an ordinary ingest, not an export import: the external file id
    // alone is enough to take it off the list.
    auto p = payload();
    p.external_file_id = "file-two";
    ingest(p, testing::numbered_png(900));
    const auto pruned = read_pending_backfill(vault_, &*db_);
    ASSERT_EQ(pruned.items.size(), 2u);
    EXPECT_EQ(pruned.items[1].external_file_id, "file-three");
    // Pruning on read keeps the time stamp; only a write, a clear or an import gives a new one.
    EXPECT_EQ(pruned.updated_at, 77);
    // Passing no database turns pruning off, so this shows what the file itself contains.
    EXPECT_EQ(read_pending_backfill(vault_, nullptr), pruned);  // the file now holds the two

    const std::int64_t before = vault::now_ms();
    clear_pending_backfill(vault_);
    const auto cleared = read_pending_backfill(vault_, nullptr);
    EXPECT_TRUE(cleared.items.empty());
    EXPECT_GE(cleared.updated_at, before);
    EXPECT_NE(testing::read_file(store_file()).find("\"items\": []"), std::string::npos);
}

TEST_F(ChatExportImport, UnreadableStoresReadEmptyAndOptionalKeysReadNull) {
    // In turn: a store without `updated_at`, text that is no JSON, an item without its required
    // file id, and an item that lacks only optional keys. The unknown key "x" in the last one does
    // no harm.
    const std::pair<const char*, std::size_t> cases[] = {
        {R"({"items":[]})", 0},
        {"not json", 0},
        {R"({"items":[{"provider":"chatgpt","external_conv_id":"c"}],"updated_at":1})", 0},
        {R"({"items":[{"provider":"chatgpt","external_conv_id":"c","external_file_id":"f","source_created_at":5}],"updated_at":1,"x":2})",
         1},
    };
    for (const auto& [content, items] : cases) {
        media::write_atomic_impl(store_file(), content, false);
        EXPECT_EQ(read_pending_backfill(vault_, nullptr).items.size(), items) << content;
    }
    // The file still holds the last case of the table, so that one has to stay the readable one.
    const auto store = read_pending_backfill(vault_, nullptr);
    EXPECT_FALSE(store.items[0].external_msg_id);
    write_pending_backfill(vault_, store);
    // A key that was absent when read is written back as an explicit null, not left out again.
    EXPECT_NE(testing::read_file(store_file()).find("\"external_msg_id\": null"), std::string::npos);
}

TEST_F(ChatExportImport, AnImportKeepsAClearMadeWhileItRan) {
    write_pending_backfill(vault_, PendingBackfillStore{{item("file-old"), item("file-got")}, 5});
    // What a run found: one new missing image, and one pending image it received.
    PendingBackfillDelta delta{{item("file-new")}, {"file-got"}};
    clear_pending_backfill(vault_);  // the user cleared the queue meanwhile
    // The delta is applied to the store as it is on disk now. Had the run saved the list it saw at
    // its start, file-old would come back after the user cleared it; as it is, only file-new
    // remains, and removing the absent file-got changes nothing.
    const auto written = apply_pending_backfill_delta(vault_, delta, 123);
    ASSERT_EQ(written.items.size(), 1u);
    EXPECT_EQ(written.items[0].external_file_id, "file-new");
    EXPECT_EQ(written.updated_at, 123);
    EXPECT_EQ(read_pending_backfill(vault_, nullptr), written);

    // A store file that is no store is set aside, not overwritten unseen.
    media::write_atomic_impl(store_file(), "{broken", false);
    (void)apply_pending_backfill_delta(vault_, {}, 124);
    bool aside = false;
    for (const auto& e : fs::directory_iterator(store_file().parent_path()))
        aside |= e.path().filename().string().starts_with("pending_backfill.json.rejected-");
    EXPECT_TRUE(aside);
}

TEST_F(ChatExportImport, TenImagesWithProgressRerunsAndALaterExport) {
    // Ten images over two conversations: eight in the export (two places), two missing.
    json convs = json::array({testing::image_conversation("conv-a", "Alpha", 1000, 6, "aaaa000"),
                              testing::image_conversation("conv-b", "", 2000, 4, "bbbb000")});
    std::vector<std::string> present;
    // All six images of conv-a and the first two of conv-b get files, which leaves file-bbbb0002
    // and file-bbbb0003 missing.
    for (int i = 0; i < 6; ++i) present.push_back("file-aaaa000" + std::to_string(i));
    present.push_back("file-bbbb0000");
    present.push_back("file-bbbb0001");
    const fs::path first = folder_export("first", convs, present);

    std::vector<ChatGptExportProgressEvent> events;
    ChatGptExportImportOptions options;
    // Covers the tag rules: outer blanks and then leading "#" signs are removed, and a tag with
    // nothing left, like "##", is dropped. There is no second trim, so "# moodboard" keeps its
    // inner blank and is stored as " moodboard".
    options.tags = {"  #cover ", "##", "logo", "# moodboard"};
    const auto report = run(first, options, &events);
    EXPECT_EQ(report.scanned, 10u);
    EXPECT_EQ(report.added, 8u);
    EXPECT_EQ(report.missing_remote, 2u);
    EXPECT_EQ(report.failed, 0u);
    expect_sums(report);
    EXPECT_EQ(report.pending_backfill_total, 2u);
    EXPECT_EQ(report.imported_asset_ids.size(), 8u);

    std::vector<std::uint64_t> processed;
    for (const auto& e : events) processed.push_back(e.processed);
    // `processed` is the number finished before the image now starting. Events come before every
    // fourth image (0, 4, 8) and before the last (9), then "done" reports 10.
    EXPECT_EQ(processed, (std::vector<std::uint64_t>{0, 4, 8, 9, 10}));
    EXPECT_EQ(events.front().phase, "importing");
    EXPECT_EQ(events.front().total, 10u);
    EXPECT_EQ(events.front().current_title, "Alpha");
    // At 8 processed the next image is the third of conv-b, since conv-a takes the first six. Its
    // title is an empty string, which is reported as no title.
    EXPECT_EQ(events[2].current_title, std::nullopt);  // the untitled conversation
    EXPECT_EQ(events.back().phase, "done");
    EXPECT_EQ(events.back().added, 8u);
    EXPECT_EQ(events.back().missing_remote, 2u);
    EXPECT_FALSE(events.back().current_title);

    // The chain of versions, the prompts, the tags and the stored type.
    const std::string first_id = report.imported_asset_ids[0];
    const std::string second_id = report.imported_asset_ids[1];
    EXPECT_EQ(field(first_id, "origin_type"), "ai_gen");
    EXPECT_EQ(field(second_id, "origin_type"), "ai_iterate");
    // The version link is stored as an edge with the newer image as child, beside the origin type.
    EXPECT_EQ(value("SELECT COUNT(*) FROM asset_edges WHERE child_asset_id = '" + second_id + "' AND parent_asset_id = '" + first_id + "'"),
              "1");
    EXPECT_EQ(field(first_id, "user_prompt"), "draw conv-a");
    EXPECT_EQ(field(first_id, "external_file_id"), "file-aaaa0000");
    EXPECT_EQ(field(first_id, "provider"), "chatgpt");
    const auto meta = sidecar(first_id);
    EXPECT_EQ(meta.organization.tags, (std::vector<std::string>{"cover", "logo", " moodboard"}));

    // Reading with the database would prune held images, so two items left also means neither
    // missing image was stored by mistake.
    const auto store = read_pending_backfill(vault_, &*db_);
    ASSERT_EQ(store.items.size(), 2u);
    EXPECT_EQ(store.items[0].external_file_id, "file-bbbb0002");
    EXPECT_EQ(store.items[0].conversation_title, std::nullopt);
    EXPECT_EQ(store.items[0].user_prompt, "draw conv-b");

    // Again: nothing new; present images are duplicates, missing ones counted, not queued twice.
    const auto again = run(first);
    EXPECT_EQ(again.added, 0u);
    EXPECT_EQ(again.skipped_existing, 8u);
    EXPECT_EQ(again.missing_remote, 2u);
    EXPECT_EQ(again.pending_backfill_total, 2u);
    expect_sums(again);

    // A later export, in the per-user folder, that supplies one of the missing images.
    const fs::path later = folder_export("later", convs, {"file-bbbb0002"}, "user-abc/");
    // The same conversations, but a folder with a single image. The eight held images are skipped
    // although their files are absent here, so what the vault holds must be checked before a file
    // is reported missing: 1 + 8 + 1 = 10.
    const auto third = run(later);
    EXPECT_EQ(third.added, 1u);
    EXPECT_EQ(third.missing_remote, 1u);
    EXPECT_EQ(third.skipped_existing, 8u);
    EXPECT_EQ(third.pending_backfill_total, 1u);
    // Read without a database, so it is the import itself that took file-bbbb0002 off the list.
    const auto left = read_pending_backfill(vault_, nullptr);
    ASSERT_EQ(left.items.size(), 1u);
    EXPECT_EQ(left.items[0].external_file_id, "file-bbbb0003");
}

TEST_F(ChatExportImport, DateWindowCancelAndEmptyExports) {
    const fs::path source =
        folder_export("win", json::array({testing::image_conversation("c", "T", 1000, 3, "wwww000")}),
                      {"file-wwww0000", "file-wwww0001", "file-wwww0002"});
    ChatGptExportImportOptions window;
    // The images are at 1001, 1002 and 1003 s, because the helper puts image i at base + 1 + i.
    // With both bounds on 1002 s only the middle one is left, and the others do not even count as
    // scanned.
    window.since_ms = 1'002'000;  // exactly the second image
    window.until_ms = 1'002'000;
    const auto one = run(source, window);
    EXPECT_EQ(one.scanned, 1u);
    EXPECT_EQ(one.added, 1u);

    // A located file that is no regular file is refused unread and counted as failed.
    const fs::path fifo_source =
        folder_export("fifo", json::array({testing::image_conversation("f", "T", 1000, 1, "fifo000")}), {});
    // Opening a FIFO for reading blocks until a writer appears, so an import that opened the file
    // before checking its type would hang here. The name begins with the file id so that the
    // import finds it.
    ASSERT_EQ(::mkfifo((fifo_source / "file-fifo0000-x.png").c_str(), 0600), 0);
    const auto refused = run(fifo_source);
    EXPECT_EQ(refused.failed, 1u);
    expect_sums(refused);

    // Set before the start, the flag must stop the run before its first image. The import is
    // called directly because run() takes no flag; this also covers a null progress callback.
    std::atomic<bool> cancel{true};
    ChatGptExportImportOptions all;
    all.source_path = source.string();
    const auto stopped = import_chatgpt_export(vault_, *db_, all, nullptr, &cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.scanned, 0u);

    // No generated image at all: zero counts, one "done", the store stamped.
    const fs::path none = folder_export("none", json::array({conversation("x", "t", 1, {{"u", "", "user", json::array({"hi"}), 1}})}), {});
    std::vector<ChatGptExportProgressEvent> events;
    const std::int64_t before = vault::now_ms();
    const auto empty = run(none, {}, &events);
    EXPECT_EQ(empty.scanned, 0u);
    // With nothing to import there is no "importing" event, only the final one.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, "done");
    EXPECT_GE(read_pending_backfill(vault_, nullptr).updated_at, before);
}

TEST_F(ChatExportImport, ZipExportWithPointerFormsAndAHeic) {
    const std::vector<ChatNode> nodes{
        {"u", "", "user", json::array({"three pictures"}), 10},
        {"a", "u", "assistant",
         json::array({image_part("file-service://file-ZipOne001"), image_part("sediment://file_00000000zip2#frag"),
                      image_part("custom://file-heicpic01.png")}),
         11},
    };
    // The archive covers a numbered conversations file, an image at the top level and one in a
    // subfolder. The second image has a .webp name but PNG bytes and is still added.
    const fs::path zip = tmp_ / "export.zip";
    testing::write_zip(zip, {{"conversations-000.json", json::array({conversation("z", "Zipped", 5, nodes)}).dump()},
                             {"file-ZipOne001-a.png", testing::numbered_png(501)},
                             {"conv-z/file_00000000zip2-b.webp", testing::numbered_png(502)},
                             {"file-heicpic01.heic", "heic bytes"}});
    const auto report = run(zip);
    EXPECT_EQ(report.scanned, 3u);
    EXPECT_EQ(report.added, 2u);
    EXPECT_EQ(report.missing_remote, 1u);  // the .heic is never indexed
    expect_sums(report);
    // The ids follow the order of the image parts, and the "#frag" of the second pointer is not
    // part of the stored file id.
    EXPECT_EQ(field(report.imported_asset_ids[1], "external_file_id"), "file_00000000zip2");
    EXPECT_EQ(read_pending_backfill(vault_, nullptr).items.at(0).external_file_id, "file-heicpic01");
}

TEST_F(ChatExportImport, PromptsOfAHeldImageAreFilledInNeverReplaced) {
    auto p = payload();
    // The held image has a user prompt but no revised one, while the export offers both. That
    // allows filling in and leaving alone to be checked in one run.
    p.external_file_id = "file-HELD0001";
    p.user_prompt = "my own words";
    const auto held = ingest(p, testing::numbered_png(700));
    const std::vector<ChatNode> nodes{
        {"u", "", "user", json::array({"export words"}), 10},
        {"a", "u", "assistant",
         json::array({image_part("file-service://file-HELD0001", {{"metadata", {{"generation", {{"prompt", "revised!"}}}}}})}),
         11},
    };
    // No image file is written: the prompts come from the conversations alone, and the image is
    // not queued as missing because the vault already has it.
    const fs::path source = folder_export("held", json::array({conversation("h", "Held", 5, nodes)}), {});
    // Must be read before the run, since filling in a prompt is expected to change it.
    const std::string updated_before = field(held.asset_id, "updated_at");
    const auto report = run(source);
    EXPECT_EQ(report.skipped_existing, 1u);
    EXPECT_EQ(report.pending_backfill_total, 0u);
    EXPECT_EQ(field(held.asset_id, "revised_prompt"), "revised!");
    EXPECT_EQ(field(held.asset_id, "user_prompt"), "my own words");
    EXPECT_NE(field(held.asset_id, "updated_at"), updated_before);
    // The sidecar has to agree with the database on both prompts.
    const auto meta = sidecar(held.asset_id);
    EXPECT_EQ(meta.prompts.revised_prompt, "revised!");
    EXPECT_EQ(meta.prompts.user_prompt, "my own words");
}

TEST_F(ChatExportImport, InspectionCountsWithoutWriting) {
    json convs = json::array();
    // Eight conversations with one image each at increasing times; the 3rd and 4th share a time.
    const double times[] = {100, 200, 300, 300, 500, 600, 700, 800};
    for (int i = 0; i < 8; ++i)
        convs.push_back(testing::image_conversation("c" + std::to_string(i), i == 7 ? "" : "T" + std::to_string(i), times[i],
                                                    1, "insp" + std::to_string(i) + "00"));
    // A conversation without images, which counts in the total of nine but not among the eight
    // with images. Its time of 50 s must not become the earliest one.
    convs.push_back(conversation("plain", "no images", 50, {{"u", "", "user", json::array({"hi"}), 50}}));
    const fs::path source = folder_export("inspect", convs, {"file-insp0000", "file-insp1000", "file-insp2000"});
    auto p = payload();
    p.external_file_id = "file-insp1000";  // held, and also in the export
    ingest(p, testing::numbered_png(800));

    const auto preview = inspect_chatgpt_export(*db_, source.string(), std::nullopt, std::nullopt);
    EXPECT_EQ(preview.source_kind, "directory");
    EXPECT_EQ(preview.total_conversations, 9u);
    EXPECT_EQ(preview.conversations_with_images, 8u);
    EXPECT_EQ(preview.total_ai_images, 8u);
    EXPECT_EQ(preview.matched_images, 8u);
    // A held image counts here even if the export has its file as well, so file-insp1000 is not
    // among the available ones: 1 held + 2 available + 5 missing = 8 matched.
    EXPECT_EQ(preview.already_in_vault, 1u);
    EXPECT_EQ(preview.available_local_files, 2u);
    EXPECT_EQ(preview.missing_remote_files, 5u);
    // Spans the image times, not the conversation times: the first image comes one second after
    // its conversation's 100 s, hence 101 s in milliseconds.
    EXPECT_EQ(preview.earliest_ts, 101'000);
    EXPECT_EQ(preview.latest_ts, 801'000);
    std::vector<std::string> samples;
    for (const auto& s : preview.sample_conversations) samples.push_back(s.external_conv_id);
    // At most six samples, newest first, so c1 and c0 fall away. c2 and c3 share a time and keep
    // the order of the export.
    EXPECT_EQ(samples, (std::vector<std::string>{"c7", "c6", "c5", "c4", "c2", "c3"}));
    // An empty title is replaced by a placeholder in the preview, whereas the import reports it as
    // absent.
    EXPECT_EQ(preview.sample_conversations[0].title, "未命名对话");
    EXPECT_EQ(preview.sample_conversations[0].image_count, 1u);
    EXPECT_EQ(preview.sample_conversations[0].created_at, 801'000);

    // A window before everything: counted in the totals, nothing matched, times still spanned.
    const auto early = inspect_chatgpt_export(*db_, source.string(), std::nullopt, 1);
    EXPECT_EQ(early.total_ai_images, 8u);
    EXPECT_EQ(early.matched_images, 0u);
    EXPECT_TRUE(early.sample_conversations.empty());
    EXPECT_EQ(early.earliest_ts, 101'000);
    // Inspecting creates no store file, and the one asset is the picture ingested above.
    EXPECT_FALSE(fs::exists(store_file()));
    EXPECT_EQ(asset_count(), 1);

    // A conversations file named directly is a source of its own kind; the 0 to 0 window plays no
    // part in that.
    const auto nothing = inspect_chatgpt_export(*db_, (source / "conversations.json").string(), 0, 0);
    EXPECT_EQ(nothing.source_kind, "json");
}

}  // namespace
}  // namespace brevonix::chatgpt_export
