// The browser catalogue found on a made-up machine, and the install help built on it.
#include <gtest/gtest.h>

#include <functional>

#include "common/errors.h"
#include "extension_hub/browser_catalog.h"
#include "extension_hub/browser_fixture.h"
#include "extension_hub/install_help.h"
#include "support/fake_shell.h"

namespace brevonix::extension_hub {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kTableOrder = {"chrome",      "arc",        "dia",           "edge",
                                              "brave",       "vivaldi",    "opera",         "opera-gx",
                                              "chromium",    "chrome-beta", "chrome-dev",   "chrome-canary",
                                              "edge-beta",   "edge-dev",   "edge-canary",   "aside"};

// The order is kept, so comparing two lists checks the sorting as well as the contents.
std::vector<std::string> ids_of(const std::vector<BrowserCatalogEntry>& catalog) {
    std::vector<std::string> out;
    for (const auto& e : catalog) out.push_back(e.id);
    return out;
}

// The reference points into the catalogue passed in, so that has to outlive it; a temporary would
// leave it dangling. An unknown id throws, which ends the test with the id in the message.
const BrowserCatalogEntry& entry(const std::vector<BrowserCatalogEntry>& catalog, const std::string& id) {
    for (const auto& e : catalog)
        if (e.id == id) return e;
    throw std::runtime_error("no entry " + id);
}

TEST(BrowserCatalog, NothingInstalledListsAllSixteenInTableOrder) {
    testing::FakeBrowserMachine machine;
    const auto catalog = detect_browser_catalog_in_roots(machine.roots());
    EXPECT_EQ(ids_of(catalog), kTableOrder);
    for (const auto& e : catalog) {
        EXPECT_FALSE(e.installed) << e.id;
        EXPECT_FALSE(e.app_path) << e.id;
    }
    // Pins the field order of the JSON, and that a missing path is written as null and not left
    // out.
    EXPECT_EQ(codec::compact(catalog.front()),
              R"({"id":"chrome","name":"Google Chrome","app_path":null,"installed":false,)"
              R"("extensions_url":"chrome://extensions","short_hint":"推荐 · 生态最稳"})");
}

TEST(BrowserCatalog, DetectionFromDesktopEntriesAndPath) {
    using Machine = testing::FakeBrowserMachine;
    struct Case {
        const char* what;
        // Cases that expect no browser return an empty path, which is then not compared.
        std::function<fs::path(const Machine&)> setup;  // returns the expected app_path
        std::string id;
        bool installed = true;
    };
    const Case cases[] = {
        {"program on PATH", [](const Machine& m) { return m.on_path("brave-browser"); }, "brave"},
        {"absolute Exec outside PATH",
         [](const Machine& m) {
             // The program lies outside the PATH folder, so only the desktop entry can lead to it.
             auto p = m.program(m.root() / "opt/google/chrome/google-chrome");
             // %U is the desktop entry's placeholder for addresses and must not end up in the
             // path.
             m.desktop(m.system_apps(), "google-chrome", "[Desktop Entry]\nName=Google Chrome\nExec=" + p.string() + " %U\n");
             return p;
         },
         "chrome"},
        {"quoted Exec behind env",
         [](const Machine& m) {
             auto p = m.program(m.root() / "opt/viv aldi/vivaldi");
             // Several things have to be got past to reach the path: env and its assignment come
             // first, the quotes protect a space in the folder name, and the Exec of the later
             // action group must not replace the main one.
             m.desktop(m.system_apps(), "vivaldi-stable",
                       "[Desktop Entry]\nExec=env A=1 \"" + p.string() + "\" %U\n[Desktop Action new]\nExec=/nope\n");
             return p;
         },
         "vivaldi"},
        {"bare Exec name resolved on PATH",
         [](const Machine& m) {
             auto p = m.on_path("microsoft-edge-stable");
             // Exec holds only a name here, while the catalogue must give the full path of the
             // program found on PATH.
             m.desktop(m.system_apps(), "microsoft-edge", "[Desktop Entry]\nExec=microsoft-edge-stable %U\n");
             return p;
         },
         "edge"},
        {"flatpak export launcher",
         [](const Machine& m) {
             auto p = m.program(m.flatpak_bin() / "com.opera.Opera");
             // Exec starts flatpak itself, which is not the browser. The expected path is the
             // exported launcher that bears the application's id.
             m.desktop(m.flatpak_apps(), "com.opera.Opera",
                       "[Desktop Entry]\nExec=/usr/bin/flatpak run --branch=stable com.opera.Opera @@u %U @@\n");
             return p;
         },
         "opera"},
        {"the user's entry wins over the system's",
         [](const Machine& m) {
             // Two different programs are made so that the path found tells which entry was used.
             auto mine = m.program(m.root() / "mine/chromium");
             auto theirs = m.program(m.root() / "theirs/chromium");
             m.desktop(m.user_apps(), "chromium", "[Desktop Entry]\nExec=" + mine.string() + "\n");
             m.desktop(m.system_apps(), "chromium", "[Desktop Entry]\nExec=" + theirs.string() + "\n");
             return mine;
         },
         "chromium"},
        {"a hidden user entry hides the system's",
         [](const Machine& m) {
             auto p = m.program(m.root() / "opt/edge-beta");
             // In the desktop entry standard, Hidden=true means the entry counts as deleted. It
             // also masks the system's entry of the same name, although that one points to a
             // program that exists.
             m.desktop(m.user_apps(), "microsoft-edge-beta", "[Desktop Entry]\nHidden=true\n");
             m.desktop(m.system_apps(), "microsoft-edge-beta", "[Desktop Entry]\nExec=" + p.string() + "\n");
             return fs::path();
         },
         "edge-beta", false},
        {"Exec naming a missing program",
         [](const Machine& m) {
             // An entry alone does not make a browser installed; the program it names has to be
             // there.
             m.desktop(m.system_apps(), "google-chrome-beta", "[Desktop Entry]\nExec=/opt/none/chrome-beta\n");
             return fs::path();
         },
         "chrome-beta", false},
        {"a file on PATH that is not executable",
         [](const Machine& m) {
             m.on_path("google-chrome-unstable", false);
             return fs::path();
         },
         "chrome-dev", false},
        {"no Linux build, whatever PATH holds",
         [](const Machine& m) {
             // Both spellings are put on PATH, since neither may count for a browser without a
             // Linux build.
             m.on_path("arc");
             m.on_path("Arc");
             return fs::path();
         },
         "arc", false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh machine, so no program from an earlier one can be found.
        testing::FakeBrowserMachine machine;
        const fs::path expected = c.setup(machine);
        const auto catalog = detect_browser_catalog_in_roots(machine.roots());
        ASSERT_EQ(catalog.size(), kBrowserCatalogSize) << c.what;
        const auto& e = entry(catalog, c.id);
        EXPECT_EQ(e.installed, c.installed) << c.what;
        if (c.installed) {
            EXPECT_EQ(e.app_path, expected.string()) << c.what;
            // This holds because a case sets up one browser at most. Chromium, ninth in the table,
            // moves to the front when it alone is installed.
            EXPECT_EQ(catalog.front().id, c.id) << c.what;
        } else {
            EXPECT_FALSE(e.app_path) << c.what;
        }
    }
}

TEST(BrowserCatalog, InstalledFirstThenTheRestInTableOrder) {
    testing::FakeBrowserMachine machine;
    // Chromium is added first but Brave is expected first: the table decides the order, not the
    // order of installing.
    machine.on_path("chromium");
    machine.on_path("brave-browser");
    const auto catalog = detect_browser_catalog_in_roots(machine.roots());
    std::vector<std::string> expected = {"brave", "chromium"};
    for (const auto& id : kTableOrder)
        if (id != "brave" && id != "chromium") expected.push_back(id);
    EXPECT_EQ(ids_of(catalog), expected);

    const auto installed = installed_browsers(catalog);
    ASSERT_EQ(installed.size(), 2u);
    // The short form drops the installed flag and the hint, which the full catalogue entry has.
    EXPECT_EQ(codec::compact(installed[0]), R"({"id":"brave","name":"Brave","app_path":")" +
                                                (machine.bin() / "brave-browser").string() +
                                                R"(","extensions_url":"brave://extensions"})");
}

// Records what the install help starts instead of starting it.
struct StartLog {
    // One argument list per start, with the program as its first element.
    std::vector<std::vector<std::string>> runs;
    // When set, the starter throws before it records, so a refused start leaves runs empty.
    bool refuse = false;
    ProgramStarter starter() {
        // The starter keeps a pointer to this log, so the log must outlive it.
        return [this](const std::vector<std::string>& argv) {
            if (refuse) throw std::runtime_error("Permission denied (os error 13)");
            runs.push_back(argv);
        };
    }
};

// A desktop whose file manager cannot select items but can open folders.
class NoRevealDesktop : public testing::RecordingDesktop {
public:
    // Throws without recording, so the later fallback to opening the folder is the only call in
    // the list.
    void reveal(const fs::path&) override { throw std::runtime_error("no file manager service"); }
};

class InstallHelp : public ::testing::Test {
protected:
    InstallHelpOutcome help(const std::optional<std::string>& id, const std::optional<std::string>& dir,
                            platform::Desktop& d) {
        // Detection is repeated on each call, so programs a test adds between calls are seen.
        return open_browser_install_help(detect_browser_catalog_in_roots(machine.roots()), id, dir, d, log.starter());
    }
    InstallHelpOutcome help(const std::optional<std::string>& id, const std::optional<std::string>& dir) {
        return help(id, dir, desktop);
    }

