#include <gtest/gtest.h>

#include "ingest/ingest_fixture.h"
#include "ingest/manifest_reads.h"
#include "media/png_text_chunks.h"
#include "vault/rebuild.h"
#include "vault/sidecar_walk.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;
using IngestCore = IngestFixture;

TEST_F(IngestCore, EmptyContentIsRefusedFirst) {
    auto p = payload();
    p.external_file_id = "f1";
    EXPECT_EQ(error_of(p, ""), "Empty asset payload");
}

TEST_F(IngestCore, SameContentTwiceIsOneAsset) {
    const std::string png = numbered_png(1);
    const auto first = ingest(payload(), png);
    const auto second = ingest(payload("claude"), png);
    EXPECT_FALSE(first.deduplicated);
    EXPECT_TRUE(second.deduplicated);
    EXPECT_TRUE(second.vault_ready);
    EXPECT_EQ(second.asset_id, first.asset_id);
    EXPECT_EQ(second.root_asset_id, first.root_asset_id);
    EXPECT_EQ(asset_count(), 1);

    // With a provider file id the content check does not run: two files, two assets.
    auto a = payload();
    a.external_file_id = "x1";
    auto b = payload();
    b.external_file_id = "x2";
    EXPECT_FALSE(ingest(a, png).deduplicated);
    EXPECT_FALSE(ingest(b, png).deduplicated);
    EXPECT_EQ(asset_count(), 3);
}

TEST_F(IngestCore, ProviderFileIdNamesTheFirstAssetAndCompletesItsPrompts) {
    auto p = payload("  midjourney ");
    p.external_file_id = "file-1";
    const auto first = ingest(p, numbered_png(2));
    EXPECT_EQ(field(first.asset_id, "provider"), "midjourney");

    auto again = payload("midjourney");
    again.external_file_id = "file-1";
    const auto second = ingest(again, numbered_png(3));
    EXPECT_TRUE(second.deduplicated);
    EXPECT_EQ(second.asset_id, first.asset_id);
    EXPECT_EQ(field(first.asset_id, "user_prompt"), "<null>");

    again.user_prompt = "a heron at dawn";
    again.thread_context = "context";
    const auto third = ingest(again, numbered_png(4));
    EXPECT_TRUE(third.deduplicated);
    EXPECT_EQ(third.asset_id, first.asset_id);
    EXPECT_EQ(field(first.asset_id, "user_prompt"), "a heron at dawn");
    EXPECT_EQ(field(first.asset_id, "thread_context"), "context");
    EXPECT_EQ(sidecar(first.asset_id).prompts.user_prompt, "a heron at dawn");
    EXPECT_EQ(asset_count(), 1);
}

TEST_F(IngestCore, BlankProviderFileIdCountsAsAbsent) {
    auto p = payload("sora");
    p.external_file_id = "";
    const auto a = ingest(p, numbered_png(5));
    p.external_file_id = "  ";
    const auto b = ingest(p, numbered_png(6));
    EXPECT_FALSE(b.deduplicated);
    EXPECT_NE(a.asset_id, b.asset_id);
    EXPECT_EQ(field(a.asset_id, "external_file_id"), "<null>");
    EXPECT_TRUE(ingest(p, numbered_png(5)).deduplicated);  // the content check runs instead
}

