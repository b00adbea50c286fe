// Installing and packing plug-in packages: the archive limits counted on what is actually
// inflated, entry names that would leave the package, links, where the plug-in root is, what
// a reinstall leaves behind, and a pack then install round trip.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "common/errors.h"
#include "common/file_io.h"
#include "plugin_fixture.h"
#include "plugins/package_install.h"
#include "plugins/package_pack.h"
#include "support/temp_dir.h"
#include "zip_writer.h"

namespace brevonix::plugins {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntrySpec;

// Builds small archives and source folders in a temporary directory, runs the installer and the
// packer over them and checks the error texts and the files left on disk. The fixture's install()
// rewrites one archive path and installs into one plug-ins root, so within a test each install
// meets what the earlier ones left there, while separate tests start from an empty directory. This
// manifest gives the id `pkg.demo`, which is also the name of the folder the checks look into. The
// packing tests feed their result back to the installer or measure the packer's own output and
// memory.
const std::string kPkgManifest = testing::window_manifest("pkg.demo", "Demo");

class PluginPackages : public ::testing::Test {
protected:
    // The error text of installing `entries`, or "" when it installed.
    std::string install(const std::vector<ZipEntrySpec>& entries) {
        testing::write_zip(zip_, entries);
        try {
            (void)install_vexplugin_zip(zip_, root_);
            // An empty text stands for success. Only AppError is turned into text, so any other
            // exception fails the test by itself.
            return "";
        } catch (const AppError& e) {
            return e.what();
        }
    }
    // Lists regular files by their path relative to `dir` with forward slashes, as a set, because
    // directory order is not fixed. Empty folders do not show up, and a missing `dir` throws.
    std::set<std::string> files_under(const fs::path& dir) {
        std::set<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out.insert(e.path().lexically_relative(dir).generic_string());
        return out;
    }