    testing::FakeBrowserMachine machine;
    testing::RecordingDesktop desktop;
    StartLog log;
    // Must stay below machine, because members are initialised in the order they are declared. The
    // machine's root serves as an extension folder that exists.
    const std::string folder = machine.root().string();
};

TEST_F(InstallHelp, NothingInstalledAndNoFolderGivesBothNotesInOrder) {
    const auto out = help(std::nullopt, std::nullopt);
    // With nothing installed the answer still names the first browser of the table. The two notes
    // are joined by a full-width semicolon, the one on the folder before the one on the browser.
    EXPECT_EQ(codec::compact(out),
              R"({"opened_finder":false,"opened_browser":false,"browser_id":"chrome","browser_name":"Google Chrome",)"
              R"("extensions_url":"chrome://extensions","extension_dir":null,"fallback_reason":)"
              R"("未检测到内置扩展目录，请先点「一键修复目录」；本机未检测到 Google Chrome，请复制 chrome://extensions 粘贴到你常用的 Chromium 浏览器地址栏"})");
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_TRUE(log.runs.empty());
}

TEST_F(InstallHelp, FirstInstalledBrowserIsRevealedAndStartedOnItsPage) {
    machine.on_path("chromium");
    const fs::path brave = machine.on_path("brave-browser");
    // No id and an id the catalogue does not know are treated alike: both lead to the first
    // installed browser.
    for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("netscape")}) {
        log.runs.clear();
        desktop.calls.clear();
        const auto out = help(id, folder);
        EXPECT_TRUE(out.opened_finder);
        EXPECT_TRUE(out.opened_browser);
        EXPECT_EQ(out.browser_id, "brave");
        EXPECT_EQ(out.extension_dir, folder);
        EXPECT_FALSE(out.fallback_reason);
        ASSERT_EQ(desktop.calls.size(), 1u);
        // Selecting the folder worked, so there is no second call to open it.
        EXPECT_EQ(desktop.calls[0], std::make_pair(std::string("reveal"), folder));
        ASSERT_EQ(log.runs.size(), 1u);
        // The address is an argument of its own after the program's full path.
        EXPECT_EQ(log.runs[0], (std::vector<std::string>{brave.string(), "brave://extensions"}));
    }
}

