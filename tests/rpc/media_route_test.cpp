// The asset media route: keys, kinds, the thumbnail memory cache and stored paths.
#include <gtest/gtest.h>

#include <vips/vips8>

#include <chrono>
#include <thread>

#include "db/cache_dir.h"
#include "media/clip_fixtures.h"
#include "media/vips_support.h"
#include "rpc/small_files.h"
#include "rpc_fixture.h"
#include "support/special_files.h"

namespace brevonix::rpc {
namespace {

class MediaRoute : public testing::RpcTest {
protected:
    MediaRoute() {
        auto db = open();
        add("a1", "assets/a1/photo.png", "image/png", "PNGDATA");
        add("v1", "assets/v1/clip.mov", "application/octet-stream", "MOVDATA");
    }

    void add(const std::string& id, const std::string& rel, const std::string& mime, const std::string& bytes) {
        auto db = open();
        testing::AssetRow row;
        row.id = id;
        row.file_rel_path = rel;
        testing::insert_asset(db, row);
        SQLite::Statement st(db, "UPDATE assets SET mime_type = ?1 WHERE id = ?2");
        st.bind(1, mime);
        st.bind(2, id);
        st.exec();
        auto file = vault_ / rel;
        std::filesystem::create_directories(file.parent_path());
        testing::write_file(file, bytes);
    }