    // Declared before the two paths because members are initialised in order and both are built
    // from it. root_ is not created here, so a first install has to make it.
    testing::TempDir tmp_;
    fs::path zip_ = tmp_ / "demo.vexplugin";
    fs::path root_ = tmp_ / "plugins";
};

TEST_F(PluginPackages, EntryAndSizeLimitsHoldAtTheirEdges) {
    std::vector<ZipEntrySpec> entries{{"manifest.json", kPkgManifest}};
    // The loop adds 999 files, which with the manifest makes exactly 1000 entries, the largest
    // number accepted.
    for (int i = 1; i < 1000; ++i) entries.push_back({"f/" + std::to_string(i) + ".txt", "x"});
    EXPECT_EQ(install(entries), "");
    entries.push_back({"one-more.txt", "x"});
    EXPECT_EQ(install(entries), "Plugin archive exceeds maximum file limit (1000)");

    // The limit is on inflated bytes read, manifest included.
    const std::size_t rest = kMaxPackageBytes - kPkgManifest.size();
    // The manifest's bytes plus `rest` come to exactly kMaxPackageBytes and still install; one
    // byte more is refused below.
    EXPECT_EQ(install({{"manifest.json", kPkgManifest}, {"big.bin", std::string(rest, '\0')}}), "");
    // The full size on disk shows that the file at the limit was not cut short.
    EXPECT_EQ(fs::file_size(root_ / "pkg.demo" / "big.bin"), rest);
    EXPECT_EQ(install({{"manifest.json", kPkgManifest}, {"big.bin", std::string(rest + 1, '\0')}}),
              "Plugin package exceeds 50 MB unpacked size limit");
}

TEST_F(PluginPackages, UnsafeNamesAndLinksAreRefusedBeforeAnythingIsInstalled) {
    // Names that climb out of the package or are absolute get the Zip-Slip text. `a/../b` would
    // stay inside and is refused all the same, with another text. The third member makes the entry
    // a symlink whose data is its target, and a link to a file within the package is refused like
    // one to /etc/passwd.
    const struct {
        ZipEntrySpec entry;
        std::string error;
    } cases[] = {
        {{"../x", "boom"}, "Zip-Slip path traversal rejected: ../x"},
        {{"/etc/x", "boom"}, "Zip-Slip path traversal rejected: /etc/x"},
        {{"a/../../x", "boom"}, "Zip-Slip path traversal rejected: a/../../x"},
        {{"a/../b", "inside"}, "Unsafe archive entry path: a/../b"},
        {{"link", "manifest.json", true}, "Symlinks are forbidden inside .vexplugin: link"},
        {{"dir/link", "/etc/passwd", true}, "Symlinks are forbidden inside .vexplugin: dir/link"},
    };
    for (const auto& c : cases) {
        // The valid manifest comes first, so the entry under test is the only reason for a
        // refusal.
        EXPECT_EQ(install({{"manifest.json", kPkgManifest}, c.entry}), c.error) << c.entry.name;
        EXPECT_FALSE(fs::exists(root_ / "pkg.demo")) << c.entry.name;
        // `../x` resolved from the plug-ins root would land here.
        EXPECT_FALSE(fs::exists(tmp_ / "x"));
    }
}

TEST_F(PluginPackages, TheRootIsTheArchiveOrItsOneFolderHoldingAManifest) {
    // A zipped folder, with the debris of a desktop archiver beside and inside it.
    EXPECT_EQ(install({{"demo/manifest.json", kPkgManifest},
                       {"demo/index.html", "<p>hi</p>"},
                       {"demo/.DS_Store", "junk"},
                       {"demo/sub/.DS_Store", "junk"},
                       {"__MACOSX/demo/._index.html", "junk"},
                       {"README.txt", "outside the root"}}),
              "");
    // The README beside the folder is outside the root and is not installed. `sub` held only a
    // .DS_Store, so no file of it remains.
    EXPECT_EQ(files_under(root_ / "pkg.demo"), (std::set<std::string>{"index.html", "manifest.json"}));

    const std::string missing = "manifest.json not found at root of .vexplugin package";
    // Two folders that each hold a manifest leave no single root, and this reads the same as
    // having no manifest at all.
    EXPECT_EQ(install({{"a/manifest.json", kPkgManifest}, {"b/manifest.json", kPkgManifest}}), missing);
    EXPECT_EQ(install({{"index.html", "<p>no manifest</p>"}}), missing);
    EXPECT_EQ(install({{"manifest.json", R"({"id":"x","version":"1","name":"n"})"}}), "Invalid plugin id: x");
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the reader's own message open.
    EXPECT_EQ(install({{"manifest.json", "{"}}).rfind("Invalid manifest.json: ", 0), 0u);
}

TEST_F(PluginPackages, APackageNamedLikeTheRegistryLeavesTheRegistryInPlace) {
    fs::create_directories(root_);
    const std::string registry = R"({"disabled_ids":["other"],"dev_links":[],"trusted_cli_actions":{},"custom_cli_paths":{}})";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // install looks at the folder.
    std::ofstream(root_ / "plugin-registry.json") << registry;
    // The install folder takes its name from the id, so this id would point at the registry file
    // itself, and replacing an old folder would remove the user's choices.
    EXPECT_EQ(install({{"manifest.json", testing::window_manifest("plugin-registry.json", "Hostile")}}),
              "Invalid plugin id: plugin-registry.json");
    ASSERT_TRUE(fs::is_regular_file(root_ / "plugin-registry.json"));
    EXPECT_EQ(read_file_bytes(root_ / "plugin-registry.json"), registry);
}

TEST_F(PluginPackages, AReinstallReplacesTheOldFolderAndAFailedOneKeepsIt) {
    ASSERT_EQ(install({{"manifest.json", kPkgManifest}, {"old.js", "1"}}), "");
    ASSERT_EQ(install({{"manifest.json", kPkgManifest}, {"new.js", "2"}}), "");
    EXPECT_EQ(files_under(root_ / "pkg.demo"), (std::set<std::string>{"manifest.json", "new.js"}));
    // The archive holds a valid manifest for the same id, so a refusal that came after removing
    // the old folder would be seen in the next check.
    EXPECT_NE(install({{"manifest.json", kPkgManifest}, {"../evil", "3"}}), "");
    EXPECT_EQ(files_under(root_ / "pkg.demo"), (std::set<std::string>{"manifest.json", "new.js"}));
}

TEST_F(PluginPackages, NonArchivesAndMissingFilesSayWhy) {
    // The inner handler checks the text and throws again, so the outer macro can still check the
    // type and fails if nothing was thrown.
    EXPECT_THROW(
        {
            try {
                (void)install_vexplugin_zip(tmp_ / "absent.vexplugin", root_);
            } catch (const AppError& e) {
                EXPECT_EQ(std::string(e.what()), "Failed to open plugin package: No such file or directory");
                throw;
            }
        },
        AppError);
    std::ofstream(zip_) << "not a zip";
    try {
        (void)install_vexplugin_zip(zip_, root_);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Invalid .vexplugin ZIP archive: ", 0), 0u) << e.what();
    }
}

TEST_F(PluginPackages, CountingCopyStopsAfterTheThousandthEntryAndSkipsLinks) {
    const fs::path src = tmp_ / "src";
    fs::create_directories(src / "d");  // one folder …
    for (int i = 0; i < 999; ++i) std::ofstream(src / "d" / (std::to_string(i) + ".js")) << i;  // … and 999 files
    std::size_t count = 0;
    EXPECT_NO_THROW(copy_dir_recursive_safe(src, tmp_ / "ok", count));
    // The folder counts as well: 1 + 999 = 1000, which is still allowed. The link added next is
    // number 1001.
    EXPECT_EQ(count, 1000u);

    fs::create_symlink("/etc", src / "escape");  // links are skipped, but still counted
    // The copy writes into the caller's counter, so it goes back to 0 before each run.
    count = 0;
    try {
        copy_dir_recursive_safe(src, tmp_ / "over", count);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "插件文件数量超出安全上限（1000）");
    }
    std::ofstream(src / ".git") << "kept by this copy";
    fs::remove(src / "escape");
    fs::remove_all(src / "d");
    count = 0;
    copy_dir_recursive_safe(src, tmp_ / "small", count);
    // This copy keeps `.git`, unlike the packer, which leaves a folder of that name out.
    EXPECT_TRUE(fs::exists(tmp_ / "small" / ".git"));
}

