/*
 * Runs the spreadsheet, slide and picture commands by name against a real vault, checking what
 * they report, what they store and what undo brings back. Assets go in through the ingest code
 * rather than a command, so a test can start from exact bytes, names and tags. Results are then
 * checked in the returned detail, in a detail read afresh from the database, or in the stored file
 * itself. The vault and its database are the shared state: use_vault must come before any helper
 * that opens them, and each helper opens its own connection.
 */
#include "commands/office.h"

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "db/asset_detail.h"
#include "db/open.h"
#include "ingest/ingest_core.h"
#include "media/media_fixtures.h"
#include "media/office_spreadsheet.h"
#include "media/zip_fixture.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

using codec::json;

class OfficeCommands : public testing::CommandFixture {
protected:
    // Puts the office commands into the fixture's table, which is where call and ok look up a
    // command name.
    OfficeCommands() { register_office_commands(table); }

    // Returns the id of the ingested asset. Title and prompt stay unset unless given, so a test
    // that checks trimming or an inherited prompt has to pass them.
    std::string add_office_asset(const std::string& file_name, const std::string& bytes,
                                 std::optional<std::string> title = std::nullopt,
                                 std::optional<std::string> prompt = std::nullopt,
                                 std::vector<std::string> tags = {}) {
        auto db = db::open_vault_db(vault_);
        models::IngestAssetPayload p;
        p.provider = "notes";
        p.origin_type = "ai_gen";
        p.file_name = file_name;
        p.title = std::move(title);
        p.user_prompt = std::move(prompt);
        // An empty list leaves p.tags at its default instead of setting it to an empty list.
        if (!tags.empty()) p.tags = std::move(tags);
        return ingest_asset_bytes_with_edge_override(vault_, db, p, bytes, std::nullopt).asset_id;
    }
    std::int64_t asset_count() {
        auto db = db::open_vault_db(vault_);
        return db.execAndGet("SELECT COUNT(*) FROM assets").getInt64();
    }
    // Reads the detail anew, for checks after an undo or a refused save, when no command has
    // returned a current one. Going through text turns it into the same json type that the
    // commands' results have.
    json detail_of(const std::string& id) {
        auto db = db::open_vault_db(vault_);
        return json::parse(codec::to_ordered(db::get_asset_detail(db, vault_, id, 0, "internalkey")).dump());
    }
    // Gives the stored file another name, on disk and in the index, as files stored under
    // older rules may have.
    void rename_stored(const std::string& id, const std::string& name) {
        auto db = db::open_vault_db(vault_);
        SQLite::Statement q(db, "SELECT file_rel_path FROM assets WHERE id = ?1");
        q.bind(1, id);
        // A failed ASSERT leaves this helper but not the calling test, and it compiles here
        // because the helper returns void.
        ASSERT_TRUE(q.executeStep());
        const std::filesystem::path rel = q.getColumn(0).getString();
        const std::filesystem::path renamed = rel.parent_path() / name;
        // The file moves before the row changes: if the rename throws, the index still points at
        // the old path, where the file still is.
        std::filesystem::rename(vault_ / rel, vault_ / renamed);
        SQLite::Statement u(db, "UPDATE assets SET file_rel_path = ?1, file_name = ?2 WHERE id = ?3");
        // generic_string writes the path with forward slashes on every platform.
        u.bind(1, renamed.generic_string());
        u.bind(2, name);
        u.bind(3, id);
        u.exec();
    }
    // Follows file_abs_path to the disk, so the check covers the file itself and not text kept in
    // the database.
    std::string stored_bytes(const json& detail) {
        return testing::read_file(detail["file_abs_path"].get<std::string>());
    }
    // Rows as JSON arrays (brace lists of two texts would read as objects).
    static json grid(std::initializer_list<std::vector<json>> rows) {
        json out = json::array();
        for (const auto& row : rows) out.push_back(json(row));
        return out;
    }
    // Builds the named-field form of a save request. Fields in extra are added last and replace
    // any of the same name; optional ones such as edit_note and set_as_cover come in this way.
    json sheet_request(const std::string& id, const std::string& mode, json sheets, json extra = json::object()) {
        json request = {{"asset_id", id}, {"mode", mode}, {"sheets", std::move(sheets)}};
        request.update(extra);
        return {{"request", request}};
    }
};

