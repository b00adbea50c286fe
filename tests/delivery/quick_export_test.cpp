// Export to a folder and light export: names, the copy or re-encode route, and the refusal to
// replace anything already in the folder.
#include <gtest/gtest.h>

#include <vips/vips8>

#include "app/command_table.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "delivery/commands.h"
#include "delivery/quick_export.h"
#include "delivery_fixture.h"
#include "share_fixture.h"
#include "support/fake_shell.h"

namespace brevonix::delivery {
namespace {

namespace fs = std::filesystem;
using codec::json;

std::string file_text(const fs::path& p) { return read_file_bytes(p); }

std::string png_sig() { return std::string("\x89PNG\r\n\x1a\n", 8); }

// A 2 x 1 BMP of 24 bits: one red and one blue pixel.
std::string tiny_bmp() {
    auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    const std::string pixels = std::string("\x00\x00\xFF\xFF\x00\x00", 6) + std::string(2, '\0');  // BGR BGR + pad
    std::string info = le(40, 4) + le(2, 4) + le(1, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(8, 4) + le(0, 16);
    std::string head = "BM" + le(14 + 40 + 8, 4) + le(0, 4) + le(14 + 40, 4);
    return head + info + pixels;
}

class QuickExport : public testing::ShareVaultTest {
protected:
    fs::path out_ = tmp_ / "out";

    QuickExportReport run(std::vector<std::string> ids, std::string format = "original",
                          std::optional<std::uint32_t> max_edge = std::nullopt, bool keep = true) {
        auto db = open();
        QuickExportOptions o;
        o.asset_ids = std::move(ids);
        o.dest_dir = "  " + out_.string() + " ";
        o.format = std::move(format);
        o.max_edge = max_edge;
        o.keep_metadata = keep;
        return export_assets_to_computer(vault_, db, o);
    }
    std::string failure(std::vector<std::string> ids, std::string dest) {
        auto db = open();
        QuickExportOptions o;
        o.asset_ids = std::move(ids);
        o.dest_dir = std::move(dest);
        try {
            (void)export_assets_to_computer(vault_, db, o);
        } catch (const AppError& e) {
            return e.what();
        }
        return "no error";
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(out_)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

TEST_F(QuickExport, NamesComeFromTitlesAndNeverReplaceAFile) {
    const std::string png = testing::drawn_image(8, 8);
    const std::string long_title(81, 'x');
    {
        auto db = open();
        add_asset(db, "ast_a", "image", png, "title = 'Sunset'", "a.png");
        add_asset(db, "ast_b", "image", png, "title = '  Sunset '", "b.png");
        add_asset(db, "ast_c", "image", png, "title = '" + long_title + "'", "c.png");
        add_asset(db, "ast_d", "image", png, "title = ' . . '", "d.png");
        add_asset(db, "ast_e", "document", std::string("plain"), "title = NULL", "notes");
        add_asset(db, "ast_f", "image", png, "title = 'a/b:c?'", "f.png");
    }
    fs::create_directories(out_);
    testing::write_file(out_ / "Sunset (2).png", "keep me");

    const auto r = run({"ast_gone", "ast_a", "ast_b", "ast_c", "ast_d", "ast_e", "ast_f"}, "png");
    EXPECT_EQ(r.exported_count, 6u);
    EXPECT_EQ(r.dest_dir, out_.string());
    EXPECT_EQ(r.first_file_path, (out_ / "Sunset.png").string());
    EXPECT_EQ(names(), (std::vector<std::string>{"Sunset (2).png", "Sunset (3).png", "Sunset.png", "a_b_c_.png",
                                                 "brevonix_05.png", "notes.bin", std::string(80, 'x') + ".png"}));
    EXPECT_EQ(file_text(out_ / "Sunset (2).png"), "keep me");
    EXPECT_EQ(file_text(out_ / "notes.bin"), "plain");
    std::uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(out_))
        if (e.path().filename() != "Sunset (2).png") total += fs::file_size(e.path());
    EXPECT_EQ(r.total_bytes, total);
    for (const auto& e : fs::directory_iterator(out_)) EXPECT_FALSE(e.path().filename().string().starts_with(".bw_tmp_"));
}

TEST_F(QuickExport, ImagesAreCopiedOrReencodedAsAsked) {
    const std::string tagged = testing::png_with_chunk(testing::drawn_image(16, 12), "tEXt", std::string("prompt\0secret", 13));
    const std::string tiff = testing::drawn_image(40, 20, ".tif");
    const std::string gif = testing::drawn_image(6, 4, ".gif");
    {
        auto db = open();
        add_asset(db, "ast_png", "image", tagged, "title = 'p'", "p.png");
        add_asset(db, "ast_tif", "image", tiff, "title = 't'", "t.tiff");
        add_asset(db, "ast_gif", "image", gif, "title = 'g'", "g.gif");
        add_asset(db, "ast_bmp", "image", tiny_bmp(), "title = 'b'", "b.bmp");
        add_asset(db, "ast_heic", "image", std::string("not really heic"), "title = 'h'", "h.heic");
    }
    // Original, full size, metadata kept: the stored bytes as they are, whatever the kind.
    auto r = run({"ast_png", "ast_heic"});
    EXPECT_EQ(r.exported_count, 2u);
    EXPECT_EQ(file_text(out_ / "p.png"), tagged);
    EXPECT_EQ(file_text(out_ / "h.heic"), "not really heic");

    // Metadata stripped: re-encoded from the pixels; GIF and BMP become PNG; HEIC is copied.
    fs::remove_all(out_);
    r = run({"ast_png", "ast_gif", "ast_bmp", "ast_heic"}, "original", std::nullopt, false);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.png", "g.png", "h.heic", "p.png"}));
    const std::string clean = file_text(out_ / "p.png");
    EXPECT_TRUE(clean.starts_with(png_sig()));
    EXPECT_EQ(clean.find("secret"), std::string::npos);
    media::ensure_vips();
    const auto bmp = vips::VImage::new_from_file((out_ / "b.png").c_str());
    EXPECT_EQ(bmp.width(), 2);
    EXPECT_EQ(bmp.getpoint(0, 0)[0], 255);  // red first
    EXPECT_EQ(bmp.getpoint(1, 0)[2], 255);
    EXPECT_EQ(vips::VImage::new_from_file((out_ / "g.png").c_str()).width(), 6);

    // A size limit re-encodes a TIFF as PNG even when it already fits.
    fs::remove_all(out_);
    r = run({"ast_tif"}, "original", 2048u);
    EXPECT_EQ(names(), std::vector<std::string>{"t.png"});
    EXPECT_TRUE(file_text(out_ / "t.png").starts_with(png_sig()));

    // A chosen format applies to every re-encodable image.
    fs::remove_all(out_);
    r = run({"ast_png", "ast_tif"}, " JPG ", 10u);
    EXPECT_EQ(names(), (std::vector<std::string>{"p.jpg", "t.jpg"}));
    EXPECT_EQ(vips::VImage::new_from_file((out_ / "t.jpg").c_str()).width(), 10);
}

TEST_F(QuickExport, RefusalsAndTheirOrder) {
    EXPECT_EQ(failure({"ast_x"}, "   "), "请选择导出目标文件夹");
    EXPECT_EQ(failure({}, out_.string()), "未选中需要导出的资产");
    {
        auto db = open();
        add_asset(db, "ast_nofile", "image", std::nullopt, "", "gone.png");
    }
    EXPECT_EQ(failure({"ast_x", "ast_nofile"}, out_.string()), "所选资产原文件不存在或无法读取");
    EXPECT_TRUE(fs::is_directory(out_));
    testing::write_file(tmp_ / "plain", "x");
    EXPECT_TRUE(failure({"ast_x"}, (tmp_ / "plain" / "sub").string()).starts_with("无法创建导出目录 " + (tmp_ / "plain" / "sub").string() + "："));
}

TEST_F(QuickExport, FreeNamesAndStems) {
    fs::create_directories(out_);
    EXPECT_EQ(allocate_non_colliding_path(out_, "Sunset", "..png"), out_ / "Sunset.png");
    testing::write_file(out_ / "Sunset.png", "");
    testing::write_file(out_ / "Sunset (2).png", "");
    EXPECT_EQ(allocate_non_colliding_path(out_, "Sunset", "png"), out_ / "Sunset (3).png");
    EXPECT_EQ(allocate_non_colliding_path(out_, "Sunset", ""), out_ / "Sunset");

    const std::pair<std::string, std::string> stems[] = {
        {"  日落\t海边 ", "日落_海边"},
        {"..hidden..", "hidden"},
        {"a|b*c\"d<e>f", "a_b_c_d_e_f"},
        {" . . ", ""},
        {std::string(79, 'y') + "日本", std::string(79, 'y') + "日"},
    };
    for (const auto& [raw, want] : stems) EXPECT_EQ(sanitize_export_stem(raw), want) << raw;
}

TEST_F(QuickExport, LightExportWritesTheEncodedBytesAndReplacesTheTarget) {
    {
        auto db = open();
        add_asset(db, "ast_a", "image", testing::drawn_image(30, 10), "", "a.png");
    }
    const fs::path dest = tmp_ / "new" / "folder" / "light.webp";
    auto db = open();
    ExportLightOptions o{"ast_a", dest.string(), "jpg", 80, 15u, true};
    const auto written = export_light_asset(vault_, db, o);
    EXPECT_EQ(written, fs::file_size(dest));
    EXPECT_EQ(vips::VImage::new_from_file(dest.c_str()).width(), 15);
    o.max_edge.reset();
    o.format = "png";
    const auto again = export_light_asset(vault_, db, o);
    EXPECT_EQ(again, fs::file_size(dest));
    EXPECT_TRUE(file_text(dest).starts_with(png_sig()));
    o.asset_id = "ast_none";
    try {
        (void)export_light_asset(vault_, db, o);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Asset not found: ast_none");
    }
}

class ExportCommands : public testing::ShareVaultTest {
protected:
    ExportCommands() { share_ai::register_delivery_commands(table); }
    app::CommandOutcome call(const char* name, json args) { return dispatcher.call(name, std::move(args)); }

    app::Runtime runtime{1, 2};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    SharedState state{SharedCoreState{}};
    app::CoreServices core{runtime, shell, desktop, state};
    app::CommandTable table = app::build_command_table();
    app::Dispatcher dispatcher{table, core, runtime};
};

TEST_F(ExportCommands, AnswerThroughTheBridge) {
    const fs::path out = tmp_ / "out";
    const json options = {{"asset_ids", {"ast_a"}}, {"dest_dir", out.string()}};
    auto r = call("cmd_export_assets_to_computer", {{"options", options}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "请先打开一个本地资产库");
    r = call("cmd_export_light_asset", {{"options", {{"asset_id", "a"}, {"dest_path", "x"}, {"format", "png"}, {"quality", 1}}}});
    EXPECT_EQ(r.text, "Vault not configured");

    {
        auto db = open();
        add_asset(db, "ast_a", "image", testing::drawn_image(4, 4), "title = 'One'", "a.png");
    }
    state.write([&](SharedCoreState& s) { s.vault_root = vault_; });
    r = call("cmd_export_assets_to_computer", {{"options", {{"asset_ids", {"ast_a"}}}}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.text.find("missing field `dest_dir`"), std::string::npos) << r.text;
    // The array form, trailing optional values left out.
    r = call("cmd_export_assets_to_computer", {{"options", json::array({json::array({"ast_a"}), out.string(), "webp"})}});
    ASSERT_TRUE(r.ok) << r.text;
    const auto report = json::parse(r.text);
    EXPECT_EQ(report["exported_count"], 1);
    EXPECT_EQ(report["first_file_path"], (out / "One.webp").string());
    EXPECT_EQ(report["total_bytes"], fs::file_size(out / "One.webp"));

    r = call("cmd_export_light_asset",
             {{"options", {{"asset_id", "ast_a"}, {"dest_path", (out / "l.png").string()}, {"format", "png"}, {"quality", 90}}}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(json::parse(r.text), fs::file_size(out / "l.png"));
}

}  // namespace
}  // namespace brevonix::delivery
