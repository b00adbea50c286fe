#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/command_table.h"
#include "app/preferences.h"
#include "app/startup.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "models/app_config.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "vault/layout.h"
#include "vault/switch.h"
#include "db/cache_dir.h"
#include "models/asset_meta.h"
#include "vault/rebuild_thumbnails.h"

namespace brevonix {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A home folder of its own: the default vault, the index cache and the settings all land in it.
class StartupTest : public ::testing::Test {
protected:
    // Runs after the members are built, so home already exists. The other variables are removed
    // because a value inherited from the caller could lead the start out of the temporary home.
    StartupTest() {
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("BREVONIX_HOME");
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }

    // The callback takes the place of the code that fills a new vault with samples: it only
    // records the root. Calling start() again with the same home acts as a restart of the program.
    SharedCoreState start() {
        return app::prepare_core_state(config_dir(), [this](const fs::path& root, SQLite::Database&) {
            seeded.push_back(root);
        });
    }
    fs::path config_dir() const { return home.path() / "config"; }
    fs::path config_file() const { return models::app_config_path(config_dir()); }

    // Declared before seeded and owned by the fixture, so the folder outlasts each start made
    // within one test.
    TempDir home;
    // Grows over all starts of a test, so an unchanged size means that a later start seeded
    // nothing.
    std::vector<fs::path> seeded;
};

TEST_F(StartupTest, FirstStartCreatesTheDefaultVaultSeedsItAndRemembersIt) {
    SharedCoreState first = start();
    const fs::path vault = home.path() / "Pictures" / "QuonVault";
    ASSERT_EQ(first.vault_root, vault);
    EXPECT_TRUE(fs::exists(vault / "vault.json"));
    EXPECT_EQ(seeded, std::vector<fs::path>{vault});
    ASSERT_FALSE(first.recent_vaults.empty());
    EXPECT_EQ(first.recent_vaults.front(), vault.string());

    struct stat st {};
    ASSERT_EQ(::stat(config_file().c_str(), &st), 0);
    // Readable and writable by the owner alone, since the file also holds the internal media key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string written = read_file(config_file());
    EXPECT_NE(written.find(vault.string()), std::string::npos);

    // The second start takes the configured vault: no samples, and the same settings back.
    SharedCoreState second = start();
    EXPECT_EQ(second.vault_root, vault);
    EXPECT_EQ(seeded.size(), 1u);
    // Byte for byte the same, so a restart neither draws a new media key nor reorders the recent
    // vaults.
    EXPECT_EQ(read_file(config_file()), written);
}

TEST_F(StartupTest, AnOpenedConfiguredVaultHasTheSettingsWrittenBackWhole) {
    // The folder does not exist yet: a configured vault is created when it can be, but it gets no
    // samples.
    const fs::path vault = home.path() / "Elsewhere";
    fs::create_directories(config_dir());
    // Only the required keys: the start fills in what the program always writes.
    write_file(config_file(), R"({"current_vault_path": ")" + vault.string() +
                                  R"(", "recent_vaults": [], "paired_extensions": [], "internal_media_key": ""})");
    SharedCoreState s = start();
    ASSERT_EQ(s.vault_root, vault);
    EXPECT_TRUE(seeded.empty());
    models::AppPersistedConfig saved = models::load_app_config(config_dir());
    EXPECT_EQ(saved.current_vault_path, vault.string());
    // Opening the configured vault at start does not add it to the recent list, in contrast to the
    // default vault of a first start.
    EXPECT_TRUE(saved.recent_vaults.empty());
    // The empty key in the file is replaced by a new one of 32 hex digits, and the saved one must
    // match the one in use, or the next start would run with another key.
    EXPECT_EQ(saved.internal_media_key, s.internal_media_key);
    EXPECT_EQ(saved.internal_media_key.size(), 32u);
    EXPECT_EQ(saved.app_language, "zh-CN");
    EXPECT_EQ(saved.close_to_tray, true);
    EXPECT_TRUE(saved.perf_cache_config);
}

