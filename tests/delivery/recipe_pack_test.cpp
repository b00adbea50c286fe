// Recipe packs: the archive's layout, and packs read back into a vault, including the packs a
// reader must refuse.
#include <gtest/gtest.h>
#include <zip.h>

#include "catalogue/collections.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "delivery/recipe_pack.h"
#include "delivery_fixture.h"
#include "media/zip_writer.h"
#include "models/vault_manifest.h"
#include "share_fixture.h"

namespace brevonix::delivery {
namespace {

namespace fs = std::filesystem;
using codec::ojson;

struct PackEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint16_t dos_date = 0, dos_time = 0;
    std::uint32_t mode = 0;
    std::string bytes;
};

std::vector<PackEntry> read_pack(const fs::path& p) {
    int err = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(z, nullptr);
    std::vector<PackEntry> out;
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        PackEntry e;
        e.name = st.name;
        e.method = st.comp_method;
        zip_uint8_t os = 0;
        zip_uint32_t attr = 0;
        zip_file_get_external_attributes(z, static_cast<zip_uint64_t>(i), 0, &os, &attr);
        e.mode = (attr >> 16) & 07777;
        e.bytes.resize(st.size);
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, e.bytes.data(), st.size);
        zip_fclose(f);
        // The local header's DOS time and date.
        struct tm tm {};
        time_t mtime = st.mtime;
        localtime_r(&mtime, &tm);
        e.dos_date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        e.dos_time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
        out.push_back(std::move(e));
    }
    zip_close(z);
    return out;
}

class RecipePack : public testing::ShareVaultTest {
protected:
    RecipePack() {
        models::VaultManifestV1 m;
        m.name = "vault";
        models::write_vault_manifest(vault_, m);
    }
    void add_template(models::PromptTemplateRecord t) { (void)vault::upsert_prompt_template(vault_, std::move(t)); }
    std::uint64_t export_pack(const std::string& id, const fs::path& dest) {
        auto db = open();
        return export_recipe_pack(vault_, db, id, dest);
    }
    RecipePackImportResult import_pack(const fs::path& pack) {
        auto db = open();
        return import_recipe_pack(vault_, db, pack);
    }
    std::string import_failure(const fs::path& pack) {
        try {
            (void)import_pack(pack);
        } catch (const AppError& e) {
            return e.what();
        }
        return "no error";
    }
    const models::PromptTemplateRecord* find(const std::string& id) {
        templates_ = vault::read_prompt_templates(vault_);
        for (const auto& t : templates_)
            if (t.id == id) return &t;
        return nullptr;
    }
    std::vector<models::PromptTemplateRecord> templates_;
};

TEST_F(RecipePack, ExportLaysOutMediaThenTheManifest) {
    const std::string cover = testing::drawn_image(6, 6, ".jpg");
    const std::string r0 = testing::drawn_image(5, 5), r2 = testing::drawn_image(4, 4), r3 = testing::drawn_image(3, 3);
    {
        auto db = open();
        add_asset(db, "ast_ref_src", "image", cover, "", "cover.JPG");
        add_asset(db, "ast_r0", "image", r0, "", "r0");
        add_asset(db, "ast_r1", "image", std::nullopt, "", "r1.png");  // no stored file
        add_asset(db, "ast_r2", "image", r2, "", "r2.png");
        add_asset(db, "ast_r3", "image", r3, "", "r3.webp");
        add_asset(db, "ast_r4", "image", r3, "", "r4.png");
    }
    models::PromptTemplateRecord t;
    t.id = "tpl_a";
    t.title = "Neon";
    t.content = "a neon street";
    t.tags = {"city", "night"};
    t.cover_asset_id = "ast_gone";  // a cover that cannot be loaded: no cover, no fallback
    t.reference_asset_id = "ast_ref_src";
    t.ref_asset_ids = {"ast_r0", "ast_r1", "ast_r2", "ast_r3", "ast_r4", "ast_ref_src"};
    add_template(t);

    const fs::path dest = tmp_ / "new" / "neon.ftpack";
    EXPECT_EQ(export_pack("tpl_a", dest), 3u);
    auto entries = read_pack(dest);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "media/ref_0.png");
    EXPECT_EQ(entries[1].name, "media/ref_2.png");
    EXPECT_EQ(entries[2].name, "media/ref_3.webp");
    EXPECT_EQ(entries[3].name, "recipe.json");
    EXPECT_EQ(entries[0].bytes, r0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].method, i < 3 ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << entries[i].name;
        EXPECT_EQ(entries[i].mode, 0644u) << entries[i].name;
        EXPECT_EQ(entries[i].dos_date, 0x0021) << entries[i].name;
        EXPECT_EQ(entries[i].dos_time, 0) << entries[i].name;
    }
    const ojson manifest = ojson::parse(entries[3].bytes);
    std::vector<std::string> keys;
    for (const auto& [k, v] : manifest.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "exported_at", "title", "content", "tags", "target_provider",
                                              "cover_file", "ref_files"}));
    EXPECT_EQ(manifest["schema"], "brev.recipe.v1");
    EXPECT_TRUE(manifest["target_provider"].is_null());
    EXPECT_TRUE(manifest["cover_file"].is_null());
    EXPECT_EQ(manifest["ref_files"], ojson::parse(R"(["media/ref_0.png","media/ref_2.png","media/ref_3.webp"])"));
    EXPECT_FALSE(entries[3].bytes.ends_with("\n"));

    // The reference id names the cover when no cover id is set; its stored ".JPG" becomes ".jpg".
    t.id = "tpl_b";
    t.cover_asset_id.reset();
    t.ref_asset_ids.clear();
    add_template(t);
    EXPECT_EQ(export_pack("tpl_b", dest), 1u);
    entries = read_pack(dest);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "media/cover.jpg");

    try {
        (void)export_pack("TPL_A", tmp_ / "other.ftpack");
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "找不到指定的 Prompt 配方模板");
    }
    EXPECT_FALSE(fs::exists(tmp_ / "other.ftpack"));
}

