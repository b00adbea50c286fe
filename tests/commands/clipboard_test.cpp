// Filing the clipboard's content: a picture first, else its text by kind.
#include "commands/clipboard.h"

#include "platform/clipboard.h"
#include "services/commands.h"
#include "vault/command_fixture.h"

namespace brevonix::vault {
namespace {

// A clipboard the tests fill through its two optional fields. An unset field means that kind of
// content is missing, and has_image follows png, so the two cannot disagree.
class PastedClipboard : public platform::ClipboardReader {
public:
    std::int64_t change_count() override { return 7; }
    bool has_image() override { return png.has_value(); }
    std::optional<std::string> read_png() override { return png; }
    std::optional<std::string> read_text() override { return text; }
    std::optional<std::string> png;
    std::optional<std::string> text;
};

class ClipboardImport : public testing::CommandFixture {
protected:
    // The member initialisers run before this body, so clipboard already points to an object when
    // it becomes the system reader.
    ClipboardImport() {
        register_clipboard_commands(table);
        services::register_services_commands(table);
        platform::set_system_clipboard_reader(clipboard);
    }
    // The reader is set outside this object and would outlive the test, so it is taken away again
    // for the tests that follow.
    ~ClipboardImport() override { platform::set_system_clipboard_reader(nullptr); }

    // Imports through the command; gives the asset's file name, media type, code language and title.
    std::vector<std::string> import(codec::json args = {{"projectId", nullptr}, {"parentAssetId", nullptr}}) {
        const auto out = call("cmd_ingest_clipboard_candidate", std::move(args));
        EXPECT_TRUE(out.ok) << out.text;
        // A failed import gives an empty list; callers check for four values before indexing into
        // it.
        if (!out.ok) return {};
        last_id = codec::json::parse(out.text).get<std::string>();
        SQLite::Database db = open_db();
        // coalesce turns a missing language or title into "-", so absence shows up as a plain
        // string in comparisons.
        SQLite::Statement q(db, "SELECT file_name, media_type, coalesce(code_language, '-'), coalesce(title, '-') "
                                "FROM assets WHERE id = ?");
        q.bind(1, last_id);
        if (!q.executeStep()) return {};
        return {q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                q.getColumn(3).getString()};
    }

    std::shared_ptr<PastedClipboard> clipboard = std::make_shared<PastedClipboard>();
    std::string last_id;
};

TEST_F(ClipboardImport, TextIsFiledByItsKind) {
    use_vault();
    // No picture is set, so the text alone decides. For example, "graph TD; A-->B" is filed as a
    // mermaid diagram with the extension .mmd.
    const struct {
        std::string text;
        std::string extension, media_type, language, title;
    } cases[] = {
        {"hello world", ".md", "document", "markdown", "剪贴板文本灵感"},
        {"graph TD; A-->B", ".mmd", "diagram", "mermaid", "剪贴板 Mermaid 架构图"},
        {"<svg xmlns='http://www.w3.org/2000/svg'></svg>", ".svg", "svg", "svg", "剪贴板 SVG 矢量代码"},
    };
    for (const auto& c : cases) {
        clipboard->text = c.text;
        const auto got = import();
        ASSERT_EQ(got.size(), 4u) << c.text;
        // The middle part of the name is left open; the prefix and the extension are what must
        // hold.
        EXPECT_TRUE(got[0].starts_with("clipboard_") && got[0].ends_with(c.extension)) << got[0];
        EXPECT_EQ(got[1], c.media_type) << c.text;
        EXPECT_EQ(got[2], c.language) << c.text;
        EXPECT_EQ(got[3], c.title) << c.text;
    }
    // The event list is guarded by the shell's mutex. The last event must carry the id from the
    // last import.
    std::lock_guard lock(shell.mu);
    EXPECT_EQ(shell.events.back(), (std::pair<std::string, codec::json>{"vault://assets-updated", codec::json(last_id)}));
}

TEST_F(ClipboardImport, APictureWinsAndCanBeANewVersion) {
    use_vault();
    // This text alone would be filed as a diagram, so the image type below proves that the picture
    // is taken first.
    clipboard->text = "graph TD; A-->B";
    clipboard->png = testing::small_png(12, 9);
    const auto first = import();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[1], "image");
    EXPECT_EQ(first[3], "剪贴板图片");
    const std::string parent = last_id;

    // One pixel wider than the first, so the second import has different content from its parent.
    clipboard->png = testing::small_png(13, 9);
    (void)import({{"projectId", nullptr}, {"parentAssetId", parent}});
    SQLite::Database db = open_db();
    // last_id now names the second picture, whose edge must lead back to the first.
    EXPECT_EQ(column(db, "SELECT parent_asset_id FROM asset_edges WHERE child_asset_id = '" + last_id + "'"),
              std::vector<std::string>{parent});
}

TEST_F(ClipboardImport, FailuresNameTheirCause) {
    // The vault check comes before the clipboard is read.
    EXPECT_EQ(call("cmd_ingest_clipboard_candidate", codec::json::object()).text, "Vault not configured");
    use_vault();
    clipboard->text.reset();
    EXPECT_TRUE(call("cmd_ingest_clipboard_candidate", codec::json::object()).text.starts_with("剪贴板中未找到可归档的图片或文本："));
    // With no reader at all the read itself fails, which is reported differently from an empty
    // clipboard.
    platform::set_system_clipboard_reader(nullptr);  // no window
    EXPECT_TRUE(call("cmd_ingest_clipboard_candidate", codec::json::object()).text.starts_with("读取系统剪贴板失败："));
}

TEST_F(ClipboardImport, WatcherCommandsAnswerWithoutAWindow) {
    // No vault is opened here, so these commands must answer without one.
    EXPECT_EQ(ok("cmd_set_clipboard_watch_enabled", {{"enabled", false}}), false);
    EXPECT_EQ(ok("cmd_check_clipboard_on_ready"), nullptr);
    // enabled is a required argument; leaving it out fails the call instead of choosing a default.
    EXPECT_FALSE(call("cmd_set_clipboard_watch_enabled", codec::json::object()).ok);
}

}  // namespace
}  // namespace brevonix::vault
