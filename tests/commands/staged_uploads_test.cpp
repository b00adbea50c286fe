/*
 * Drives the staged upload commands through the command table and checks both the answers and what
 * is left on disk. A file arrives as base64 chunks under one upload id, each chunk must start
 * where the staged bytes end, and the chunk marked done answers with the path that the import
 * command can then take. The page ends the exchange by discarding the upload. The tests share the
 * fixture's vault and compare a sorted listing of its work folder, so a stray folder or file fails
 * them as surely as a wrong message.
 */
#include "commands/staged_uploads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "commands/imports.h"
#include "common/encoding.h"
#include "common/text.h"
#include "smart/import_ocr.h"
#include "vault/command_fixture.h"
#include "vault/layout.h"
#include "vault/temp_sweep.h"

namespace brevonix::vault {
namespace {

namespace fs = std::filesystem;
using codec::json;

class StagedUploads : public testing::CommandFixture {
protected:
    StagedUploads() {
        register_import_commands(table);
        use_vault();
    }
    // A derived destructor runs before the base one, so an OCR pass still going is waited for
    // while the fixture's own state still exists.
    ~StagedUploads() override { smart_organize::wait_for_import_ocr_passes(); }

    // Answers the raw outcome instead of unwrapping it, because the refusals are checked through
    // the same helper as the successes. The bytes are encoded here, so offsets in the tests count
    // decoded bytes.
    app::CommandOutcome chunk(const std::string& id, const std::string& name, std::uint64_t offset,
                              const std::string& bytes, bool done = false) {
        return call("cmd_stage_upload_chunk", {{"uploadId", id},
                                               {"fileName", name},
                                               {"offset", offset},
                                               {"dataBase64", encoding::base64_encode(bytes)},
                                               {"done", done}});
    }
    // Everything the staging area holds, as paths below the work folder.
    std::vector<std::string> staged() {
        std::vector<std::string> out;
        std::error_code ec;
        const fs::path working = vault_working_folder(vault_);
        // The error_code overloads keep a missing work folder from throwing: the loop then does
        // not run and the list is empty. Directory order is unspecified, hence the sort before
        // comparing.
        for (fs::recursive_directory_iterator it(working, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().lexically_relative(working).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(StagedUploads, ChunksInOrderMakeTheFileTheImportTakes) {
    const std::string id = "up-0001-abcd";
    const auto first = chunk(id, "clip.pdf", 0, "%PDF-1.4\n");
    ASSERT_TRUE(first.ok) << first.text;
    // The first chunk is 8 characters and a line break, so 9 bytes are received. The path stays
    // null until a chunk comes with done set.
    EXPECT_EQ(json::parse(first.text), json::parse(R"({"received":9,"path":null})"));
    const auto last = chunk(id, "clip.pdf", 9, "%%EOF\n", true);
    ASSERT_TRUE(last.ok) << last.text;
    const json answer = json::parse(last.text);
    // The count is the running total of the upload, 9 + 6 = 15, not the size of the last chunk.
    EXPECT_EQ(answer["received"], 15);
    const fs::path path = answer["path"].get<std::string>();
    EXPECT_EQ(path, staged_upload_folder(vault_, id) / "clip.pdf");
    EXPECT_EQ(testing::read_file(path), "%PDF-1.4\n%%EOF\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The import takes the staged file under its own name; the page then discards the upload.
    EXPECT_EQ(ok("cmd_import_local_files", {{"paths", {path.string()}}}), 1);
    // Discarding answers whether there was something to remove: true here, with the folder gone as
    // well, and false when the same id is discarded again below.
    EXPECT_EQ(ok("cmd_discard_staged_upload", {{"uploadId", id}}), true);
    EXPECT_TRUE(staged().empty());
    EXPECT_EQ(ok("cmd_discard_staged_upload", {{"uploadId", id}}), false);
}

TEST_F(StagedUploads, AChunkOutOfPlaceIsRefusedAndChangesNothing) {
    const std::string id = "ABCDEFGH12";
    ASSERT_TRUE(chunk(id, "a.mp4", 0, "0123").ok);
    const struct {
        const char* why;
        std::uint64_t offset;
        std::string name;
        const char* error;
    } cases[] = {
        {"a gap", 6, "a.mp4", "The chunk starts at offset 6, but 4 bytes are staged"},
        {"a chunk sent again", 0, "a.mp4", "The chunk starts at offset 0, but 4 bytes are staged"},
        {"another file's name", 4, "b.mp4", "The chunk names another file than its upload"},
    };
    // The cases run against the same upload, so a refused chunk that still wrote its two bytes
    // would also show as a wrong staged count in the messages or in the final content.
    for (const auto& c : cases) {
        const auto out = chunk(id, c.name, c.offset, "zz");
        EXPECT_FALSE(out.ok) << c.why;
        EXPECT_EQ(out.text, c.error) << c.why;
    }
    EXPECT_EQ(testing::read_file(staged_upload_folder(vault_, id) / "a.mp4"), "0123");
    // An id with no upload yet may only begin at 0. The refusal comes without a folder being made,
    // as the listing below shows.
    const auto unknown = chunk("never-started", "a.mp4", 4, "zz");
    EXPECT_EQ(unknown.text, "The upload starts at offset 0, not 4");
    EXPECT_EQ(staged(), (std::vector<std::string>{".bw_tmp_upload-ABCDEFGH12", ".bw_tmp_upload-ABCDEFGH12/a.mp4"}));
}

TEST_F(StagedUploads, HostileNamesAndIdsStayInTheStagingFolder) {
    // Both kinds of slash separate folders and only the last part is kept, while control
    // characters such as a line break become an underscore. A name with nothing usable left, a
    // zero byte or invalid UTF-8 gives no name. The explicit length 7 is needed because a plain
    // literal would end at the zero byte.
    const struct {
        std::string given;
        std::optional<std::string> kept;
    } names[] = {
        {"../x", "x"},
        {"a/b", "b"},
        {"..\\..\\evil.exe", "evil.exe"},
        {"dir/..", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".", std::nullopt},
        {std::string("a\0b.png", 7), std::nullopt},
        {"line\nbreak.txt", "line_break.txt"},
        {"\xff\xfe.png", std::nullopt},
    };
    for (const auto& n : names) EXPECT_EQ(staged_upload_file_name(n.given), n.kept) << n.given;

    const std::string longest = std::string(300, 'x') + ".webm";
    const auto cut = staged_upload_file_name(longest);
    ASSERT_TRUE(cut);
    // 305 bytes are cut to 180 by shortening the stem and keeping the extension: 175 letters plus
    // the 5 bytes of ".webm".
    EXPECT_EQ(cut->size(), 180u);
    EXPECT_TRUE(cut->ends_with("xx.webm"));
    // Multi-byte letters are never cut in half.
    const auto wide = staged_upload_file_name(std::string(171, 'a') + "视频视频.mov");
    ASSERT_TRUE(wide);
    // The stem may take 180 - 4 = 176 bytes. After 171 letters 5 are left, and each of these
    // characters takes 3 in UTF-8, so one fits and the second is dropped whole.
    EXPECT_EQ(*wide, std::string(171, 'a') + "视.mov");

    // Through the command: a hostile name lands inside the upload's folder or not at all.
    const auto escaped = chunk("hostile-01", "../../../vault.json", 0, "{}", true);
    ASSERT_TRUE(escaped.ok) << escaped.text;
    EXPECT_EQ(fs::path(json::parse(escaped.text)["path"].get<std::string>()),
              staged_upload_folder(vault_, "hostile-01") / "vault.json");
    EXPECT_EQ(chunk("hostile-02", std::string("a\0b", 3), 0, "x").text, "The uploaded file has no usable name");
    // In turn: too short, path characters, spaces, 65 characters long, and an underscore. The id
    // becomes part of a folder name, so it is refused instead of being cleaned up like a file
    // name.
    for (const std::string& id :
         std::vector<std::string>{"short", "../../etc-passwd", "has space in it", std::string(65, 'a'), "abc_defgh"})
        EXPECT_EQ(chunk(id, "a.png", 0, "x").text, "Invalid upload id") << id;
    EXPECT_EQ(staged(), (std::vector<std::string>{".bw_tmp_upload-hostile-01", ".bw_tmp_upload-hostile-01/vault.json"}));
}

TEST_F(StagedUploads, AnUploadOverItsCapIsRemovedWhole) {
    const std::string id = "big-upload-1";
    ASSERT_TRUE(chunk(id, "huge.mov", 0, "ab").ok);
    // A sparse file stands for the bytes staged before the chunk that crosses the cap.
    const fs::path file = staged_upload_folder(vault_, id) / "huge.mov";
    // Extending the two staged bytes to two below the cap leaves room for exactly two more. The
    // three bytes sent next would end one byte past it.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(kMaxStagedUploadBytes - 2)), 0);
    const auto over = chunk(id, "huge.mov", kMaxStagedUploadBytes - 2, "abc");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.text, "The upload is larger than the 4294967296 bytes allowed");
    EXPECT_TRUE(staged().empty());

    // A chunk over its own cap is refused before it is decoded, and takes its upload with it.
    ASSERT_TRUE(chunk(id, "huge.mov", 0, "ab").ok);
    // The text length is worked out from the cap: 8388608 / 3 * 4 + 8 = 11184816 characters, which
    // would decode to 8388612 bytes, 4 too many.
    const auto oversized = call("cmd_stage_upload_chunk", {{"uploadId", id},
                                                           {"fileName", "huge.mov"},
                                                           {"offset", 2},
                                                           {"dataBase64", std::string(kMaxStagedChunkBytes / 3 * 4 + 8, 'A')},
                                                           {"done", false}});
    EXPECT_EQ(oversized.text, "A chunk holds at most 8388608 bytes");
    EXPECT_TRUE(staged().empty());
    // The upload was removed just above, so this starts a new one at offset 0. Finding the prefix
    // at position 0 checks the start of the message and leaves the decoder's own wording open.
    EXPECT_EQ(call("cmd_stage_upload_chunk", {{"uploadId", id},
                                              {"fileName", "huge.mov"},
                                              {"offset", 0},
                                              {"dataBase64", "not base64!"},
                                              {"done", false}})
                  .text.rfind("Invalid chunk: ", 0),
              0u);
}

TEST_F(StagedUploads, ANewUploadClearsUploadsLeftForADay) {
    ASSERT_TRUE(chunk("left-behind", "old.pdf", 0, "old").ok);
    ASSERT_TRUE(chunk("still-going", "new.pdf", 0, "new").ok);
    const fs::path old_folder = staged_upload_folder(vault_, "left-behind");
    // Twice the age limit puts the upload well past it, so the result does not hang on a second
    // more or less.
    const time_t two_days_ago = ::time(nullptr) - 2 * kStagedUploadMaxAgeSeconds;
    struct utimbuf old_times {two_days_ago, two_days_ago};
    // File and folder are both set back, so the upload looks old by either time.
    ASSERT_EQ(::utime((old_folder / "old.pdf").c_str(), &old_times), 0);
    ASSERT_EQ(::utime(old_folder.c_str(), &old_times), 0);

    // The first chunk of another upload is what triggers the clearing. The upload still in
    // progress has fresh times and must survive it.
    ASSERT_TRUE(chunk("next-upload", "next.pdf", 0, "next").ok);
    EXPECT_EQ(staged(), (std::vector<std::string>{".bw_tmp_upload-next-upload", ".bw_tmp_upload-next-upload/next.pdf",
                                                  ".bw_tmp_upload-still-going", ".bw_tmp_upload-still-going/new.pdf"}));
}

// What a closed page or a crash leaves is the vault-open sweep's: the staging folder carries
// the writer's temporary prefix.
TEST_F(StagedUploads, TheVaultOpenSweepTakesWhatAnEarlierRunLeft) {
    ASSERT_TRUE(chunk("crashed-run", "half.mov", 0, "half").ok);
    // The sweep takes the start time of the current run in nanoseconds. A start one minute ahead
    // makes the folder written just now count as older than the run, with no waiting.
    const std::int64_t later_start = (static_cast<std::int64_t>(::time(nullptr)) + 60) * 1'000'000'000;
    EXPECT_GE(remove_stale_vault_temp_files(vault_, later_start), 1u);
    EXPECT_TRUE(staged().empty());
}

TEST_F(StagedUploads, NeedAVault) {
    // Undoes the vault set by the constructor. Both commands must then report the missing vault,
    // even though their other arguments are well formed.
    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    EXPECT_EQ(chunk("abcdefgh", "a.pdf", 0, "x").text, "Vault not configured");
    EXPECT_EQ(call("cmd_discard_staged_upload", {{"uploadId", "abcdefgh"}}).text, "Vault not configured");
}

}  // namespace
}  // namespace brevonix::vault