TEST_F(RecipePack, ImportTwiceMakesTwoTemplatesOverTheSameAssets) {
    {
        auto db = open();
        add_asset(db, "ast_c", "image", testing::drawn_image(9, 9), "", "c.png");
        add_asset(db, "ast_1", "image", testing::drawn_image(8, 8), "", "1.png");
        add_asset(db, "ast_2", "image", testing::drawn_image(7, 7), "", "2.png");
    }
    models::PromptTemplateRecord t;
    t.id = "tpl_src";
    t.title = "Dunes";
    t.content = "desert dunes at dusk";
    t.tags = {"sand"};
    t.target_provider = "midjourney";
    t.source_asset_id = "ast_c";
    t.ref_asset_ids = {"ast_1", "ast_2"};
    add_template(t);
    const fs::path pack = tmp_ / "dunes.ftpack";
    ASSERT_EQ(export_pack("tpl_src", pack), 3u);

    // Into a second vault the images are new; there, a second import finds them again.
    vault_ = tmp_ / "vault2";
    fs::create_directories(vault_);
    models::VaultManifestV1 m;
    m.name = "vault2";
    models::write_vault_manifest(vault_, m);
    const auto first = import_pack(pack);
    const auto second = import_pack(pack);
    EXPECT_NE(first.template_id, second.template_id);
    EXPECT_TRUE(first.template_id.starts_with("tpl_"));
    EXPECT_EQ(first.template_title, "Dunes");
    EXPECT_EQ(first.imported_media_count, 3u);
    EXPECT_EQ(second.imported_media_count, 3u);
    const auto a = *find(first.template_id);
    const auto b = *find(second.template_id);
    ASSERT_TRUE(a.cover_asset_id);
    EXPECT_EQ(a.source_asset_id, a.cover_asset_id);
    EXPECT_EQ(a.reference_asset_id, a.cover_asset_id);
    EXPECT_EQ(a.ref_asset_ids.size(), 2u);
    EXPECT_EQ(a.cover_asset_id, b.cover_asset_id);
    EXPECT_EQ(a.ref_asset_ids, b.ref_asset_ids);
    EXPECT_EQ(a.tags, std::vector<std::string>{"sand"});
    EXPECT_EQ(a.target_provider, "midjourney");
    EXPECT_EQ(a.content, "desert dunes at dusk");
    auto db = open();
    SQLite::Statement st(db, "SELECT provider, user_prompt FROM assets WHERE id = ?1");
    st.bind(1, *a.cover_asset_id);
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "midjourney");
    EXPECT_EQ(st.getColumn(1).getString(), "[配方样图] Dunes");
}

TEST_F(RecipePack, ReaderRefusesWhatIsNoPack) {
    const fs::path text = tmp_ / "notes.ftpack";
    testing::write_file(text, "just some text");
    EXPECT_TRUE(import_failure(text).starts_with("无效的 .ftpack 配方包格式: ")) << import_failure(text);
    EXPECT_TRUE(import_failure(tmp_ / "missing.ftpack").starts_with("无法打开配方包: "));

    auto zip_of = [&](const char* name, std::vector<std::pair<std::string, std::string>> entries) {
        media_multimodal::ZipWriter w;
        for (auto& [n, b] : entries) w.add(n, b, true);
        const fs::path p = tmp_ / name;
        testing::write_file(p, w.finish());
        return p;
    };
    EXPECT_EQ(import_failure(zip_of("empty.ftpack", {{"media/cover.png", "x"}})), "配方包缺少 recipe.json 清单");

    const std::string no_tags = "{\n  \"schema\": \"brev.recipe.v1\",\n  \"exported_at\": 1,\n  \"title\": \"t\",\n"
                                "  \"content\": \"c\",\n  \"ref_files\": []\n}";
    EXPECT_EQ(import_failure(zip_of("notags.ftpack", {{"recipe.json", no_tags}})),
              "解析 recipe.json 失败: missing field `tags` at line 7 column 1");
    EXPECT_TRUE(import_failure(zip_of("broken.ftpack", {{"recipe.json", "{\"schema\": "}}))
                    .starts_with("解析 recipe.json 失败: "));

    // Another schema text, a missing cover entry and an empty reference still import.
    const std::string png = testing::drawn_image(5, 5);
    const std::string lenient = R"({"schema":"other","exported_at":1,"title":"T","content":"c","tags":[],)"
                                R"("cover_file":"media/cover.png","ref_files":["media/ref_0.png","media/ref_1.png"]})";
    const auto r = import_pack(zip_of("lenient.ftpack", {{"media/ref_0.png", ""}, {"media/ref_1.png", png}, {"recipe.json", lenient}}));
    EXPECT_EQ(r.imported_media_count, 1u);
    const auto tpl = *find(r.template_id);
    EXPECT_FALSE(tpl.cover_asset_id);
    EXPECT_EQ(tpl.ref_asset_ids.size(), 1u);
    auto db = open();
    SQLite::Statement st(db, "SELECT provider FROM assets WHERE id = ?1");
    st.bind(1, tpl.ref_asset_ids.at(0));
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "manual");
}

}  // namespace
}  // namespace brevonix::delivery