TEST_F(IngestCore, PngGetsProvenanceChunksJpegIsStoredUnchanged) {
    const std::string png = numbered_png(7, 40, 30);
    auto p = payload();
    p.user_prompt = "prompt \\*bold\\*";
    p.width = 999;
    const auto pr = ingest(p, png);
    const std::string stored = read_file(stored_file(pr.asset_id));
    EXPECT_NE(stored, png);
    const auto chunks = media::read_png_itxt_chunks(stored);
    bool carries_id = false;
    for (const auto& [key, text] : chunks) carries_id |= text == pr.asset_id;
    EXPECT_TRUE(carries_id);
    auto meta = sidecar(pr.asset_id);
    EXPECT_EQ(meta.sha256, media::compute_sha256_hex(png));
    EXPECT_EQ(meta.stored_sha256, media::compute_sha256_hex(stored));
    EXPECT_EQ(meta.width, 40u);  // the decoded size beats the payload's hint
    EXPECT_EQ(meta.prompts.user_prompt, "prompt *bold*");
    EXPECT_EQ(field(pr.asset_id, "thumb_rel_path"), "thumbs/" + pr.asset_id + ".webp");
    EXPECT_TRUE(fs::exists(thumb_of(pr.asset_id)));
    EXPECT_FALSE(meta.palette.empty());
    EXPECT_NE(field(pr.asset_id, "ok_l"), "<null>");

    const std::string jpeg = jpeg_bytes(solid_image(32, 24, {20, 140, 60}));
    const auto jr = ingest(payload(), jpeg);
    EXPECT_EQ(read_file(stored_file(jr.asset_id)), jpeg);
    meta = sidecar(jr.asset_id);
    EXPECT_EQ(meta.sha256, meta.stored_sha256);
    EXPECT_EQ(meta.mime_type, "image/jpeg");
    EXPECT_EQ(field(jr.asset_id, "media_type"), "image");
}

TEST_F(IngestCore, ParentReferenceMakesTheEdgeAndTheRoot) {
    db_->exec("INSERT INTO projects (id, name, created_at) VALUES ('prj_a', 'A', 1)");
    auto p0 = payload();
    p0.project_id = "prj_a";
    const auto root = ingest(p0, numbered_png(10));

    auto p1 = payload("chatgpt", "ai_gen");
    p1.parent_asset_id = root.asset_id;
    const auto child = ingest(p1, numbered_png(11));
    EXPECT_EQ(child.root_asset_id, root.asset_id);
    EXPECT_EQ(field(child.asset_id, "origin_type"), "ai_iterate");
    EXPECT_EQ(field(child.asset_id, "project_id"), "prj_a");  // inherited
    EXPECT_EQ(value("SELECT parent_asset_id || '>' || child_asset_id || ':' || edge_type FROM asset_edges"),
              root.asset_id + ">" + child.asset_id + ":ai_iterate");

    auto p2 = payload("chatgpt", "local_edit");
    p2.parent_asset_id = child.asset_id;
    const auto grandchild = ingest(p2, numbered_png(12), std::string("local_cutout"));
    EXPECT_EQ(grandchild.root_asset_id, root.asset_id);
    EXPECT_EQ(sidecar(grandchild.asset_id).lineage_parents,
              (std::vector<models::LineageParentRef>{{child.asset_id, "local_cutout"}}));

    // Several parents: blanks, repeats, unknown ids and the asset itself are skipped.
    auto p3 = payload();
    p3.lineage_edge_type = " blend ";
    p3.parent_asset_ids = std::vector<std::string>{" " + child.asset_id, "", "ast_missing", child.asset_id,
                                                   grandchild.asset_id};
    const auto composed = ingest(p3, numbered_png(13));
    EXPECT_EQ(sidecar(composed.asset_id).lineage_parents,
              (std::vector<models::LineageParentRef>{{child.asset_id, "blend"}, {grandchild.asset_id, "blend"}}));

    // An unknown parent id gives no parent; the asset is its own root.
    auto p4 = payload("chatgpt", "ai_iterate");
    p4.parent_asset_id = "ast_unknown";
    p4.previous_external_file_id = "never-looked-up";
    const auto orphan = ingest(p4, numbered_png(14));
    EXPECT_EQ(orphan.root_asset_id, orphan.asset_id);
    EXPECT_EQ(field(orphan.asset_id, "origin_type"), "ai_gen");
}