    std::string media(const std::string& kind, const std::string& id, const std::string& key = testing::kInternalKey) {
        return "/v1/media/" + kind + "/" + id + "?k=" + key + "&v=abc";
    }
};

TEST_F(MediaRoute, ChecksComeInOrder) {
    struct Case {
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        unsigned status;
        std::string body;
    };
    const Case cases[] = {
        {media("original", "a1"), {{"Host", "evil.example"}}, 403, "Invalid Host header"},
        {media("original", "a.1", "wrong"), {}, 400, "Invalid identifier"},
        {media("THUMB", "a1", "wrong"), {}, 400, "Invalid media kind"},
        {"/v1/media/poster/a1", {}, 400, "Invalid media kind"},
        {media("original", "a1", "wrong"), {}, 403, "Invalid media key"},
        {"/v1/media/original/a1", {}, 403, "Invalid media key"},
        {media("original", "nope"), {}, 404, "Not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto headers = c.headers;
        if (headers.empty()) headers.emplace_back("Host", host());
        auto r = testing::raw_request(port_, "GET", c.target, headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(MediaRoute, BothKeysOpenTheVaultButAnEmptyExtensionKeyNeverMatches) {
    for (const char* key : {testing::kInternalKey, testing::kExtensionKey}) {
        auto r = get(media("original", "a1", key));
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, "PNGDATA");
        EXPECT_EQ(r.header("content-type"), "image/png");
        EXPECT_EQ(r.header("cache-control"), "public, max-age=31536000, immutable");
    }
    state_->write([](SharedCoreState& s) { s.extension_media_key.clear(); });
    EXPECT_EQ(get("/v1/media/original/a1?k=").status, 403u);
    EXPECT_EQ(get(media("original", "a1", testing::kExtensionKey)).status, 403u);

    state_->write([](SharedCoreState& s) { s.vault_root.reset(); });
    auto no_vault = get(media("original", "a1"));
    EXPECT_EQ(no_vault.status, 404u);
    EXPECT_EQ(no_vault.body, "No Vault");
}

TEST_F(MediaRoute, VideoTypeFromTheExtensionAndHeadWithoutBody) {
    auto r = get(media("original", "v1"), {{"Range", "bytes=1-2"}});
    EXPECT_EQ(r.status, 206u);
    EXPECT_EQ(r.header("content-type"), "video/quicktime");
    EXPECT_EQ(r.body, "OV");
    auto head = request("HEAD", media("original", "v1"), {{"Range", "bytes=1-2"}});
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("content-length"), "7");
    EXPECT_EQ(head.body, "");
}

TEST_F(MediaRoute, StoredPathsThatLeaveTheVaultAreNeverServed) {
    testing::write_file(tmp_ / "secret.txt", "SECRET");
    std::filesystem::create_symlink(tmp_ / "secret.txt", vault_ / "link.png");
    add("esc1", "../secret.txt", "image/png", "x");
    add("esc2", "link.png", "image/png", "x");
    add("esc3", (tmp_ / "secret.txt").string(), "image/png", "x");
    for (const char* id : {"esc1", "esc2", "esc3"}) {
        for (const char* kind : {"original", "thumb"}) {
            auto r = get(media(kind, id));
            EXPECT_EQ(r.status, 404u) << id << " " << kind;
            EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
        }
    }
}

// Directories linked out of the vault, absolute links and links that climb out are refused;
// links that stay inside are followed, absolute ones included.
TEST_F(MediaRoute, OriginalsReachedThroughLinksStayInsideTheVault) {
    namespace fs = std::filesystem;
    fs::create_directories(tmp_ / "outside");
    testing::write_file(tmp_ / "outside" / "secret.png", "SECRET");
    fs::create_directory_symlink(tmp_ / "outside", vault_ / "assets" / "dirlink");
    fs::create_directory_symlink("../../..", vault_ / "assets" / "a1" / "up");
    fs::create_symlink("photo.png", vault_ / "assets" / "a1" / "relative.png");
    fs::create_symlink(vault_ / "assets" / "a1" / "photo.png", vault_ / "assets" / "a1" / "absolute.png");
    add("out1", "assets/dirlink/secret.png", "image/png", "SECRET");
    add("out2", "assets/a1/up/outside/secret.png", "image/png", "SECRET");
    add("in1", "assets/a1/relative.png", "image/png", "PNGDATA");
    add("in2", "assets/a1/absolute.png", "image/png", "PNGDATA");
    add("dir", "assets/a1", "image/png", "");  // a folder: its bytes cannot be written
    add("fifo", "assets/a1/pipe.png", "image/png", "x");
    fs::remove(vault_ / "assets" / "a1" / "pipe.png");
    testing::make_fifo(vault_ / "assets" / "a1" / "pipe.png");  // refused at once, never waited on
    const testing::FifoReleaser release({vault_ / "assets" / "a1" / "pipe.png"});
    struct Case {
        const char* id;
        unsigned status;
        const char* body;
    };
    for (const Case& c : {Case{"out1", 404, "File missing on disk"}, Case{"out2", 404, "File missing on disk"},
                          Case{"in1", 200, "PNGDATA"}, Case{"in2", 200, "PNGDATA"}, Case{"dir", 404, "File read failed"},
                          Case{"fifo", 404, "File read failed"}}) {
        for (int round = 0; round < 2; ++round) {  // the second through a kept connection
            const auto start = std::chrono::steady_clock::now();
            auto r = get(media("original", c.id));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.id;
            EXPECT_EQ(r.status, c.status) << c.id;
            EXPECT_EQ(r.body, c.body) << c.id;
        }
    }
}

// Rows are remembered between requests only while the index stays as it was: a row changed or
// removed by another connection, or an index made afresh, is read again.
TEST_F(MediaRoute, AnOriginalFollowsTheIndexAsItChanges) {
    add("b1", "assets/b1/other.png", "image/png", "OTHER");
    EXPECT_EQ(get(media("original", "a1")).body, "PNGDATA");
    EXPECT_EQ(get(media("original", "a1")).body, "PNGDATA");
    {
        auto db = open();
        db.exec("UPDATE assets SET file_rel_path = 'assets/b1/other.png', mime_type = 'image/webp' WHERE id = 'a1'");
    }
    auto moved = get(media("original", "a1"));
    EXPECT_EQ(moved.body, "OTHER");
    EXPECT_EQ(moved.header("content-type"), "image/webp");
    // The type alone changes: the same file goes out with the new type. Connections go to the
    // server's loops in turn, so eight requests reach every loop's thread before and after.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(get(media("original", "a1")).header("content-type"), "image/webp");
    {
        auto db = open();
        db.exec("UPDATE assets SET mime_type = 'text/html' WHERE id = 'a1'");
    }
    for (int i = 0; i < 8; ++i) {
        auto retyped = get(media("original", "a1"));
        EXPECT_EQ(retyped.body, "OTHER");
        EXPECT_EQ(retyped.header("content-type"), "text/html");
        EXPECT_EQ(retyped.header("content-security-policy"), "sandbox");
    }
    {
        auto db = open();
        db.exec("DELETE FROM assets WHERE id = 'a1'");
    }
    auto gone = get(media("original", "a1"));
    EXPECT_EQ(gone.status, 404u);
    EXPECT_EQ(gone.body, "Not found");

    // A new index file at the same path: the kept connections to the old one are not used.
    db::close_idle_connections();
    std::filesystem::remove(db::db_file_path(vault_));
    std::filesystem::remove(db::db_file_path(vault_).string() + "-wal");
    std::filesystem::remove(db::db_file_path(vault_).string() + "-shm");
    add("a1", "assets/a1/photo.png", "image/png", "FRESH");
    EXPECT_EQ(get(media("original", "a1")).body, "FRESH");
    EXPECT_EQ(get(media("original", "b1")).status, 404u);
}

// The manifest names the index: a vault given another id reads another index file at once,
// though nothing was written to the one it read before. Several requests each time, so that
// every request thread of the server has its own connection and remembered rows.
TEST_F(MediaRoute, AnOriginalFollowsTheManifestToAnotherIndex) {
    const auto all_answer = [&](unsigned status, const std::string& body) {
        for (int i = 0; i < 12; ++i) {
            auto r = get(media("original", "a1"));
            EXPECT_EQ(r.status, status);
            if (status == 200u) {
                EXPECT_EQ(r.body, body);
            }
        }
    };
    all_answer(200u, "PNGDATA");
    testing::write_file(vault_ / "vault.json", R"({"vault_id":"renamed"})");
    all_answer(404u, "");
    add("a1", "assets/a1/second.png", "image/png", "SECOND");
    all_answer(200u, "SECOND");
    std::filesystem::remove(vault_ / "vault.json");
    all_answer(200u, "PNGDATA");
}

// Small files go out with their headers in one write, larger ones chunk by chunk: both whole
// and as ranges, around the chunk's size.
TEST_F(MediaRoute, FilesAroundTheChunkSizeArriveWhole) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                                   std::size_t{200000}}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
        const std::string id = "f" + std::to_string(size);
        add(id, "assets/" + id + "/file.bin", "application/octet-stream", bytes);
        auto whole = get(media("original", id));
        EXPECT_EQ(whole.status, 200u) << size;
        EXPECT_EQ(whole.body, bytes) << size;
        EXPECT_EQ(whole.header("content-length"), std::to_string(size));
        if (size < 2) continue;
        auto tail = get(media("original", id), {{"Range", "bytes=1-"}});
        EXPECT_EQ(tail.status, 206u) << size;
        EXPECT_EQ(tail.body, bytes.substr(1)) << size;
    }
}

// A small original settled on disk is answered from memory after its first read, ranges and
// HEAD included, and only while its path still leads to that same file inside the vault.
TEST_F(MediaRoute, SmallOriginalsFromMemoryFollowTheirFile) {
    namespace fs = std::filesystem;
    fs::create_directories(tmp_ / "outside");
    testing::write_file(tmp_ / "outside" / "photo.png", "SECRET!");  // the same size as PNGDATA
    // A file changed within the last second is read from disk each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    SmallFileCache::shared().clear();
    EXPECT_EQ(get(media("original", "a1")).body, "PNGDATA");
    EXPECT_EQ(SmallFileCache::shared().used_bytes(), 7u);
    auto again = get(media("original", "a1"));
    EXPECT_EQ(again.body, "PNGDATA");
    EXPECT_EQ(again.header("content-length"), "7");
    EXPECT_EQ(again.header("content-type"), "image/png");
    EXPECT_EQ(again.header("cache-control"), "public, max-age=31536000, immutable");
    auto part = get(media("original", "a1"), {{"Range", "bytes=1-2"}});
    EXPECT_EQ(part.status, 206u);
    EXPECT_EQ(part.body, "NG");
    EXPECT_EQ(part.header("content-range"), "bytes 1-2/7");
    EXPECT_EQ(get(media("original", "a1"), {{"Range", "bytes=9-"}}).status, 416u);
    auto head = request("HEAD", media("original", "a1"));
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("content-length"), "7");
    EXPECT_EQ(head.body, "");

