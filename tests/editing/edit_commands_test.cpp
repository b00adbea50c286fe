// The free save, image quick edit and professional-image PNG commands as the interface calls
// them: through the dispatcher, with undo entries pushed only for in-place overwrites.
#include <gtest/gtest.h>

#include "common/encoding.h"
#include "editing/edit_fixture.h"
#include "media/image_ops.h"
#include "media/psd_fixture.h"

namespace brevonix::vault {
namespace {

using codec::json;

class EditCommands : public testing::EditCommandFixture {
protected:
    std::string edge_to(const json& detail) {
        for (const auto& e : detail["lineage_edges"])
            if (e["child_asset_id"] == detail["item"]["id"]) return e["edge_type"];
        return "<none>";
    }
    json save(json request) { return ok("cmd_save_asset_edit", {{"request", std::move(request)}}); }
    std::string fail(std::string_view command, json args) {
        auto out = call(command, std::move(args));
        EXPECT_FALSE(out.ok);
        return out.text;
    }
    bool emitted_nothing() {
        std::lock_guard lock(shell.mu);
        return shell.events.empty();
    }
    static int tag_count(const json& detail, const std::string& tag) {
        return static_cast<int>(std::count(detail["item"]["tags"].begin(), detail["item"]["tags"].end(), tag));
    }
    static vips::VImage decode(const std::string& bytes) { return media::decode_web_image(bytes); }
};

TEST_F(EditCommands, NoVaultTouchesNothing) {
    const std::string id = ingest("text\n", "a.txt", "document");
    for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
             {"cmd_save_asset_edit", {{"request", {{"asset_id", id}, {"mode", "overwrite"}, {"text_content", "x"}}}}},
             {"cmd_quick_edit_image", {{"request", {{"asset_id", id}}}}},
             {"cmd_derive_pro_image_png", {{"assetId", id}}}})
        EXPECT_EQ(fail(command, args), "Vault not configured") << command;
    EXPECT_EQ(stored_bytes(id), "text\n");
    EXPECT_FALSE(std::filesystem::exists(snapshots()));
}

TEST_F(EditCommands, FreeSaveContentAndMode) {
    use_vault();
    const std::string id = ingest("first\n", "a.txt", "document", "Notes");

    // Bytes win over text; a data-URL header is dropped; any letter case of "overwrite" writes in place.
    json detail = save({{"asset_id", id}, {"mode", "OVERWRITE"}, {"text_content", "ignored"},
                        {"bytes_base64", "data:text/plain;base64," + encoding::base64_encode("second\n")},
                        {"edit_note", "  tidy  "}});
    EXPECT_EQ(detail["item"]["id"], id);
    EXPECT_EQ(stored_bytes(id), "second\n");
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return s.undo_history.view().undo_label; }),
              std::optional<std::string>("原地覆盖文件（tidy）"));

    // Undo then redo through the catalogue's commands: the stored file is byte-identical.
    ok("cmd_undo");
    EXPECT_EQ(stored_bytes(id), "first\n");
    ok("cmd_redo");
    EXPECT_EQ(stored_bytes(id), "second\n");

    // A leading space is not "overwrite": a new version under a local edit, made the cover.
    detail = save({{"asset_id", id}, {"mode", " overwrite"}, {"text_content", "third\n"}, {"title", "  T3  "}});
    EXPECT_NE(detail["item"]["id"], id);
    EXPECT_EQ(detail["item"]["title"], "T3");
    EXPECT_EQ(detail["item"]["is_cover"], true);
    EXPECT_EQ(edge_to(detail), "local_edit");
    EXPECT_EQ(stored_bytes(id), "second\n");

    // A media kind makes it derived content that leaves the cover alone.
    detail = save({{"asset_id", id}, {"mode", "new_version"}, {"text_content", "# md\n"}, {"media_type", "code"},
                   {"file_name", "x.md"}});
    EXPECT_EQ(edge_to(detail), "cross_modal_derive");
    EXPECT_EQ(detail["item"]["is_cover"], false);

    EXPECT_EQ(fail("cmd_save_asset_edit", {{"request", {{"asset_id", id}, {"mode", "overwrite"}, {"text_content", ""}}}}),
              "保存内容不能为空");
    EXPECT_EQ(fail("cmd_save_asset_edit", {{"request", {{"asset_id", id}, {"mode", "overwrite"}}}}),
              "必须提供 text_content 或 bytes_base64 载荷");
    EXPECT_TRUE(fail("cmd_save_asset_edit", {{"request", {{"asset_id", id}, {"mode", "x"}, {"bytes_base64", "a$=="}}}})
                    .starts_with("无效的 Base64 文件载荷: "));
    EXPECT_TRUE(emitted_nothing());
}

