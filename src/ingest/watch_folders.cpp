#include "ingest/watch_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix::watch_folders {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRootFolderLabel = "本地目录";

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The file's rules, or the reason it has none: missing (nothing to keep) or unreadable.
enum class FileState { Read, Missing, Unreadable };

FileState read_rules(const fs::path& file, std::vector<WatchFolderRule>& out) {
    try {
        out = codec::parse<std::vector<WatchFolderRule>>(read_file_bytes(file));
        return FileState::Read;
    } catch (const IoError& e) {
        out.clear();
        return e.error_number() == ENOENT ? FileState::Missing : FileState::Unreadable;
    } catch (const std::exception&) {
        out.clear();
        return FileState::Unreadable;
    }
}

}  // namespace

fs::path watch_folders_path(const fs::path& config_dir) { return config_dir / kWatchFoldersFileName; }

std::vector<WatchFolderRule> load_watch_folders(const fs::path& config_dir) {
    std::vector<WatchFolderRule> rules;
    (void)read_rules(watch_folders_path(config_dir), rules);
    return rules;
}

std::vector<WatchFolderRule> load_watch_folders_for_change(const fs::path& config_dir) {
    const fs::path file = watch_folders_path(config_dir);
    std::vector<WatchFolderRule> rules;
    if (read_rules(file, rules) != FileState::Unreadable) return rules;
    if (const int err = media::set_aside_rejected(file)) throw IoError::at_path(err, file);
    return rules;
}

void save_watch_folders(const fs::path& config_dir, const std::vector<WatchFolderRule>& rules) {
    std::error_code ignored;
    fs::create_directories(config_dir, ignored);
    media::write_atomic_impl(watch_folders_path(config_dir), codec::pretty(rules), false);
}

std::string new_watch_folder_id() {
    // The prefix is lower case already; only the ULID's letters change.
    return ascii_lower(vault::new_prefixed_id("wf"));
}

CanonicalFolder canonical_watch_folder(std::string_view path) {
    const std::string trimmed(text::trim(path));
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(trimmed.c_str(), nullptr), &std::free);
    if (!resolved) throw AppError("无法访问监听目录：" + os_error_text(errno));
    struct stat st {};
    if (::stat(resolved.get(), &st) != 0 || !S_ISDIR(st.st_mode)) throw AppError("监听目标必须是文件夹");

    const fs::path canonical(resolved.get());
    CanonicalFolder folder;
    folder.path = text::from_utf8_lossy(canonical.native());
    const std::string name = canonical.filename().native();
    folder.default_label = !name.empty() && text::is_valid_utf8(name) ? name : std::string(kRootFolderLabel);
    return folder;
}

std::vector<WatchFolderRule> upsert_watch_folder(const fs::path& config_dir, const CanonicalFolder& folder,
                                                 const WatchFolderChange& change) {
    std::vector<WatchFolderRule> rules = load_watch_folders_for_change(config_dir);
    WatchFolderRule* existing = nullptr;
    for (auto& rule : rules) {
        if (rule.path == folder.path) {
            existing = &rule;
            break;
        }
    }
    if (existing) {
        // A later change stores the label trimmed; a blank one keeps the label there is.
        if (change.label && !is_blank(*change.label)) existing->label = std::string(text::trim(*change.label));
        if (change.enabled) existing->enabled = *change.enabled;
        if (change.default_project_id) {
            if (is_blank(*change.default_project_id))
                existing->default_project_id.reset();
            else
                existing->default_project_id = change.default_project_id;
        }
        if (change.auto_trash_source) existing->auto_trash_source = *change.auto_trash_source;
    } else {
        WatchFolderRule rule;
        rule.id = new_watch_folder_id();
        rule.path = folder.path;
        rule.label = change.label && !is_blank(*change.label) ? *change.label : folder.default_label;
        rule.enabled = change.enabled.value_or(true);
        if (change.default_project_id && !is_blank(*change.default_project_id))
            rule.default_project_id = change.default_project_id;
        rule.auto_trash_source = change.auto_trash_source.value_or(false);
        rule.created_at = vault::now_ms();
        rules.push_back(std::move(rule));
    }
    save_watch_folders(config_dir, rules);
    return rules;
}

std::vector<WatchFolderRule> remove_watch_folder(const fs::path& config_dir, std::string_view path_or_id) {
    std::vector<WatchFolderRule> rules = load_watch_folders_for_change(config_dir);
    std::erase_if(rules, [&](const WatchFolderRule& r) { return r.id == path_or_id || r.path == path_or_id; });
    save_watch_folders(config_dir, rules);
    return rules;
}

}  // namespace brevonix::watch_folders