    // The asset's folder becomes a link out of the vault: the kept bytes no longer match what
    // the path names, and the file outside is refused as before.
    fs::rename(vault_ / "assets" / "a1", tmp_ / "a1-away");
    fs::create_directory_symlink(tmp_ / "outside", vault_ / "assets" / "a1");
    auto out = get(media("original", "a1"));
    EXPECT_EQ(out.status, 404u);
    EXPECT_EQ(out.body.find("SECRET"), std::string::npos);
    // A new file in its place is read afresh.
    fs::remove(vault_ / "assets" / "a1");
    fs::create_directories(vault_ / "assets" / "a1");
    testing::write_file(vault_ / "assets" / "a1" / "photo.png", "PNGDAT2");
    EXPECT_EQ(get(media("original", "a1")).body, "PNGDAT2");
}

TEST_F(MediaRoute, ThumbnailsComeFromTheFileThenFromMemoryUntilTheFileChanges) {
    auto thumb = db::thumbs_dir(vault_) / "a1.webp";
    std::filesystem::create_directories(thumb.parent_path());
    testing::write_file(thumb, "WEBPBYTES");
    auto first = get(media("thumb", "a1"));
    EXPECT_EQ(first.status, 200u);
    EXPECT_EQ(first.header("content-type"), "image/webp");
    EXPECT_EQ(first.body, "WEBPBYTES");
    // Unchanged: the second answer comes from memory.
    const auto hits = [] {
        auto& g = perf_cache::global_thumb_cache();
        std::lock_guard lock(g.mu);
        return g.cache.hits();
    };
    const auto hits_before = hits();
    auto second = get(media("thumb", "a1", testing::kExtensionKey));
    EXPECT_EQ(second.body, "WEBPBYTES");
    EXPECT_EQ(second.headers, first.headers);
    EXPECT_EQ(hits(), hits_before + 1);

    // A thumbnail made again (same size, so only the file's identity or time tells) is read again.
    testing::write_file(thumb.string() + ".new", "WEBPNEWER");
    std::filesystem::rename(thumb.string() + ".new", thumb);
    EXPECT_EQ(get(media("thumb", "a1")).body, "WEBPNEWER");
    // An empty file (a thumbnail cut off by a power failure) counts as none.
    testing::write_file(thumb, "");
    EXPECT_EQ(get(media("thumb", "a1")).body, "PNGDATA");
    // Without its file the entry goes too: an ordinary image is answered with the stored file.
    std::filesystem::remove(thumb);
    EXPECT_EQ(get(media("thumb", "a1")).body, "PNGDATA");
    {
        auto& g = perf_cache::global_thumb_cache();
        std::lock_guard lock(g.mu);
        EXPECT_EQ(g.cache.entry_count(), 0u);
    }
    auto plain = get(media("thumb", "v1"));
    EXPECT_EQ(plain.status, 200u);
    EXPECT_EQ(plain.body, "MOVDATA");  // no poster can be made from these bytes
}

