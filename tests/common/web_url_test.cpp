// Web addresses as browsers read them: hosts, path segments (percent-encoding kept, dots
// resolved), the special schemes' quirks, and what is no absolute address at all.
#include <gtest/gtest.h>

#include "common/web_url.h"

namespace brevonix::web_url {
namespace {

TEST(WebUrl, HostsAndSegments) {
    struct Case {
        const char* input;
        const char* scheme;
        std::optional<std::string> host;
        std::vector<std::string> path;
    };
    const Case cases[] = {
        {"https://cdn.example.com/a/b/cat.png?x=1#f", "https", "cdn.example.com", {"a", "b", "cat.png"}},
        {"https://example.com", "https", "example.com", {""}},
        {"https://example.com/dir/", "https", "example.com", {"dir", ""}},
        {"  HTTPS://User:pw@EXAMPLE.com:8443/x \n", "https", "example.com", {"x"}},
        // spaces, quotes and non-ASCII are encoded; existing escapes stay as they are
        {"https://h/my file\"<v>.png", "https", "h", {"my%20file%22%3Cv%3E.png"}},
        {"https://h/%E5%9B%BE/\xE5\x9B\xBE.png", "https", "h", {"%E5%9B%BE", "%E5%9B%BE.png"}},
        // tabs and line breaks vanish; back slashes separate in special schemes only
        {"https://h/a\t\nb\\c", "https", "h", {"ab", "c"}},
        {"foo://h/a\\b", "foo", "h", {"a\\b"}},
        // dot segments, also written with escapes
        {"https://h/a/./b/../c", "https", "h", {"a", "c"}},
        {"https://h/a/%2e%2E", "https", "h", {""}},
        {"https://h/..", "https", "h", {""}},
        // a special scheme takes any number of slashes before its host
        {"http:example.com/p", "http", "example.com", {"p"}},
        {"http:\\\\\\example.com\\p", "http", "example.com", {"p"}},
        // hosts: IDNA, IPv4 in its many spellings, IPv6 compressed
        {"https://B\xC3\xBC" "cher.DE/", "https", "xn--bcher-kva.de", {""}},
        {"http://0x7f.1/", "http", "127.0.0.1", {""}},
        {"http://3232235521/", "http", "192.168.0.1", {""}},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "http", "[2001:db8::1:0:0:1]", {""}},
        {"http://[::ffff:192.168.0.1]/", "http", "[::ffff:c0a8:1]", {""}},
        // non-special schemes keep an opaque host and may have no path at all
        {"foo://Host.Example", "foo", "Host.Example", {}},
        {"foo:/only/path", "foo", std::nullopt, {"only", "path"}},
        // file addresses: empty host, localhost dropped, drive letters
        {"file:///home/u/a.txt", "file", "", {"home", "u", "a.txt"}},
        {"file://localhost/a.txt", "file", "", {"a.txt"}},
        {"file:///C|/x/../..", "file", "", {"C:", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto u = parse(c.input);
        ASSERT_TRUE(u.has_value());
        EXPECT_EQ(u->scheme, c.scheme);
        EXPECT_EQ(u->host, c.host);
        EXPECT_FALSE(u->opaque_path);
        EXPECT_EQ(u->path, c.path);
    }
}

TEST(WebUrl, OpaqueAddressesHaveNeitherHostNorSegments) {
    for (const char* input : {"data:image/png;base64,iVBORw0KGgo=", "mailto:a@b.c", "javascript:void(0)", "blob:x"}) {
        SCOPED_TRACE(input);
        auto u = parse(input);
        ASSERT_TRUE(u.has_value());
        EXPECT_TRUE(u->opaque_path);
        EXPECT_FALSE(u->host.has_value());
        EXPECT_TRUE(u->path.empty());
    }
}

TEST(WebUrl, WhatIsNoAbsoluteAddress) {
    for (const char* input : {"", "   ", "/relative/path.png", "cat.png", "1http://h/", "://h", "http://", "http:///",
                              "https://user@/x", "http://h:99999/", "http://h:8a/", "http://exa mple.com/",
                              "http://a<b/", "http://1.2.3.256/", "http://[1::2::3]/", "http://[::1/", "foo://a b/",
                              "foo://:80/", "http://xn--a.com/"}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(parse(input).has_value());
    }
}

}  // namespace
}  // namespace brevonix::web_url
