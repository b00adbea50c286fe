// Batch delivery: the selection, the file names, collisions, the cleaning route of each kind,
// the companion files and the gallery.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "delivery/batch_delivery.h"
#include "delivery/companion_files.h"
#include "delivery_fixture.h"
#include "media/png_text_chunks.h"
#include "share_fixture.h"

namespace brevonix::delivery {
namespace {

namespace fs = std::filesystem;
using codec::ojson;

class BatchDelivery : public testing::ShareVaultTest {
protected:
    fs::path dest() const { return tmp_ / "delivery"; }

    BatchDeliverOptions options(std::vector<std::string> ids = {}) {
        BatchDeliverOptions o;
        o.asset_ids = std::move(ids);
        o.dest_dir = "  " + dest().string() + " ";
        return o;
    }
    BatchDeliverReport run(const BatchDeliverOptions& o) {
        auto db = open();
        return batch_deliver_assets(vault_, db, o);
    }
    std::string failure(const BatchDeliverOptions& o) {
        try {
            run(o);
        } catch (const AppError& e) {
            return e.what();
        }
        return "";
    }
    std::vector<std::string> names(const BatchDeliverReport& r) {
        std::vector<std::string> out;
        for (const auto& item : r.sanitization_items) out.push_back(item.file_name);
        return out;
    }
    std::string traced_png() {
        media::PngItxtMeta meta;
        meta.asset_id = "ast";
        meta.user_prompt = "secret prompt";
        return media::inject_png_itxt_chunks(testing::drawn_image(30, 20), meta);
    }
};

TEST_F(BatchDelivery, SelectionWithoutIdsAndItsErrors) {
    EXPECT_EQ(failure(BatchDeliverOptions{.dest_dir = "   "}), "目标导出目录不能为空");
    EXPECT_EQ(failure(options()), "没有可导出的资产");
    {
        auto db = open();
        const testing::ReusedStatements reuse(db);
        for (int i = 0; i < 503; ++i) {
            const std::string id = fmt::format("ast_{:03}", i);
            testing::insert_asset(db, {.id = id, .media_type = "code", .source_created_at = 1000 + i,
                              .file_rel_path = "assets/x/" + id + ".txt"});
        }
        testing::add_project(db, "prj_a");
        testing::insert_asset(db, {.id = "ast_old", .project_id = "prj_a", .media_type = "code", .source_created_at = 1,
                          .file_rel_path = "assets/x/o.txt"});
        testing::insert_asset(db, {.id = "ast_new", .project_id = "prj_a", .media_type = "code", .source_created_at = 9000,
                          .file_rel_path = "assets/x/n.txt"});
        testing::insert_asset(db, {.id = "ast_trash", .project_id = "prj_a", .media_type = "code", .is_archived = 1,
                          .file_rel_path = "assets/x/t.txt"});
    }
    // No stored files: every selected asset is counted as skipped, newest first.
    auto all = run(options());
    EXPECT_EQ(all.skipped_count, 500u);
    EXPECT_EQ(all.exported_count, 0u);

    auto o = options();
    o.project_id = "prj_a";
    EXPECT_EQ(run(o).skipped_count, 2u);
    // The internal folder holds the audit report even when nothing was delivered.
    const auto audit = ojson::parse(read_file_bytes(dest() / "_INTERNAL_DO_NOT_SEND" / "delivery-audit-report.json"));
    EXPECT_EQ(audit["exported_count"], 0);
    EXPECT_TRUE(audit["sanitization_items"].empty());
    EXPECT_FALSE(fs::exists(dest() / "_INTERNAL_DO_NOT_SEND" / "prompts.md"));
}

TEST_F(BatchDelivery, NamesSkipsCollisionsAndExistingFiles) {
    {
        auto db = open();
        add_asset(db, "ast_1", "code", "one", "title = 'Same Name'", "a.txt");
        add_asset(db, "ast_3", "code", "three", "title = 'same name'", "b.TXT");
        add_asset(db, "ast_4", "code", "four", "title = 'Brand {date}'", "c.txt");
    }
    fs::create_directories(dest());
    media::write_atomic_impl(dest() / "04_Brand_19700101.txt", "the user's own file", false);
    auto o = options({"ast_1", "ast_missing", "ast_3", "ast_4"});
    o.safe_anonymous_naming = false;
    const auto r = run(o);
    EXPECT_EQ(r.skipped_count, 1u);
    EXPECT_EQ(names(r), (std::vector<std::string>{"01_Same_Name.txt", "03_same_name.txt", "04_Brand_19700101_2.txt"}));
    EXPECT_EQ(read_file_bytes(dest() / "04_Brand_19700101.txt"), "the user's own file");
    EXPECT_EQ(read_file_bytes(dest() / "04_Brand_19700101_2.txt"), "four");

    // Stems that differ only in letter case collide within a run.
    auto t = options({"ast_1", "ast_3"});
    t.dest_dir = (tmp_ / "second").string();
    t.naming_template = "{title}";
    t.safe_anonymous_naming = false;
    EXPECT_EQ(names(run(t)), (std::vector<std::string>{"Same_Name.txt", "same_name_2.txt"}));
}

TEST_F(BatchDelivery, EachKindTakesItsCleaningRoute) {
    testing::TempDir work;
    ASSERT_TRUE(testing::make_tagged_mp4(work.path() / "v.mp4", "secret title"));
    {
        auto db = open();
        add_asset(db, "ast_img", "image", traced_png(), "title = 'hero', user_prompt = 'the hero shot'", "i.png");
        add_asset(db, "ast_gif", "image", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13), "", "g.gif");
        add_asset(db, "ast_svg", "svg", "<svg><!-- FoliTrove --><metadata>p</metadata></svg>", "", "s.svg");
        add_asset(db, "ast_doc", "document", testing::traced_docx(), "", "d.docx");
        add_asset(db, "ast_vid", "video", read_file_bytes(work.path() / "v.mp4"), "", "v.mp4");
    }
    auto o = options({"ast_img", "ast_gif", "ast_svg", "ast_doc", "ast_vid"});
    o.format = "jpg";
    o.by_media_type = true;
    o.export_prompts_md = true;
    const auto r = run(o);
    ASSERT_EQ(r.exported_count, 5u);
    std::vector<std::string> statuses;
    for (const auto& item : r.sanitization_items) statuses.push_back(item.status);
    EXPECT_EQ(statuses, (std::vector<std::string>{"verified_clean", "passthrough_non_raster", "svg_sanitized",
                                                  "ooxml_sanitized", "media_container_sanitized"}));
    // Safe naming (on with stripping): a title taken from the prompt becomes the position.
    EXPECT_EQ(r.sanitization_items[0].file_name, "images/01_asset_01.jpg");
    EXPECT_EQ(r.sanitization_items[4].file_name, "videos/05_asset_05.mp4");
    EXPECT_EQ(r.verified_clean_count, 1u);
    EXPECT_EQ(r.passthrough_count, 1u);
    EXPECT_EQ(testing::ffprobe_tags(dest() / "videos" / "05_asset_05.mp4").find("secret title"), std::string::npos);
    const std::string delivered = read_file_bytes(dest() / "images" / "01_asset_01.jpg");
    EXPECT_EQ(r.sanitization_items[0].sha256, media::compute_sha256_hex(delivered));
    EXPECT_EQ(r.sanitization_items[0].bytes, delivered.size());
    EXPECT_EQ(delivered.find("secret"), std::string::npos);
    // No work file is left beside the delivered ones.
    for (const auto& e : fs::recursive_directory_iterator(dest()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".bw_tmp_")) << e.path();