TEST_F(IngestCore, RemixIntentGivesPrimaryAndReferenceParents) {
    const auto primary = ingest(payload(), numbered_png(20));
    const auto reference = ingest(payload(), numbered_png(21));
    db_->exec("INSERT INTO remix_intents (id, target_provider, primary_asset_id, ref_asset_ids_json, status, "
              "expires_at, created_at) VALUES ('int_1', 'chatgpt', '" + primary.asset_id + "', '[\"ast_ghost\", \"" +
              reference.asset_id + "\"]', 'pending', 0, 0)");
    auto p = payload();
    p.intent_id = "int_1";
    const auto made = ingest(p, numbered_png(22));
    EXPECT_EQ(made.root_asset_id, primary.asset_id);
    EXPECT_EQ(sidecar(made.asset_id).lineage_parents,
              (std::vector<models::LineageParentRef>{{primary.asset_id, "ai_remix_primary"},
                                                     {"ast_ghost", "ai_reference"},
                                                     {reference.asset_id, "ai_reference"}}));
    // The reference without a row has no edge in the index.
    EXPECT_EQ(value("SELECT COUNT(*) FROM asset_edges WHERE child_asset_id = '" + made.asset_id + "'"), "2");
    EXPECT_EQ(value("SELECT status FROM remix_intents WHERE id = 'int_1'"), "fulfilled");
}

TEST_F(IngestCore, OriginTypeRules) {
    struct Case {
        const char* in;
        const char* stored;
    };
    int n = 30;
    for (const Case& c : {Case{"ai_iterate", "ai_gen"}, Case{"", "ai_gen"}, Case{"  ", "ai_gen"},
                          Case{" import ", " import "}, Case{"web_edit", "web_edit"}}) {
        const auto r = ingest(payload("chatgpt", c.in), numbered_png(n++));
        EXPECT_EQ(field(r.asset_id, "origin_type"), c.stored) << c.in;
    }
}