// A link in the thumbnail folder is never followed, neither to a file outside nor to one
// inside the vault; the general path answers instead.
TEST_F(MediaRoute, ASymlinkedThumbnailIsRefused) {
    testing::write_file(tmp_ / "secret.webp", "SECRET");
    testing::write_file(vault_ / "inside.webp", "INSIDE");
    const auto thumbs = db::thumbs_dir(vault_);
    std::filesystem::create_directories(thumbs);
    for (const auto& target : {tmp_ / "secret.webp", vault_ / "inside.webp"}) {
        std::filesystem::remove(thumbs / "a1.webp");
        std::filesystem::create_symlink(target, thumbs / "a1.webp");
        for (int round = 0; round < 2; ++round) {  // the second would come from memory
            auto a1 = get(media("thumb", "a1"));
            EXPECT_EQ(a1.status, 200u);
            EXPECT_EQ(a1.body, "PNGDATA") << target;
        }
    }
    // A thumbnail read while it was a file is dropped once a link takes its place.
    std::filesystem::remove(thumbs / "a1.webp");
    testing::write_file(thumbs / "a1.webp", "WEBPBYTES");
    EXPECT_EQ(get(media("thumb", "a1")).body, "WEBPBYTES");
    std::filesystem::remove(thumbs / "a1.webp");
    std::filesystem::create_symlink(tmp_ / "secret.webp", thumbs / "a1.webp");
    EXPECT_EQ(get(media("thumb", "a1")).body, "PNGDATA");
}