TEST_F(OfficeCommands, NeedAVaultAndKnownAssets) {
    const json sheet_args = {{"request", {{"asset_id", "x"}, {"mode", "new_version"}, {"sheets", json::array()}}}};
    const json slide_args = {{"request", {{"asset_id", "x"}, {"mode", "new_version"}, {"edits", json::array()}}}};
    // The arguments are well formed, so the missing vault is all that these calls can report.
    for (const auto& [name, args] : {std::pair{"cmd_read_spreadsheet_data", json{{"assetId", "x"}}},
                                     std::pair{"cmd_save_spreadsheet_edit", sheet_args},
                                     std::pair{"cmd_patch_pptx_slides", slide_args},
                                     std::pair{"cmd_extract_docx_images", json{{"assetId", "x"}}}})
        EXPECT_EQ(call(name, args).text, "Vault not configured") << name;
    use_vault();
    // With a vault set, an unknown id is reported with the kind of asset the command expected:
    // both spreadsheet commands say table, the others presentation and document. The empty sheets
    // and edits lists do not get in ahead of that message.
    EXPECT_EQ(call("cmd_read_spreadsheet_data", {{"assetId", "ast_none"}}).text, "表格资产不存在: ast_none");
    EXPECT_EQ(call("cmd_save_spreadsheet_edit", sheet_request("ast_none", "new_version", json::array())).text,
              "表格资产不存在: ast_none");
    EXPECT_EQ(call("cmd_patch_pptx_slides",
                   {{"request", {{"asset_id", "ast_none"}, {"mode", "overwrite"}, {"edits", json::array()}}}})
                  .text,
              "演示文稿资产不存在: ast_none");
    EXPECT_EQ(call("cmd_extract_docx_images", {{"assetId", "ast_none"}}).text, "文档资产不存在: ast_none");
}

TEST_F(OfficeCommands, ReadPicksTheFormatByNameThenContent) {
    use_vault();
    // The second cell varies so that the two workbooks differ in content.
    const auto book = [](const std::string& second) { return media_extended::write_xlsx_bytes({{"Q", {{"a", second}}}}); };
    struct Case {
        std::string file_name, bytes, format, sheet;
    };
    // The name decides in upper case too. With .bin and .txt it says nothing, so the content does:
    // a zip workbook reads as xlsx, plain text as csv. The tsv sheet is called TSV, the csv one
    // Sheet1.
    for (const Case& c : std::vector<Case>{{"BOOK.XLSX", book("1"), "xlsx", "Q"},
                                           {"book.bin", book("2"), "xlsx", "Q"},
                                           {"t.tsv", "a\t1", "tsv", "TSV"},
                                           {"c.csv", "a,1", "csv", "Sheet1"},
                                           {"notes.txt", "a,1", "csv", "Sheet1"}}) {
        // Two cases share the text "a,1"; the file name added as a further row makes their bytes
        // differ while cell [0][0] stays "a". Workbooks are left alone, since added text would
        // alter the archive.
        const std::string id = add_office_asset(c.file_name, c.bytes + (c.format == "xlsx" ? "" : "\n" + c.file_name));
        // Makes the stored name exactly the one under test, whatever name ingest chose.
        rename_stored(id, c.file_name);
        const json out = ok("cmd_read_spreadsheet_data", {{"assetId", id}});
        EXPECT_EQ(out["asset_id"], id);
        EXPECT_EQ(out["file_name"], c.file_name);
        EXPECT_EQ(out["format"], c.format) << c.file_name;
        EXPECT_EQ(out["sheets"][0]["name"], c.sheet) << c.file_name;
        EXPECT_EQ(out["sheets"][0]["rows"][0][0], "a") << c.file_name;
    }
}

