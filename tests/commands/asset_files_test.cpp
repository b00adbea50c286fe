/*
 * Tests putting pictures on the clipboard, exporting stored asset files and reading asset text.
 * Picture tests call the copy function with a recording clipboard that reads the picture during
 * the call, because a converted PNG is deleted before the call returns. The command-line clipboard
 * is run against a shell script standing in for the real tool. Export and text tests write assets
 * into a vault, rebuild the index from disk and then go through the named commands, so files must
 * be in place before the rebuild.
 */
#include "commands/asset_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/errors.h"
#include "vault/command_fixture.h"
#include "vault/rebuild.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;

// Records what it was given; the picture must exist while it is being copied.
class RecordingClipboard : public platform::Clipboard {
public:
    // Path and bytes are recorded before either throw, so a test can still look up which file a
    // failing call was given.
    void set_png_file(const fs::path& png) override {
        path = png;
        bytes = testing::read_file(png);
        if (fail_start) throw platform::ClipboardStartError("No such file or directory (os error 2)");
        if (fail_tool) throw platform::ClipboardToolError("Error: target STRING not available");
    }
    fs::path path;
    std::string bytes;
    bool fail_start = false;
    bool fail_tool = false;
};

class FileCommands : public testing::CommandFixture {};

TEST_F(FileCommands, PicturesReachTheClipboardAsPng) {
    RecordingClipboard clipboard;
    testing::write_file(tmp_ / "shot.PNG", testing::small_png());
    copy_image_to_clipboard(tmp_ / "shot.PNG", clipboard);
    EXPECT_EQ(clipboard.path, tmp_ / "shot.PNG");  // used as it is

    // libvips has to be initialised before the first image operation, here the JPEG made in
    // memory.
    media::ensure_vips();
    auto jpeg = vips::VImage::black(4, 4).jpegsave_buffer();
    std::size_t size = 0;
    const void* data = vips_blob_get(jpeg, &size);
    testing::write_file(tmp_ / "photo.jpg", std::string(static_cast<const char*>(data), size));
    // The blob belongs to the caller and is released here; this is fine because the std::string
    // above already copied its bytes.
    vips_area_unref(VIPS_AREA(jpeg));
    copy_image_to_clipboard(tmp_ / "photo.jpg", clipboard);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(clipboard.path.filename().string().rfind("braidwick_clipboard_clp_", 0), 0u);
    // A PNG signature is one non-text byte followed by the letters PNG, hence characters 1 to 3.
    EXPECT_EQ(clipboard.bytes.substr(1, 3), "PNG");
    EXPECT_FALSE(fs::exists(clipboard.path));  // the temporary PNG is gone afterwards

    // The temporary PNG has to be removed on the throwing path too, not just after a successful
    // copy.
    clipboard.fail_tool = true;
    EXPECT_THROW(copy_image_to_clipboard(tmp_ / "photo.jpg", clipboard), AppError);
    EXPECT_FALSE(fs::exists(clipboard.path));

    // The missing file has a .png name, so existence is checked even for pictures that need no
    // conversion.
    const std::pair<fs::path, const char*> failures[] = {
        {tmp_ / "missing.png", "Image file not found on disk"},
        {tmp_ / "notes.txt", "Failed converting image to PNG for clipboard"},
    };
    testing::write_file(tmp_ / "notes.txt", "just text");
    for (const auto& [path, message] : failures) {
        try {
            copy_image_to_clipboard(path, clipboard);
            ADD_FAILURE() << path;
        } catch (const AppError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    clipboard.fail_tool = false;
    clipboard.fail_start = true;
    try {
        copy_image_to_clipboard(tmp_ / "shot.PNG", clipboard);
        ADD_FAILURE();
    } catch (const AppError& e) {
        // The text of the start error is passed on behind a fixed prefix.
        EXPECT_STREQ(e.what(), "Failed writing clipboard: No such file or directory (os error 2)");
    }
}

TEST_F(FileCommands, TheCommandLineClipboardRunsTheToolWithArgumentsOnly) {
    // A stand-in "xclip" that records its arguments and fails when told to.
    const fs::path bin = tmp_ / "bin";
    fs::create_directories(bin);
    // Arguments are written one per line to a file beside the script. If a file named "fail" lies
    // there, it prints a padded message to stderr and exits with 1.
    testing::write_file(bin / "xclip",
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                        "[ -f \"$(dirname \"$0\")/fail\" ] && { echo '  cannot open display  ' >&2; exit 1; }\nexit 0\n");
    ::chmod((bin / "xclip").c_str(), 0755);
    // Without this variable the X11 tool is picked even when the tests run in a Wayland session.
    testing::ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
    platform::CommandLineClipboard clipboard(bin.string());
    // Spaces, quotes and $(name) would be changed by a shell; the recorded path must come back
    // unaltered as a single argument.
    const fs::path odd = tmp_ / "a \"quoted\" $(name).png";
    testing::write_file(odd, testing::small_png());

    clipboard.set_png_file(odd);
    EXPECT_EQ(testing::read_file(bin / "args"), "-selection\nclipboard\n-t\nimage/png\n-i\n" + odd.string() + "\n");
    testing::write_file(bin / "fail", "");
    try {
        clipboard.set_png_file(odd);
        ADD_FAILURE();
    } catch (const platform::ClipboardToolError& e) {
        // The script pads its message with two spaces on both sides; the error carries it trimmed.
        EXPECT_STREQ(e.what(), "cannot open display");
    }
    // That directory is never created, so no tool can be started, which is a different exception
    // from a tool that ran and failed.
    platform::CommandLineClipboard nothing((tmp_ / "empty").string());
    EXPECT_THROW(nothing.set_png_file(odd), platform::ClipboardStartError);
}

TEST_F(FileCommands, ExportCopiesAStoredFileOutOfTheVaultIntoNewFoldersAndReplaces) {
    use_vault();
    auto meta = testing::image_meta("ast_export");
    const fs::path stored = write_asset(meta, "one") / meta.file_name;
    // Lies under assets but has no sidecar, so the rebuild gives it no asset and export must
    // refuse it.
    testing::write_file(vault_ / "assets" / "loose.bin", "not an asset");
    {
        auto db = open_db();
        (void)rebuild_index_from_disk(vault_, db);
    }
    const auto export_to = [&](const fs::path& source, const std::string& dest) {
        return call("cmd_export_asset", {{"fileAbsPath", source.string()}, {"destPath", dest}});
    };
    const std::string dest = (tmp_ / "out/deeper/copy.png").string();
    EXPECT_EQ(ok("cmd_export_asset", {{"fileAbsPath", stored.string()}, {"destPath", dest}}), dest);
    // Changed after the rebuild: the second export has to copy what is on disk now and replace the
    // earlier copy.
    testing::write_file(stored, "two");
    ok("cmd_export_asset", {{"fileAbsPath", stored.string()}, {"destPath", dest}});
    EXPECT_EQ(testing::read_file(dest), "two");

    // A link at the destination is replaced, not followed.
    testing::write_file(tmp_ / "elsewhere.txt", "keep");
    fs::create_symlink(tmp_ / "elsewhere.txt", tmp_ / "link.png");
    ok("cmd_export_asset", {{"fileAbsPath", stored.string()}, {"destPath", (tmp_ / "link.png").string()}});
    EXPECT_EQ(testing::read_file(tmp_ / "elsewhere.txt"), "keep");
    EXPECT_EQ(testing::read_file(tmp_ / "link.png"), "two");
    // The link itself sits outside the vault, so the export is allowed; it must replace the link
    // and leave the manifest it points to untouched.
    fs::create_symlink(vault_ / "vault.json", tmp_ / "link_in.json");
    const std::string manifest = testing::read_file(vault_ / "vault.json");
    ok("cmd_export_asset", {{"fileAbsPath", stored.string()}, {"destPath", (tmp_ / "link_in.json").string()}});
    EXPECT_EQ(testing::read_file(vault_ / "vault.json"), manifest);
    EXPECT_FALSE(fs::is_symlink(tmp_ / "link_in.json"));

    // Sources that are no stored asset file, and destinations that are relative or in the vault.
    fs::create_symlink("/etc/hostname", vault_ / "assets" / "hostname");
    // The opposite case: a linked folder outside the vault whose real location is inside, so a
    // destination below it is refused.
    fs::create_symlink(vault_ / "assets", tmp_ / "into_vault");
    const std::string out = (tmp_ / "x/y").string();
    struct Case {
        fs::path source;
        std::string dest;
        const char* error;
    };
    // Each row is refused with its own message. The "assets/../new" row names a folder that does
    // not exist yet, so its place in the vault must be recognised without it being on disk.
    const Case cases[] = {
        {tmp_ / "gone", out, "Source file missing"},
        {"/etc/hostname", out, "Only a stored asset file can be exported"},
        {vault_ / "assets" / "hostname", out, "Only a stored asset file can be exported"},
        {vault_ / "assets" / "loose.bin", out, "Only a stored asset file can be exported"},
        {vault_ / "vault.json", out, "Only a stored asset file can be exported"},
        {stored, "x/y/copy.png", "Export destination must be an absolute path"},
        {stored, (tmp_ / "x" / "..").string(), "Export destination must name a file"},
        {stored, (vault_ / "assets" / "copy.png").string(), "Export destination lies inside the vault"},
        {stored, (vault_ / "assets" / ".." / "new" / "copy.png").string(), "Export destination lies inside the vault"},
        {stored, (tmp_ / "into_vault" / "copy.png").string(), "Export destination lies inside the vault"},
    };
    for (const Case& c : cases) EXPECT_EQ(export_to(c.source, c.dest).text, c.error) << c.source << " -> " << c.dest;
    // Refusals come before any folder is created; "x" is the parent of the destination used in the
    // first five rows.
    EXPECT_FALSE(fs::exists(tmp_ / "x"));
    EXPECT_FALSE(fs::exists(vault_ / "assets" / "copy.png"));
    EXPECT_FALSE(fs::exists(vault_ / "new"));
}

TEST_F(FileCommands, AssetTextComesFromTheFileOrTheIndex) {
    use_vault();
    auto code = testing::image_meta("ast_code");
    code.media_type = "code";
    code.file_name = "main.py";
    code.mime_type = "text/x-python";
    auto pdf = testing::image_meta("ast_pdf");
    pdf.media_type = "document";
    pdf.file_name = "paper.pdf";
    pdf.mime_type = "application/pdf";
    pdf.extracted_text = "the extracted words";
    // The byte 0xFF is not valid UTF-8. It is returned as U+FFFD, the three bytes EF BF BD, with
    // the text around it intact.
    write_asset(code, "print('\xff')\n");
    write_asset(pdf, "%PDF-1.4 binary");
    {
        auto db = open_db();
        (void)rebuild_index_from_disk(vault_, db);
    }
    EXPECT_EQ(ok("cmd_get_asset_text_content", {{"assetId", "ast_code"}}), "print('\xEF\xBF\xBD')\n");
    // The file holds other bytes, so these words can only come from the extracted text recorded
    // for the asset.
    EXPECT_EQ(ok("cmd_get_asset_text_content", {{"assetId", "ast_pdf"}}), "the extracted words");
    EXPECT_EQ(call("cmd_get_asset_text_content", {{"assetId", "ast_nope"}}).text, "Asset not found: ast_nope");
}

}  // namespace
}  // namespace brevonix::vault