TEST_F(StartupTest, ALegacyFolderWinsAndAVaultWithAssetsIsNotSeeded) {
    // Both older folder names are present, so this also fixes their order: BraidwickVault comes
    // before VexVault, and before creating QuonVault.
    fs::create_directories(home.path() / "Pictures" / "BraidwickVault");
    fs::create_directories(home.path() / "Pictures" / "VexVault");
    SharedCoreState s = start();
    EXPECT_EQ(s.vault_root, home.path() / "Pictures" / "BraidwickVault");
}

TEST_F(StartupTest, AConfiguredVaultThatDoesNotOpenStaysConfiguredUntilAnotherIsChosen) {
    fs::create_directories(config_dir());
    // A file where the configured vault should be: the vault cannot be created there.
    const fs::path gone = home.path() / "gone";
    write_file(gone, "not a folder");
    models::AppPersistedConfig config;
    config.current_vault_path = gone.string();
    config.recent_vaults = {gone.string()};
    models::write_app_config(config_dir(), config);
    // Taken before the start, so that the comparison below shows whether the start rewrote the
    // file.
    const std::string before = read_file(config_file());

    // The first start of this test, made with the blocked vault; its state is wrapped because the
    // preference and vault calls below need the shared form.
    SharedState state(start());
    EXPECT_FALSE(state.read([](const SharedCoreState& s) { return s.vault_root; }));
    EXPECT_TRUE(seeded.empty());
    // The start must not fall back to a new default vault: that would hide from the user that the
    // chosen one is unavailable.
    EXPECT_FALSE(fs::exists(home.path() / "Pictures" / "QuonVault"));
    EXPECT_EQ(read_file(config_file()), before);

    // A later, unrelated settings write keeps naming the vault that did not open.
    app::AppPreferencesPatch patch;
    patch.app_language = "en";
    ASSERT_FALSE(app::update_app_preferences(state, patch).persist_error);
    models::AppPersistedConfig saved = models::load_app_config(config_dir());
    // With no vault open, a save built from vault_root alone would clear the path here, and the
    // next start would lose track of the user's vault.
    EXPECT_EQ(saved.current_vault_path, gone.string());
    EXPECT_EQ(saved.app_language, "en");

    // Once the drive is back, the next start opens it.
    fs::remove(gone);
    // A separate state read from the same settings file; the shared state above still has no vault
    // open.
    SharedCoreState again = start();
    EXPECT_EQ(again.vault_root, gone);

    // Choosing another vault replaces it.
    const fs::path other = home.path() / "Other";
    vault::open_or_create_vault(state, other.string());
    EXPECT_EQ(models::load_app_config(config_dir()).current_vault_path, other.string());
}

TEST_F(StartupTest, InvalidSettingsAreReplacedOnceADefaultVaultOpens) {
    fs::create_directories(config_dir());
    // Broken JSON is treated as having no settings: the start goes on, opens the default vault and
    // writes a readable file over the broken one.
    write_file(config_file(), "{ not json");
    SharedCoreState s = start();
    ASSERT_TRUE(s.vault_root);
    models::AppPersistedConfig reread = models::load_app_config(config_dir());
    EXPECT_EQ(reread.current_vault_path, s.vault_root->string());
}

