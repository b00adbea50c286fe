// An asset's text: its stored file for textual assets, else the text extracted into the index.
#include <gtest/gtest.h>

#include "db/asset_texts.h"
#include "ingest/asset_text.h"
#include "ingest/ingest_fixture.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

// Fixture that writes index rows directly instead of going through an import, so a test can
// combine media type, MIME type, extracted text and stored bytes freely, even in ways an import
// might not produce. put fills the vault, text_of runs the reader on it, and asset_text_error
// turns a thrown exception into its message.
class AssetText : public testing::IngestFixture {
protected:
    // An index row with just the columns the reader decides on; the stored file only when given.
    void put(const std::string& id, const std::string& rel, const std::string& media_type, const std::string& mime,
             const std::optional<std::string>& extracted, const std::optional<std::string>& bytes) {
        // The parameters are numbered, so ?1 fills both id and root_asset_id and each asset is its
        // own root. The MIME type is ?3 and the media type ?4, the reverse of put's argument
        // order.
        SQLite::Statement st(*db_,
                             "INSERT INTO assets (id, root_asset_id, origin_type, provider, file_rel_path, mime_type, "
                             "sha256, file_size, source_created_at, ingested_at, updated_at, media_type) "
                             "VALUES (?1, ?1, 'ai_gen', 'manual', ?2, ?3, 'x', 0, 1, 1, 1, ?4)");
        st.bind(1, id);
        st.bind(2, rel);
        st.bind(3, mime);
        st.bind(4, media_type);
        st.exec();
        db::set_extracted_text(*db_, id, extracted);
        // Without bytes the row still names a path but nothing is written there, which is how the
        // later tests get a missing file.
        if (bytes) {
            fs::create_directories((vault_ / rel).parent_path());
            testing::write_file(vault_ / rel, *bytes);
        }
    }
    std::string text_of(const std::string& id) { return read_asset_text_content(vault_, *db_, id); }
    // The literal "no error" makes a read that unexpectedly succeeds show up as a plain string
    // mismatch.
    std::string asset_text_error(const std::string& id) {
        try {
            (void)text_of(id);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(AssetText, TheDecisionTableChoosesFileOrExtractedText) {
    struct Case {
        std::string rel, media_type, mime;
        bool from_file;
    };
    const Case cases[] = {
        {"a/notes.md", "document", "text/markdown", true},
        {"a/notes.md", "document", "application/octet-stream", false},
        {"a/paper.pdf", "document", "application/pdf", false},
        {"a/REPORT.DOCX", "code", "text/plain", false},
        {"a/old.doc", "html", "text/html", false},
        {"a/book.bin", "code", "application/epub+zip", false},
        {"a/x.bin", "document", "application/pdf", false},
        {"a/main.py", "code", "application/octet-stream", true},
        {"a/main.py", "Code", "application/octet-stream", false},
        {"a/d.svg", "svg", "image/svg+xml", true},
        {"a/d.mmd", "diagram", "application/octet-stream", true},
        {"a/s.srt", "subtitle", "application/octet-stream", true},
        {"a/p.html", "html", "application/octet-stream", true},
        {"a/t", "document", "text/", true},
        {"a/t", "document", "Text/plain", false},
        {"a/x.json", "document", "application/json", true},
        {"a/x.toml", "document", "application/toml", true},
        {"a/x.yaml", "document", "application/x-yaml", true},
        {"a/x.sql", "document", "application/sql", true},
        {"a/x.srt", "document", "application/x-subrip", true},
        {"a/x.ipynb", "document", "application/x-ipynb+json", true},
        {"a/x.dxf", "document", "image/vnd.dxf", true},
        {"a/x.xml", "document", "application/xml", true},
        {"a/x.js", "document", "application/javascript", true},
        {"a/Cal.ICS", "document", "application/octet-stream", true},
        {"a/board.drawio", "document", "application/octet-stream", true},
        {"a/map.mm", "document", "application/octet-stream", true},
        {"a/list.opml", "document", "application/octet-stream", true},
        {"a/pic.png", "image", "image/png", false},
        {"a/pic.png", "", "text/plain", true},
    };
    // The counter gives each case its own id and directory, because names repeat: the two
    // a/main.py cases become ast_7/main.py and ast_8/main.py and cannot overwrite each other.
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "ast_" + std::to_string(n++);
        put(id, id + "/" + fs::path(c.rel).filename().string(), c.media_type, c.mime, "extracted " + id,
            "file " + id);
        EXPECT_EQ(text_of(id), (c.from_file ? "file " : "extracted ") + id)
            << c.rel << " " << c.media_type << " " << c.mime;
    }
}

// ast_pdf has no stored file, so its words can come only from the index. ast_bare has a file but
// no extracted text and must give an empty string, not the raw PDF bytes. ast_img has neither, and
// that is also empty rather than an error.
TEST_F(AssetText, ExtractedTextNeedsNoFileAndDefaultsToEmpty) {
    put("ast_pdf", "p/paper.pdf", "document", "application/pdf", "the words", std::nullopt);
    put("ast_bare", "b/paper.pdf", "document", "application/pdf", std::nullopt, "%PDF-1.4");
    put("ast_img", "i/pic.png", "", "image/png", std::nullopt, std::nullopt);
    EXPECT_EQ(text_of("ast_pdf"), "the words");
    EXPECT_EQ(text_of("ast_bare"), "");
    EXPECT_EQ(text_of("ast_img"), "");
}

TEST_F(AssetText, FailuresNameTheAssetOrTheSystemReason) {
    put("ast_gone", "g/main.py", "code", "text/x-python", std::nullopt, std::nullopt);
    // No file is written for this row, yet the expected message is about the location and not a
    // failed read, so the path must be judged before it is opened.
    put("ast_escape", "../outside.txt", "code", "text/plain", std::nullopt, std::nullopt);
    EXPECT_EQ(asset_text_error("ast_nope"), "Asset not found: ast_nope");
    EXPECT_EQ(asset_text_error("ast_gone"), "无法读取文本文件: No such file or directory (os error 2)");
    EXPECT_EQ(asset_text_error("ast_escape"), "Stored file is outside the vault: ../outside.txt");
}

TEST_F(AssetText, LargeFilesGiveTheirFirstTwoMebibytes) {
    // The limit is spelled out as a number, 2 * 1024 * 1024, so a change to the constant stops the
    // build here instead of silently moving the sizes below.
    constexpr std::size_t kLimit = 2'097'152;
    static_assert(kMaxAssetTextBytes == kLimit);
    // The UTF-8 form of the replacement character U+FFFD, three bytes long.
    const std::string ok = "\xEF\xBF\xBD";

    // A 3 MiB JSON file: only the first 2 MiB, and a character cut at the limit is replaced.
    std::string json = "[\"";
    // After the two opening bytes this pads to kLimit - 1, so the next two-byte character has its
    // first byte inside the limit and its second just past it.
    json.append(kLimit - json.size() - 1, 'a');
    json += "\xC3\xA9";  // é, split by the limit
    json.append(3 * 1024 * 1024 - json.size() - 2, 'b');
    json += "\"]";
    ASSERT_EQ(json.size(), 3u * 1024 * 1024);
    put("ast_json", "j/big.json", "document", "application/json", std::nullopt, json);
    const std::string big = text_of("ast_json");
    // The cut byte is dropped and three bytes take its place, so the result is 2 bytes longer than
    // kLimit. Callers cannot treat the limit as a strict bound on the returned size.
    EXPECT_EQ(big.size(), kLimit - 1 + ok.size());
    EXPECT_EQ(big.substr(0, kLimit - 1), json.substr(0, kLimit - 1));
    EXPECT_TRUE(big.ends_with(ok));

    // Exactly at the limit the file is read whole.
    std::string exact(kLimit - 2, 'c');
    // kLimit - 2 plus the two-byte character is exactly kLimit, so the last character must survive
    // whole.
    exact += "\xC3\xA9";
    put("ast_exact", "e/exact.txt", "document", "text/plain", std::nullopt, exact);
    EXPECT_EQ(text_of("ast_exact"), exact);
}

}  // namespace
}  // namespace brevonix::vault
