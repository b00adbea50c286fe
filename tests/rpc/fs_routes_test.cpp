// Local-folder previews and media by absolute path.
#include <sys/stat.h>
#include <vips/vips8>

#include <gtest/gtest.h>

#include "media/vips_support.h"
#include "rpc_fixture.h"

namespace brevonix::rpc {
namespace {

// Builds targets for the two fs routes with the internal key. The path goes in unescaped, so a
// test that wants a blank or a NUL writes %20 or %00 itself, and extra has to begin with "&".
class FsRoutes : public testing::RpcTest {
protected:
    std::string preview(const std::string& path, const std::string& extra = "") {
        return "/v1/fs/preview?k=" + std::string(testing::kInternalKey) + "&path=" + path + extra;
    }
    std::string media(const std::string& path, const std::string& extra = "") {
        return "/v1/fs/media?k=" + std::string(testing::kInternalKey) + "&path=" + path + extra;
    }
    // A noisy photo whose file is larger than the downscale threshold.
    std::filesystem::path large_png() {
        // libvips has to be started before the first image call, and this test may use it before
        // the server does.
        media::ensure_vips();
        // Noise barely compresses, and compression 0 stores the pixels as they are: 900 x 700 in
        // three bands is 1,890,000 bytes, well over the 1,200,000 checked for below.
        auto noise = vips::VImage::gaussnoise(900, 700).cast(VIPS_FORMAT_UCHAR);
        auto rgb = noise.bandjoin(noise.rot180().resize(1.0)).bandjoin(noise.flip(VIPS_DIRECTION_HORIZONTAL));
        // The upper-case extension also shows that the type is found without regard to case.
        auto path = tmp_ / "photo.PNG";
        rgb.pngsave(path.c_str(), vips::VImage::option()->set("compression", 0));
        return path;
    }
};

// The rows follow the checks: key, blank or NUL, absolute path, existence, regular file,
// extension. Keeping that order means that a caller without the key learns nothing about which
// files exist.
TEST_F(FsRoutes, RefusalsInOrder) {
    std::filesystem::create_directories(tmp_ / "folder");
    testing::write_file(tmp_ / "report.docx", "x");
    testing::write_file(tmp_ / "notes.txt", "x");
    struct Case {
        std::string target;
        unsigned status;
        std::string body;
    };
    const std::string ext_key = std::string("/v1/fs/preview?k=") + testing::kExtensionKey + "&path=/etc/hostname";
    // The extension key is valid elsewhere but not here, and it gets the same text as no key at
    // all. "%20%20%20" is decoded and trimmed to nothing, so it counts as an invalid path and not
    // as a relative one.
    const Case cases[] = {
        {ext_key, 403, "Invalid internal key"},
        {"/v1/fs/media?path=/etc/hostname", 403, "Invalid internal key"},
        {preview("%20%20%20"), 400, "Invalid file path"},
        {preview("a%00b"), 400, "Invalid file path"},
        {preview("photos/a.png"), 400, "Absolute path required"},
        {preview((tmp_ / "missing.png").string()), 404, "File not found"},
        {preview((tmp_ / "folder").string()), 400, "Target is not a file"},
        {preview((tmp_ / "report.docx").string()), 415, "Unsupported local preview extension: .docx"},
        {media((tmp_ / "notes.txt").string()), 415, "Unsupported local media stream extension: .txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto r = get(c.target);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(FsRoutes, LinksAreJudgedByTheirTarget) {
    testing::write_file(tmp_ / "b.png", "PNG!");
    std::filesystem::create_symlink(tmp_ / "b.png", tmp_ / "a.txt");
    // The blanks around the path are trimmed before the file is looked up. The type comes from
    // b.png, not from the link's name, and "PNG!" is no real image, so the bytes were passed on
    // without being decoded.
    auto r = get(preview("%20" + (tmp_ / "a.txt").string() + "%20", "&cache=1"));
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("content-type"), "image/png");
    EXPECT_EQ(r.header("cache-control"), "private, max-age=120");
    EXPECT_EQ(r.body, "PNG!");
}

TEST_F(FsRoutes, LargePhotosShownSmallBecomeCachedJpegs) {
    auto photo = large_png();
    // Below the threshold the file would be sent as it is, and the checks that follow would say
    // nothing about downscaling.
    ASSERT_GT(std::filesystem::file_size(photo), 1'200'000u);
    for (const char* edge : {"", "&max_edge=400", "&max_edge=50"}) {
        auto r = get(preview(photo.string(), edge));
        SCOPED_TRACE(edge);
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.header("content-type"), "image/jpeg");
        EXPECT_EQ(r.header("cache-control"), "private, max-age=300");
        ASSERT_GT(r.body.size(), 3u);
        EXPECT_EQ(r.body.substr(0, 3), "\xFF\xD8\xFF");
    }
    // The same request as in the loop, so this answer may come from the cache. It has to hold the
    // same kind of image.
    const std::string small = get(preview(photo.string(), "&max_edge=50")).body;
    auto cached = vips::VImage::new_from_buffer(small.data(), small.size(), "");
    EXPECT_EQ(std::max(cached.width(), cached.height()), 160);  // 50 is raised to 160
    // 1200 is more than the photo's longer side of 900, so the original goes out: its own type,
    // its full size and the shorter cache time of 120 seconds.
    auto full = get(preview(photo.string(), "&max_edge=1200"));
    EXPECT_EQ(full.header("content-type"), "image/png");
    EXPECT_EQ(full.header("cache-control"), "private, max-age=120");
    EXPECT_EQ(full.body.size(), std::filesystem::file_size(photo));
}

TEST_F(FsRoutes, WithoutAVaultRendersStayInAPrivateFolder) {
    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    // With no vault to hold renders, they go under TMPDIR. Pointing it at the test's own folder
    // keeps them out of the real one.
    testing::ScopedEnv tmpdir("TMPDIR", tmp_.path().string());
    auto photo = large_png();
    ASSERT_EQ(get(preview(photo.string())).header("content-type"), "image/jpeg");
    auto dir = tmp_ / ("brevonix-fs-previews-" + std::to_string(::getuid()));
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The user id in the name keeps users apart, and 0700 closes the folder to everyone but its
    // owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Exactly one entry: the finished render, with no temporary file left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // A folder someone else could write to is tightened, a planted link is refused.
    ::chmod(dir.c_str(), 0777);
    get(preview(photo.string(), "&max_edge=300"));
    ::stat(dir.c_str(), &st);
    // The new edge of 300 calls for a fresh render, so the folder is checked again and not passed
    // over because of a cached file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(tmp_ / "elsewhere");
    // The link sits where the private folder is expected. Following it would write renders into a
    // folder of someone else's choosing.
    std::filesystem::create_symlink(tmp_ / "elsewhere", dir);
    auto r = get(preview(photo.string(), "&max_edge=200"));
    EXPECT_EQ(r.header("content-type"), "image/png");  // the file itself, nothing cached
    EXPECT_TRUE(std::filesystem::is_empty(tmp_ / "elsewhere"));
}

TEST_F(FsRoutes, MediaStreamsAudioAndVideoByExtension) {
    testing::write_file(tmp_ / "song.MP3", "0123456789");
    testing::write_file(tmp_ / "clip.mkv", "MKV");
    // Both ends are included, so bytes 2-4 of "0123456789" are "234". compat=1 leaves an MP3 as it
    // is, and ranges still count in the stored bytes.
    auto song = get(media((tmp_ / "song.MP3").string(), "&compat=1"), {{"Range", "bytes=2-4"}});
    EXPECT_EQ(song.status, 206u);
    EXPECT_EQ(song.header("content-type"), "audio/mpeg");
    EXPECT_EQ(song.body, "234");
    // Leaving compat out and setting it to 0 mean the same: the file is streamed unchanged under
    // its own type.
    for (const char* compat : {"", "&compat=0"}) {
        auto clip = get(media((tmp_ / "clip.mkv").string(), compat));
        EXPECT_EQ(clip.header("content-type"), "video/x-matroska") << compat;
        EXPECT_EQ(clip.body, "MKV");
    }
    auto head = request("HEAD", media((tmp_ / "song.MP3").string()));
    EXPECT_EQ(head.header("content-length"), "10");
    EXPECT_EQ(head.body, "");
}

}  // namespace
}  // namespace brevonix::rpc
