/*
 * Checks the application settings file: strict reading, filling of defaults, writing to disk and
 * setting aside a file that does not read. It also covers the rules that edit settings in memory:
 * recent vaults, browser pairing and language tags. The constants at the top supply valid JSON
 * that several tests share, nested from the token up to the whole file. Tests that touch the disk
 * use a fresh temporary directory and then list it, so a stray or missing file shows up as well as
 * a wrong value.
 */
#include "models/app_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "models/record_checks.h"
#include "support/temp_dir.h"

namespace brevonix::models {
namespace {

using testing::expect_strict_reading;
using testing::KeyRules;
using testing::TempDir;

// Defined before kPaired because globals in one source file are initialised in order of
// definition. If kPaired came first, it would be built from a string that does not exist yet.
const std::string kToken = "ft_tok_0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kPaired = R"({"extension_id":"ext-12345678","browser_name":"Chrome","token":")" + kToken +
                            R"(","paired_at":1700000000000})";
// These numbers differ from the start defaults of 512, 6 and 2, so values read from a file cannot
// be confused with values filled in later.
const std::string kPerf =
    R"({"memory_budget_mb":256,"ssd_thumb_threads":4,"external_thumb_threads":1,"sync_macos_finder_tags":true,)"
    R"("prefer_exif_embedded_thumb":false})";

// Keys stand in the order the writer emits them, without spaces, because the text is also used for
// a byte-for-byte round trip. A new setting has to be inserted here at its written position, not
// just anywhere.
std::string full_config() {
    return R"({"current_vault_path":"/home/u/V","recent_vaults":["/home/u/V"],"paired_extensions":[)" + kPaired +
           R"(],"internal_media_key":"00112233445566778899aabbccddeeff","preferred_editor_app":"gimp",)"
           R"("studio_branding_enabled":true,"studio_brand_name":"S","studio_brand_tagline":"T",)"
           R"("studio_accent_hex":"#abc","studio_contact_info":"c","studio_show_vex_badge":false,)"
           R"("studio_logo_data_url":"data:image/png;base64,AA==","perf_cache_config":)" +
           kPerf + R"(,"app_language":"en","close_to_tray":false})";
}

std::vector<std::string> files_in(const std::filesystem::path& dir) {
    // Directory iteration has no defined order, so the names are sorted to let callers compare the
    // result with a fixed list.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AppConfig, RecordsReadStrictlyAndRoundTripByteForByte) {
    expect_strict_reading<PairedExtension>(
        kPaired, KeyRules{{"extension_id", "browser_name", "token", "paired_at"}, {}, {}});
    expect_strict_reading<PerfCacheConfig>(
        kPerf, KeyRules{{"memory_budget_mb", "ssd_thumb_threads", "external_thumb_threads", "sync_macos_finder_tags",
                         "prefer_exif_embedded_thumb"},
                        {},
                        {}});
    // The first list holds the keys a file cannot do without. Those in the second may be absent:
    // the minimal file in the next test leaves out exactly these and still reads.
    expect_strict_reading<AppPersistedConfig>(
        full_config(),
        KeyRules{{"recent_vaults", "paired_extensions", "internal_media_key"},
                 {"current_vault_path", "preferred_editor_app", "studio_branding_enabled", "studio_brand_name",
                  "studio_brand_tagline", "studio_accent_hex", "studio_contact_info", "studio_show_vex_badge",
                  "studio_logo_data_url", "perf_cache_config", "app_language", "close_to_tray"},
                 {}});
    // 256 is one above the largest 8-bit value, 255. The number must be refused with the field's
    // name in front, not wrapped round to 0.
    EXPECT_EQ(testing::decode_error_of([] {
                  codec::parse<PerfCacheConfig>(
                      R"({"memory_budget_mb":1,"ssd_thumb_threads":256,"external_thumb_threads":1,)"
                      R"("sync_macos_finder_tags":true,"prefer_exif_embedded_thumb":true})");
              }),
              "ssd_thumb_threads: invalid value: integer `256`, expected u8");
}

// Parsing and defaulting are separate steps. Parsing alone leaves absent settings null, and
// apply_start_defaults then fills the performance block, language and tray setting while keeping
// the key "k" that is already there. The searched text ends in the closing brace, so it also pins
// close_to_tray as the last key written.
TEST(AppConfig, MinimalFileGainsTheStartDefaultsWhenWrittenBack) {
    auto cfg = codec::parse<AppPersistedConfig>(
        R"({"recent_vaults":[],"paired_extensions":[],"internal_media_key":"k"})");
    EXPECT_EQ(codec::compact(cfg),
              R"({"current_vault_path":null,"recent_vaults":[],"paired_extensions":[],"internal_media_key":"k",)"
              R"("preferred_editor_app":null,"studio_branding_enabled":null,"studio_brand_name":null,)"
              R"("studio_brand_tagline":null,"studio_accent_hex":null,"studio_contact_info":null,)"
              R"("studio_show_vex_badge":null,"studio_logo_data_url":null,"perf_cache_config":null,)"
              R"("app_language":null,"close_to_tray":null})");
    apply_start_defaults(cfg);
    EXPECT_EQ(cfg.internal_media_key, "k");
    const std::string written = codec::compact(cfg);
    EXPECT_NE(written.find(R"("perf_cache_config":{"memory_budget_mb":512,"ssd_thumb_threads":6,)"
                           R"("external_thumb_threads":2,"sync_macos_finder_tags":false,)"
                           R"("prefer_exif_embedded_thumb":true},"app_language":"zh-CN","close_to_tray":true})"),
              std::string::npos)
        << written;
}

// Surrounding spaces and letter case do not matter, so " EN-US " becomes "en". The separator does:
// "en_US" is not recognised and falls back to "zh-CN", as do "fr" and an absent tag.
TEST(AppConfig, LanguageNormalisation) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"en", "en"}, {" EN-US ", "en"}, {"En-Gb", "en"}, {"en_US", "zh-CN"}, {"fr", "zh-CN"},
        {"", "zh-CN"}, {std::nullopt, "zh-CN"}, {"zh-CN", "zh-CN"},
    };
    for (const auto& [tag, want] : cases) EXPECT_EQ(normalize_app_language(tag), want) << tag.value_or("<none>");
}

