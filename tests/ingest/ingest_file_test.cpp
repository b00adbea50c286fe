/*
 * Ingests assets from files on disk rather than from bytes in memory, then reads the index row,
 * stored file and sidecar back to compare them with the source. Most sources are written into a
 * folder named outside under the temporary directory and passed to the vault's file entry point,
 * with or without handing the file over. Further tests expect bad sources to be refused quickly,
 * and measure the peak memory of a large ingest in a forked child that reports through a pipe.
 * That last test closes the index before the fork and reopens it once the child has ended.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "db/cache_dir.h"
#include "ingest/ingest_fixture.h"
#include "media/clip_fixtures.h"
#include "support/special_files.h"

namespace brevonix::testing {
namespace {

namespace fs = std::filesystem;

class IngestFromFile : public IngestFixture {
protected:
    // Creating a folder that already exists is no error, so a test may call this several times.
    fs::path source(const std::string& name, const std::string& bytes) {
        fs::create_directories(tmp_ / "outside");
        const fs::path p = tmp_ / "outside" / name;
        write_file(p, bytes);
        return p;
    }
    // Names no handover mode, so the default of the vault function applies. Tests that give a work
    // file away call that function directly with FileHandover::move.
    models::IngestAssetResult ingest_file(const fs::path& file, const models::IngestAssetPayload& p = payload()) {
        return vault::ingest_asset_file_with_edge_override(vault_, *db_, p, file, std::nullopt);
    }
    // Turns the outcome into text: the exception's message, or "no error" when the ingest
    // succeeds, so an unexpected success shows up as a plain string mismatch.
    std::string file_error(const fs::path& file) {
        try {
            ingest_file(file);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
};

// Peak resident memory of this process in KiB, from /proc.
long peak_rss_kib_of_this_process() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The six characters of "VmHWM:" are cut off, then stol skips the blanks and stops at the
    // unit: "VmHWM:   5120 kB" gives 5120.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST_F(IngestFromFile, AFileIsTheSameAssetAsItsBytes) {
    const std::string png = numbered_png(11);
    const auto from_file = ingest_file(source("pic.png", png));
    EXPECT_FALSE(from_file.deduplicated);
    EXPECT_EQ(field(from_file.asset_id, "sha256"), media::compute_sha256_hex(png));
    EXPECT_EQ(field(from_file.asset_id, "media_type"), "image");
    EXPECT_NE(field(from_file.asset_id, "thumb_rel_path"), "<null>");  // analysed from the bytes
    // The second ingest takes the route through memory. It must find the asset stored from the
    // file, because identity rests on the content and not on the way it arrived.
    const auto again = ingest(payload(), png);
    EXPECT_TRUE(again.deduplicated);
    EXPECT_EQ(again.asset_id, from_file.asset_id);
}

TEST_F(IngestFromFile, AVideoIsCopiedFromTheFileItself) {
    // An ISO media header is enough to be taken for a video; the rest is arbitrary.
    std::string video("\0\0\0\x18" "ftypisom\0\0\0\0isomiso2", 24);
    // The cast keeps the low byte of i * 7, so the filler covers all 256 byte values, NUL
    // included. With the 24 header bytes the file is 5024 bytes long.
    for (int i = 0; i < 5000; ++i) video += static_cast<char>(i * 7);
    const auto r = ingest_file(source("clip.mp4", video));
    EXPECT_EQ(field(r.asset_id, "media_type"), "video");
    EXPECT_EQ(read_file(stored_file(r.asset_id)), video);
    EXPECT_EQ(field(r.asset_id, "file_size"), std::to_string(video.size()));
    EXPECT_EQ(field(r.asset_id, "sha256"), media::compute_sha256_hex(video));
    EXPECT_EQ(sidecar(r.asset_id).file_size, video.size());
    EXPECT_TRUE(ingest_file(source("copy.mp4", video)).deduplicated);
}

// Handing a file over does not promise that it disappears: the video is renamed away while the
// small picture stays. A caller must cope with both outcomes when it cleans up.
TEST_F(IngestFromFile, AHandedOverWorkFileIsMovedInAndASmallOneStaysWhereItWas) {
    // The length 24 is needed because the text starts with a NUL and would otherwise give an empty
    // string. The literal is split after \x18 so that the f of ftyp is not read as a further hex
    // digit.
    std::string video("\0\0\0\x18" "ftypisom\0\0\0\0isomiso2", 24);
    for (int i = 0; i < 5000; ++i) video += static_cast<char>(i * 11);
    const fs::path work = source("joined.mp4", video);
    const auto r = vault::ingest_asset_file_with_edge_override(vault_, *db_, payload(), work, std::nullopt,
                                                               vault::FileHandover::move);
    EXPECT_FALSE(fs::exists(work));  // renamed into the asset's folder, not copied
    EXPECT_EQ(read_file(stored_file(r.asset_id)), video);
    EXPECT_EQ(field(r.asset_id, "sha256"), media::compute_sha256_hex(video));
    // The pending marker must be gone from the asset's folder once the ingest has returned.
    EXPECT_FALSE(fs::exists(stored_file(r.asset_id).parent_path() / std::string(vault::kIngestPendingMarker)));

    // A small picture is read as bytes: the work file is left for its owner to remove.
    const fs::path picture = source("frame.png", numbered_png(12));
    (void)vault::ingest_asset_file_with_edge_override(vault_, *db_, payload(), picture, std::nullopt,
                                                      vault::FileHandover::move);
    EXPECT_TRUE(fs::exists(picture));
}

// A handed-over clip is probed, and its poster made, from the work file while it is hashed:
// the stored asset has the facts and thumbnail the stored file gives, and a second copy of the
// same clip is the same asset, leaving no thumbnail behind for the id it did not take.
TEST_F(IngestFromFile, AHandedOverClipIsDescribedFromTheWorkFile) {
    fs::create_directories(tmp_ / "outside");
    const fs::path clip = tmp_ / "outside" / "joined.mp4";
    make_clip(clip, 320, 240, 2.0, true);
    const fs::path again = tmp_ / "outside" / "again.mp4";
    // The copy is made before the first ingest, since the handover takes the original away.
    fs::copy_file(clip, again);

    const auto r = vault::ingest_asset_file_with_edge_override(vault_, *db_, payload(), clip, std::nullopt,
                                                               vault::FileHandover::move);
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_EQ(field(r.asset_id, "media_type"), "video");
    EXPECT_EQ(field(r.asset_id, "width"), "320");
    EXPECT_EQ(field(r.asset_id, "height"), "240");
    const int duration = std::stoi(field(r.asset_id, "duration_ms"));
    // The clip is made two seconds long; 100 ms either way leaves room for streams that do not end
    // exactly on 2000 ms.
    EXPECT_GE(duration, 1900);
    EXPECT_LE(duration, 2100);
    const std::string meta = field(r.asset_id, "preview_meta_json");
    EXPECT_NE(meta.find("h264"), std::string::npos) << meta;
    EXPECT_NE(meta.find("aac"), std::string::npos) << meta;
    const std::string thumb = field(r.asset_id, "thumb_rel_path");
    ASSERT_NE(thumb, "<null>");
    const fs::path thumbs = db::local_cache_dir(vault_) / "thumbs";
    EXPECT_GT(fs::file_size(thumbs / (r.asset_id + ".webp")), 100u);
    // A directory_iterator is used up by one pass, so both counts start from a new one. This count
    // is taken before the duplicate arrives, as the figure to compare with.
    const auto thumb_count = std::distance(fs::directory_iterator(thumbs), fs::directory_iterator());

    const auto dup = vault::ingest_asset_file_with_edge_override(vault_, *db_, payload(), again, std::nullopt,
                                                                 vault::FileHandover::move);
    EXPECT_TRUE(dup.deduplicated);
    EXPECT_EQ(dup.asset_id, r.asset_id);
    EXPECT_EQ(std::distance(fs::directory_iterator(thumbs), fs::directory_iterator()), thumb_count);
}

TEST_F(IngestFromFile, EmptyUnreadableOrSpecialSourcesFailAtOnce) {
    EXPECT_EQ(file_error(source("empty.png", "")), "Empty asset payload");
    // The folder exists because source() created it for the empty file one line earlier.
    EXPECT_NE(file_error(tmp_ / "outside").find("is a folder, not a regular file"), std::string::npos);
    EXPECT_NE(file_error(tmp_ / "missing.png").find("No such file"), std::string::npos);

    const auto special = make_special_files(tmp_ / "outside", ".png");
    // Opening a FIFO for reading normally blocks until a writer appears, so an ingest that opened
    // it before looking at its type would hang. The time limit below covers this case.
    const FifoReleaser release({special[0]});
    const auto start = std::chrono::steady_clock::now();
    for (const auto& p : special) EXPECT_NE(file_error(p).find("not a regular file"), std::string::npos) << p;
    // A NUL would cut the path short, to a file that exists.
    source("passwd", "not this one");
    // The length 5 counts the NUL and the four characters of ".png". Read as a C string, this path
    // would end at "passwd", the file written just above.
    const fs::path cut((tmp_ / "outside" / "passwd").native() + std::string("\0.png", 5));
    EXPECT_NE(file_error(cut).find("holds a NUL character"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(asset_count(), 0);
}

TEST_F(IngestFromFile, ALargeFileIsNeverHeldInMemory) {
    constexpr std::uint64_t kSize = 200ull << 20;
    const fs::path big = tmp_ / "big.bin";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "tail", 4, kSize - 4), 4);  // the middle stays a hole
        ::close(fd);
    }
    // An SQLite connection must not be carried across a fork, so the parent closes its own here
    // and the child opens another.
    db_.reset();

    // The ingest runs in a child of its own, whose peak memory starts where the child begins.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child ends with _exit and does not return into the test runner. Its findings travel
    // through the pipe, because a failed expectation recorded in the child's memory would not
    // reach the parent.
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // The first number is 1 for a newly stored asset and 0 for a duplicate or an exception;
        // the second is the growth of the peak in KiB.
        long report[2] = {-1, -1};
        long before = -1;
        try {
            SQLite::Database db = db::open_vault_db(vault_);
            auto p = payload("manual", "import");
            // A small file first, so that what any ingest sets up once is in place.
            p.file_name = "warm.bin";
            const fs::path warm = source("warm.bin", "warm up");
            (void)vault::ingest_asset_file_with_edge_override(vault_, db, p, warm, std::nullopt);
            {
                // The inner scope closes the stream, which flushes the buffered "5" to the kernel
                // before the starting peak is read.
                std::ofstream reset("/proc/self/clear_refs");
                reset << "5";  // the peak restarts from what is resident now
            }
            before = peak_rss_kib_of_this_process();
            p.file_name = "big.bin";
            const auto r = vault::ingest_asset_file_with_edge_override(vault_, db, p, big, std::nullopt);
            report[0] = r.deduplicated ? 0 : 1;
        } catch (const std::exception&) {
            report[0] = 0;
        }
        report[1] = peak_rss_kib_of_this_process() - before;
        (void)!::write(pipe_fds[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    long report[2] = {-1, -1};
    // The parent has closed its own write end, so a child that dies without reporting gives end of
    // file and a short read here instead of an endless wait.
    ASSERT_EQ(::read(pipe_fds[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    // Checked before the growth, which has no meaning if the child failed before it took its
    // starting value.
    ASSERT_EQ(report[0], 1) << "the ingest failed in the child";
    const long growth_kib = report[1];
    EXPECT_GE(growth_kib, 0);
    // The bound is 32768 KiB, while holding the whole file would add about 204800 KiB.
    EXPECT_LT(growth_kib, 32 * 1024) << "peak memory grew by " << growth_kib << " KiB for a 200 MiB file";
    RecordProperty("peak_rss_growth_kib", std::to_string(growth_kib));

    // The fixture's value() and field() use db_, so it has to be open again before the lookups
    // below.
    db_.emplace(open_db());
    // The new id stayed in the child, so the row is found by the file name set there.
    const std::string id = value("SELECT id FROM assets WHERE file_name = 'big.bin'");
    EXPECT_EQ(field(id, "file_size"), std::to_string(kSize));
    EXPECT_EQ(field(id, "sha256"), media::compute_file_sha256_hex(big));
    EXPECT_EQ(fs::file_size(stored_file(id)), kSize);
}

}  // namespace
}  // namespace brevonix::testing
