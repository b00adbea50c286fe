// The diagnostic bundle: what goes in, in which order, and that no secret does.
#include "vault/diagnostic_bundle.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "media/zip_package.h"
#include "vault/command_fixture.h"

namespace brevonix::delivery {
namespace {

namespace fs = std::filesystem;
using codec::ojson;

struct Bundle {
    std::string raw;
    std::vector<std::string> names;
    std::vector<std::string> texts;
};

Bundle read_bundle(const fs::path& p) {
    Bundle b;
    b.raw = read_file_bytes(p);
    auto pack = media_multimodal::ZipPackage::open(b.raw);
    EXPECT_TRUE(pack.has_value());
    if (!pack) return b;
    for (std::size_t i = 0; i < pack->entry_count(); ++i) {
        b.names.push_back(pack->entry(i).name);
        b.texts.push_back(pack->read(i).value_or(""));
    }
    return b;
}

std::vector<std::string> keys_of(const ojson& o) {
    std::vector<std::string> k;
    for (const auto& [key, v] : o.items()) k.push_back(key);
    return k;
}

class DiagnosticBundle : public testing::CommandFixture {};

TEST_F(DiagnosticBundle, WithoutAVaultItDescribesTheProgramAlone) {
    const fs::path dest = tmp_ / "deep" / "diag.zip";
    auto r = export_diagnostic_bundle(std::nullopt, tmp_ / "missing-config.json", dest);
    EXPECT_EQ(r.files_included, 1u);
    EXPECT_EQ(r.dest_path, dest.string());
    EXPECT_EQ(r.size_bytes, fs::file_size(dest));
    const Bundle b = read_bundle(dest);
    ASSERT_EQ(b.names, std::vector<std::string>{"diagnostic-summary.json"});
    const ojson s = ojson::parse(b.texts[0]);
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"app", "arch", "cwebp_available", "ffmpeg_available", "generated_at",
                                                    "os", "privacy_notice", "version"}));
    EXPECT_EQ(s["os"], "linux");
    EXPECT_EQ(s["arch"], std::string(build_architecture()));
    EXPECT_NE(s["arch"], "unknown");
    EXPECT_TRUE(s["generated_at"].get<std::string>().ends_with("+00:00"));

    // A settings file of another shape: booleans and counts only; a second export replaces the file.
    testing::write_file(tmp_ / "config.json",
                        R"({"current_vault_path":null,"paired_extensions":[{},{}],"recent_vaults":"x"})");
    r = export_diagnostic_bundle(std::nullopt, tmp_ / "config.json", dest);
    const ojson again = ojson::parse(read_bundle(dest).texts.at(0));
    EXPECT_EQ(again["config_summary"], ojson::parse(R"({"has_current_vault":false,"has_preferred_editor":false,)"
                                                    R"("paired_extension_count":2,"recent_vault_count":0})"));
}

TEST_F(DiagnosticBundle, TheCommandKeepsEverySecretOut) {
    use_vault();
    const std::string secrets[] = {"internal-media-key-0123", "extension-media-key-4567", "pair-token-89ab",
                                   "mcp-token-cdef",          "SECRET_PROMPT_TEXT",       "editor-app-secret",
                                   "https://secret.example"};
    {
        auto db = open_db();
        testing::insert_asset(db, {.id = "ast_gone", .user_prompt = std::string(secrets[4]),
                                   .title = std::string(secrets[6])});
    }
    const fs::path config = tmp_ / "config" / "config.json";
    fs::create_directories(config.parent_path());
    testing::write_file(config, ojson({{"current_vault_path", vault_.string()},
                                       {"recent_vaults", {vault_.string()}},
                                       {"internal_media_key", secrets[0]},
                                       {"preferred_editor_app", secrets[5]},
                                       {"paired_extensions", {{{"extension_id", "e"}, {"token", secrets[2]}}}}})
                                    .dump());
    state.write([&](SharedCoreState& s) {
        s.config_path = config;
        s.internal_media_key = secrets[0];
        s.extension_media_key = secrets[1];
        s.mcp_token = secrets[3];
    });
    const fs::path dest = tmp_ / "bundle.zip";
    const auto report = ok("cmd_export_diagnostic_bundle", {{"destPath", dest.string()}});
    EXPECT_EQ(report["files_included"], 2);

    const Bundle b = read_bundle(dest);
    ASSERT_EQ(b.names, (std::vector<std::string>{"diagnostic-summary.json", "vault-health.json"}));
    const ojson s = ojson::parse(b.texts[0]);
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"app", "arch", "config_summary", "cwebp_available",
                                                    "ffmpeg_available", "generated_at", "os", "privacy_notice",
                                                    "vault_stats", "version"}));
    EXPECT_EQ(s["config_summary"]["paired_extension_count"], 1);
    EXPECT_EQ(s["config_summary"]["has_preferred_editor"], true);
    EXPECT_EQ(s["vault_stats"]["total_assets"], 1);
    const ojson h = ojson::parse(b.texts[1]);
    EXPECT_EQ(keys_of(h).size(), 8u);
    EXPECT_EQ(h["missing_original_files"], ojson::array({"ast_gone"}));
    for (const auto& secret : secrets) {
        EXPECT_EQ(b.raw.find(secret), std::string::npos) << secret;
        for (const auto& text : b.texts) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    for (const auto& text : b.texts) EXPECT_EQ(text.find(vault_.string()), std::string::npos) << "a path went in";
}

TEST(Rfc3339Utc, ShowsAsFewFractionDigitsAsNeeded) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00+00:00"},
        {1'500'000'000, "1970-01-01T00:00:01.500+00:00"},
        {1'000'123'000, "1970-01-01T00:00:01.000123+00:00"},
        {1'000'000'007, "1970-01-01T00:00:01.000000007+00:00"},
        {1'766'966'400'000'000'000, "2025-12-29T00:00:00+00:00"},
    };
    for (const auto& [ns, want] : cases) EXPECT_EQ(rfc3339_utc(ns), want);
}

}  // namespace
}  // namespace brevonix::delivery
