#include "app/folder_browser.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "app/window_commands.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "common/text.h"
#include "core/core_services.h"
#include "core/shared_state.h"
#include "media/format_detection.h"
#include "media/media_types.h"

namespace brevonix::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEntries = 1500;

std::string lossy(const std::string& s) { return text::from_utf8_lossy(s); }

// The part after the last "."; none when there is no dot or the only dot starts the name.
std::string extension_of(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    if (!text::is_valid_utf8(ext)) return {};
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return ext;
}

std::int64_t modified_ms_of(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

bool previewable_ext(const std::string& ext) {
    static constexpr std::string_view kWeb[] = {"png", "jpg", "jpeg", "gif", "webp", "avif", "svg", "pdf"};
    for (auto w : kWeb)
        if (ext == w) return true;
    return media_multimodal::is_pro_non_web_image_ext(ext) || media_multimodal::is_video_ext(ext);
}

bool is_folder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> home_dir() {
    const char* h = std::getenv("HOME");
    if (!h || !text::is_valid_utf8(h)) return std::nullopt;
    return std::string(h);
}

// The folders the desktop names in user-dirs.dirs (a localised system calls its desktop
// "~/桌面", say), by key ("DESKTOP", "DOWNLOAD", ...); a key the file does not set, or set to
// the home folder itself (the desktop's way of switching one off), is left out.
std::map<std::string, fs::path> xdg_user_dirs(const fs::path& home) {
    constexpr std::uint64_t kMaxUserDirsBytes = 64 * 1024;
    std::map<std::string, fs::path> out;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path base = config && *config == '/' ? fs::path(config) : home / ".config";
    std::string content;
    try {
        content = read_file_bytes(base / "user-dirs.dirs", kMaxUserDirsBytes);
    } catch (const std::exception&) {
        return out;
    }
    std::string_view rest = content;
    while (!rest.empty()) {
        const auto eol = rest.find('\n');
        std::string_view line = text::trim(rest.substr(0, eol));
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        if (!line.starts_with("XDG_")) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || !line.substr(0, eq).ends_with("_DIR")) continue;
        std::string_view key = line.substr(4, eq - 8);
        std::string_view value = line.substr(eq + 1);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        fs::path dir;
        if (value.starts_with("$HOME/")) dir = home / std::string(value.substr(6));
        else if (value.starts_with("/")) dir = std::string(value);
        else continue;
        if ((dir / "").lexically_normal() != (home / "").lexically_normal()) out[std::string(key)] = dir;
    }
    return out;
}

// The user's folder of `key`, from user-dirs.dirs, else its usual English name under home.
fs::path user_dir(const std::map<std::string, fs::path>& dirs, const fs::path& home, const std::string& key,
                  const char* fallback) {
    auto it = dirs.find(key);
    return it != dirs.end() ? it->second : home / fallback;
}

}  // namespace