TEST_F(OfficeCommands, SaveStoresANewVersionInTheStoredFormat) {
    use_vault();
    const std::string csv = add_office_asset("plan.csv", "a,b\n1,2", "Plan", "原始提示");
    // A csv file holds one table, so the first sheet is written and the second, with "never", is
    // dropped along with both sheet names. The cell "b,c" has to come back quoted, and no line
    // break follows the last row.
    const json sheets = json::array({{{"name", "ignored"}, {"rows", grid({{"a", "b,c"}, {"1", "2"}})}},
                                     {{"name", "second"}, {"rows", grid({{"never"}})}}});
    const json detail = ok("cmd_save_spreadsheet_edit", sheet_request(csv, "new_version", sheets));
    EXPECT_NE(detail["item"]["id"], csv);
    EXPECT_EQ(detail["item"]["root_asset_id"], csv);
    EXPECT_EQ(detail["item"]["is_cover"], true);
    EXPECT_EQ(detail["item"]["media_type"], "spreadsheet");
    EXPECT_EQ(detail["item"]["user_prompt"], "表格单元格在线修订");
    EXPECT_EQ(stored_bytes(detail), "a,\"b,c\"\n1,2");
    // Element 1 of the undo result is the label of the undone step, as the overwrite test shows.
    // Null means that saving a version left no such step.
    EXPECT_TRUE(ok("cmd_undo")[1].is_null());

    // An empty note keeps the parent's prompt; false keeps the cover where it was.
    const json kept = ok("cmd_save_spreadsheet_edit",
                         sheet_request(csv, "", json::array({{{"name", "s"}, {"rows", grid({{"x"}})}}}),
                                       {{"edit_note", ""}, {"set_as_cover", false}}));
    EXPECT_EQ(kept["item"]["user_prompt"], "原始提示");
    EXPECT_EQ(kept["item"]["is_cover"], false);

    // A workbook stored without its extension stays a workbook.
    const std::string book = add_office_asset("export.xlsx", media_extended::write_xlsx_bytes({{"S", {{"old"}}}}));
    rename_stored(book, "export.dat");
    // The request may also be an array of its values in field order, and each sheet likewise:
    // ["S", rows] stands for name and rows. The optional fields at the end are simply left off.
    // Since the .dat name no longer tells the format, parsing the result as a workbook shows that
    // the content did.
    const json saved = ok("cmd_save_spreadsheet_edit",
                          {{"request", json::array({book, "new_version", json::array({json::array({"S", grid({{"new", "7"}})})})})}});
    EXPECT_EQ(media_extended::parse_xlsx_sheets(stored_bytes(saved)),
              (std::vector<models::SpreadsheetSheetData>{{"S", {{"new", "7"}}}}));
}

TEST_F(OfficeCommands, OverwritesInPlaceWithUndo) {
    use_vault();
    const std::string csv = add_office_asset("sales.csv", "region,total\nnorth,1");
    // The mode is matched without regard to case.
    const json detail = ok("cmd_save_spreadsheet_edit",
                           sheet_request(csv, "OverWrite", json::array({{{"name", "s"}, {"rows", grid({{"region", "total"}, {"south", "9"}})}}})));
    EXPECT_EQ(detail["item"]["id"], csv);
    EXPECT_EQ(stored_bytes(detail), "region,total\nsouth,9");
    // The table's summary follows the new bytes.
    EXPECT_EQ(detail["extracted_text"], "[Sheet: CSV]\nregion | total\nsouth | 9");
    EXPECT_EQ(ok("cmd_undo")[1], "原地覆盖表格单元格");
    EXPECT_EQ(stored_bytes(detail_of(csv)), "region,total\nnorth,1");

    // One slide part is enough of a deck for these commands. The first paragraph is read as the
    // title.
    const std::string slide = "<p:sld><p:txBody><a:p><a:r><a:t>Old</a:t></a:r></a:p></p:txBody></p:sld>";
    const std::string deck = add_office_asset("talk.pptx", testing::zip_bytes({{"ppt/slides/slide1.xml", slide}}));
    const json patched = ok("cmd_patch_pptx_slides",
                            {{"request", {{"asset_id", deck}, {"mode", "overwrite"}, {"edits", {{{"index", 1}, {"title", "New"}}}}}}});
    EXPECT_EQ(patched["item"]["id"], deck);
    EXPECT_EQ(patched["preview_meta"]["slides"][0]["title"], "New");
    EXPECT_EQ(ok("cmd_undo")[1], "原地更新 PPTX 幻灯片文案");
    // Undo has to bring back the derived preview as well as the file.
    EXPECT_EQ(detail_of(deck)["preview_meta"]["slides"][0]["title"], "Old");
}