TEST_F(EditCommands, QuickEditCropsAndStoresANewVersion) {
    use_vault();
    const std::string id = ingest(testing::two_tone(1000, 500), "sunset.png", "image");
    json detail = ok("cmd_quick_edit_image", {{"request", {{"asset_id", id}, {"crop_x", 0.25}, {"crop_y", 0},
                                                            {"crop_w", 0.5}, {"crop_h", 1}}}});
    const std::string child = detail["item"]["id"];
    EXPECT_NE(child, id);
    EXPECT_EQ(detail["file_name"], "sunset_500x500.png");
    EXPECT_EQ(detail["item"]["title"], "sunset · 裁剪 500×500 · 格式 PNG");
    EXPECT_EQ(detail["item"]["is_cover"], true);
    EXPECT_EQ(edge_to(detail), "manual_edit");
    EXPECT_FALSE(can_undo());
    // Columns 250..499 of the red half, then 500..749 of the blue one.
    const auto image = decode(stored_bytes(child));
    EXPECT_EQ(image.width(), 500);
    EXPECT_EQ(image.height(), 500);
    EXPECT_GT(image.getpoint(10, 10)[0], 200);
    EXPECT_GT(image.getpoint(260, 10)[2], 200);

    // Resized and written as JPEG: a new version named after the final size, whatever the mode.
    detail = ok("cmd_quick_edit_image", {{"request", {{"asset_id", id}, {"mode", "overwrite"}, {"format", " JPEG "},
                                                       {"width", 800}, {"crop_x", 0}, {"crop_y", 0}, {"crop_w", 1},
                                                       {"crop_h", 0.75}}}});
    EXPECT_EQ(detail["file_name"], "sunset_800x300.jpg");
    EXPECT_EQ(detail["item"]["title"], "sunset · 裁剪 1000×375 · 尺寸 800×300 · 格式 JPG");
    EXPECT_EQ(detail["mime_type"], "image/jpeg");
    EXPECT_FALSE(can_undo());

    EXPECT_EQ(fail("cmd_quick_edit_image", {{"request", {{"asset_id", id}, {"format", "gif"}}}}),
              "暂不支持的目标图像格式: gif");
    EXPECT_EQ(fail("cmd_quick_edit_image", {{"request", {{"asset_id", "ast_none"}}}}), "图像资产不存在: ast_none");
    // A crop that would start in the last pixels is refused before anything is written.
    const auto before = one("SELECT COUNT(*) FROM assets");
    EXPECT_TRUE(fail("cmd_quick_edit_image", {{"request", {{"asset_id", id}, {"crop_x", 0.9995}, {"crop_y", 0},
                                                             {"crop_w", 0.5}, {"crop_h", 0.5}}}})
                    .starts_with("裁剪区域无效"));
    EXPECT_EQ(one("SELECT COUNT(*) FROM assets"), before);
    EXPECT_TRUE(emitted_nothing());
}

TEST_F(EditCommands, QuickEditOverwritesAJpegInPlaceWithUndo) {
    use_vault();
    const std::string original = testing::two_tone(400, 200, ".jpg");
    const std::string id = ingest(original, "photo.jpeg", "image");
    const json detail = ok("cmd_quick_edit_image", {{"request", {{"asset_id", id}, {"mode", "Overwrite"},
                                                                  {"rotate_deg", -90}, {"quality", 5}}}});
    EXPECT_EQ(detail["item"]["id"], id);
    const std::string edited = stored_bytes(id);
    const auto image = decode(edited);
    EXPECT_EQ(image.width(), 200);
    EXPECT_EQ(image.height(), 400);
    EXPECT_EQ(state.read([](const SharedCoreState& s) { return s.undo_history.view().undo_label; }),
              std::optional<std::string>("快捷修图 (旋转 270° · 格式 JPG)"));
    EXPECT_EQ(sidecar(id).organization.notes, "[原地修订] 旋转 270° · 格式 JPG");
    ok("cmd_undo");
    EXPECT_EQ(stored_bytes(id), original);
    ok("cmd_redo");
    EXPECT_EQ(stored_bytes(id), edited);
}

