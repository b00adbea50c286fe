/*
 * Covers the way from an image to stored, searchable text: composing the text, writing it to the
 * sidecar, recognising one asset and walking a vault in batches. Many asset tests replace the
 * recogniser with a scripted one and compare the returned value with the index row and the
 * sidecar, which have to agree. What one call stores decides what the next one does: existing text
 * is returned without recognition, and in a batch an empty text marks an image already tried while
 * NULL marks one still to do.
 */
#include "smart/text_recognition.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <map>

#include "common/errors.h"
#include "smart_fixture.h"

namespace brevonix::smart_organize {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

TEST(SearchableText, ComposesTrimmedPartsOnce) {
    struct Case {
        std::optional<std::string> existing, recognised, caption;
        std::string expected;
    };
    // The parts come in the order existing text, recognised text, caption, one after the other on
    // new lines, each trimmed and dropped when blank. Recognised text already contained in the
    // existing text is left out, as in the World case. In the SALE case the caption repeats the
    // recognised word, yet both stay.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, ""},
        {"  a transcript \n", " Hello\nWorld ", std::nullopt, "a transcript\nHello\nWorld"},
        {"Sale poster: Hello World", "World", std::nullopt, "Sale poster: Hello World"},
        {std::nullopt, "  ", "  a red fox  ", "a red fox"},
        {"notes", "SALE", "a poster saying SALE", "notes\nSALE\na poster saying SALE"},
        // The caption is checked against the existing text only.
        {"x", "cap", "cap", "x\ncap\ncap"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compose_searchable_extracted_text(c.existing, c.recognised, c.caption), c.expected)
            << c.existing.value_or("<none>");

    // Cut by characters, not bytes.
    std::string long_text;
    // Each é takes two bytes in UTF-8, so a cut at 65,536 characters leaves 131,072 bytes. The
    // tail lies behind the cut and is lost.
    for (int i = 0; i < 70'000; ++i) long_text += "é";
    const std::string cut = compose_searchable_extracted_text(long_text, "tail", std::nullopt);
    EXPECT_EQ(cut.size(), 65'536u * 2);
    EXPECT_EQ(cut.find("tail"), std::string::npos);
}

class SidecarSmartFields : public testing::SmartVaultFixture {
protected:
    // Only meta.json is written here; the sidecar is located from the folder of the picture's
    // path, and the picture itself need not exist.
    fs::path dir = vault_ / "assets/a";
    // Overrides the base SetUp without calling it, so vault_ has to be ready once the fixture is
    // constructed.
    void SetUp() override { fs::create_directories(dir); }
    void update(const std::string& rel) {
        update_sidecar_smart_fields(vault_, rel, "00ff00ff00ff00ff", "Hello", std::nullopt, "searchable Hello");
    }
};

TEST_F(SidecarSmartFields, SetsFieldsKeepsOthersInKeyOrder) {
    // extra_meta is a string here and gives way to an object, as a string cannot take members. The
    // comparison is by bytes, so it also fixes the sorted keys at each depth, the two-space indent
    // and the absence of a final newline.
    write_file(dir / "meta.json", R"({"zeta": {"b": 1, "a": [1.5, "x"]}, "extracted_text": "old",)"
                                  R"( "extra_meta": "not an object", "id": "ast_a"})");
    update("assets/a/picture.png");
    EXPECT_EQ(read_file(dir / "meta.json"),
              "{\n"
              "  \"extra_meta\": {\n"
              "    \"ocr_text\": \"Hello\",\n"
              "    \"visual_phash\": \"00ff00ff00ff00ff\"\n"
              "  },\n"
              "  \"extracted_text\": \"searchable Hello\",\n"
              "  \"id\": \"ast_a\",\n"
              "  \"zeta\": {\n"
              "    \"a\": [\n"
              "      1.5,\n"
              "      \"x\"\n"
              "    ],\n"
              "    \"b\": 1\n"
              "  }\n"
              "}");

    // Members of an existing extra_meta stay; a blank searchable text leaves the top level alone.
    write_file(dir / "meta.json", R"({"extracted_text": "kept", "extra_meta": {"source": "web", "ocr_text": "old"}})");
    // nullopt means leave as it is: the old ocr_text survives and no visual_phash appears.
    update_sidecar_smart_fields(vault_, "assets/a/picture.png", std::nullopt, std::nullopt, "a cap", "  ");
    EXPECT_EQ(codec::json::parse(read_file(dir / "meta.json")),
              codec::json::parse(R"({"extracted_text": "kept",)"
                                 R"( "extra_meta": {"source": "web", "ocr_text": "old", "ai_caption": "a cap"}})"));
}

TEST_F(SidecarSmartFields, LeavesUnusableSidecarsAlone) {
    // Cut-off JSON, an array and a bare string: none is an object that could take the fields, and
    // the comparison by bytes shows that the file is not rewritten.
    for (const char* bytes : {"{\"id\": ", "[1, 2]", "\"text\""}) {
        write_file(dir / "meta.json", bytes);
        update("assets/a/picture.png");
        EXPECT_EQ(read_file(dir / "meta.json"), bytes);
    }
    fs::remove(dir / "meta.json");
    update("assets/a/picture.png");
    EXPECT_FALSE(fs::exists(dir / "meta.json"));

    // A stored path that leaves the vault never reaches a sidecar outside it.
    write_file(tmp_ / "meta.json", "{}");
    // Two ways out of the vault: .. climbs to the parent folder, and an absolute path replaces the
    // root when joined to it with the path operator. The {} in tmp_ is a valid object, so a write
    // there would show.
    update("../picture.png");
    update("/" + (tmp_ / "picture.png").relative_path().string());
    EXPECT_EQ(read_file(tmp_ / "meta.json"), "{}");
}

// A recogniser that answers from a table of file names and counts its calls.
struct ScriptedRecognizer {
    std::map<std::string, std::string> by_name;
    std::vector<fs::path> seen;
    // The lambda holds a pointer to this object, which must outlive it. In return, entries added
    // to by_name later still take effect.
    TextRecognizer fn() {
        return [this](const fs::path& image) -> std::string {
            // Recorded before the existence check, so attempts on missing files count too.
            seen.push_back(image);
            if (!fs::exists(image)) throw AppError("图像文件不存在");
            // Keyed by file name alone: assets that share picture.png get the same answer, while
            // thumbnails are told apart by id, as in ast_thumbed.webp.
            auto it = by_name.find(image.filename().string());
            return it == by_name.end() ? "" : it->second;
        };
    }
};

class SingleAssetOcr : public testing::SmartVaultFixture {
protected:
    std::optional<std::string> run(const std::string& id, const TextRecognizer& recognise) {
        auto db = open_db();
        return run_ocr_for_single_asset(vault_, db, id, recognise);
    }
    void exec(const std::string& sql) {
        auto db = open_db();
        db.exec(sql);
    }
};

TEST_F(SingleAssetOcr, RecognisesRenderedTextIntoIndexSearchAndSidecar) {
    auto sign = testing::image_meta("ast_sign");
    sign.extracted_text = "a transcript";
    index_assets({sign}, testing::text_png("Hello\nWorld"));

    EXPECT_EQ(run("ast_sign", recognize_image_text), "Hello\nWorld");
    EXPECT_EQ(cell("ocr_text", "ast_sign"), "Hello\nWorld");
    EXPECT_EQ(cell("extracted_text", "ast_sign"), "a transcript\nHello\nWorld");
    {
        auto db = open_db();
        // The full-text table is queried directly, because a changed row in assets alone would not
        // prove that a search finds the new words.
        EXPECT_EQ(column(db, "SELECT a.id FROM assets_fts JOIN assets a ON a.rowid = assets_fts.rowid "
                             "WHERE assets_fts MATCH 'World'"),
                  std::vector<std::string>{"ast_sign"});
    }
    const codec::json meta = sidecar_json("ast_sign");
    EXPECT_EQ(meta["extra_meta"]["ocr_text"], "Hello\nWorld");
    EXPECT_EQ(meta["extracted_text"], "a transcript\nHello\nWorld");
    EXPECT_NO_THROW((void)models::read_sidecar(sidecar_of("ast_sign")));  // still a valid sidecar

    // Text already there is answered without recognising again.
    ScriptedRecognizer again;
    EXPECT_EQ(run("ast_sign", again.fn()), "Hello\nWorld");
    EXPECT_TRUE(again.seen.empty());

    // The index rebuilt from the sidecars keeps the recognised text.
    {
        auto db = open_db();
        (void)vault::rebuild_index_from_disk(vault_, db);
    }
    EXPECT_EQ(cell("ocr_text", "ast_sign"), "Hello\nWorld");
}

TEST_F(SingleAssetOcr, LeavesOtherKindsAndUnknownIdsAlone) {
    auto clip = testing::image_meta("ast_clip");
    clip.media_type = "video";
    clip.file_name = "clip.mp4";
    auto doc = testing::image_meta("ast_doc");
    doc.media_type = "document";
    doc.file_name = "notes.pdf";
    index_assets({clip, doc});
    // Stored text is returned whatever the kind of asset, while only images are recognised; so the
    // document has an answer below and the clip has none.
    exec("UPDATE assets SET ocr_text = 'old words' WHERE id = 'ast_doc'");
    const std::string clip_sidecar = read_file(sidecar_of("ast_clip"));

    ScriptedRecognizer r;
    r.by_name = {{"clip.mp4", "frame text"}, {"notes.pdf", "page text"}};
    EXPECT_EQ(run("ast_clip", r.fn()), std::nullopt);
    EXPECT_EQ(run("ast_doc", r.fn()), "old words");
    EXPECT_EQ(run("ast_missing", r.fn()), std::nullopt);
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(cell("ocr_text", "ast_clip"), "<null>");
    EXPECT_EQ(cell("ocr_text", "ast_doc"), "old words");
    EXPECT_EQ(read_file(sidecar_of("ast_clip")), clip_sidecar);
}

TEST_F(SingleAssetOcr, FallsBackToThumbnailThenMarksEmpty) {
    auto blank = testing::image_meta("ast_blank");
    auto thumbed = testing::image_meta("ast_thumbed");
    auto untyped = testing::image_meta("ast_untyped");
    auto escaped = testing::image_meta("ast_escaped");
    index_assets({blank, thumbed, untyped, escaped});
    fs::create_directories(db::thumbs_dir(vault_));
    write_file(thumb_of("ast_thumbed"), "thumbnail");
    write_file(thumb_of("ast_escaped"), "thumbnail");
    fs::remove(vault_ / "assets/2024/05/ast_thumbed/picture.png");  // its stored file is gone
    exec("UPDATE assets SET media_type = '', ocr_text = '  ' WHERE id = 'ast_untyped'");
    write_file(tmp_ / "outside.png", "outside");
    exec("UPDATE assets SET file_rel_path = '../outside.png' WHERE id = 'ast_escaped'");
    const std::string blank_sidecar = read_file(sidecar_of("ast_blank"));

    ScriptedRecognizer r;
    // picture.png has no entry yet. ast_blank depends on that, so its run must come before the
    // entry is added further down for ast_untyped.
    r.by_name = {{"ast_thumbed.webp", "  THUMB TEXT\n"}, {"ast_escaped.webp", "thumb only"},
                 {"outside.png", "must not be read"}};
    // Found nothing in file or thumbnail: marked as recognised-empty, sidecar untouched.
    EXPECT_EQ(run("ast_blank", r.fn()), std::nullopt);
    EXPECT_EQ(cell("ocr_text", "ast_blank"), "");
    EXPECT_EQ(cell("extracted_text", "ast_blank"), "<null>");
    EXPECT_EQ(read_file(sidecar_of("ast_blank")), blank_sidecar);

    // The stored file is gone, and the scripted recogniser throws if asked for it; the run still
    // has to reach the thumbnail. Its text is trimmed before it is stored.
    EXPECT_EQ(run("ast_thumbed", r.fn()), "THUMB TEXT");
    EXPECT_EQ(cell("ocr_text", "ast_thumbed"), "THUMB TEXT");
    EXPECT_EQ(sidecar_json("ast_thumbed")["extra_meta"]["ocr_text"], "THUMB TEXT");

    // An empty media type is an image; a blank stored text is recognised again.
    r.by_name["picture.png"] = "untyped words";
    EXPECT_EQ(run("ast_untyped", r.fn()), "untyped words");

    // A stored path outside the vault is never read.
    EXPECT_EQ(run("ast_escaped", r.fn()), "thumb only");
    for (const fs::path& p : r.seen) EXPECT_NE(p.filename(), "outside.png");
}

TEST(BatchOcrLimit, ClampsTheRequestedCount) {
    EXPECT_EQ(clamp_ocr_batch_limit(std::nullopt), 60u);
    EXPECT_EQ(clamp_ocr_batch_limit(0), 1u);
    EXPECT_EQ(clamp_ocr_batch_limit(7), 7u);
    EXPECT_EQ(clamp_ocr_batch_limit(1000), 300u);
}

class BatchOcr : public SingleAssetOcr {};

TEST_F(BatchOcr, WalksNeverRecognisedImagesNewestFirst) {
    std::vector<models::VaultAssetMetaV1> assets;
    for (int i = 0; i < 15; ++i) {
        auto m = testing::image_meta(fmt::format("ast_{:02}", i), 1'700'000'000'000 + i * 1000);
        m.file_name = fmt::format("p{:02}.png", i);
        m.organization.title = i == 14 ? "" : fmt::format("Title {}", i);
        assets.push_back(m);
    }
    // Newer than all the images, yet a video: it must neither use up the limit nor count in
    // total_images.
    auto clip = testing::image_meta("ast_clip", 1'800'000'000'000);
    clip.media_type = "video";
    clip.file_name = "clip.mp4";
    assets.push_back(clip);
    index_assets(assets);

    ScriptedRecognizer r;
    // Images 0, 5 and 10 have no text. With a limit of 14 the walk covers 14 down to 1, so 14 - 2
    // = 12 yield text and image 0 is left over.
    for (int i = 0; i < 15; ++i)
        if (i % 5 != 0) r.by_name[fmt::format("p{:02}.png", i)] = fmt::format("line one {}\nline two", i);
    auto db = open_db();
    BatchOcrReport first = batch_run_vision_ocr(vault_, db, 14, r.fn());
    EXPECT_EQ(first.total_images, 15u);
    EXPECT_EQ(first.scanned, 14u);
    EXPECT_EQ(first.extracted_count, 12u);  // all but 10 and 5
    EXPECT_EQ(first.remaining, 1u);
    ASSERT_EQ(first.samples.size(), 12u);
    EXPECT_EQ(first.samples[0].asset_id, "ast_14");
    EXPECT_EQ(first.samples[0].title, "p14.png");  // a blank title shows the file name
    EXPECT_EQ(first.samples[0].text_preview, "line one 14 line two");
    EXPECT_EQ(first.samples[1].title, "Title 13");
    EXPECT_EQ(cell("ocr_text", "ast_10"), "");  // nothing found: marked, never selected again
    // cell() opens a second connection while db is still open, so the batch must have committed
    // its writes by now.
    EXPECT_EQ(cell("ocr_text", "ast_13"), "line one 13\nline two");
    EXPECT_EQ(cell("ocr_text", "ast_clip"), "<null>");

    r.seen.clear();
    // The limit 0 is raised to 1. Images marked empty before are not picked again, which leaves
    // ast_00.
    BatchOcrReport second = batch_run_vision_ocr(vault_, db, 0, r.fn());
    EXPECT_EQ(second.scanned, 1u);
    ASSERT_EQ(r.seen.size(), 2u);  // the one image left: its file, then its thumbnail
    EXPECT_EQ(r.seen[0].filename(), "p00.png");
    EXPECT_EQ(second.remaining, 0u);
    EXPECT_EQ(batch_run_vision_ocr(vault_, db, 60, r.fn()).scanned, 0u);
}

TEST_F(BatchOcr, TwentyTextsKeepTwelveSamplesAndStopEndsEarly) {
    std::vector<models::VaultAssetMetaV1> assets;
    for (int i = 0; i < 20; ++i) assets.push_back(testing::image_meta(fmt::format("ast_{:02}", i), 1'700'000'000'000 + i));
    index_assets(assets);
    ScriptedRecognizer r;
    r.by_name["picture.png"] = std::string(150, 'w');
    auto db = open_db();
    std::atomic<bool> stop = false;
    std::vector<std::uint64_t> done;
    const BatchOcrReport report = batch_run_vision_ocr(vault_, db, 300, r.fn(), [&](std::uint64_t n, std::uint64_t total) {
        done.push_back(n);
        EXPECT_EQ(total, 20u);
        // The flag is raised while image 18 is being reported and takes effect before the next
        // one: 18 are scanned, 2 remain, and the results so far stay in the report.
        if (n == 18) stop = true;
    }, &stop);
    EXPECT_EQ(report.scanned, 18u);
    EXPECT_EQ(report.extracted_count, 18u);
    EXPECT_EQ(report.samples.size(), 12u);
    // The preview is cut from 150 characters to 100, just as the samples end at 12 while
    // extracted_count goes on to 18.
    EXPECT_EQ(report.samples[0].text_preview, std::string(100, 'w'));
    EXPECT_EQ(report.remaining, 2u);
    EXPECT_EQ(done.size(), 18u);
}

TEST_F(BatchOcr, RealRecogniserFindsRenderedText) {
    index_assets({testing::image_meta("ast_sign")}, testing::text_png("Spring Sale"));
    auto db = open_db();
    // No recogniser is passed, so the default one has to read the rendered image.
    const BatchOcrReport report = batch_run_vision_ocr(vault_, db, 60);
    EXPECT_EQ(report.extracted_count, 1u);
    ASSERT_EQ(report.samples.size(), 1u);
    EXPECT_EQ(report.samples[0].text_preview, "Spring Sale");
}

TEST(SingleAssetOcrErrors, IndexFailureIsAnError) {
    // A new in-memory database has no tables, so the lookup fails; the caller must see AppError
    // and not the exception of the SQLite wrapper.
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    EXPECT_THROW((void)run_ocr_for_single_asset("/nowhere", db, "ast_x", recognize_image_text), AppError);
}

TEST(SystemRecognizer, RefusesMissingFilesAndNulPaths) {
    testing::TempDir dir;
    try {
        (void)recognize_image_text(dir / "missing.png");
        // ADD_FAILURE records the missing error and carries on, so the catch block does not
        // mistake it for the expected one.
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "图像文件不存在");
    }
    // The length 7 is given because a C string would end at the NUL and leave just a, which would
    // be a different path.
    try {
        (void)recognize_image_text(fs::path(std::string("a\0b.png", 7)));
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "路径包含非法空字节");
    }
    write_file(dir / "blank.png", testing::small_png(60, 40));
    // An image without text gives an empty result, not an error.
    EXPECT_EQ(recognize_image_text(dir / "blank.png"), "");
}

}  // namespace
}  // namespace brevonix::smart_organize
