/*
 * Finds new media files in a watched folder by comparing each listing with a baseline the caller
 * keeps between looks. The first look only records what is there. On later looks an unknown file
 * is first held as settling, and goes on once two looks in a row see the same size and
 * modification time. Known paths are skipped from then on, so a file is reported at most once per
 * baseline. A separate step picks a project for the reported files, from the rule or from their
 * names.
 */
#include "ingest/watch_folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <memory>

#include "common/text.h"
#include "media/format_detection.h"

namespace brevonix::watch_folders {

namespace fs = std::filesystem;

namespace {

std::string lower_ascii_copy(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> suffixes) {
    for (auto suffix : suffixes)
        if (s.ends_with(suffix)) return true;
    return false;
}

// The part of the name after its last dot, in lower case; "" for a name without one (a dot
// that begins the name does not start an extension) or one that is not UTF-8.
std::string extension_of(std::string_view name) {
    // "a.final.PNG" gives "png", ".profile" gives "" and so does "notes.".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = name.substr(dot + 1);
    if (!text::is_valid_utf8(ext)) return {};
    return lower_ascii_copy(ext);
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Calls `visit(entry, dir_fd)` for every entry of the folder ("." and ".." aside), in the
// order the system lists them. False when the folder cannot be listed.
template <class Visit>
bool list_folder(const fs::path& folder, Visit&& visit) {
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) return false;
    // The descriptor belongs to the DIR and is closed with it, so a visitor may use it only during
    // its call.
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        // The end, or a listing error: what was read so far counts.
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        visit(*entry, fd);
    }
    return true;
}

// Bytes that are not UTF-8 are replaced, so the result serves as a key and a text to show; the
// fstatat calls use the raw d_name.
std::string path_text(const fs::path& folder, std::string_view name) {
    return text::from_utf8_lossy((folder / fs::path(std::string(name))).native());
}

// Follows a symbolic link, so the watched folder itself may be one; links among its entries are
// not followed.
bool is_existing_folder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool is_temp_or_hidden_filename(std::string_view name) {
    if (name.empty()) return false;
    if (name.starts_with('.') || name.starts_with("~$")) return true;
    const std::string lower = lower_ascii_copy(name);
    // A download named "clip.mp4.crdownload" is passed over, and counts as new under its final
    // name once renamed.
    if (ends_with_any(lower, {".tmp", ".temp", ".part", ".download", ".crdownload"})) return true;
    return lower == "thumbs.db" || lower == "desktop.ini";
}

bool is_watchable_media_ext(std::string_view ext) {
    // The size must match the list: a larger one would fill up with empty strings, and a name
    // without an extension would then be watched.
    static constexpr std::array<std::string_view, 44> kWatched = {
        "ai",   "md",   "png",  "jpg",  "gif",  "svg",  "psd",  "psb",  "eps",  "tif",    "bmp",
        "ico",  "dng",  "cr2",  "cr3",  "nef",  "arw",  "raf",  "mp4",  "mov",  "m4v",    "mkv",
        "avi",  "pdf",  "csv",  "mp3",  "wav",  "m4a",  "glb",  "jpeg", "webp", "avif",   "heic",
        "heif", "tiff", "icns", "webm", "pptx", "docx", "xlsx", "html", "flac", "gltf",   "sketch",
    };
    const std::string lower = lower_ascii_copy(text::trim(ext));
    for (auto watched : kWatched)
        if (lower == watched) return true;
    return false;
}

// Takes in empty files and unwatched types too, so whatever it finds at the first look counts as
// known later.
std::unordered_set<std::string> snapshot_dir_files(const fs::path& folder) {
    std::unordered_set<std::string> files;
    list_folder(folder, [&](const dirent& entry, int fd) {
        const std::string name = text::from_utf8_lossy(entry.d_name);
        if (is_temp_or_hidden_filename(name)) return;
        bool regular = entry.d_type == DT_REG;
        // Some file systems do not report the entry type, so the file itself is asked.
        if (entry.d_type == DT_UNKNOWN) {
            struct stat st {};
            regular = ::fstatat(fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) files.insert(path_text(folder, entry.d_name));
    });
    return files;
}

std::vector<WatchFolderIncomingFile> poll_watch_folder_new_files(const WatchFolderRule& rule, BaselineMap& baseline) {
    std::vector<WatchFolderIncomingFile> found;
    const fs::path folder(rule.path);
    // A disabled rule or a missing folder returns with its baseline untouched, so files that
    // arrive meanwhile are new when the folder is looked at again.
    if (!rule.enabled || !is_existing_folder(folder)) return found;
    auto seen = baseline.find(rule.path);
    if (seen == baseline.end()) {
        baseline.emplace(rule.path, FolderBaseline{snapshot_dir_files(folder), {}});
        return found;
    }
    FolderBaseline& folder_baseline = seen->second;
    std::unordered_set<std::string>& known = folder_baseline.known;
    // Rebuilt each pass, so a file that went away before it settled is forgotten.
    std::unordered_map<std::string, FileSighting> settling;
    list_folder(folder, [&](const dirent& entry, int fd) {
        std::string name = text::from_utf8_lossy(entry.d_name);
        if (is_temp_or_hidden_filename(name)) return;
        std::string full = path_text(folder, entry.d_name);
        if (known.contains(full)) return;
        // Not recorded until it is a regular file with content: a copy still being written
        // is looked at again on the next pass.
        struct stat st {};
        if (::fstatat(fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
            return;
        // The time is one count of nanoseconds: 5 s and 20 ns give 5'000'000'020.
        const FileSighting now{static_cast<std::uint64_t>(st.st_size),
                               std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
        const auto before = folder_baseline.settling.find(full);
        // A file of 1000 bytes at one look and 4000 at the next is held again; if the third look
        // finds 4000 and an unchanged time, it goes on.
        if (before == folder_baseline.settling.end() || !(before->second == now)) {
            settling.emplace(std::move(full), now);
            return;
        }
        std::string ext = extension_of(entry.d_name);
        // Recorded before the extension test, so an unwatched type is settled once and not
        // examined at each look. This copy must also come before full is moved below.
        known.insert(full);
        if (!is_watchable_media_ext(ext)) return;
        WatchFolderIncomingFile file;
        file.media_type = std::string(media_multimodal::infer_media_type_from_hints(std::nullopt, name));
        file.path = std::move(full);
        file.name = std::move(name);
        file.ext = std::move(ext);
        file.size = now.size;
        found.push_back(std::move(file));
    });
    // Replaced only after the listing, because the visitor compares against the previous sightings
    // throughout.
    folder_baseline.settling = std::move(settling);
    return found;
}

ProjectPrediction predict_project(const WatchFolderRule& rule, const std::vector<WatchFolderIncomingFile>& files,
                                  const std::vector<models::ProjectRecord>& projects) {
    ProjectPrediction out;
    // The rule's own project wins even when it is not in the list; the name is then left unset.
    if (rule.default_project_id) {
        out.id = rule.default_project_id;
        for (const auto& p : projects) {
            if (p.id == *rule.default_project_id) {
                out.name = p.name;
                break;
            }
        }
        return out;
    }
    std::string joined;
    for (const auto& f : files) {
        if (!joined.empty()) joined += ' ';
        joined += text::to_lower(f.name);
    }
    for (const auto& p : projects) {
        const std::string needle = text::to_lower(text::trim(p.name));
        // One-character names are skipped because they would match far too many files. A project "
        // Logo " is sought as "logo" and found in "Logo-v2.png"; the first match in list order
        // wins.
        if (text::char_count(needle) > 1 && joined.find(needle) != std::string::npos) {
            out.id = p.id;
            out.name = p.name;
            break;
        }
    }
    return out;
}

}  // namespace brevonix::watch_folders
