/*
 * Checks how a vault folder maps to its cache folder, and from there to the index.db and thumbs
 * paths. A key comes from the vault id in vault.json, or from a digest of the folder's path when
 * no usable id remains. The environment then picks the base folder to which the key is appended.
 * The tests use temporary folders and set the environment variables they depend on.
 */
#include "db/cache_dir.h"

#include <gtest/gtest.h>

#include "common/atomic_write.h"
#include "db_fixture.h"

namespace brevonix::db {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Restates the fallback rule independently: vlt_ plus the first 20 hex digits of the path's
// SHA-256, 24 characters in all.
std::string path_key(const fs::path& p) { return "vlt_" + media::compute_sha256_hex(p.string()).substr(0, 20); }

TEST(CacheKey, ComesFromTheSanitisedVaultIdOrElseThePathDigest) {
    TempDir tmp;
    // The digest is taken over the resolved path, so the expectation must resolve links in the
    // temporary folder's path as well.
    const fs::path vault = fs::canonical(tmp.path());
    const std::string digest = path_key(vault);
    struct Case {
        const char* name;
        std::optional<std::string> manifest;  // nothing: no vault.json at all
        std::string key;
    };
    // In the first case the \t is a JSON escape, so the id ends in a real tab once parsed. An id
    // left empty after cleaning counts as no id and falls back to the digest.
    const Case cases[] = {
        {"trimmed, dots and slashes dropped", R"({"vault_id":"  vlt_01HZX-abc.def/ghi \t"})", "vlt_01HZX-abcdefghi"},
        {"cut to 48 characters", R"({"vault_id":")" + std::string(60, 'x') + R"("})", std::string(48, 'x')},
        {"only dropped characters", R"({"vault_id":" 中文 库 "})", digest},
        {"empty id", R"({"vault_id":""})", digest},
        {"numeric id", R"({"vault_id":42})", digest},
        {"no id member", R"({"name":"v"})", digest},
        {"not JSON", "{vault_id:", digest},
        {"no manifest", std::nullopt, digest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's manifest. The last case writes none and would otherwise read
        // a stale one.
        fs::remove(vault / "vault.json");
        if (c.manifest) testing::write_file(vault / "vault.json", *c.manifest);
        EXPECT_EQ(cache_key_for_vault(vault), c.key);
    }
}

TEST(CacheKey, PathDigestFollowsTheCanonicalFolder) {
    TempDir tmp;
    const fs::path target = tmp / "real";
    fs::create_directories(target);
    fs::create_directory_symlink(target, tmp / "link");
    EXPECT_EQ(cache_key_for_vault(tmp / "link"), cache_key_for_vault(target));
    EXPECT_EQ(cache_key_for_vault(target), path_key(fs::canonical(target)));
    // A folder that does not exist is hashed as given.
    EXPECT_EQ(cache_key_for_vault(tmp / "missing"), path_key(tmp / "missing"));
}

TEST(CacheDir, BaseFolderRules) {
    TempDir tmp;
    const fs::path vault = tmp / "vault";
    fs::create_directories(vault);
    testing::write_file(vault / "vault.json", R"({"vault_id":"vlt_K"})");
    struct Case {
        const char* name;
        std::optional<std::string> brevonix_home, xdg_cache_home, home;
        fs::path expected;
    };
    // BREVONIX_HOME is followed by cache and the key, the other bases by brevonix and the key.
    // With no base at all, the cache goes inside the vault as .local-cache, without a key.
    const Case cases[] = {
        {"BREVONIX_HOME wins, trimmed", "  /srv/bx  ", "/xdg", "/home/u", "/srv/bx/cache/vlt_K"},
        {"blank BREVONIX_HOME is unset", " \t ", std::nullopt, "/home/u", "/home/u/.cache/brevonix/vlt_K"},
        {"absolute XDG_CACHE_HOME", std::nullopt, "/xdg", "/home/u", "/xdg/brevonix/vlt_K"},
        {"relative XDG_CACHE_HOME is ignored", std::nullopt, "rel/cache", "/home/u", "/home/u/.cache/brevonix/vlt_K"},
        {"XDG_CACHE_HOME without HOME", std::nullopt, "/xdg", std::nullopt, "/xdg/brevonix/vlt_K"},
        {"no home folder known", std::nullopt, std::nullopt, std::nullopt, vault / ".local-cache"},
        {"empty HOME names no folder", std::nullopt, std::nullopt, "", vault / ".local-cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three variables are given for each case, so values from the surrounding environment
        // do not decide the outcome.
        ScopedEnv bh("BREVONIX_HOME", c.brevonix_home), xdg("XDG_CACHE_HOME", c.xdg_cache_home), home("HOME", c.home);
        EXPECT_EQ(local_cache_dir(vault), c.expected);
        EXPECT_EQ(db_file_path(vault), c.expected / "index.db");
        EXPECT_EQ(thumbs_dir(vault), c.expected / "thumbs");
    }
}

TEST(CacheDir, VaultsWithTheSameIdShareOneFolderAndAChangedIdMovesIt) {
    TempDir tmp;
    ScopedEnv bh("BREVONIX_HOME", tmp.path().string());
    for (const char* name : {"a", "b"}) {
        fs::create_directories(tmp / name);
        testing::write_file(tmp / name / "vault.json", R"({"vault_id":"vlt_same"})");
    }
    EXPECT_EQ(local_cache_dir(tmp / "a"), local_cache_dir(tmp / "b"));
    testing::write_file(tmp / "b" / "vault.json", R"({"vault_id":"vlt_other"})");
    EXPECT_EQ(local_cache_dir(tmp / "b"), tmp.path() / "cache" / "vlt_other");
    EXPECT_FALSE(fs::exists(tmp.path() / "cache"));  // computing a path creates nothing
}

}  // namespace
}  // namespace brevonix::db