TEST_F(IngestCore, ProjectsAndTags) {
    db_->exec("INSERT INTO projects (id, name, created_at, auto_tags_json) VALUES "
              "('p1', 'One', 1, '[\"auto\",\"Poster\"]'), ('p2', 'Two', 1, '[\"two\"]')");
    auto p = payload();
    p.project_ids = std::vector<std::string>{" ", " p1 ", "p1", "p2"};
    p.tags = std::vector<std::string>{"poster", "mine", "poster"};
    const auto r = ingest(p, numbered_png(40));
    EXPECT_EQ(field(r.asset_id, "project_id"), "p1");
    const auto meta = sidecar(r.asset_id);
    EXPECT_EQ(meta.organization.project_ids, (std::vector<std::string>{"p1", "p2"}));
    // Payload tags as sent, then the organiser's (an 8x6 image is wide), then the projects' own.
    EXPECT_EQ(meta.organization.tags,
              (std::vector<std::string>{"poster", "mine", "poster", "横版宽屏", "auto", "Poster", "two"}));
    EXPECT_EQ(column(*db_, "SELECT t.name FROM tags t JOIN asset_tags at ON at.tag_id = t.id WHERE at.asset_id = '" +
                               r.asset_id + "' ORDER BY t.name"),
              (std::vector<std::string>{"Poster", "auto", "mine", "poster", "two", "横版宽屏"}));
    EXPECT_EQ(column(*db_, "SELECT project_id FROM asset_projects WHERE asset_id = '" + r.asset_id +
                               "' ORDER BY project_id"),
              (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(meta.organization.workflow_status, "draft");
    EXPECT_EQ(field(r.asset_id, "workflow_status"), "draft");
    EXPECT_EQ(meta.organization.rating, 0);
    EXPECT_EQ(meta.schema_version, 2u);
}

TEST_F(IngestCore, OrganiserTagsProjectAndCategoryReachSidecarAndIndex) {
    db_->exec("INSERT INTO projects (id, name, created_at) VALUES ('p-coffee', 'Coffee', 1)");
    db_->exec("INSERT INTO categories (id, name) VALUES ('c-ill', '插画'), ('c-brand', '品牌视觉')");
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        models::AutomationRule rule;
        rule.id = "rule_1";
        rule.name = "coffee";
        rule.enabled = true;
        rule.keywords = {"咖啡"};
        rule.target_project_id = "p-coffee";
        rule.add_tags = {"咖啡项目"};
        m.automation.rules = {rule};
    });
    auto p = payload();
    p.user_prompt = "Please generate a single image\n咖啡 packaging mockup";
    p.model = "dall-e-3";
    p.tags = std::vector<std::string>{"mine"};
    const auto r = ingest(p, png_bytes(solid_image(300, 200, {220, 20, 20})));

    const std::vector<std::string> expected = {"mine", "咖啡项目", "横版宽屏", "电商产品", "DALL-E"};
    const auto meta = sidecar(r.asset_id);
    EXPECT_EQ(meta.organization.tags, expected);
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(column(*db_, "SELECT t.name FROM tags t JOIN asset_tags at ON at.tag_id = t.id WHERE at.asset_id = '" +
                               r.asset_id + "' ORDER BY t.name"),
              sorted);
    EXPECT_EQ(meta.organization.project_id, "p-coffee");
    EXPECT_EQ(field(r.asset_id, "project_id"), "p-coffee");
    EXPECT_EQ(meta.organization.category_id, "c-brand");
    EXPECT_EQ(field(r.asset_id, "category_id"), "c-brand");
    EXPECT_EQ(field(r.asset_id, "color_family"), "red");

    // With both switches off only the rule acts.
    models::update_vault_manifest(vault_, [](models::VaultManifestV1& m) {
        m.automation.auto_tag = false;
        m.automation.auto_categorize = false;
    });
    const auto second = ingest(p, png_bytes(solid_image(300, 200, {20, 20, 220})));
    EXPECT_EQ(sidecar(second.asset_id).organization.tags, (std::vector<std::string>{"mine", "咖啡项目"}));
    EXPECT_EQ(field(second.asset_id, "project_id"), "p-coffee");
    EXPECT_FALSE(sidecar(second.asset_id).organization.category_id);
    EXPECT_EQ(field(second.asset_id, "color_family"), "blue");
}

// An import run keeps what it read of vault.json, but a change of the settings during the run
// reaches the files after it, and an ingest into another vault reads that vault's own.
TEST_F(IngestCore, ManifestKeptForARunFollowsItsChanges) {
    vault::ManifestReadsMemo memo;
    const vault::ManifestReadsScope kept(&memo);
    auto p = payload();
    p.user_prompt = "poster";
    const auto first = ingest(p, png_bytes(solid_image(300, 200, {220, 20, 20})));
    EXPECT_FALSE(sidecar(first.asset_id).organization.tags.empty());

    organiser_rules_only();
    const auto second = ingest(p, png_bytes(solid_image(300, 200, {20, 20, 220})));
    EXPECT_TRUE(sidecar(second.asset_id).organization.tags.empty());

    const fs::path other = tmp_ / "other";
    (void)vault::ensure_vault_initialized(other);
    SQLite::Database other_db = db::open_vault_db(other);
    const auto there = vault::ingest_asset_bytes_with_edge_override(other, other_db, p, numbered_png(7), std::nullopt);
    EXPECT_TRUE(fs::exists(db::thumbs_dir(other) / (there.asset_id + ".webp")));
    EXPECT_FALSE(fs::exists(db::thumbs_dir(vault_) / (there.asset_id + ".webp")));
}