TEST_F(OfficeCommands, AnOverwriteOfATableLargerThanTheGridIsRefusedAndANewVersionStaysPossible) {
    use_vault();
    // Each cell holds its row number: rows_of(2, 3) gives "0,0,0", then "1,1,1", each ending in a
    // line break. The tail is added unchanged.
    const auto rows_of = [](std::size_t rows, std::size_t columns, const std::string& tail = {}) {
        std::string text;
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < columns; ++c) text += (c ? "," : "") + std::to_string(r);
            text += '\n';
        }
        return text + tail;
    };
    std::vector<std::vector<std::string>> book_rows(5001, std::vector<std::string>{"v"});
    struct Case {
        std::string name;
        std::string bytes;
        // Also the expected value of truncated in the read result, since both follow from the same
        // limits of 5000 rows and 120 columns.
        bool refused;
    };
    // Size is counted up to the last cell with content. 120 tabs put "x" in column 121, one too
    // many, while "a,b" with 200 more commas has 202 fields but counts as two columns. Rows that
    // are empty or hold just spaces after row 5000 do not count either, and 5001 filled rows are
    // refused in csv and xlsx alike.
    const Case cases[] = {
        {"rows.csv", rows_of(5001, 2), true},
        {"wide.tsv", std::string(120, '\t') + "x\n", true},
        {"full.csv", rows_of(5000, 120, "\n\n ,\n"), false},  // at the limits, blank lines after
        {"trailing_commas.csv", "a,b" + std::string(200, ',') + "\n", false},
        {"rows.xlsx", media_extended::write_xlsx_bytes({{"S", book_rows}}), true},
    };
    const json one_cell = json::array({{{"name", "S"}, {"rows", grid({{"edited"}})}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = add_office_asset(c.name, c.bytes);
        // The grid is told before any edit that it shows only part of the table.
        EXPECT_EQ(ok("cmd_read_spreadsheet_data", {{"assetId", id}})["truncated"], c.refused);
        const auto overwrite = call("cmd_save_spreadsheet_edit", sheet_request(id, "overwrite", one_cell));
        EXPECT_EQ(overwrite.ok, !c.refused) << overwrite.text;
        if (!c.refused) continue;
        // rfind from position 0 tests for a prefix. The message must also point to saving as a new
        // version, which is tried below on the same asset.
        EXPECT_EQ(overwrite.text.rfind("表格超出编辑器可显示的范围", 0), 0u) << overwrite.text;
        EXPECT_NE(overwrite.text.find("可另存为新版本"), std::string::npos);
        // The refusal has to come before anything is written.
        EXPECT_EQ(stored_bytes(detail_of(id)), c.bytes);
        const json version = ok("cmd_save_spreadsheet_edit", sheet_request(id, "new_version", one_cell));
        EXPECT_NE(version["item"]["id"], id);
    }
}

TEST_F(OfficeCommands, MalformedRequestsChangeNothing) {
    use_vault();
    const std::string csv = add_office_asset("m.csv", "a,b");
    // Cells must be text. The number 5 is refused, and the message gives its place counted from
    // zero: first sheet, first row, second cell.
    const auto number = call("cmd_save_spreadsheet_edit",
                             sheet_request(csv, "new_version", json::array({{{"name", "s"}, {"rows", grid({{"a", 5}})}}})));
    EXPECT_FALSE(number.ok);
    EXPECT_NE(number.text.find("sheets[0].rows[0][1]"), std::string::npos) << number.text;
    // The array form stops before sheets, which is required.
    EXPECT_FALSE(call("cmd_save_spreadsheet_edit", {{"request", json::array({csv, "new_version"})}}).ok);
    const auto null_bullets = call(
        "cmd_patch_pptx_slides",
        {{"request", {{"asset_id", csv}, {"mode", "x"}, {"edits", {{{"index", 1}, {"title", "T"}, {"bullets", nullptr}}}}}}});
    EXPECT_FALSE(null_bullets.ok);
    // Still the one ingested asset: none of the refused calls stored a version.
    EXPECT_EQ(asset_count(), 1);
}

TEST_F(OfficeCommands, SlideEditsBecomeAVersion) {
    use_vault();
    const std::string slide =
        "<p:sld><p:txBody><a:p><a:r><a:t>Old</a:t></a:r></a:p><a:p><a:r><a:t>a</a:t></a:r></a:p></p:txBody></p:sld>";
    const std::string deck = add_office_asset("deck.pptx", testing::zip_bytes({{"ppt/slides/slide1.xml", slide}}));
    // The paragraphs after the title are the bullets. Two replace the single "a", so the patch has
    // to add a paragraph, not just swap text.
    const json detail = ok("cmd_patch_pptx_slides",
                           {{"request", {{"asset_id", deck},
                                         {"mode", "new_version"},
                                         {"edits", {{{"index", 1}, {"title", "New"}, {"bullets", {"b", "c"}}}}}}}});
    EXPECT_EQ(detail["item"]["root_asset_id"], deck);
    EXPECT_EQ(detail["item"]["user_prompt"], "PPTX 页内文案修订");
    EXPECT_EQ(detail["item"]["media_type"], "presentation");
    const auto& slides = detail["preview_meta"]["slides"];
    // Ends the test if there is no slide, because the next lines index slides[0].
    ASSERT_EQ(slides.size(), 1u) << detail.dump();
    EXPECT_EQ(slides[0]["title"], "New");
    EXPECT_EQ(slides[0]["bullets"], json({"b", "c"}));

    // The asset exists, so the lookup passes and the failure comes from opening it as a zip, even
    // with no edits to apply. The text after the prefix is left unchecked.
    const std::string text = add_office_asset("t.txt", "plain text");
    EXPECT_TRUE(call("cmd_patch_pptx_slides",
                     {{"request", {{"asset_id", text}, {"mode", "new_version"}, {"edits", json::array()}}}})
                    .text.starts_with("无法打开源 PPTX 压缩包: "));
}

TEST_F(OfficeCommands, DocxPicturesBecomeTaggedChildren) {
    use_vault();
    // Different red values give three pictures with different bytes.
    const auto picture = [](double red) { return testing::png_bytes(testing::solid_image(5, 3, {red, 60, 90})); };
    // The entries are deliberately out of order, because the results are expected in name order.
    const std::string docx = testing::zip_bytes({{"word/document.xml", "<w:document/>"},
                                                  {"word/media/image2.png", picture(30)},
                                                  {"word/media/image1.png", picture(10)},
                                                  {"word/media/image10.png", picture(20)}});
    // The spaces around the title must be gone in the children's titles. The parent already
    // carries the tag that extraction adds, so the children must end up with it once, next to the
    // inherited one.
    const std::string doc =
        add_office_asset("report.docx", docx, " Q3 Report ", std::nullopt, {"财报", "DOCX 拆图"});
    const json items = ok("cmd_extract_docx_images", {{"assetId", doc}});
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]["title"], "Q3 Report · 插图 #0" + std::to_string(i + 1));
        EXPECT_EQ(items[i]["root_asset_id"], doc);
        EXPECT_EQ(items[i]["media_type"], "image");
    }
    // Names sort as text, not by number: image1, image10, image2. So image10.png comes second and
    // gets #02 in its title.
    EXPECT_EQ(items[1]["file_name"], "image10.png");
    const json child = detail_of(items[0]["id"]);
    EXPECT_EQ(child["item"]["user_prompt"], "从 DOCX 提取的内嵌插图：image1.png");
    const auto& tags = child["item"]["tags"];
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "DOCX 拆图"), 1) << tags.dump();
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "财报"), 1) << tags.dump();

    // A second extraction returns the children that exist already, with the same ids, and adds no
    // assets.
    const std::int64_t total = asset_count();
    const json again = ok("cmd_extract_docx_images", {{"assetId", doc}});
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0]["id"], items[0]["id"]);
    EXPECT_EQ(asset_count(), total);

    // A document without pictures is a success with an empty list, not an error.
    const std::string bare = add_office_asset("bare.docx", testing::zip_bytes({{"word/document.xml", "<w:document/>"}}));
    EXPECT_EQ(ok("cmd_extract_docx_images", {{"assetId", bare}}), json::array());
}

}  // namespace
}  // namespace brevonix::vault
