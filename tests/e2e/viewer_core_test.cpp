// The asset viewer driven from headless Chromium (viewer-core.mjs) against the real program:
// one generated file of every kind is opened in the viewer, its stage must draw what the core
// read from the file, and the editing controls each stage offers are used once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../../bench/generated_vault.h"
#include "db/open.h"
#include "e2e/browser_script.h"
#include "ingest/ingest_core.h"
#include "media/clip_fixtures.h"
#include "media/epub_fixture.h"
#include "media/office_spreadsheet.h"
#include "media/zip_fixture.h"
#include "support/temp_dir.h"
#include "vault/sample_project.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

std::string viewer_ingest(const fs::path& vault, const std::string& file_name, const std::string& title,
                          const std::string& bytes) {
    auto db = db::open_vault_db(vault);
    models::IngestAssetPayload p;
    p.provider = "claude";
    p.origin_type = "ai_gen";
    p.file_name = file_name;
    p.title = title;
    p.tags = std::vector<std::string>{"viewer"};
    return vault::ingest_asset_bytes_with_edge_override(vault, db, p, bytes, std::nullopt).asset_id;
}

std::string viewer_database(const fs::path& file) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE orders(id INTEGER PRIMARY KEY, item TEXT, price REAL);"
                           "INSERT INTO orders(item, price) VALUES ('lamp', 12.5), ('desk', 80), ('chair', 45);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    return testing::read_file(file);
}

TEST(ViewerCoreBrowser, EveryStageDrawsTheCoresAnswerAndItsEditsLand) {
    const fs::path program = testing::test_program_folder() / "brevonix";
    ASSERT_TRUE(fs::exists(program)) << program << " is not built";
    const fs::path script = (testing::test_program_folder() / __FILE__).parent_path() / "viewer-core.mjs";
    ASSERT_TRUE(fs::exists(script)) << script;

    testing::TempDir home;
    const fs::path vault =
        bench::generate_home_with_vault(home.path(), {.count = 1, .pictures = true, .versions = false});
    const fs::path made = home.path() / "made";
    fs::create_directories(made);
    // VP9 and Opus in MP4: the browser that runs these tests decodes no H.264.
    testing::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x96:rate=25:duration=3", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=3", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",
                         "8", "-b:v", "300k", "-c:a", "libopus", "-shortest", (made / "teaser.mp4").string()});
    testing::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-c:a", "libvorbis",
                         (made / "theme.ogg").string()});

    const auto picture = [](std::uint32_t w, std::uint32_t h, float at) {
        return vault::render_darkroom_specimen_png(w, h, {200, 80, 40}, {40, 90, 210}, {250, 240, 120}, at, 0.5f);
    };
    const std::string slide = [](const std::string& title, const std::string& a, const std::string& b) {
        return "<p:sld><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" + title +
               "</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:txBody><a:p><a:r><a:t>" + a +
               "</a:t></a:r></a:p><a:p><a:r><a:t>" + b + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
    }("Launch plan", "Teaser in May", "Store in June");

    std::vector<std::pair<std::string, std::string>> ids;
    const auto add = [&](const std::string& kind, const std::string& file, const std::string& title,
                         const std::string& bytes) { ids.emplace_back(kind, viewer_ingest(vault, file, title, bytes)); };
    add("image", "poster.png", "Harbour poster", picture(320, 240, 0.3f));
    add("video", "teaser.mp4", "Teaser clip", testing::read_file(made / "teaser.mp4"));
    add("audio", "theme.ogg", "Theme tune", testing::read_file(made / "theme.ogg"));
    add("spreadsheet", "budget.xlsx", "Budget book",
        media_extended::write_xlsx_bytes({{"Plan", {{"Channel", "Spend"}, {"Video", "120"}, {"Radio", "40"}}}}));
    add("presentation", "pitch.pptx", "Pitch deck",
        testing::zip_bytes({{"ppt/slides/slide1.xml", slide}, {"ppt/slides/slide2.xml", slide}}));
    add("docx", "report.docx", "Quarter report",
        testing::zip_bytes({{"word/document.xml",
                             "<w:document><w:body><w:p><w:r><w:t>Quarter summary text</w:t></w:r></w:p></w:body></w:document>"},
                            {"word/media/image1.png", picture(24, 16, 0.2f)},
                            {"word/media/image2.png", picture(24, 16, 0.8f)}}));
    add("epub", "voyage.epub", "Voyage",
        testing::zip_bytes(testing::epub_entries(
            {{"one.xhtml", "<h1>Departure</h1><p>The ship left at dawn.</p>"},
             {"two.xhtml", "<h1>Arrival</h1><p>Land ahead.</p>"}},
            "<dc:title>Voyage</dc:title><dc:creator>Mara</dc:creator>")));
    add("archive", "kit.zip", "Component kit",
        testing::zip_bytes({{"readme.md", "# Kit readme\n"}, {"src/app.py", "print('kit')\n"}}));
    add("subtitle", "teaser.srt", "Teaser subtitles",
        "1\n00:00:00,500 --> 00:00:01,500\nHello harbour\n\n2\n00:00:01,800 --> 00:00:02,900\nGoodbye harbour\n");
    add("csv", "channels.csv", "Channel list", "channel,spend\nvideo,120\nradio,40\n");
    add("svg", "mark.svg", "Brand mark",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\"><rect width=\"120\" height=\"80\" "
        "fill=\"#FF6600\"/><circle cx=\"60\" cy=\"40\" r=\"20\" fill=\"#ffffff\"/></svg>");
    add("markdown", "brief.md", "Launch brief", "# Launch brief\n\nThe teaser goes out in May.\n\n## Channels\n\n- video\n- radio\n");
    // A page whose own script writes its text and reports what the frame's policy refuses.
    add("html", "landing.html", "Landing page",
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Landing</title></head><body>"
        "<h1>Harbour landing</h1><p id=\"ran\">script did not run</p><p id=\"net\">no refusal</p><script>"
        "document.getElementById('ran').textContent='script ran';"
        "document.addEventListener('securitypolicyviolation',function(e){"
        "document.getElementById('net').textContent='refused '+e.effectiveDirective;});"
        "fetch('https://example.invalid/track').catch(function(){});</script></body></html>");
    add("code", "countdown.py", "Countdown", "def countdown(n):\n    while n > 0:\n        print(n)\n        n -= 1\n");
    add("sqlite", "shop.db", "Shop data", viewer_database(made / "shop.db"));
    db::close_idle_connections();

    std::vector<std::string> argv = {"node", script.string(), program.string(), home.path().string()};
    for (const auto& [kind, id] : ids) argv.push_back(kind + "=" + id);
    EXPECT_EQ(testing::run_to_end(argv), 0);
}

}  // namespace
}  // namespace brevonix