TEST_F(MediaRoute, RenditionsAreMadeOnceAndNamedByVersion) {
    media::ensure_vips();
    const std::string png_path = (vault_ / "p.png").string();
    vips::VImage::black(64, 48, vips::VImage::option()->set("bands", 3)).pngsave(png_path.c_str());
    add("img", "assets/img/p.png", "image/png", testing::read_file(png_path));
    const auto previews = db::local_cache_dir(vault_) / "previews";

    auto preview = get(media("preview", "img"));
    EXPECT_EQ(preview.status, 200u);
    EXPECT_EQ(preview.header("content-type"), "image/png");
    EXPECT_EQ(preview.header("cache-control"), "public, max-age=31536000, immutable");
    EXPECT_TRUE(std::filesystem::exists(previews / "img_aaaaaaaaaaaa_1600.png"));
    // Bytes that are no image: a preview fails with the renderer's reason, a thumbnail falls back.
    EXPECT_EQ(get(media("preview", "a1")).status, 422u);

    testing::make_clip(vault_ / "clip.mkv", 160, 120, 0.5, false);
    add("vid", "assets/vid/clip.mkv", "video/x-matroska", testing::read_file(vault_ / "clip.mkv"));
    auto thumb = get(media("thumb", "vid"));
    EXPECT_EQ(thumb.status, 200u);
    EXPECT_EQ(thumb.header("content-type"), "image/webp");
    EXPECT_EQ(testing::read_file(db::thumbs_dir(vault_) / "vid.webp"), thumb.body);
    EXPECT_TRUE(std::filesystem::exists(previews / "vid_aaaaaaaaaaaa_vthumb.png"));

    auto playable = get(media("preview", "vid"), {{"Range", "bytes=0-9"}});
    EXPECT_EQ(playable.status, 206u);
    EXPECT_EQ(playable.header("content-type"), "video/mp4");
    EXPECT_EQ(playable.header("cache-control"), "private, max-age=3600");
    EXPECT_EQ(playable.body.size(), 10u);
    EXPECT_TRUE(std::filesystem::exists(db::local_cache_dir(vault_) / "video-previews" / "vid_aaaaaaaaaaaa_compat.mp4"));

    // The local-folder route makes its own copy, keyed by path, size and time.
    auto local = get("/v1/fs/media?compat=1&k=" + std::string(testing::kInternalKey) + "&path=" + (vault_ / "clip.mkv").string());
    EXPECT_EQ(local.status, 200u);
    EXPECT_EQ(local.header("content-type"), "video/mp4");
    EXPECT_EQ(local.header("cache-control"), "private, max-age=3600");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(db::local_cache_dir(vault_) / "fs-video-previews"), {}), 1);
}

}  // namespace
}  // namespace brevonix::rpc