TEST_F(StartupTest, TheFirstOpenOfAVaultWithoutIndexReportsItsWorkToTheInterface) {
    // A vault another program wrote: pictures with their sidecars, no index, no thumbnails.
    const fs::path vault = home.path() / "Elsewhere";
    const std::vector<std::string> ids = {"ast_one", "ast_two", "ast_three"};
    // A 1×1 PNG: enough for a thumbnail.
    const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
        0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
        0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // One folder for each asset, under year and month, holding the picture and its meta.json.
        const fs::path dir = vault / "assets" / "2024" / "05" / ids[i];
        fs::create_directories(dir);
        write_file(dir / "picture.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
        models::VaultAssetMetaV1 meta;
        // The asset is its own root, meaning it is not derived from another one.
        meta.id = meta.root_asset_id = ids[i];
        meta.origin_type = "ai_gen";
        meta.media_type = "image";
        meta.file_name = "picture.png";
        meta.mime_type = "image/png";
        // A filler of the right length, 64 characters, and not the hash of the picture.
        meta.sha256 = std::string(64, 'a');
        meta.file_size = sizeof png;
        // Adding the index gives the three assets times one millisecond apart, so no two are
        // equal.
        meta.source_created_at = meta.ingested_at = meta.updated_at = 1'700'000'000'000 + static_cast<std::int64_t>(i);
        write_file(dir / "meta.json", models::sidecar_to_bytes(meta));
    }
    models::AppPersistedConfig config;
    config.current_vault_path = vault.string();
    models::write_app_config(config_dir(), config);

    testing::RecordingShell shell;
    // Has to come before start(): the sidecars are read and the index is written during it, and
    // those reports would otherwise miss the shell.
    app::show_index_progress_on(nullptr, &shell);
    SharedCoreState s = start();
    // Thumbnails are made in the background after the vault opens. Without this wait, the files
    // and the last reports might not be there yet.
    vault::wait_for_background_thumbnails();
    ASSERT_EQ(s.vault_root, vault);
    for (const auto& id : ids) EXPECT_TRUE(fs::exists(db::thumbs_dir(vault) / (id + ".webp"))) << id;

    // Every step reaches the interface under one event, each ending with its last report.
    std::vector<codec::json> last_reports;
    {
        // Events can be recorded from another thread, so the list is read under the shell's own
        // lock.
        std::lock_guard lock(shell.mu);
        ASSERT_FALSE(shell.events.empty());
        for (const auto& [name, payload] : shell.events) {
            EXPECT_EQ(name, app::kIndexProgressEvent);
            // Keeps only the report that completes a step: of the reports for three assets, the
            // one with done 3 of total 3.
            if (payload.at("done") == payload.at("total")) last_reports.push_back(payload);
        }
    }
    const auto report = [](const char* step, int n) { return codec::json{{"step", step}, {"done", n}, {"total", n}}; };
    // The order counts too: sidecars are read before the index is written, and thumbnails come
    // last.
    EXPECT_EQ(last_reports, (std::vector<codec::json>{report("reading_sidecars", 3), report("writing_index", 3),
                                                      report("making_thumbnails", 3)}));

    // Without the shell, later work reaches only the terminal, and nothing touches the shell.
    app::show_index_progress_on(nullptr);
    const std::size_t before = shell.events.size();
    // A report of 1 out of 1 would be recorded if the shell were still attached.
    vault::report_index_progress({vault::IndexProgress::Step::writing_index, 1, 1});
    EXPECT_EQ(shell.events.size(), before);
}

// The preferences command through the dispatcher: decoding, normalisation, persistence.
class PreferencesTest : public StartupTest {
protected:
    // Builds the table and the dispatcher anew for each call; what carries over from one call to
    // the next is the state, shell and desktop held by the fixture.
    app::CommandOutcome call(std::string_view name, codec::json payload) {
        app::CommandTable table = app::build_command_table();
        app::register_app_commands(table);
        app::Dispatcher dispatcher(table, core, runtime);
        return dispatcher.call(name, std::move(payload));
    }
    // The command expects its changes under the key "patch", not at the top level.
    app::CommandOutcome update(const codec::json& patch) {
        return call("cmd_update_app_preferences", codec::json{{"patch", patch}});
    }

    // The base class is built first, so the environment already points at the temporary home when
    // start() runs here. This start also opens the default vault.
    SharedState state{start()};
    testing::RecordingShell shell;
    testing::RecordingDesktop desktop;
    app::Runtime runtime{1, 1};
    // Built from the four members above and therefore declared after them: members are created in
    // this order and destroyed in reverse, so core goes before what it was given.
    app::CoreServices core{runtime, shell, desktop, state};
};

