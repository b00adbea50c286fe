/*
 * Checks where the program looks for its settings and default vault, and how a folder tree is
 * copied. The path functions read environment variables, so the first test moves through a series
 * of settings with EnvScope and asks again after each change; its steps build on one another and
 * cannot be reordered freely. The copy test builds a source, a target and a folder outside both,
 * then looks at what reached the target.
 */
#include "common/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "support/temp_dir.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and restores them afterwards.
class EnvScope {
public:
    // Passing null removes the variable. Only the first call for a name saves the old value:
    // BREVONIX_HOME is set three times below, and the later calls must not overwrite what was
    // there before the test.
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvScope() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    // An empty optional records that the variable was not set, which differs from being set to an
    // empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Paths, HomeOverrideConfigFolderAndDefaultVault) {
    testing::TempDir home;
    // Declared after home, so it is destroyed first and HOME is restored before the temporary
    // folder's object goes.
    EnvScope env;
    env.set("HOME", home.path().c_str());
    env.set("XDG_CONFIG_HOME", nullptr);

    // An override of blanks counts as none.
    env.set("BREVONIX_HOME", "   ");
    EXPECT_FALSE(resolve_brevonix_home_override().has_value());
    EXPECT_EQ(resolve_config_dir(), home.path() / ".config/brevonix");
    EXPECT_EQ(default_vault_candidate(), home.path() / "Pictures/QuonVault");

    fs::create_directories(home.path() / "Pictures/VexVault");
    // A plain file is enough to be picked: the name is tested for existence, and it is tried ahead
    // of VexVault, which is a real folder.
    testing::write_file(home.path() / "Pictures/BraidwickVault", "not a folder");
    EXPECT_EQ(default_vault_candidate(), home.path() / "Pictures/BraidwickVault");

    env.set("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(resolve_config_dir(), home.path() / ".config/brevonix");
    env.set("XDG_CONFIG_HOME", "/etc/xdg-test");
    EXPECT_EQ(resolve_config_dir(), fs::path("/etc/xdg-test/brevonix"));

    // The override is trimmed and wins over XDG_CONFIG_HOME, which still names /etc/xdg-test at
    // this point.
    env.set("BREVONIX_HOME", " /srv/studio ");
    EXPECT_EQ(resolve_brevonix_home_override(), fs::path("/srv/studio"));
    EXPECT_EQ(resolve_config_dir(), fs::path("/srv/studio/config"));
    EXPECT_EQ(default_vault_candidate(), fs::path("/srv/studio/Vault"));

    env.set("BREVONIX_HOME", nullptr);
    env.set("HOME", nullptr);
    env.set("XDG_CONFIG_HOME", nullptr);
    // With no home to build on, settings fall back to the working folder and no vault is proposed.
    EXPECT_EQ(resolve_config_dir(), fs::path("."));
    EXPECT_FALSE(default_vault_candidate().has_value());
}

TEST(Paths, CopyTreeMergesAndDoesNotFollowFolderLinks) {
    testing::TempDir dir;
    fs::path src = dir / "src", dst = dir / "dst", outside = dir / "outside";
    fs::create_directories(src / "sub");
    fs::create_directories(outside);
    testing::write_file(src / "a.txt", "new");
    testing::write_file(src / "sub/b.txt", "b");
    testing::write_file(outside / "secret.txt", "s");
    fs::create_directory_symlink(outside, src / "link-to-folder");
    // A link to a file is followed and its content copied, whereas the folder link above is
    // skipped, which keeps secret.txt out of the target.
    fs::create_symlink(src / "a.txt", src / "link-to-file");
    fs::create_directories(dst);
    testing::write_file(dst / "a.txt", "old");
    testing::write_file(dst / "kept.txt", "kept");

    copy_dir_recursive(src, dst);
    EXPECT_EQ(testing::read_file(dst / "a.txt"), "new");
    EXPECT_EQ(testing::read_file(dst / "kept.txt"), "kept");
    EXPECT_EQ(testing::read_file(dst / "sub/b.txt"), "b");
    EXPECT_EQ(testing::read_file(dst / "link-to-file"), "new");
    EXPECT_FALSE(fs::exists(dst / "link-to-folder"));
}

}  // namespace
}  // namespace brevonix
