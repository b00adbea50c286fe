// The updater: where the manifest comes from, the check and the signed installation against
// an HTTPS server of the test's own, signature checks and hostile packages.
#include "services/updater.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "core/runtime.h"
#include "platform/minisign.h"
#include "platform/self_updater.h"
#include "platform/update_package.h"
#include "support/fake_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tls_test_server.h"
#include "support/update_signing.h"

namespace brevonix::updater {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TarEntry;

std::string read_text(const fs::path& p) { return read_file_bytes(p); }

void write_text(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// --- Updater configuration ----------------------------------------------------------------

TEST(UpdaterConfig, SavedOverridesAreTrimmedCheckedAndWrittenExactly) {
    ScopedEnv no_env(kUpdateEndpointEnv.data(), std::nullopt);
    testing::TempDir dir;
    const fs::path file = dir / "updater_config.json";
    const struct {
        std::optional<std::string> value;
        std::string file;   // what the file holds afterwards ("" when the save fails)
        std::string error;  // the refusal, "" when the save succeeds
    } cases[] = {
        {"  https://example.com/latest.json \t", "{\n  \"endpoint_override\": \"https://example.com/latest.json\"\n}",
         ""},
        {"HTTPS://Example.com/u.json", "{\n  \"endpoint_override\": \"HTTPS://Example.com/u.json\"\n}", ""},
        {"http://10.1.2.3/latest.json", "{\n  \"endpoint_override\": \"http://10.1.2.3/latest.json\"\n}", ""},
        {"   ", "{\n  \"endpoint_override\": null\n}", ""},
        {std::nullopt, "{\n  \"endpoint_override\": null\n}", ""},
        {"ftp://x", "", "更新源仅支持 https://（或本机调试 http://）协议"},
        {"file:///etc/passwd", "", "更新源仅支持 https://（或本机调试 http://）协议"},
        {"example.com/latest.json", "", "更新源 URL 格式无效：relative URL without a base"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        const std::string err = error_of([&] {
            const auto view = save_updater_endpoint(dir.path(), c.value);
            const auto trimmed = c.value ? std::string(text::trim(*c.value)) : std::string();
            if (trimmed.empty()) {
                EXPECT_EQ(view.active_endpoint, kDefaultReleaseFeed);
                EXPECT_FALSE(view.endpoint_override);
            } else {
                EXPECT_EQ(view.active_endpoint, trimmed);
                EXPECT_EQ(view.endpoint_override, trimmed);
            }
            EXPECT_EQ(view.current_version, "5.2.2");
        });
        if (c.error.empty()) {
            EXPECT_EQ(err, "no error") << c.value.value_or("null");
            EXPECT_EQ(read_text(file), c.file) << c.value.value_or("null");
        } else {
            EXPECT_EQ(err, c.error) << *c.value;
            EXPECT_FALSE(fs::exists(file)) << *c.value;
        }
    }
}

TEST(UpdaterConfig, EnvironmentWinsOverTheFileWhichWinsOverTheFeed) {
    testing::TempDir dir;
    const fs::path file = dir / "updater_config.json";
    {
        ScopedEnv env(kUpdateEndpointEnv.data(), " https://env.example/latest.json ");
        (void)save_updater_endpoint(dir.path(), "https://file.example/latest.json");
        const auto view = get_updater_config_view(dir.path());
        EXPECT_EQ(view.active_endpoint, "https://env.example/latest.json");
        EXPECT_EQ(view.endpoint_override, "https://env.example/latest.json");
    }
    {
        ScopedEnv blank(kUpdateEndpointEnv.data(), "   ");
        EXPECT_EQ(get_updater_config_view(dir.path()).active_endpoint, "https://file.example/latest.json");
    }
    ScopedEnv none(kUpdateEndpointEnv.data(), std::nullopt);
    // Hand-written files: used unchecked, read in array form, or ignored when unreadable.
    const struct {
        std::string text;
        std::optional<std::string> active_override;
    } files[] = {
        {R"({"endpoint_override": "not a url", "other": 1})", "not a url"},
        {R"(["https://array.example/x.json"])", "https://array.example/x.json"},
        {R"([])", std::nullopt},
        {R"({"endpoint_override": "   "})", std::nullopt},
        {R"({"endpoint_override": "https://a/x", "endpoint_override": "https://b/x"})", std::nullopt},
        {"not json", std::nullopt},
        {R"({"endpoint_override": 7})", std::nullopt},
    };
    for (const auto& f : files) {
        write_text(file, f.text);
        const auto view = get_updater_config_view(dir.path());
        EXPECT_EQ(view.endpoint_override, f.active_override) << f.text;
        EXPECT_EQ(view.active_endpoint, f.active_override.value_or(std::string(kDefaultReleaseFeed))) << f.text;
    }
}

// --- Versions, dates and signatures ------------------------------------------------------

TEST(UpdaterVersions, SemanticOrderAndDates) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } versions[] = {
        {"5.2.2", "5.2.2", 0},
        {"5.2.10", "5.2.9", 1},
        {"5.10.0", "5.9.9", 1},
        {"6.0.0-rc.1", "6.0.0", -1},
        {"6.0.0-rc.2", "6.0.0-rc.10", -1},
        {"6.0.0-alpha", "6.0.0-1", 1},
        {"6.0.0-rc.1", "6.0.0-rc.1.1", -1},
        {"5.2.2+b.2", "5.2.2", 1},
        {"5.2.2+2", "5.2.2+10", -1},
    };
    for (const auto& v : versions)
        EXPECT_EQ(
            platform::compare_versions(platform::parse_semantic_version(v.a), platform::parse_semantic_version(v.b)),
            v.order)
            << v.a << " vs " << v.b;
    for (const char* bad : {"5.2", "v5.2.2", "05.2.2", "5.2.2-", "5.2.2-01", "5.2.x", ""})
        EXPECT_THROW(platform::parse_semantic_version(bad), platform::UpdaterError) << bad;

    const struct {
        const char* rfc3339;
        const char* shown;
    } dates[] = {
        {"2025-03-01T09:05:00Z", "2025-03-01 9:05:00.0 +00:00:00"},
        {"2025-12-31T23:59:59.120+08:00", "2025-12-31 23:59:59.12 +08:00:00"},
        {"2024-02-29t00:00:07.000-05:30", "2024-02-29 0:00:07.0 -05:30:00"},
    };
    for (const auto& d : dates) EXPECT_EQ(format_pub_date(platform::parse_rfc3339(d.rfc3339)), d.shown) << d.rfc3339;
    for (const char* bad : {"2025-03-01", "2025-02-29T00:00:00Z", "2025-03-01T09:05:00", "2025-03-01T24:00:00Z",
                            "2025-03-01T09:05:00.Z", "2025-03-01T09:05:00+0800"})
        EXPECT_THROW(platform::parse_rfc3339(bad), platform::UpdaterError) << bad;
}

TEST(UpdaterSignature, BothFormsVerifyAndEveryPartIsChecked) {
    namespace ms = platform::minisign;
    testing::MinisignTestKey key, other;
    const auto pk = ms::parse_public_key(key.public_key_base64());
    const std::string message = "the package's bytes";
    for (bool prehashed : {true, false}) {
        EXPECT_NO_THROW(ms::verify(pk, ms::parse_signature(key.sign_base64(message, prehashed)), message)) << prehashed;
        EXPECT_EQ(
            error_of([&] { ms::verify(pk, ms::parse_signature(key.sign_base64(message, prehashed)), message + "!"); }),
            "the signature does not verify");
        EXPECT_EQ(
            error_of([&] { ms::verify(pk, ms::parse_signature(other.sign_base64(message, prehashed)), message); }),
            "the package was signed with another key");
    }
    // A trusted comment changed after signing: the signature over the bytes holds, the global one does not.
    const std::string text = encoding::base64_decode(key.sign_base64(message));
    std::string forged = text;
    forged.replace(forged.find("timestamp:"), 10, "timestamp:9");
    auto sig = ms::parse_signature(forged);
    EXPECT_EQ(error_of([&] { ms::verify(pk, sig, message); }), "the trusted comment's signature does not verify");
    // The key in the program's configuration is a minisign key of the documented length.
    EXPECT_EQ(kUpdateSigningPublicKey.size(), 152u);
    EXPECT_NO_THROW(ms::parse_public_key(kUpdateSigningPublicKey));
}

// --- Hostile packages --------------------------------------------------------------------

TEST(UpdatePackage, HostileEntriesAreRefusedAndNothingLeavesTheFolder) {
    testing::TempDir dir;
    const struct {
        std::vector<TarEntry> entries;
        std::string refusal;
        platform::UnpackLimits limits;
    } cases[] = {
        {{{TarEntry::File, "/tmp/evil", "x"}}, "has an absolute path", {}},
        {{{TarEntry::File, "a/../../evil", "x"}}, "leaves its folder", {}},
        {{{TarEntry::Symlink, "l", "/etc"}}, "links to an absolute path", {}},
        {{{TarEntry::Symlink, "l", "sub/../../.."}}, "links out of its folder", {}},
        {{{TarEntry::Symlink, "l", "sub"}, {TarEntry::File, "l/evil", "x"}}, "lies inside a link", {}},
        {{{TarEntry::File, "a", "x"}, {TarEntry::Hardlink, "b", "a"}}, "is a hard link", {}},
        {{{TarEntry::Fifo, "p", ""}}, "is neither a file, a folder nor a link", {}},
        {{{TarEntry::File, "a", "x"}, {TarEntry::File, "a", "y"}}, "comes twice", {}},
        {{{TarEntry::File, "a", std::string(5000, 'x')}}, "is too large", {.max_entry_bytes = 4096}},
        {{{TarEntry::File, "a", std::string(3000, 'x')}, {TarEntry::File, "b", std::string(3000, 'x')}},
         "unpacks to too many bytes",
         {.max_total_bytes = 5000}},
        {{{TarEntry::File, "a", ""}, {TarEntry::File, "b", ""}, {TarEntry::File, "c", ""}},
         "too many entries",
         {.max_entries = 2}},
    };
    for (const auto& c : cases) {
        const fs::path target = dir / "target";
        fs::remove_all(target);
        fs::create_directories(target);
        const fs::path tar = dir / "p.tar.gz";
        write_text(tar, testing::make_tar_gz(c.entries));
        UniqueFd fd(::open(tar.c_str(), O_RDONLY | O_CLOEXEC));
        const std::string err = error_of([&] { platform::unpack_update_tarball(fd.get(), target, c.limits); });
        EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir / "evil") || fs::exists("/tmp/evil")) << c.refusal;
    }
    // A well-formed package unpacks whole, links kept, set-id bits dropped.
    const fs::path target = dir / "good";
    fs::create_directories(target);
    write_text(dir / "g.tar.gz", testing::make_tar_gz({{TarEntry::Dir, "./lib", "", 0755},
                                                       {TarEntry::File, "./brevonix", "new program", 04755},
                                                       {TarEntry::File, "lib/a.so", "lib"},
                                                       {TarEntry::Symlink, "lib/a.so.1", "a.so"}}));
    UniqueFd fd(::open((dir / "g.tar.gz").c_str(), O_RDONLY | O_CLOEXEC));
    platform::unpack_update_tarball(fd.get(), target);
    EXPECT_EQ(read_text(target / "brevonix"), "new program");
    EXPECT_EQ(read_text(target / "lib/a.so.1"), "lib");
    struct stat st {};
    ASSERT_EQ(::stat((target / "brevonix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// --- Check and install against a server of the test's own --------------------------------

class UpdaterServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program);
        write_text(program / "brevonix", "old program");
        write_text(program / "data.txt", "old data");
        facility.endpoints = {server.url("/updater/latest.json")};
        facility.public_key = key.public_key_base64();
        facility.current_version = current_app_version();
        facility.install_dir = program;
        facility.program_file_name = "brevonix";
        facility.ca_file = server.ca_file().string();
        package = testing::make_tar_gz(
            {{TarEntry::File, "brevonix", "new program", 0755}, {TarEntry::File, "notes.txt", "v99"}});
    }

    // A manifest offering `version` with the package at /pkg signed by `signer` over `signed_bytes`.
    void publish(const std::string& version, const testing::MinisignTestKey& signer, const std::string& signed_bytes,
                 bool announce_size = true, bool prehashed = true) {
        codec::json manifest = {
            {"version", version},
            {"notes", "Faster imports"},
            {"pub_date", "2025-03-01T09:05:00Z"},
            {"platforms",
             {{"linux-x86_64-tarball",
               {{"url", server.url("/pkg")}, {"signature", signer.sign_base64(signed_bytes, prehashed)}}},
              {"darwin-aarch64", {{"url", "https://elsewhere.example/pkg"}, {"signature", "x"}}}}}};
        server.on("/updater/latest.json", testing::TlsTestServer::ok(manifest.dump()));
        const std::string body = package;
        server.on("/pkg", [body, announce_size](const testing::TlsTestServer::Send& send) {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nConnection: close\r\n";
            if (announce_size) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
            send(head + "\r\n");
            // In two pieces, so that more than one progress event comes.
            send(body.substr(0, body.size() / 2));
            send(body.substr(body.size() / 2));
        });
    }

    std::vector<codec::json> progress() {
        std::lock_guard lock(shell.mu);
        std::vector<codec::json> out;
        for (const auto& [name, payload] : shell.events)
            if (name == kUpdateProgressEvent) out.push_back(payload);
        return out;
    }

    void expect_program_untouched() {
        EXPECT_EQ(read_text(program / "brevonix"), "old program");
        EXPECT_EQ(read_text(program / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(program / "notes.txt"));
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(e.path().filename().string().starts_with(".bw_tmp_"))
                << "left beside the program: " << e.path();
    }

    testing::TempDir dir;
    const fs::path config_dir = dir / "config";
    const fs::path program = dir / "app";
    testing::TlsTestServer server{dir.path()};
    testing::MinisignTestKey key;
    testing::RecordingShell shell;
    app::Runtime runtime{1, 1};
    platform::SelfUpdaterConfig facility;
    std::string package;
    ScopedEnv no_env{kUpdateEndpointEnv.data(), std::nullopt};
};

TEST_F(UpdaterServerTest, CheckReportsANewerVersionWithNotesAndDate) {
    publish("99.0.0", key, package);
    const auto status = check_for_app_update(config_dir, facility);
    EXPECT_EQ(codec::to_ordered(status).dump(), codec::ojson({{"available", true},
                                                              {"current_version", "5.2.2"},
                                                              {"latest_version", "99.0.0"},
                                                              {"notes", "Faster imports"},
                                                              {"pub_date", "2025-03-01 9:05:00.0 +00:00:00"},
                                                              {"endpoint", std::string(kDefaultReleaseFeed)},
                                                              {"error", nullptr}})
                                                    .dump());
}

TEST_F(UpdaterServerTest, SameVersionIsNoUpdateAndInstallSaysSoWithoutEvents) {
    publish(current_app_version(), key, package);
    const auto status = check_for_app_update(config_dir, facility);
    EXPECT_FALSE(status.available);
    EXPECT_FALSE(status.latest_version || status.notes || status.pub_date || status.error);
    EXPECT_EQ(error_of([&] { download_and_install_update(runtime, shell, config_dir, facility); }),
              "当前已是最新版本，无需更新");
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(server.requests("/pkg"), 0);
}

TEST_F(UpdaterServerTest, OverridesThatTheUpdaterRefuses) {
    // An http override, accepted when saved, fails both steps with their own words.
    (void)save_updater_endpoint(config_dir, "http://127.0.0.1:1/latest.json");
    auto status = check_for_app_update(config_dir, facility);
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.endpoint, "http://127.0.0.1:1/latest.json");
    EXPECT_TRUE(status.error && status.error->starts_with("自定义更新源初始化失败：")) << status.error.value_or("");
    EXPECT_TRUE(error_of([&] {
                    download_and_install_update(runtime, shell, config_dir, facility);
                }).starts_with("配置自定义更新源失败："));
    // A variable that is no URL at all.
    ScopedEnv env(kUpdateEndpointEnv.data(), "not a url");
    status = check_for_app_update(config_dir, facility);
    EXPECT_EQ(status.endpoint, "not a url");
    EXPECT_EQ(status.error, "自定义更新源 URL 无效：relative URL without a base");
    EXPECT_EQ(error_of([&] { download_and_install_update(runtime, shell, config_dir, facility); }),
              "自定义更新源 URL 无效：relative URL without a base");
    EXPECT_TRUE(progress().empty());
}

TEST_F(UpdaterServerTest, OverrideInEffectIsTheOnlyEndpointAsked) {
    publish("99.0.0", key, package);
    facility.endpoints = {"https://127.0.0.1:1/never-asked.json"};
    ScopedEnv env(kUpdateEndpointEnv.data(), server.url("/updater/latest.json"));
    const auto status = check_for_app_update(config_dir, facility);
    EXPECT_TRUE(status.available) << status.error.value_or("");
    EXPECT_EQ(status.endpoint, server.url("/updater/latest.json"));
}

TEST_F(UpdaterServerTest, GoodPackageInstallsReportsProgressAndRestartsAfter250ms) {
    publish("99.0.0", key, package);
    const std::string version = download_and_install_update(runtime, shell, config_dir, facility);
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_EQ(version, "99.0.0");
    EXPECT_EQ(read_text(program / "brevonix"), "new program");
    EXPECT_EQ(read_text(program / "notes.txt"), "v99");
    EXPECT_FALSE(fs::exists(program / "data.txt"));
    EXPECT_TRUE(shell.restarts.empty()) << "restarted before the answer";
    const auto events = progress();
    ASSERT_GE(events.size(), 4u);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i + 2 < events.size(); ++i) {
        EXPECT_EQ(events[i]["phase"], "downloading");
        EXPECT_EQ(events[i]["total_bytes"], package.size());
        EXPECT_GT(events[i]["downloaded_bytes"].get<std::uint64_t>(), last);
        last = events[i]["downloaded_bytes"].get<std::uint64_t>();
    }
    EXPECT_EQ(last, package.size());
    EXPECT_EQ(events[events.size() - 3]["percent"], 100);
    const codec::json fixed = {{"downloaded_bytes", 0}, {"total_bytes", nullptr}, {"percent", 100}};
    for (const auto& [i, phase] :
         {std::pair{events.size() - 2, "installing"}, std::pair{events.size() - 1, "restarting"}}) {
        codec::json want = fixed;
        want["phase"] = phase;
        EXPECT_EQ(events[i], want);
    }
    runtime.drain();
    for (int i = 0; i < 200 &&
                    [&] {
                        std::lock_guard l(shell.mu);
                        return shell.restarts.empty();
                    }();
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard lock(shell.mu);
    ASSERT_EQ(shell.restarts.size(), 1u);
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(shell.restarts[0] - answered);
    EXPECT_GE(delay.count(), 200);
    EXPECT_LE(delay.count(), 1000);
}

TEST_F(UpdaterServerTest, TamperedPackageOrWrongKeyReplacesNothing) {
    testing::MinisignTestKey stranger;
    const struct {
        const char* what;
        const testing::MinisignTestKey* signer;
        std::string signed_bytes;
        std::string detail;
        bool prehashed = true;
    } cases[] = {
        {"tampered package", &key, package + "x", "the signature does not verify"},
        {"tampered package, legacy form", &key, package + "x", "the signature does not verify", false},
        {"another key", &stranger, package, "signed with another key"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(shell.mu);
            shell.events.clear();
        }
        publish("99.0.0", *c.signer, c.signed_bytes, true, c.prehashed);
        const std::string err = error_of([&] { download_and_install_update(runtime, shell, config_dir, facility); });
        EXPECT_TRUE(err.starts_with("下载或签名校验安装失败：")) << err;
        EXPECT_NE(err.find(c.detail), std::string::npos) << err;
        const auto events = progress();
        ASSERT_FALSE(events.empty()) << c.what;
        EXPECT_EQ(events.back()["phase"], "installing") << c.what;
        expect_program_untouched();
    }
    runtime.drain();
    std::lock_guard lock(shell.mu);
    EXPECT_TRUE(shell.restarts.empty());
}

// Also the legacy signature form, checked over the whole downloaded file.
TEST_F(UpdaterServerTest, UnannouncedSizeGivesNullTotalsAndPercent) {
    publish("99.0.0", key, package, /*announce_size=*/false, /*prehashed=*/false);
    EXPECT_EQ(download_and_install_update(runtime, shell, config_dir, facility), "99.0.0");
    const auto events = progress();
    ASSERT_GE(events.size(), 3u);
    for (std::size_t i = 0; i + 2 < events.size(); ++i) {
        EXPECT_TRUE(events[i]["total_bytes"].is_null());
        EXPECT_TRUE(events[i]["percent"].is_null());
    }
}

TEST_F(UpdaterServerTest, PackageWithoutTheProgramIsRefused) {
    package = testing::make_tar_gz({{TarEntry::File, "readme.txt", "no program here"}});
    publish("99.0.0", key, package);
    const std::string err = error_of([&] { download_and_install_update(runtime, shell, config_dir, facility); });
    EXPECT_NE(err.find("does not hold the program brevonix"), std::string::npos) << err;
    expect_program_untouched();
}

// Release feeds answer with a redirect to where the file is stored; it must stay on https.
TEST_F(UpdaterServerTest, RedirectsAreFollowedOnlyToHttps) {
    publish("99.0.0", key, package);
    const auto redirect_to = [](const std::string& location) {
        return [location](const testing::TlsTestServer::Send& send) {
            send("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        };
    };
    server.on("/latest/download/latest.json", redirect_to(server.url("/updater/latest.json")));
    facility.endpoints = {server.url("/latest/download/latest.json")};
    auto status = check_for_app_update(config_dir, facility);
    EXPECT_TRUE(status.available) << status.error.value_or("");
    server.on("/latest/download/latest.json", redirect_to("http://127.0.0.1:1/updater/latest.json"));
    status = check_for_app_update(config_dir, facility);
    EXPECT_FALSE(status.available);
    EXPECT_TRUE(status.error && status.error->find("Protocol \"http\" not supported") != std::string::npos)
        << status.error.value_or("");
}

TEST_F(UpdaterServerTest, MissingPackageIsNoDownload) {
    publish("99.0.0", key, package);
    server.on("/pkg", [](const testing::TlsTestServer::Send& send) {
        send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    });
    const std::string err = error_of([&] { download_and_install_update(runtime, shell, config_dir, facility); });
    EXPECT_EQ(err, "下载或签名校验安装失败：the package download answered with status 404");
    EXPECT_TRUE(progress().empty());
    expect_program_untouched();
}

// An endpoint that takes the connection and never answers holds a check for its whole time
// limit; the run time's stop abandons it, so the program's exit does not wait on the network.
TEST(UpdaterExit, StoppingTheRunTimeAbandonsACheckThatWaitsOnTheNetwork) {
    testing::TempDir dir;
    ScopedEnv no_env{kUpdateEndpointEnv.data(), std::nullopt};
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);

    auto runtime = std::make_unique<app::Runtime>(1, 1);
    platform::SelfUpdaterConfig facility = app_updater_config();
    facility.endpoints = {"https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/latest.json",
                          "https://127.0.0.1:9/never-asked.json"};
    facility.cancel = &runtime->stopping();
    std::optional<AppUpdateStatus> status;
    std::atomic<bool> started{false};
    runtime->spawn_in(app::Lane::Outside, [&] {
        started = true;
        status = check_for_app_update(dir / "config", facility);
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    runtime.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    ASSERT_TRUE(status && status->error);
    EXPECT_FALSE(status->available);
    EXPECT_NE(status->error->find("cancelled"), std::string::npos) << *status->error;
    EXPECT_EQ(status->error->find("never-asked"), std::string::npos) << *status->error;
}

TEST(UpdaterProgress, PercentIsCappedAndNullWithoutASize) {
    const struct {
        std::uint64_t done;
        std::optional<std::uint64_t> total;
        std::optional<std::uint8_t> percent;
    } cases[] = {
        {50, 200, 25},      {199, 200, 99}, {300, 200, 100}, {5, 0, std::nullopt}, {5, std::nullopt, std::nullopt},
        {~0ull, ~0ull, 100}};
    for (const auto& c : cases) EXPECT_EQ(update_progress_percent(c.done, c.total), c.percent) << c.done;
}

}  // namespace
}  // namespace brevonix::updater
