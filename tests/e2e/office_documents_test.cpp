// Office documents through the page's bridge against the real program (office-documents.mjs):
// a workbook read into the grid and saved back, a deck's slide texts rewritten and a Word
// document's pictures taken out, each checked on disk by the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../bench/generated_vault.h"
#include "db/open.h"
#include "e2e/browser_script.h"
#include "ingest/ingest_core.h"
#include "media/office_spreadsheet.h"
#include "media/zip_fixture.h"
#include "support/temp_dir.h"
#include "vault/sample_project.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

std::string ingest_office_file(const fs::path& vault, const std::string& file_name, const std::string& title,
                               const std::string& bytes) {
    auto db = db::open_vault_db(vault);
    models::IngestAssetPayload p;
    p.provider = "office";
    p.origin_type = "ai_gen";
    p.file_name = file_name;
    p.title = title;
    return vault::ingest_asset_bytes_with_edge_override(vault, db, p, bytes, std::nullopt).asset_id;
}

TEST(OfficeDocumentsBrowser, WorkbookDeckAndDocumentEditsReachTheVault) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "office-documents.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 1, .pictures = true, .versions = false});
    const std::string book = ingest_office_file(
        vault, "budget.xlsx", "Budget",
        media_extended::write_xlsx_bytes({{"Plan", {{"Channel", "Spend"}, {"Video", "120"}}}, {"Notes", {{"draft"}}}}));
    const std::string slide =
        "<p:sld><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>Old title</a:t></a:r></a:p></p:txBody></p:sp>"
        "<p:sp><p:txBody><a:p><a:r><a:t>a</a:t></a:r></a:p><a:p><a:r><a:t>b</a:t></a:r></a:p></p:txBody></p:sp>"
        "</p:spTree></p:cSld></p:sld>";
    const std::string deck = ingest_office_file(vault, "pitch.pptx", "Pitch",
                                                testing::zip_bytes({{"ppt/slides/slide1.xml", slide},
                                                                    {"ppt/slides/slide2.xml", slide}}));
    const auto picture = [](float at) {
        return vault::render_darkroom_specimen_png(24, 16, {200, 80, 40}, {40, 90, 210}, {250, 240, 120}, at, 0.5f);
    };
    const std::string document = ingest_office_file(vault, "report.docx", "Q3 Report",
                                                    testing::zip_bytes({{"word/document.xml", "<w:document/>"},
                                                                        {"word/media/image2.png", picture(0.2f)},
                                                                        {"word/media/image1.png", picture(0.5f)},
                                                                        {"word/media/image10.png", picture(0.8f)}}));
    db::close_idle_connections();
    EXPECT_EQ(testing::run_to_end({"node", script.string(), program.string(), home.path().string(), vault.string(),
                                   book, deck, document}),
              0);
}

}  // namespace
}  // namespace brevonix