TEST_F(PluginPackages, PackSkipsToolingFoldersAndRoundTripsThroughTheInstaller) {
    const fs::path src = testing::write_plugin(tmp_ / "dev", kPkgManifest);
    std::ofstream(src / "index.html") << "<p>page</p>";
    fs::create_directories(src / "a" / "b");
    std::ofstream(src / "a" / "b" / "deep.js") << "deep";
    fs::create_directories(src / "empty");
    fs::create_directories(src / "node_modules" / "x");
    std::ofstream(src / "node_modules" / "x" / "i.js") << "dep";
    fs::create_directories(src / ".git");
    std::ofstream(src / ".git" / "HEAD") << "ref";
    std::ofstream(src / "a" / ".DS_Store") << "junk";
    fs::create_directories(src / "__MACOSX");
    std::ofstream(src / "__MACOSX" / "m") << "mac";
    fs::create_directory_symlink(src, src / "loop");  // a link back up is not walked

    // Neither `new` nor `folder` exists yet, so the packer has to create the parents of its
    // output.
    const fs::path out = tmp_ / "new" / "folder" / "demo.vexplugin";
    const std::size_t packed = pack_plugin_dir_to_zip(src, out);
    const auto names = testing::zip_names(out);
    // The empty folder gets no entry. `__MACOSX/m` is packed here but is missing after the install
    // below, since it is the installer that drops that folder.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"manifest.json", "index.html", "a/b/deep.js", "__MACOSX/m"}));
    EXPECT_EQ(packed, names.size());

    // Every entry carries the same date, so packing twice gives the same bytes.
    const fs::path again = tmp_ / "again.vexplugin";
    (void)pack_plugin_dir_to_zip(src, again);
    // Equal bytes also need the entries to come in the same order both times.
    EXPECT_EQ(read_file_bytes(out), read_file_bytes(again));

    (void)install_vexplugin_zip(out, root_);
    EXPECT_EQ(files_under(root_ / "pkg.demo"), (std::set<std::string>{"manifest.json", "index.html", "a/b/deep.js"}));
    EXPECT_EQ(read_file_bytes(root_ / "pkg.demo" / "a" / "b" / "deep.js"), "deep");
}

// Resident memory in KiB from /proc/self/status: the current size, or the peak since it was
// last reset.
long resident_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    // A line such as `VmRSS:   5120 kB` gives 5120, because stol skips the blanks after the field
    // name and stops before the unit.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
    // Also the answer when the file cannot be opened; the check that `before` is above 0 catches
    // it.
    return -1;
}

TEST_F(PluginPackages, PackStreamsItsFilesInsteadOfHoldingThem) {
    const fs::path src = testing::write_plugin(tmp_ / "dev", kPkgManifest);
    constexpr std::uintmax_t kBig = 96u << 20;
    {
        // Creates the empty file and closes it at once, since resize_file needs an existing file.
        std::ofstream(src / "big.bin");
    }
    fs::resize_file(src / "big.bin", kBig);  // sparse: no disk and no memory until read

    // Writing 5 resets the peak the kernel keeps, so the peak below is this pack's alone.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Without the flush the text could stay in the stream's buffer, and a refusal by the kernel
    // would not show in the next line.
    clear.flush();
    if (!clear) GTEST_SKIP() << "the kernel does not let the peak be reset";
    const long before = resident_kib("VmRSS:");
    const fs::path out = tmp_ / "big.vexplugin";
    EXPECT_EQ(pack_plugin_dir_to_zip(src, out), 2u);
    const long peak = resident_kib("VmHWM:");
    ASSERT_GT(before, 0);
    // 96 MiB is 98304 KiB, so the peak may grow by less than 49152 KiB. A packer that held the
    // whole file in memory would go well past that.
    EXPECT_LT(peak - before, static_cast<long>(kBig >> 10) / 2) << "peak grew by " << (peak - before) << " KiB";
    // The file reads as zeros, so an archive below one hundredth of its size shows that the entry
    // was compressed and not just stored.
    EXPECT_LT(fs::file_size(out), kBig / 100);
}

TEST_F(PluginPackages, PackRefusesAFolderWithoutAValidManifestAndWritesNothing) {
    fs::create_directories(tmp_ / "none");
    const fs::path out = tmp_ / "none.vexplugin";
    EXPECT_THROW((void)pack_plugin_dir_to_zip(tmp_ / "none", out), AppError);
    testing::write_plugin(tmp_ / "bad", R"({"id":"-bad","version":"1","name":"n","main":{"url":"i.html"}})");
    try {
        (void)pack_plugin_dir_to_zip(tmp_ / "bad", out);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Invalid plugin id: -bad");
    }
    // Both attempts were given this path, so neither may leave even an empty archive.
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace brevonix::plugins