TEST(AppConfig, LoadingAValidFileKeepsItsValuesAndFillsAnEmptyKey) {
    TempDir dir;
    auto cfg = codec::parse<AppPersistedConfig>(full_config());
    // Both changes are made before writing so that the load has something to repair: a key to
    // generate and a tag to normalise. The values left untouched must come back as stored,
    // including close_to_tray false, which differs from its default of true.
    cfg.internal_media_key.clear();
    cfg.app_language = "EN-GB";
    write_app_config(dir.path(), cfg);

    auto loaded = load_app_config(dir.path());
    EXPECT_EQ(loaded.paired_extensions.size(), 1u);
    EXPECT_EQ(loaded.current_vault_path, "/home/u/V");
    EXPECT_EQ(loaded.app_language, "en");
    EXPECT_EQ(loaded.close_to_tray, false);
    // A generated key is 32 lower-case hexadecimal digits. The size is asserted, so a key of the
    // wrong length ends the test here.
    ASSERT_EQ(loaded.internal_media_key.size(), 32u);
    EXPECT_EQ(loaded.internal_media_key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The exact listing proves that writing leaves no temporary file behind and that a readable
    // file is not set aside.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"config.json"});
}

// Loading creates the missing directory but puts no file in it. The defaults, including a
// generated key, exist in memory until someone calls write_app_config.
TEST(AppConfig, MissingFileGivesDefaultsWithoutWritingAnything) {
    TempDir dir;
    const auto config_dir = dir / "config";
    auto cfg = load_app_config(config_dir);
    EXPECT_TRUE(std::filesystem::is_directory(config_dir));
    EXPECT_TRUE(files_in(config_dir).empty());
    EXPECT_FALSE(cfg.current_vault_path.has_value());
    EXPECT_TRUE(cfg.recent_vaults.empty() && cfg.paired_extensions.empty());
    EXPECT_EQ(cfg.internal_media_key.size(), 32u);
    EXPECT_EQ(cfg.app_language, "zh-CN");
    EXPECT_EQ(cfg.close_to_tray, true);
    EXPECT_EQ(cfg.perf_cache_config->memory_budget_mb, 512u);
}

TEST(AppConfig, RejectedFileIsSetAsideBeforeDefaultsReplaceIt) {
    // One sample for each way to fail: truncated text, a missing required key, a paired extension
    // without its token, a repeated key and a value of the wrong type.
    const std::string bad_files[] = {
        "{\"recent_vaults\":[\"/v\"],",  // cut short by a crash or an editor
        R"({"paired_extensions":[],"internal_media_key":"k"})",
        R"({"recent_vaults":[],"paired_extensions":[{"extension_id":"e","browser_name":"b","paired_at":1}],)"
        R"("internal_media_key":"k"})",
        R"({"recent_vaults":[],"recent_vaults":[],"paired_extensions":[],"internal_media_key":"k"})",
        R"({"recent_vaults":[],"paired_extensions":[],"internal_media_key":"k","close_to_tray":"yes"})",
    };
    for (const auto& bytes : bad_files) {
        // Created inside the loop so that each sample starts with an empty directory; the file
        // counts below depend on it.
        TempDir dir;
        testing::write_file(dir / "config.json", bytes);
        auto cfg = load_app_config(dir.path());
        EXPECT_TRUE(cfg.paired_extensions.empty());
        EXPECT_EQ(cfg.internal_media_key.size(), 32u);

        const auto names = files_in(dir.path());
        // Asserted rather than expected because names[0] is read next, which would be out of
        // bounds on an empty list.
        ASSERT_EQ(names.size(), 1u) << bytes;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The rest of the name is left open.
        EXPECT_EQ(names[0].rfind("config.json.rejected-", 0), 0u) << names[0];
        EXPECT_EQ(testing::read_file(dir / names[0]), bytes);

        // The first write afterwards no longer destroys what the user had.
        write_app_config(dir.path(), cfg);
        // The two files are the new config.json and the rejected copy, which the write must not
        // touch.
        EXPECT_EQ(files_in(dir.path()).size(), 2u);
    }
}

TEST(AppConfig, WrittenFileIsPrivateAndEndsWithTheClosingBrace) {
    TempDir dir;
    auto cfg = codec::parse<AppPersistedConfig>(full_config());
    write_app_config(dir.path(), cfg);
    const std::string bytes = testing::read_file(dir / "config.json");
    EXPECT_EQ(bytes, codec::pretty(cfg));
    EXPECT_EQ(bytes.back(), '}');
    struct stat st {};
    ASSERT_EQ(::stat((dir / "config.json").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Opening a vault removes its equal entries, puts it in front and keeps at most eight. With "/1"
// to "/8" stored, opening "/9" pushes out "/8". A byte that is not valid UTF-8 is replaced by
// U+FFFD, whose encoding is EF BF BD, so the path can be stored as JSON text.
TEST(AppConfig, RecentVaultRule) {
    struct Case {
        std::vector<std::string> before;
        std::string opened;
        std::vector<std::string> after;
    } cases[] = {
        {{}, "/a", {"/a"}},
        {{"/a", "/b", "/c"}, "/c", {"/c", "/a", "/b"}},
        {{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"}, "/9", {"/9", "/1", "/2", "/3", "/4", "/5", "/6", "/7"}},
        {{"/a", "/a/", "/a"}, "/a", {"/a", "/a/"}},  // only exact equals are removed
        {{}, "/v/\xff", {"/v/\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) {
        AppPersistedConfig cfg;
        cfg.recent_vaults = c.before;
        record_opened_vault(cfg, c.opened);
        EXPECT_EQ(cfg.recent_vaults, c.after) << c.opened;
        // Compared with the head of the list, not with the opened text, because the current path
        // must hold the same repaired form.
        EXPECT_EQ(cfg.current_vault_path, c.after.front());
    }
}

TEST(AppConfig, PairingKeepsOneEntryPerExtensionAndViewsHideTokens) {
    AppPersistedConfig cfg;
    PendingPairRequest first{"ext-a", "Chrome", "nonce1", 10, "pending", std::nullopt};
    PendingPairRequest other{"ext-b", "Edge", "nonce2", 11, "pending", std::nullopt};
    PendingPairRequest again{"ext-a", "Chrome 2", "nonce3", 12, "pending", std::nullopt};
    // Approval changes both arguments: the request gets its status and token, and the list gets an
    // entry. Approving ext-a a second time drops its old entry and appends the new one, which is
    // why ext-b ends up first.
    approve_pair_request(cfg.paired_extensions, first, kToken + "1", 100);
    approve_pair_request(cfg.paired_extensions, other, kToken + "2", 101);
    approve_pair_request(cfg.paired_extensions, again, kToken + "3", 102);
    EXPECT_EQ(again.status, "approved");
    EXPECT_EQ(again.token, kToken + "3");
    ASSERT_EQ(cfg.paired_extensions.size(), 2u);
    EXPECT_EQ(cfg.paired_extensions[0].extension_id, "ext-b");
    EXPECT_EQ(cfg.paired_extensions[1].extension_id, "ext-a");
    EXPECT_EQ(cfg.paired_extensions[1].token, kToken + "3");
    EXPECT_EQ(cfg.paired_extensions[1].paired_at, 102);

    // The whole text is compared, so a token or any other extra key in the views would fail the
    // test.
    const std::string views = codec::compact(paired_extension_views(cfg.paired_extensions));
    EXPECT_EQ(views, R"([{"extension_id":"ext-b","browser_name":"Edge","paired_at":101},)"
                     R"({"extension_id":"ext-a","browser_name":"Chrome 2","paired_at":102}])");

    EXPECT_TRUE(revoke_paired_extension(cfg.paired_extensions, "ext-b"));
    // The second call finds nothing to remove and reports that with false, leaving the list as it
    // was.
    EXPECT_FALSE(revoke_paired_extension(cfg.paired_extensions, "ext-b"));
    EXPECT_EQ(cfg.paired_extensions.size(), 1u);
}

TEST(AppConfig, PendingViewsListOnlyWaitingRequestsNewestFirst) {
    PendingPairRequests requests;
    auto add = [&](std::string nonce, std::int64_t at, std::string status) {
        PendingPairRequest r{"ext-" + nonce, "Firefox", nonce, at, std::move(status), std::nullopt};
        // The approved request carries a token, so the search for kToken below has something to
        // find if filtering fails.
        if (r.status == "approved") r.token = kToken;
        requests[nonce] = r;
    };
    add("n1", 100, "pending");
    add("n2", 300, "pending");
    add("n3", 500, "approved");
    add("n4", 400, "rejected");
    // Same time as n1, to fix the order of ties: n1 comes before n5. n3 and n4 are newer than all
    // the waiting requests, so they would appear first if they were not filtered out.
    add("n5", 100, "pending");
    const std::string views = codec::compact(pending_pair_views(requests));
    EXPECT_EQ(views, R"([{"extension_id":"ext-n2","browser_name":"Firefox","nonce":"n2","requested_at":300},)"
                     R"({"extension_id":"ext-n1","browser_name":"Firefox","nonce":"n1","requested_at":100},)"
                     R"({"extension_id":"ext-n5","browser_name":"Firefox","nonce":"n5","requested_at":100}])");
    EXPECT_EQ(views.find(kToken), std::string::npos);

    // The limit itself still counts as valid: an age of 300000 has not expired, and 300001 has.
    PendingPairRequest r{"e", "b", "n", 1'000, "pending", std::nullopt};
    EXPECT_FALSE(pair_request_expired(r, 1'000 + 300'000));
    EXPECT_TRUE(pair_request_expired(r, 1'000 + 300'001));
}

}  // namespace
}  // namespace brevonix::models
