/*
 * Works out where configuration, data, runtime files and the vault live, and copies folder trees.
 * The locations come from environment variables, with fallbacks under the home folder, the
 * temporary folder or the current one. Looking up a location creates nothing on disk; only the
 * copy does.
 */
#include "common/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "common/errors.h"
#include "common/io_error.h"
#include "common/text.h"

namespace brevonix {

namespace fs = std::filesystem;

namespace {
// A value that is not valid UTF-8 is treated as if the variable were unset, so callers move on to
// their fallback.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s(v);
    if (!text::is_valid_utf8(s)) return std::nullopt;
    return s;
}

// An XDG base folder counts only when it is absolute, as the base-directory rules say.
std::optional<fs::path> xdg_base(const char* var, const char* home_relative) {
    if (auto v = env_text(var); v && !v->empty() && (*v)[0] == '/') return fs::path(*v);
    if (auto home = env_text("HOME"); home && !home->empty()) return fs::path(*home) / home_relative;
    return std::nullopt;
}
}  // namespace

std::optional<fs::path> resolve_brevonix_home_override() {
    auto v = env_text("BREVONIX_HOME");
    if (!v) return std::nullopt;
    // A blank override counts as none; otherwise it would yield relative folders such as "config".
    std::string_view trimmed = text::trim(*v);
    if (trimmed.empty()) return std::nullopt;
    return fs::path(std::string(trimmed));
}

fs::path resolve_config_dir() {
    // The override comes before the XDG variables; the data and runtime folders do not consult it.
    if (auto home = resolve_brevonix_home_override()) return *home / "config";
    if (auto base = xdg_base("XDG_CONFIG_HOME", ".config")) return *base / "brevonix";
    return ".";
}

std::optional<fs::path> user_data_dir() {
    if (auto base = xdg_base("XDG_DATA_HOME", ".local/share")) return *base / "brevonix";
    return std::nullopt;
}

fs::path runtime_dir() {
    if (auto v = env_text("XDG_RUNTIME_DIR"); v && !v->empty() && (*v)[0] == '/') return fs::path(*v) / "brevonix";
    // The user id keeps the folders of different users apart in a shared temporary folder.
    return fs::temp_directory_path() / ("brevonix-" + std::to_string(::getuid()));
}

std::optional<fs::path> default_vault_candidate() {
    if (auto home = resolve_brevonix_home_override()) return *home / "Vault";
    auto home = env_text("HOME");
    if (!home) return std::nullopt;
    return default_vault_under(*home);
}

// The names are tried in order and the first one present is used, so an existing vault keeps its
// place; the last name is for a home with none of them.
fs::path default_vault_under(const fs::path& home) {
    const fs::path pictures = home / "Pictures";
    for (const char* legacy : {"FoliTroveVault", "BraidwickVault", "BrevVault", "VexVault"}) {
        std::error_code ec;
        // Any entry of that name wins, even a plain file: opening it then fails visibly.
        if (fs::symlink_status(pictures / legacy, ec).type() != fs::file_type::not_found && !ec)
            return pictures / legacy;
    }
    return pictures / "QuonVault";
}

std::optional<fs::path> program_resource_dir() {
    std::error_code ec;
    // On Linux this link names the running executable, so the resources are found beside it
    // whatever the current folder is.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self.parent_path() / "resources";
}

void copy_dir_recursive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    // Failing to create the target or to open the source throws, at nested levels too, which ends
    // the whole copy.
    if (ec) throw AppError(os_error_text(ec.value()));
    fs::directory_iterator it(source, ec);
    if (ec) throw AppError(os_error_text(ec.value()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        fs::path dest = target / entry.path().filename();
        std::error_code type_ec;
        // The status of the link itself is read, so a linked folder is not entered and a link
        // cycle cannot recurse for ever. A link to a regular file is copied as that file's
        // content.
        auto status = entry.symlink_status(type_ec);
        if (type_ec) continue;
        if (status.type() == fs::file_type::directory) {
            // The nested call creates its own target first, so empty folders are copied as well.
            copy_dir_recursive(entry.path(), dest);
        } else if (status.type() == fs::file_type::regular ||
                   (status.type() == fs::file_type::symlink && fs::is_regular_file(entry.path(), type_ec))) {
            std::error_code copy_ec;
            fs::copy_file(entry.path(), dest, fs::copy_options::overwrite_existing, copy_ec);
        }
    }
}

}  // namespace brevonix