TEST_F(InstallHelp, NotesForEachStepThatCannotBeDone) {
    machine.on_path("chromium");
    // A chosen browser that is not installed, with a folder that does not exist.
    auto out = help("edge", folder + "/gone");
    // A known browser that is not installed stays the chosen one, and Chromium is not started in
    // its place, unlike with the unknown id above.
    EXPECT_EQ(out.browser_id, "edge");
    EXPECT_FALSE(out.opened_finder);
    EXPECT_EQ(out.fallback_reason, "扩展目录尚未同步完成，请先点「一键修复目录」；本机未检测到 Microsoft Edge，请复制 "
                                   "edge://extensions 粘贴到你常用的 Chromium 浏览器地址栏");
    EXPECT_TRUE(log.runs.empty());

    // The file manager refuses both ways; the browser cannot be started.
    desktop.fail = true;
    log.refuse = true;
    // The failed folder step does not stop the browser step: both are tried and both leave a note.
    out = help("chromium", folder);
    EXPECT_FALSE(out.opened_finder);
    EXPECT_FALSE(out.opened_browser);
    EXPECT_EQ(out.fallback_reason, "未能自动打开文件管理器，请点击下方复制扩展目录路径；系统限制未能直接跳转到 "
                                   "chrome://extensions，已为你准备好扩展页地址，直接粘贴到地址栏即可");

    // Selecting the folder fails but opening it works: shown, without a note.
    NoRevealDesktop no_reveal;
    log.refuse = false;
    out = help("chromium", folder, no_reveal);
    EXPECT_TRUE(out.opened_finder);
    EXPECT_FALSE(out.fallback_reason);
    EXPECT_EQ(no_reveal.calls, (std::vector<std::pair<std::string, std::string>>{{"open_path", folder}}));
}

