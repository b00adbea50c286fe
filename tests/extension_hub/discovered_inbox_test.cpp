// Recording reported resources in the inbox: which reports are refused, how a re-report
// refreshes its entry, the bound of fifty, and the title, summary and media kind of an entry.
#include <gtest/gtest.h>

#include "core/extension_hub_state.h"

namespace brevonix::extension_hub {
namespace {

DiscoveredResourceInput reported(std::string url) {
    DiscoveredResourceInput in;
    in.url = std::move(url);
    return in;
}

std::vector<std::string> inbox_urls(const ExtensionHubState& hub) {
    std::vector<std::string> out;
    for (const auto& d : hub.list_discovered()) out.push_back(d.url);
    return out;
}

TEST(DiscoveredUpsert, BlankOrOverlongUrlsAreRefused) {
    ExtensionHubState hub;
    const std::string prefix = "https://h.example/";
    const std::string at_limit = prefix + std::string(4096 - prefix.size(), 'a');
    EXPECT_FALSE(hub.upsert_discovered(reported("   \t "), std::nullopt, 1));
    EXPECT_FALSE(hub.upsert_discovered(reported(at_limit + "b"), std::nullopt, 1));
    auto kept = hub.upsert_discovered(reported("  " + at_limit + "  "), std::nullopt, 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->url, at_limit);  // trimmed before it is measured
    EXPECT_EQ(hub.discovered.size(), 1u);
}

TEST(DiscoveredUpsert, NewEntryTakesTheReportAndStartsIdle) {
    ExtensionHubState hub;
    DiscoveredResourceInput in = reported(" https://gen.example/out/img.png ");
    in.provider = "  GenSite ";
    in.page_url = "https://gen.example/c/1";
    in.file_name = "img.png";
    in.external_file_id = "file-1";
    in.requires_browser_fetch = true;
    in.raw_payload = models::IngestAssetPayload{};
    auto e = hub.upsert_discovered(in, std::string("ast_1"), 42);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->id.starts_with("dsc_"));
    EXPECT_EQ(e->id.size(), 4u + 26u);
    EXPECT_EQ(e->url, "https://gen.example/out/img.png");
    EXPECT_EQ(e->provider, "gensite");
    EXPECT_EQ(e->media_type, "image");
    EXPECT_EQ(e->title, "img.png");
    EXPECT_EQ(e->discovered_at, 42);
    EXPECT_EQ(e->ingested_asset_id, "ast_1");
    EXPECT_TRUE(e->requires_browser_fetch);
    EXPECT_EQ(e->fetch_status, "idle");
    EXPECT_FALSE(e->fetch_error);
    EXPECT_TRUE(e->raw_payload);
    // The stored ingest request never shows in the entry's JSON form.
    EXPECT_EQ(codec::compact(*e).find("raw_payload"), std::string::npos);