    // The prompts stay in the internal folder.
    ASSERT_TRUE(r.prompts_md_path);
    const std::string prompts = read_file_bytes(*r.prompts_md_path);
    EXPECT_NE(prompts.find("## 01. `images/01_asset_01.jpg`"), std::string::npos);
    EXPECT_NE(prompts.find("> the hero shot"), std::string::npos);
    EXPECT_NE(prompts.find("- 按模态分文件夹：是"), std::string::npos);

    const std::string audit_text = read_file_bytes(*r.audit_report_path);
    const auto audit = ojson::parse(audit_text);
    EXPECT_EQ(audit["schema"], "vex.delivery_audit.v1");
    std::vector<std::string> keys;
    for (const auto& [k, v] : audit.items()) keys.push_back(k);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(audit["sanitization_items"][0].begin().key(), "bytes");
    EXPECT_TRUE(audit["generated_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_NE(audit_text.find("\n  \"delivery_mode\": \"client\""), std::string::npos);

    // Without stripping, only raster images are re-encoded.
    auto raw = options({"ast_svg", "ast_doc", "ast_img"});
    raw.dest_dir = (tmp_ / "raw").string();
    raw.strip_metadata = false;
    const auto plain = run(raw);
    EXPECT_EQ(read_file_bytes(tmp_ / "raw" / plain.sanitization_items[1].file_name), testing::traced_docx());
    EXPECT_EQ(plain.sanitization_items[1].status, "passthrough_non_raster");
    EXPECT_EQ(plain.sanitization_items[2].status, "unverified");
    EXPECT_EQ(plain.verified_clean_count + plain.passthrough_count + plain.svg_sanitized_count, 2u);
}

TEST_F(BatchDelivery, SocialModeWritesThePostTextAndTheGallery) {
    {
        auto db = open();
        add_asset(db, "ast_a", "code", "print(1)", "title = 'Alpha'", "a.py");
        add_asset(db, "ast_b", "code", "print(2)", "title = 'Beta'", "b.py");
        testing::exec_sql(db, "INSERT INTO tags (id, name) VALUES ('tag_1', ' 夏日 ')");
        testing::exec_sql(db, "INSERT INTO asset_tags (asset_id, tag_id) VALUES ('ast_b', 'tag_1')");
    }
    auto o = options({"ast_a", "ast_missing", "ast_b"});
    o.delivery_mode = "SOCIAL";
    o.social_platform = "xhs";
    o.naming_template = "{title}";
    o.by_media_type = true;
    o.generate_proposal_gallery = true;
    const auto r = run(o);
    EXPECT_EQ(names(r), (std::vector<std::string>{"01_Alpha.py", "03_Beta.py"}));
    ASSERT_TRUE(r.social_copy_path);
    const std::string post = read_file_bytes(*r.social_copy_path);
    EXPECT_TRUE(post.starts_with("# 小红书图文发布包 · 发布文案与话题"));
    EXPECT_NE(post.find("01. `01_Alpha.py` — Alpha\n02. `03_Beta.py` — Beta\n"), std::string::npos);
    EXPECT_NE(post.find("#夏日\n"), std::string::npos);
    ASSERT_TRUE(r.proposal_gallery_path);
    EXPECT_NE(read_file_bytes(*r.proposal_gallery_path).find("全模态商业提案审阅画廊"), std::string::npos);
    // A second delivery into the folder replaces nothing of the first.
    const auto again = run(o);
    EXPECT_EQ(names(again), (std::vector<std::string>{"01_Alpha_2.py", "03_Beta_2.py"}));
    EXPECT_EQ(fs::path(*again.proposal_gallery_path).filename(), "00_客户全模态提案画廊_2.html");
    EXPECT_EQ(fs::path(*again.social_copy_path).filename(), "发布文案与话题_2.md");
    EXPECT_EQ(fs::path(*again.audit_report_path).filename(), "delivery-audit-report_2.json");
    EXPECT_EQ(read_file_bytes(*r.social_copy_path), post);

    DeliveryCompanions c;
    EXPECT_NE(build_social_copy(c).find("#AI创作 #视觉灵感 #原创作品\n"), std::string::npos);
    c.social_platform = "X";
    EXPECT_TRUE(build_social_copy(c).starts_with("# 自媒体多平台发布包"));
}

TEST_F(BatchDelivery, ACancelStopsBetweenAssetsAndProgressCountsThem) {
    {
        auto db = open();
        add_asset(db, "ast_a", "code", "a", "", "a.txt");
        add_asset(db, "ast_b", "code", "b", "", "b.txt");
    }
    std::atomic<bool> cancel{false};
    std::vector<std::size_t> seen;
    DeliveryControl control{&cancel, [&](const DeliveryProgress& p) {
                                seen.push_back(p.done);
                                if (p.done == 1) cancel = true;  // the user stops it after the first file
                            }};
    auto db = open();
    try {
        batch_deliver_assets(vault_, db, options({"ast_a", "ast_b"}), control);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "任务已由用户取消");
    }
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(fs::exists(dest() / "01_asset_01.txt"));
    EXPECT_FALSE(fs::exists(dest() / "02_asset_02.txt"));
}

TEST(DeliveryOptions, DefaultsAndNulls) {
    const auto o = codec::parse<BatchDeliverOptions>(R"({"dest_dir": "/d", "format": "png", "unknown": 1})");
    EXPECT_EQ(o.quality, 88);
    EXPECT_TRUE(o.strip_metadata);
    EXPECT_FALSE(o.generate_proposal_gallery);
    EXPECT_THROW(codec::parse<BatchDeliverOptions>(R"({"dest_dir": "/d", "format": "png", "quality": null})"),
                 codec::DecodeError);
}

}  // namespace
}  // namespace brevonix::delivery