LocalDirListing list_local_directory_entries(const std::string& dir_path, bool show_hidden,
                                             const std::optional<fs::path>& vault_root, std::uint16_t port,
                                             const std::string& media_key) {
    std::error_code ec;
    fs::path canonical = fs::canonical(fs::path(dir_path), ec);
    if (ec) throw AppError(fmt::format("无法访问目录（{}）：{}", dir_path, os_error_text(ec.value())));
    if (!is_folder(canonical)) throw AppError(fmt::format("路径不是文件夹：{}", lossy(canonical.string())));

    LocalDirListing out;
    out.current_path = lossy(canonical.string());
    fs::path growing;
    for (const auto& part : canonical) {
        growing /= part;
        std::string label = lossy(part.string());
        out.breadcrumbs.push_back({label, lossy(growing.string())});
    }
    if (canonical != canonical.root_path()) out.parent_path = lossy(canonical.parent_path().string());

    DIR* dir = ::opendir(canonical.c_str());
    if (!dir) throw AppError(fmt::format("读取目录失败：{}", os_error_text(errno)));
    std::size_t seen = 0;
    while (seen < kMaxEntries) {
        errno = 0;
        dirent* d = ::readdir(dir);
        if (!d) break;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        ++seen;
        std::string raw_name = d->d_name;
        std::string name = lossy(raw_name);
        if (!show_hidden && !name.empty() && name[0] == '.') continue;
        fs::path full = canonical / raw_name;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) continue;
        LocalFsEntry e;
        e.name = name;
        e.path = lossy(full.string());
        e.ext = extension_of(raw_name);
        e.modified_ms = modified_ms_of(st);
        if (S_ISREG(st.st_mode)) {
            e.media_type = std::string(media_multimodal::infer_media_type_from_hints(std::nullopt, name));
            e.previewable = previewable_ext(e.ext);
            if (e.previewable && !media_key.empty() && port != 0)
                e.preview_url = fmt::format("http://127.0.0.1:{}/v1/fs/preview?path={}&k={}&max_edge=560", port,
                                            url_encode_query_component(e.path), url_encode_query_component(media_key));
            e.size = static_cast<std::uint64_t>(st.st_size);
            out.files.push_back(std::move(e));
        } else if (S_ISDIR(st.st_mode)) {
            if (e.ext == "app") continue;  // application bundles are not folders to browse
            e.is_dir = true;
            e.media_type = "folder";
            out.folders.push_back(std::move(e));
        }
    }
    ::closedir(dir);

    auto key = [](const LocalFsEntry& e) { return text::to_lower(e.name); };
    std::stable_sort(out.folders.begin(), out.folders.end(),
                     [&](const LocalFsEntry& a, const LocalFsEntry& b) { return key(a) < key(b); });
    std::stable_sort(out.files.begin(), out.files.end(), [&](const LocalFsEntry& a, const LocalFsEntry& b) {
        if (a.modified_ms != b.modified_ms) return a.modified_ms > b.modified_ms;
        return key(a) < key(b);
    });

    auto add_shortcut = [&](const char* id, const char* label, const fs::path& p) {
        if (is_folder(p)) out.shortcuts.push_back({id, label, lossy(p.string()), id});
    };
    if (vault_root) add_shortcut("vault", "当前资产库", *vault_root);
    if (auto home = home_dir()) {
        fs::path h(*home);
        const auto dirs = xdg_user_dirs(h);
        add_shortcut("desktop", "桌面", user_dir(dirs, h, "DESKTOP", "Desktop"));
        add_shortcut("downloads", "下载", user_dir(dirs, h, "DOWNLOAD", "Downloads"));
        add_shortcut("pictures", "图片", user_dir(dirs, h, "PICTURES", "Pictures"));
        add_shortcut("documents", "文档", user_dir(dirs, h, "DOCUMENTS", "Documents"));
        add_shortcut("home", "个人目录", h);
    }
    out.total_files = out.files.size();
    return out;
}

void register_folder_browser_commands(CommandTable& table) {
    table.implement("cmd_list_local_directory", [](CommandContext& ctx, const CommandArgs& args) {
        auto [vault_root, port, key] = ctx.core.state.read([](const SharedCoreState& s) {
            return std::make_tuple(s.vault_root, s.rpc_port, s.internal_media_key);
        });
        std::string dir;
        auto requested = args.opt<std::string>("dirPath");
        if (requested && !text::trim(*requested).empty()) {
            dir = *requested;
        } else if (auto home = home_dir()) {
            const fs::path desktop = user_dir(xdg_user_dirs(*home), *home, "DESKTOP", "Desktop");
            dir = is_folder(desktop) ? desktop.string() : *home;
        } else {
            dir = vault_root ? vault_root->string() : "/";
        }
        return codec::to_ordered(
            list_local_directory_entries(dir, args.opt<bool>("showHidden").value_or(false), vault_root, port, key));
    });
}

}  // namespace brevonix::app