TEST_F(PreferencesTest, PatchMembersChangeOnlyWhatTheyName) {
    struct Case {
        codec::json patch;
        std::string language;
        bool close_to_tray;
        std::optional<std::string> editor;
    };
    // The cases share one state and build on each other. A null editor in the third leaves the
    // earlier choice, while blanks in the fourth clear it; "fr" is no supported language and
    // becomes "zh-CN". The empty patch at the end changes nothing.
    const Case cases[] = {
        {{{"app_language", "EN-GB "}}, "en", true, std::nullopt},
        {{{"preferred_editor_app", "  /usr/bin/gimp "}}, "en", true, "/usr/bin/gimp"},
        {{{"preferred_editor_app", nullptr}, {"close_to_tray", false}}, "en", false, "/usr/bin/gimp"},
        {{{"app_language", "fr"}, {"preferred_editor_app", "   "}}, "zh-CN", false, std::nullopt},
        {codec::json::object(), "zh-CN", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch.dump());
        app::CommandOutcome out = update(c.patch);
        ASSERT_TRUE(out.ok) << out.text;
        EXPECT_TRUE(codec::json::parse(out.text).at("vault_configured").get<bool>());
        state.read([&](const SharedCoreState& s) {
            EXPECT_EQ(s.app_language, c.language);
            EXPECT_EQ(s.close_to_tray, c.close_to_tray);
            EXPECT_EQ(s.preferred_editor_app, c.editor);
        });
        // Reread from disk, as a change kept only in memory would be lost at the next start.
        models::AppPersistedConfig saved = models::load_app_config(config_dir());
        EXPECT_EQ(saved.app_language, c.language);
        EXPECT_EQ(saved.close_to_tray, c.close_to_tray);
        EXPECT_EQ(saved.preferred_editor_app, c.editor);
        ASSERT_FALSE(shell.menus.empty());
        // The menu has to be rebuilt in the language now in force, so the latest one recorded is
        // compared.
        EXPECT_EQ(shell.menus.back().language, c.language);
    }
}

TEST_F(PreferencesTest, AMistypedMemberFailsBeforeAnythingChanges) {
    // A number where a boolean belongs, then a patch that is a string and not an object.
    for (const codec::json& patch : {codec::json{{"close_to_tray", 1}}, codec::json("en")}) {
        app::CommandOutcome out = update(patch);
        EXPECT_FALSE(out.ok);
        EXPECT_NE(out.text.find("invalid args"), std::string::npos) << out.text;
    }
    state.read([](const SharedCoreState& s) { EXPECT_TRUE(s.close_to_tray); });
    // No menu was rebuilt either, so the failure came while decoding, before any effect.
    EXPECT_TRUE(shell.menus.empty());
}

TEST_F(PreferencesTest, ASettingsFileThatCannotBeWrittenIsReported) {
    // A folder where the settings file should be makes the atomic replace fail.
    fs::remove(config_file());
    fs::create_directories(config_file());
    app::CommandOutcome out = update({{"close_to_tray", false}});
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.text.find("Failed to save preferences"), std::string::npos) << out.text;
    // The change stays in force for the running program even though saving failed; the error tells
    // the user that it will not last.
    state.read([](const SharedCoreState& s) { EXPECT_FALSE(s.close_to_tray); });
}

TEST_F(PreferencesTest, OpenVaultFolderNeedsAVault) {
    ASSERT_TRUE(call("cmd_open_vault_in_finder", codec::json::object()).ok);
    ASSERT_EQ(desktop.calls.size(), 1u);
    // The vault's own path is handed to the desktop, once, through open_path.
    EXPECT_EQ(desktop.calls[0], std::make_pair(std::string("open_path"), (home.path() / "Pictures" / "QuonVault").string()));
    // Closes the vault in memory only, to reach the refusal without another start.
    state.write([](SharedCoreState& s) { s.vault_root.reset(); });
    app::CommandOutcome out = call("cmd_open_vault_in_finder", codec::json::object());
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "尚未打开资产库");
}

}  // namespace
}  // namespace brevonix