TEST_F(EditCommands, ProfessionalSourcesBecomePngVersions) {
    use_vault();
    const std::string tiff = testing::two_tone(300, 200, ".tif");
    const std::string id = ingest(tiff, "shot.tif", "image");
    {
        auto db = open_db();
        db.exec("INSERT INTO tags (id, name) VALUES ('tag_a', 'alpha')");
        db.exec("INSERT INTO asset_tags (asset_id, tag_id) VALUES ('" + id + "', 'tag_a')");
    }

    // Overwrite is asked for, but a professional file is never replaced.
    json detail = ok("cmd_quick_edit_image", {{"request", {{"asset_id", id}, {"mode", "overwrite"}, {"flip_h", true}}}});
    EXPECT_NE(detail["item"]["id"], id);
    EXPECT_EQ(detail["file_name"], "shot_300x200.png");
    EXPECT_EQ(stored_bytes(id), tiff);
    EXPECT_FALSE(can_undo());

    detail = ok("cmd_derive_pro_image_png", {{"assetId", id}});
    const std::string png_id = detail["item"]["id"];
    EXPECT_EQ(detail["file_name"], "shot-preview.png");
    EXPECT_EQ(detail["item"]["title"], "shot · 高清 PNG");
    EXPECT_EQ(tag_count(detail, "alpha"), 1);
    EXPECT_EQ(tag_count(detail, "高清PNG派生"), 1);
    EXPECT_EQ(edge_to(detail), "cross_modal_derive");
    // The second run reuses the cached rendering, so the content and the asset are the same.
    EXPECT_EQ(ok("cmd_derive_pro_image_png", {{"assetId", id}})["item"]["id"], png_id);
    // A source that already carries the marker tag does not get it twice.
    EXPECT_EQ(tag_count(ok("cmd_derive_pro_image_png", {{"assetId", png_id}}), "高清PNG派生"), 1);
    EXPECT_EQ(fail("cmd_derive_pro_image_png", {{"assetId", "ast_none"}}), "图像资产不存在: ast_none");
    EXPECT_TRUE(emitted_nothing());
}

// A layered document written byte for byte: its composite becomes the stored PNG, at its own
// size (never enlarged) and with its own colours, once per unchanged document.
TEST_F(EditCommands, LayeredDocumentBecomesAPngOfItsComposite) {
    use_vault();
    struct Case {
        const char* name;
        bool rle;
        std::uint16_t depth;
        std::vector<double> left, right;
    };
    for (const Case& c : {Case{"shot.psd", true, 8, {220, 20, 20}, {20, 20, 220}},
                          Case{"deep.psd", false, 16, {200, 60, 10}, {10, 90, 240}}}) {
        testing::PsdSpec spec;
        spec.width = 300;
        spec.height = 200;
        spec.rle = c.rle;
        spec.depth = c.depth;
        const auto bytes = [](const std::vector<double>& v) { return std::vector<std::uint8_t>(v.begin(), v.end()); };
        spec.planes = testing::two_tone_planes(300, 200, bytes(c.left), bytes(c.right));
        const std::string id = ingest(testing::psd_bytes(spec), c.name, "image");

        const json detail = ok("cmd_derive_pro_image_png", {{"assetId", id}});
        const std::string stem = std::filesystem::path(c.name).stem().string();
        EXPECT_EQ(detail["file_name"], stem + "-preview.png");
        EXPECT_EQ(detail["item"]["title"], stem + " · 高清 PNG");
        EXPECT_EQ(edge_to(detail), "cross_modal_derive");
        const vips::VImage png = decode(stored_bytes(detail["item"]["id"]));
        ASSERT_EQ(png.width(), 300) << c.name;
        ASSERT_EQ(png.height(), 200) << c.name;
        for (const auto& [x, y, colour] : {std::tuple{0, 0, c.left}, std::tuple{149, 199, c.left},
                                           std::tuple{150, 0, c.right}, std::tuple{299, 199, c.right}}) {
            const std::vector<double> got = png.getpoint(x, y);
            EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + 3), colour) << c.name << " at " << x << "," << y;
        }
        EXPECT_EQ(ok("cmd_derive_pro_image_png", {{"assetId", id}})["item"]["id"], detail["item"]["id"]);
    }

    // A document whose composite cannot be read is refused by name, and nothing is stored.
    testing::PsdSpec zip;
    zip.width = zip.height = 4;
    zip.planes = testing::two_tone_planes(4, 4, {1, 2, 3}, {4, 5, 6});
    zip.compression_override = 3;
    const std::string id = ingest(testing::psd_bytes(zip), "zipped.psd", "image");
    const std::string before = one("SELECT COUNT(*) FROM assets");
    EXPECT_EQ(fail("cmd_derive_pro_image_png", {{"assetId", id}}), "无法为该图像格式生成高清预览（zipped.psd）");
    EXPECT_EQ(one("SELECT COUNT(*) FROM assets"), before);
}

}  // namespace
}  // namespace brevonix::vault