    EXPECT_EQ(hub.upsert_discovered(reported("https://x.example/a"), std::nullopt, 1)->provider, "web");
}

TEST(DiscoveredUpsert, AReReportRefreshesTheEntryAndMovesItToTheFront) {
    ExtensionHubState hub;
    DiscoveredResourceInput first = reported("https://h.example/v.mp4");
    first.title = "first";
    first.mime_type = "video/mp4";
    first.file_name = "v.mp4";
    first.page_title = "page one";
    first.preview_url = "data:image/png;base64,AAAA";
    first.width = 640;
    const auto original = *hub.upsert_discovered(first, std::nullopt, 10);
    hub.upsert_discovered(reported("https://h.example/other.png"), std::nullopt, 11);
    hub.mark_discovered_fetch_state(original.id, "failed", "denied");

    DiscoveredResourceInput again = reported("  https://h.example/v.mp4");
    again.title = "second";
    again.mime_type = "image/png";          // kept from the first report
    again.file_name = "renamed.png";         // kept from the first report
    again.media_type = "audio";              // kept from the first report
    again.preview_url = std::string(110'001, 'p');  // too long: the earlier preview stays
    again.height = 480;
    auto e = hub.upsert_discovered(again, std::string("ast_9"), 20);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, original.id);
    EXPECT_EQ(e->title, "second");
    EXPECT_EQ(e->meta_summary, "PNG");  // recomputed from this report alone
    EXPECT_EQ(e->width, 640u);           // sizes the report lacks are kept
    EXPECT_EQ(e->height, 480u);
    EXPECT_EQ(e->mime_type, "video/mp4");
    EXPECT_EQ(e->file_name, "v.mp4");
    EXPECT_EQ(e->media_type, "video");
    EXPECT_EQ(e->page_title, "page one");
    EXPECT_EQ(e->preview_url, "data:image/png;base64,AAAA");
    EXPECT_EQ(e->discovered_at, 20);
    EXPECT_EQ(e->ingested_asset_id, "ast_9");  // it had none
    EXPECT_EQ(e->fetch_status, "failed");
    EXPECT_EQ(e->fetch_error, "denied");
    EXPECT_EQ(inbox_urls(hub), (std::vector<std::string>{"https://h.example/v.mp4", "https://h.example/other.png"}));

    // An asset id once set is not replaced by a report.
    EXPECT_EQ(hub.upsert_discovered(again, std::string("ast_other"), 30)->ingested_asset_id, "ast_9");
}

TEST(DiscoveredUpsert, SameFileOfTheSameProviderIsOneEntry) {
    ExtensionHubState hub;
    DiscoveredResourceInput a = reported("https://h.example/signed?sig=1");
    a.provider = "gen";
    a.external_file_id = "f-1";
    const auto first = *hub.upsert_discovered(a, std::nullopt, 1);

    DiscoveredResourceInput b = reported("https://h.example/signed?sig=2");
    b.provider = " GEN ";
    b.external_file_id = "f-1";
    auto same = hub.upsert_discovered(b, std::nullopt, 2);
    EXPECT_EQ(same->id, first.id);
    EXPECT_EQ(same->url, "https://h.example/signed?sig=1");

    b.provider = "other";
    EXPECT_NE(hub.upsert_discovered(b, std::nullopt, 3)->id, first.id);

    // A blank file id names no file: two such resources stay apart.
    DiscoveredResourceInput c = reported("https://h.example/c.png");
    c.external_file_id = "";
    DiscoveredResourceInput d = reported("https://h.example/d.png");
    d.external_file_id = "";
    const auto cid = hub.upsert_discovered(c, std::nullopt, 4)->id;
    EXPECT_NE(hub.upsert_discovered(d, std::nullopt, 5)->id, cid);
    EXPECT_EQ(hub.discovered.size(), 4u);
}

TEST(DiscoveredUpsert, FiftyEntriesAtMostAndReReportsDropNothing) {
    ExtensionHubState hub;
    for (int i = 0; i < 50; ++i) hub.upsert_discovered(reported("https://h.example/" + std::to_string(i)), {}, i);
    hub.upsert_discovered(reported("https://h.example/0"), {}, 100);
    EXPECT_EQ(hub.discovered.size(), 50u);
    EXPECT_EQ(hub.discovered.front().url, "https://h.example/0");
    EXPECT_EQ(hub.discovered.back().url, "https://h.example/1");

    hub.upsert_discovered(reported("https://h.example/new"), {}, 101);
    EXPECT_EQ(hub.discovered.size(), 50u);
    EXPECT_EQ(hub.discovered.front().url, "https://h.example/new");
    EXPECT_EQ(hub.discovered.back().url, "https://h.example/2");  // the oldest went
}

TEST(DiscoveredUpsert, TitleFallbacks) {
    struct Case {
        const char* name;
        DiscoveredResourceInput in;
        std::string title;
    };
    auto with = [](std::string url, auto edit) {
        DiscoveredResourceInput in = reported(std::move(url));
        edit(in);
        return in;
    };
    const std::string long_title(200, 'T');
    const std::string long_segment = std::string(70, 's') + ".png";
    const Case cases[] = {
        {"title, cut to 160 characters", with("https://h.example/a.png", [&](auto& in) { in.title = long_title; }),
         std::string(160, 'T')},
        {"blank title, the file name whole",
         with("https://h.example/a.png", [&](auto& in) {
             in.title = "  ";
             in.file_name = " " + long_segment + " ";
         }),
         long_segment},
        {"the page title, cut to 120",
         with("https://h.example/a.png", [](auto& in) { in.page_title = std::string(130, 'p'); }), std::string(120, 'p')},
        {"the address's file name as the parser writes it", with("https://h.example/dir/my cat.png?x=1", [](auto&) {}),
         "my%20cat.png"},
        {"a long segment, cut to 64", with("https://h.example/" + long_segment, [](auto&) {}), std::string(64, 's')},
        {"a trailing slash: the last non-empty segment", with("https://h.example/gallery/item/", [](auto&) {}), "item"},
        {"no path: the host", with("https://CDN.Example.com", [](auto&) {}), "cdn.example.com"},
        {"an inline data address", with("data:image/png;base64,iVBORw0KGgo=", [](auto&) {}), "浏览器发现资源"},
        {"no address at all", with("not a url", [](auto&) {}), "浏览器发现资源"},
    };
    for (const auto& c : cases) {
        ExtensionHubState hub;
        auto e = hub.upsert_discovered(c.in, std::nullopt, 1);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->title, c.title) << c.name;
    }
    // Cut by characters: a multi-byte title keeps whole characters.
    ExtensionHubState hub;
    DiscoveredResourceInput cjk = reported("https://h.example/a.png");
    std::string wide;
    for (int i = 0; i < 170; ++i) wide += "图";
    cjk.title = wide;
    std::string expected;
    for (int i = 0; i < 160; ++i) expected += "图";
    EXPECT_EQ(hub.upsert_discovered(cjk, std::nullopt, 1)->title, expected);
}

