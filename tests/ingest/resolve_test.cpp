#include "ingest/resolve.h"

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "ingest/http_fixture.h"
#include "ingest/ingest_fixture.h"

namespace brevonix::testing {
namespace {

class ResolveAndIngest : public IngestFixture {
protected:
    ResolveAndIngest() {
        // Any host not named here resolves to an empty list, so a test cannot reach a real DNS
        // server by mistake. The two known names stand for both outcomes of the address check: one
        // public address, one private.
        download.resolve = [](const std::string& host) -> std::vector<std::string> {
            if (host == "cdn.test") return {"203.0.113.10"};
            if (host == "intranet.test") return {"10.0.0.1"};
            return {};
        };
        download.route = [](const std::string& a) { return a == "203.0.113.10" ? std::string("127.0.0.1") : a; };
    }

    models::IngestAssetResult resolve(const models::IngestAssetPayload& p) {
        return vault::resolve_and_ingest(vault_, p, download);
    }
    std::string resolve_error(const models::IngestAssetPayload& p) {
        try {
            resolve(p);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
    std::string link(const std::string& path, const std::string& host = "cdn.test") {
        return "http://" + host + ":" + std::to_string(server.port()) + path;
    }

    LoopbackHttpServer server;
    vault::DownloadOptions download;
};

TEST_F(ResolveAndIngest, EachContentFieldAloneIngests) {
    const std::string png = numbered_png(1);
    // The four contents must differ, since equal bytes would come back as deduplicated and the
    // count would stay below 4.
    server.on("/pic.png", LoopbackHttpServer::ok(numbered_png(2)));
    server.start();

    auto text = payload();
    text.text_content = "  ";  // not trimmed: two bytes of text
    auto file = payload();
    // A text that is set but empty does not claim the payload, so the file content beside it is
    // used.
    file.text_content = "";
    file.file_base64 = encoding::base64_encode("hello file");
    auto image = payload();
    image.image_base64 = "data:image/png;base64," + encoding::base64_encode(png);
    auto linked = payload();
    linked.download_url = link("/pic.png");
    for (const auto* p : {&text, &file, &image, &linked}) {
        const auto r = resolve(*p);
        EXPECT_FALSE(r.deduplicated);
    }
    EXPECT_EQ(asset_count(), 4);
    EXPECT_EQ(column(*db_, "SELECT file_size FROM assets ORDER BY ingested_at, id").size(), 4u);
    // Only the two spaces can match: "hello file" has 10 bytes and a PNG is larger still.
    EXPECT_EQ(value("SELECT COUNT(*) FROM assets WHERE file_size = 2"), "1");
    // The hash is taken over the decoded bytes, not over the base64 text.
    EXPECT_EQ(value("SELECT COUNT(*) FROM assets WHERE sha256 = '" + media::compute_sha256_hex("hello file") + "'"),
              "1");
}

TEST_F(ResolveAndIngest, RefusedPayloadsWriteNothing) {
    server.on("/file", LoopbackHttpServer::ok("secret"));
    server.on("/bounce", LoopbackHttpServer::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/file"));
    server.on("/empty", LoopbackHttpServer::ok(""));
    server.start();
    // Starts each case from a fresh payload, so a field set for one refusal cannot influence the
    // next.
    auto with = [&](auto set) {
        auto p = payload();
        set(p);
        return resolve_error(p);
    };
    using P = models::IngestAssetPayload;
    EXPECT_EQ(with([](P&) {}), "One of text_content, file_base64, image_base64, or download_url is required");
    EXPECT_EQ(with([](P& p) { p.text_content = ""; }),
              "One of text_content, file_base64, image_base64, or download_url is required");
    EXPECT_TRUE(with([](P& p) { p.file_base64 = "aGVs\nbG8="; }).starts_with("Invalid base64 payload: "));
    // "hello" encodes to the eight characters aGVsbG8=, so this input lacks its padding. The
    // neighbouring cases hold a line break and the URL-safe characters - and _, which are refused
    // as well.
    EXPECT_TRUE(with([](P& p) { p.file_base64 = "aGVsbG8"; }).starts_with("Invalid base64 payload: "));
    EXPECT_TRUE(with([](P& p) { p.image_base64 = "a-b_"; }).starts_with("Invalid base64 payload: "));
    EXPECT_EQ(with([](P& p) { p.download_url = "ftp://example.com/x.png"; }), "download_url must use http or https");
    EXPECT_TRUE(with([](P& p) { p.download_url = "not a link"; }).starts_with("Invalid download_url: "));
    EXPECT_EQ(with([](P& p) { p.download_url = "http:/x.png"; }), "download_url missing host");
    for (const std::string& blocked :
         {std::string("http://127.0.0.1/x.png"), std::string("http://2130706433/x"), std::string("http://[::1]/x"),
          link("/file", "intranet.test"), link("/bounce")}) {
        EXPECT_EQ(with([&](P& p) { p.download_url = blocked; }), "Blocked internal/loopback download_url") << blocked;
    }
    EXPECT_EQ(with([&](P& p) { p.download_url = link("/empty"); }), "Empty asset payload");
    // The redirect was refused before its target was requested, not after the body had arrived.
    EXPECT_EQ(server.requests("/file"), 0);
    EXPECT_EQ(asset_count(), 0);
}

TEST_F(ResolveAndIngest, LinkNamesTheFileAndContentTypeTheMime) {
    const std::string png = numbered_png(3);
    server.on("/dir/photo%201.png", LoopbackHttpServer::ok(png, "Content-Type: image/png; charset=binary\r\n"));
    server.on("/noext", LoopbackHttpServer::ok("plain words", "Content-Type: ;\r\n"));
    server.start();

    auto p = payload();
    p.download_url = link("/dir/photo%201.png?size=l");
    const auto r = resolve(p);
    // The name is the last path segment without the query, and its percent escape stays undecoded.
    EXPECT_EQ(field(r.asset_id, "file_name"), "photo%201.png");
    EXPECT_EQ(field(r.asset_id, "mime_type"), "image/png");
    EXPECT_TRUE(resolve(p).deduplicated);  // the same download again is the same content

    auto q = payload();
    q.download_url = link("/noext");
    // The header sent for /noext holds no type before its semicolon, so the payload's own type
    // stands. It also supplies the extension, as the path has none to offer.
    q.mime_type = "text/markdown";
    const auto t = resolve(q);
    EXPECT_EQ(field(t.asset_id, "file_name"), "original.md");
}

}  // namespace
}  // namespace brevonix::testing
