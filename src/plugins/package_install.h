#pragma once
// Installing a `.vexplugin` package (a ZIP archive holding a plug-in folder) into the user
// plug-ins folder, and the two folder copies the installers share. An archive is never
// unpacked in place: every entry is checked while it is extracted into a private temporary
// folder, the manifest is validated there, and only then is the plug-in copied into the folder
// named by its id. Failures are AppError with the text the user sees.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "models/plugin_manifest.h"

namespace brevonix::plugins {

inline constexpr std::size_t kMaxPackageEntries = 1000;
inline constexpr std::uint64_t kMaxPackageBytes = 52'428'800;  // unpacked, counted as read

// The texts an extraction fails with; the `.vexplugin` installer and the converter of outside
// plug-in packages word them differently. Each may hold one "{}" for the entry's name.
struct ArchiveTexts {
    std::string open_failed;      // "{}": the system error
    std::string not_an_archive;   // "{}": the ZIP reader's error
    std::string too_many_entries; // "{}": the entry limit
    std::string symlink;
    std::string zip_slip;
    std::string unsafe_path;
    std::string too_large;
};
const ArchiveTexts& vexplugin_archive_texts();

// Extracts `zip_path` into the existing folder `into` under the package limits: at most 1000
// entries, at most 52,428,800 bytes actually inflated over all files; symbolic-link entries,
// absolute names, names that climb out of the archive and names holding ".." at all are
// refused. Throws AppError with `texts`.
void extract_plugin_archive(const std::filesystem::path& zip_path, const std::filesystem::path& into,
                            const ArchiveTexts& texts);

// A fresh private folder in the system's temporary folder, removed with everything in it when
// the value goes.
class ScratchDir {
public:
    explicit ScratchDir(const char* prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Unpacks and checks the package, finds the plug-in root (the archive root, or the one
// top-level folder holding a manifest), validates its manifest and installs it as
// `plugins_root`/{id}, replacing an earlier installation of that id. Returns the manifest.
models::PluginManifestV1 install_vexplugin_zip(const std::filesystem::path& zip_path,
                                               const std::filesystem::path& plugins_root);

// Copies the content of `src` into `dst` (created when missing), leaving out ".git",
// "__MACOSX" and ".DS_Store" at any depth. Symbolic links are not followed: a copy never
// reaches outside `src`.
void copy_dir_clean(const std::filesystem::path& src, const std::filesystem::path& dst);

// Copies the content of `src` into `dst`, counting every file and folder in `count` (shared by
// the whole walk, started at 0 by the caller); the 1001st entry fails the copy and what was
// copied stays. Symbolic links are skipped.
void copy_dir_recursive_safe(const std::filesystem::path& src, const std::filesystem::path& dst, std::size_t& count);

}  // namespace brevonix::plugins
