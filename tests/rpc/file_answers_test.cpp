// The type and sandbox headers of answers that carry a file's bytes.
#include "rpc/file_answers.h"

#include <gtest/gtest.h>

#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

// Well-formed types are sandboxed unless they belong to the passive group, so
// application/x-made-up is sandboxed though nothing is known about it. A new passive type
// therefore has to be let out on purpose. Values that are not a proper type/subtype pair are sent
// as application/octet-stream, which itself needs no sandbox.
TEST(FileTypePolicy, ScriptCapableTypesAreSandboxedAndUnknownOnesDownload) {
    struct Case {
        std::string stored;
        // Blanks around the stored type are trimmed, while its case and parameters are sent on: "
        // image/SVG+XML " leaves as "image/SVG+XML".
        std::string sent;
        bool sandbox;
    };
    // The choice ignores case and parameters, so "Text/HTML; charset=utf-8" is judged as
    // text/html. A line break or an inner blank spoils the whole value instead of being cut off,
    // so stored text cannot add a header line of its own to the answer.
    const Case cases[] = {
        // Documents that can run script.
        {"text/html", "text/html", true},
        {"Text/HTML; charset=utf-8", "Text/HTML; charset=utf-8", true},
        {"application/xhtml+xml", "application/xhtml+xml", true},
        {"image/svg+xml", "image/svg+xml", true},
        {"  image/SVG+XML ", "image/SVG+XML", true},
        {"text/xml", "text/xml", true},
        {"application/xml", "application/xml", true},
        {"application/rss+xml", "application/rss+xml", true},
        {"text/xsl", "text/xsl", true},
        {"text/javascript", "text/javascript", true},
        {"application/x-made-up", "application/x-made-up", true},
        {"multipart/x-mixed-replace", "multipart/x-mixed-replace", true},
        // Shown passively.
        {"image/png", "image/png", false},
        {"image/webp", "image/webp", false},
        {"video/mp4", "video/mp4", false},
        {"audio/mpeg", "audio/mpeg", false},
        {"font/woff2", "font/woff2", false},
        {"text/plain; charset=utf-8", "text/plain; charset=utf-8", false},
        {"application/json", "application/json", false},
        {"application/pdf", "application/pdf", false},
        {"application/octet-stream", "application/octet-stream", false},
        // Empty or malformed: a download, never a guess.
        {"", "application/octet-stream", false},
        {"   ", "application/octet-stream", false},
        {"html", "application/octet-stream", false},
        {"text/", "application/octet-stream", false},
        {"/html", "application/octet-stream", false},
        {"text/html\r\nX-Injected: 1", "application/octet-stream", false},
        {"text/ht ml", "application/octet-stream", false},
        {"image/pngé", "application/octet-stream", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const FileTypePolicy policy = file_type_policy(c.stored);
        EXPECT_EQ(policy.content_type, c.sent);
        EXPECT_EQ(policy.sandbox, c.sandbox);
    }
}

class FileAnswerHeaders : public testing::RpcTest {
protected:
    // Stores an asset as a row plus a file. The type is set by a separate UPDATE after the insert,
    // and an empty mime is bound as an empty string, not as NULL, which is how the e1 asset below
    // gets its blank type.
    void add(const std::string& id, const std::string& file_name, const std::string& mime, const std::string& bytes) {
        auto db = open();
        testing::AssetRow row;
        row.id = id;
        row.file_rel_path = "assets/" + id + "/" + file_name;
        testing::insert_asset(db, row);
        SQLite::Statement st(db, "UPDATE assets SET mime_type = ?1 WHERE id = ?2");
        st.bind(1, mime);
        st.bind(2, id);
        st.exec();
        // The folder is built from the same id as file_rel_path, so the file lands where the row
        // points: "h1" and "page.html" give assets/h1/page.html under the vault.
        std::filesystem::create_directories(vault_ / "assets" / id);
        testing::write_file(vault_ / row.file_rel_path, bytes);
    }
    // Opens the query with "?", so further parameters have to be joined with "&", as fs_key does
    // below.
    std::string key() const { return std::string("?k=") + testing::kInternalKey; }
};

// Takes the policy through real requests: assets by id, local files by path, refusals and a range
// must agree on the same two headers.
TEST_F(FileAnswerHeaders, EveryAnswerIsNosniffAndActiveDocumentsAreSandboxed) {
    const std::string html = "<html><script>fetch('/v1/health')</script></html>";
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>";
    add("h1", "page.html", "text/html", html);
    add("s1", "drawing.svg", "image/svg+xml", svg);
    add("x1", "page.xhtml", "application/xhtml+xml", html);
    add("p1", "photo.png", "image/png", "PNGDATA");
    add("e1", "blob.bin", "", "BYTES");
    // These two have no asset row. The fs routes reach them by absolute path, so no stored type
    // can decide what is sent.
    testing::write_file(tmp_ / "local.svg", svg);
    testing::write_file(tmp_ / "song.mp3", "ID3");

    struct Case {
        std::string method;
        std::string target;
        unsigned status;
        std::string type;  // expected Content-Type, "" when the answer has none
        bool sandbox;
    };
    const std::string fs_key = key() + "&path=";
    // The sandbox follows the bytes sent, not the route: the thumb of h1 falls back to the stored
    // HTML and must be sandboxed like the original. Refusals for that same asset are plain text,
    // so they carry nosniff but no sandbox.
    const Case cases[] = {
        {"GET", "/v1/media/original/h1" + key(), 200, "text/html", true},
        {"HEAD", "/v1/media/original/h1" + key(), 200, "text/html", true},
        {"GET", "/v1/media/thumb/h1" + key(), 200, "text/html", true},  // no thumbnail: the stored file
        {"GET", "/v1/media/original/s1" + key(), 200, "image/svg+xml", true},
        {"GET", "/v1/media/thumb/s1" + key(), 200, "image/svg+xml", true},
        {"GET", "/v1/media/original/x1" + key(), 200, "application/xhtml+xml", true},
        {"GET", "/v1/media/original/p1" + key(), 200, "image/png", false},
        {"GET", "/v1/media/original/e1" + key(), 200, "application/octet-stream", false},
        {"GET", "/v1/fs/preview" + fs_key + (tmp_ / "local.svg").string(), 200, "image/svg+xml", true},
        {"GET", "/v1/fs/media" + fs_key + (tmp_ / "song.mp3").string(), 200, "audio/mpeg", false},
        // Refusals too.
        {"GET", "/v1/media/original/h1?k=wrong", 403, "text/plain; charset=utf-8", false},
        {"GET", "/v1/media/original/nope" + key(), 404, "text/plain; charset=utf-8", false},
        {"GET", "/v1/media/preview/h1" + key(), 422, "text/plain; charset=utf-8", false},
        {"GET", "/v1/fs/preview" + fs_key + (tmp_ / "missing.svg").string(), 404, "text/plain; charset=utf-8", false},
        {"GET", "/v1/fs/media?path=/etc/hostname", 403, "text/plain; charset=utf-8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        auto r = request(c.method, c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-type"), c.type);
        EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
        // Rows without a sandbox compare with "", so a policy sent where none is due fails as
        // well.
        EXPECT_EQ(r.header("content-security-policy"), c.sandbox ? "sandbox" : "");
    }
    // A range of a sandboxed document is sandboxed as well.
    auto part = request("GET", "/v1/media/original/s1" + key(), {{"Range", "bytes=0-3"}});
    // Both ends of a byte range are included, so 0-3 asks for four bytes, "<svg". Even so short a
    // piece must carry the headers of the whole document.
    EXPECT_EQ(part.status, 206u);
    EXPECT_EQ(part.body, "<svg");
    EXPECT_EQ(part.header("content-security-policy"), "sandbox");
    EXPECT_EQ(part.header("x-content-type-options"), "nosniff");
}

}  // namespace
}  // namespace brevonix::rpc