TEST_F(InstallHelp, ExtensionsPageStartsOnlyDetectedBrowsersOnExtensionsPages) {
    const fs::path brave = machine.on_path("brave-browser");
    const fs::path chromium = machine.on_path("chromium");
    const auto catalog = detect_browser_catalog_in_roots(machine.roots());
    struct Case {
        std::optional<std::string> app, url;
        std::vector<std::string> argv;
    };
    const Case started[] = {
        // Without a browser the address given is ignored: the first installed one's own page.
        {std::nullopt, "edge://extensions", {brave.string(), "brave://extensions"}},
        {"  ", std::nullopt, {brave.string(), "brave://extensions"}},
        {"chromium", std::nullopt, {chromium.string(), "chrome://extensions"}},
        {"Brave", " ", {brave.string(), "chrome://extensions"}},
        {chromium.string(), "vivaldi://extensions", {chromium.string(), "vivaldi://extensions"}},
    };
    for (const auto& c : started) {
        log.runs.clear();
        open_extensions_page(catalog, c.app, c.url, log.starter());
        ASSERT_EQ(log.runs.size(), 1u);
        EXPECT_EQ(log.runs[0], c.argv);
    }

    // A program outside the catalogue is refused even if it exists on the system, as /bin/sh
    // usually does, and so is a browser that is not installed. For the address, the scheme and the
    // shape both count: a web page, a file path ending in "extensions" and a command-line option,
    // which a browser would obey, are all turned down.
    const struct {
        std::optional<std::string> app, url;
        std::string message;
    } refused[] = {
        {"/bin/sh", std::nullopt, "无法启动浏览器扩展管理页（/bin/sh）：No such file or directory (os error 2)"},
        {"Edge", std::nullopt, "无法启动浏览器扩展管理页（Edge）：No such file or directory (os error 2)"},
        {"chromium", "https://example.com/", "无法启动浏览器扩展管理页（chromium）：不是浏览器扩展页地址：https://example.com/"},
        {"chromium", "--load-extension=/tmp/x", "无法启动浏览器扩展管理页（chromium）：不是浏览器扩展页地址：--load-extension=/tmp/x"},
        {"chromium", "file:///extensions", "无法启动浏览器扩展管理页（chromium）：不是浏览器扩展页地址：file:///extensions"},
    };
    for (const auto& c : refused) {
        log.runs.clear();
        try {
            open_extensions_page(catalog, c.app, c.url, log.starter());
            ADD_FAILURE() << c.message;
        } catch (const AppError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The checks come before the start, so a refusal never reaches the starter.
        EXPECT_TRUE(log.runs.empty());
    }

    log.refuse = true;
    EXPECT_THROW(
        {
            try {
                open_extensions_page(catalog, std::nullopt, std::nullopt, log.starter());
            } catch (const AppError& e) {
                // The starter's plain runtime_error arrives as an AppError. No browser was named,
                // so the message shows the path of the one that was picked.
                EXPECT_EQ(std::string(e.what()),
                          "无法启动浏览器扩展管理页（" + brave.string() + "）：Permission denied (os error 13)");
                // Thrown on so that the EXPECT_THROW around it still sees the error after its text
                // has been checked.
                throw;
            }
        },
        AppError);

    testing::FakeBrowserMachine empty;
    EXPECT_THROW(open_extensions_page(detect_browser_catalog_in_roots(empty.roots()), std::nullopt, std::nullopt,
                                      log.starter()),
                 AppError);
}

}  // namespace
}  // namespace brevonix::extension_hub