TEST(DiscoveredUpsert, Summary) {
    struct Case {
        std::optional<std::string> summary, mime;
        std::optional<std::uint32_t> width, height;
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "image/png", 1024, 768, "https://h.example/a", "PNG · 1024×768"},
        {std::nullopt, "image/png", 1024, std::nullopt, "https://h.example/a", "PNG"},
        {std::nullopt, "image/png", 1024, 0, "https://h.example/a", "PNG"},
        {std::nullopt, "image/svg+xml", std::nullopt, std::nullopt, "https://h.example/a", "SVG"},
        {std::nullopt, "application/vnd.x/y", std::nullopt, std::nullopt, "https://h.example/a", "VND.X"},
        {std::nullopt, "image/", 3, 4, "https://h.example/a", " · 3×4"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "https://h.example/clip.mp4", "VIDEO"},
        {std::nullopt, "png", std::nullopt, std::nullopt, "https://h.example/a", "IMAGE"},
        {"  made by hand  ", "image/png", 1, 1, "https://h.example/a", "made by hand"},
        {std::string(130, 'm'), std::nullopt, std::nullopt, std::nullopt, "https://h.example/a", std::string(120, 'm')},
    };
    for (const auto& c : cases) {
        ExtensionHubState hub;
        DiscoveredResourceInput in = reported(c.url);
        in.meta_summary = c.summary;
        in.mime_type = c.mime;
        in.width = c.width;
        in.height = c.height;
        EXPECT_EQ(hub.upsert_discovered(in, std::nullopt, 1)->meta_summary, c.expected) << c.url << " " << c.mime.value_or("-");
    }
}

TEST(DiscoveredMediaKind, FirstRuleThatApplies) {
    struct Case {
        std::optional<std::string> hint, mime;
        std::string name;
        std::string kind;
    };
    const Case cases[] = {
        {"  ViDeO ", std::nullopt, "a.png", "video"},
        {"model3d", "image/png", "a.png", "model3d"},
        {"picture", std::nullopt, "a.mp3", "audio"},  // not a kind: the other rules decide
        {std::nullopt, "image/svg+xml", "a.png", "svg"},
        {std::nullopt, "IMAGE/SVG+XML", "a", "svg"},
        {std::nullopt, "image/png", "LOGO.SVG", "svg"},
        {std::nullopt, std::nullopt, "https://h/x.svg?v=2", "image"},  // ".svg" must end the name
        {std::nullopt, "video/webm", "a.png", "video"},
        {std::nullopt, "audio/ogg", "a", "audio"},
        {std::nullopt, "text/html", "a", "html"},
        {std::nullopt, "text/markdown", "a", "document"},
        {std::nullopt, "application/pdf", "a", "document"},
        {std::nullopt, " video/mp4", "a", "image"},  // not trimmed: no MIME rule applies
        {std::nullopt, std::nullopt, "https://h/clip.MP4?token=1", "video"},
        {std::nullopt, std::nullopt, "song.m4a", "audio"},
        {std::nullopt, std::nullopt, "deck.pptx", "presentation"},
        {std::nullopt, std::nullopt, "notes.md", "document"},
        {std::nullopt, std::nullopt, "page.htm", "html"},
        {std::nullopt, std::nullopt, "main.tsx", "code"},
        {std::nullopt, std::nullopt, "data.json", "code"},
        {std::nullopt, "application/octet-stream", "https://h/blob", "image"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_discovered_media_type(c.hint, c.mime, c.name), c.kind)
            << c.hint.value_or("-") << " | " << c.mime.value_or("-") << " | " << c.name;

    // The file name as reported names the kind, even when blank; the address only without one.
    ExtensionHubState hub;
    DiscoveredResourceInput in = reported("https://h.example/clip.mp4");
    in.file_name = " ";
    EXPECT_EQ(hub.upsert_discovered(in, std::nullopt, 1)->media_type, "image");
}

}  // namespace
}  // namespace brevonix::extension_hub