TEST_F(IngestCore, FailedIndexRowLeavesNothingBehind) {
    auto p = payload();
    p.project_id = "prj_missing";
    const std::string error = error_of(p, numbered_png(50));
    EXPECT_NE(error.find("FOREIGN KEY"), std::string::npos) << error;
    EXPECT_EQ(asset_count(), 0);
    EXPECT_TRUE(vault::collect_all_meta_sidecars(vault_ / "assets").empty());
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(vault_ / "assets"))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 0u);
    EXPECT_TRUE(!fs::exists(db::thumbs_dir(vault_)) || fs::is_empty(db::thumbs_dir(vault_)));
}

TEST_F(IngestCore, StoredNameFolderAndKinds) {
    auto p = payload();
    p.file_name = "C:\\work\\my:pic?.v2.JPG";
    p.source_created_at = 1'615'000'000'000;  // March 2021
    const auto r = ingest(p, numbered_png(60));
    EXPECT_EQ(field(r.asset_id, "file_rel_path"), "assets/2021/03/" + r.asset_id + "/my_pic_.v2.png");

    auto doc = payload("claude", "ai_artifact");
    doc.file_name = "notes.md";
    doc.title = "   " + std::string(100, 'T');
    doc.palette_override = std::vector<std::string>{"#ABCDEF", "nope", " #123456 "};
    const auto d = ingest(doc, "# Heading\n\nSome searchable words here.\n");
    auto meta = sidecar(d.asset_id);
    EXPECT_EQ(meta.media_type, "document");
    ASSERT_TRUE(meta.extracted_text);
    EXPECT_NE(meta.extracted_text->find("searchable"), std::string::npos);
    EXPECT_EQ(meta.organization.title, std::string(80, 'T'));
    EXPECT_EQ(meta.palette, (std::vector<std::string>{"#abcdef", "#123456"}));
    EXPECT_EQ(meta.dominant_hex, "#abcdef");
    EXPECT_EQ(field(d.asset_id, "color_family"), "blue");

    // A zero byte early in the text keeps the text reader away.
    auto binary = payload("claude", "ai_artifact");
    binary.file_name = "dump.md";
    std::string bytes = "# Heading\n";
    bytes += '\0';
    bytes += "hidden words\n";
    EXPECT_FALSE(sidecar(ingest(binary, bytes).asset_id).extracted_text);

    // A payload text wins over the reader's, cut at a character boundary.
    auto given = payload("claude", "ai_artifact");
    given.file_name = "long.md";
    std::string text;
    for (int i = 0; i < 70'000 / 3; ++i) text += "\xe7\xbf\xa0";
    given.extracted_text = text;
    EXPECT_EQ(sidecar(ingest(given, "other").asset_id).extracted_text->size(), 65'535u);
}

TEST_F(IngestCore, SourceLinkRule) {
    auto with_conv = payload();
    with_conv.external_conv_id = "conv-1";
    with_conv.canonical_url = "https://chat.example/c/conv-1";
    const auto a = ingest(with_conv, numbered_png(70));
    EXPECT_EQ(field(a.asset_id, "source_url"), "<null>");
    EXPECT_NE(field(a.asset_id, "conversation_id"), "<null>");

    auto page = payload();
    page.canonical_url = "  https://page.example/post ";
    const auto b = ingest(page, numbered_png(71));
    EXPECT_EQ(field(b.asset_id, "source_url"), "https://page.example/post");
}

TEST_F(IngestCore, RebuildHonoursThePendingMarker) {
    const auto kept = ingest(payload(), numbered_png(80));
    const fs::path kept_folder = stored_file(kept.asset_id).parent_path();
    EXPECT_FALSE(fs::exists(kept_folder / vault::kIngestPendingMarker));

    // A crash after the commit but before the marker went: the index has the row, so it stays.
    write_file(kept_folder / std::string(vault::kIngestPendingMarker), "");
    // A crash before the commit: files and sidecar, no row.
    auto torn = image_meta("ast_torn");
    const fs::path torn_folder = write_asset(torn);
    write_file(torn_folder / std::string(vault::kIngestPendingMarker), "");

    EXPECT_EQ(vault::rebuild_index_from_disk(vault_, *db_), 1u);
    EXPECT_EQ(column(*db_, "SELECT id FROM assets"), std::vector<std::string>{kept.asset_id});
    EXPECT_FALSE(fs::exists(kept_folder / vault::kIngestPendingMarker));
}

TEST_F(IngestCore, PixelFactsGivenWithAPngStoreWhatDecodingItWould) {
    const vips::VImage picture = solid_image(900, 600, {30, 90, 200})
                                     .insert(solid_image(300, 600, {240, 200, 20}), 600, 0)
                                     .bandjoin_const({255})
                                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                                     .copy_memory();
    const std::string png = png_bytes(picture);
    const media::ImageFacts facts = media::image_facts_of_pixels(picture);
    // Distinct file ids, so that the same content is stored three times.
    auto with_id = [](const char* id) {
        auto p = payload();
        p.external_file_id = id;
        return p;
    };
    const auto plain = ingest(with_id("plain"), png);
    int asked = 0;
    const std::pair<const char*, std::string> given[] = {
        {"given", vault::ingest_asset_bytes_with_edge_override(vault_, *db_, with_id("given"), png, std::nullopt, &facts)
                      .asset_id},
        {"given later", vault::ingest_asset_bytes_with_edge_override(vault_, *db_, with_id("later"), png, std::nullopt,
                                                                     vault::PendingImageFacts([&] {
                                                                         ++asked;
                                                                         return facts;
                                                                     }))
                            .asset_id},
    };
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(field(plain.asset_id, "width"), "900");
    ASSERT_TRUE(fs::exists(thumb_of(plain.asset_id)));
    for (const auto& [name, id] : given) {
        SCOPED_TRACE(name);
        ASSERT_NE(id, plain.asset_id);
        EXPECT_EQ(field(id, "thumb_rel_path"), "thumbs/" + id + ".webp");
        for (const char* col : {"width", "height", "palette_json", "dominant_hex", "file_size", "ok_l"})
            EXPECT_EQ(field(id, col), field(plain.asset_id, col)) << col;
        EXPECT_EQ(sidecar(id).palette, sidecar(plain.asset_id).palette);
        EXPECT_TRUE(read_file(thumb_of(id)) == read_file(thumb_of(plain.asset_id)));
    }
}

TEST_F(IngestCore, FactsGivenLaterAreAskedOnlyForNewPngContent) {
    int asked = 0;
    const vault::PendingImageFacts never_ready = [&]() -> media::ImageFacts {
        ++asked;
        throw std::runtime_error("the facts could not be worked out");
    };
    auto stored_files = [&] {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(vault_ / "assets"))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    };

    // Content stored already is found before anything is asked.
    const std::string png = numbered_png(40);
    const auto first = ingest(payload(), png);
    EXPECT_EQ(vault::ingest_asset_bytes_with_edge_override(vault_, *db_, payload(), png, std::nullopt, never_ready)
                  .asset_id,
              first.asset_id);
    // Other formats are read from their bytes.
    const auto jpeg = vault::ingest_asset_bytes_with_edge_override(
        vault_, *db_, payload(), jpeg_bytes(solid_image(32, 24, {20, 140, 60})), std::nullopt, never_ready);
    EXPECT_EQ(field(jpeg.asset_id, "width"), "32");
    EXPECT_FALSE(sidecar(jpeg.asset_id).palette.empty());
    EXPECT_EQ(asked, 0);

    // Facts that fail while the file is being written leave no file, sidecar or row behind.
    const int files = stored_files();
    const int assets = asset_count();
    EXPECT_THROW(
        (void)vault::ingest_asset_bytes_with_edge_override(vault_, *db_, payload(), numbered_png(41), std::nullopt, never_ready),
        std::runtime_error);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stored_files(), files);
    EXPECT_EQ(asset_count(), assets);
}

}  // namespace
}  // namespace brevonix::testing
