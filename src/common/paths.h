#pragma once
// Where the program keeps its own files on Linux, and small folder helpers.
#include <filesystem>
#include <optional>
#include <string>

namespace brevonix {

// `BREVONIX_HOME`, trimmed; blank or unset gives none. With it, configuration, caches and
// plug-ins live inside that folder and several instances may run side by side.
std::optional<std::filesystem::path> resolve_brevonix_home_override();

// The configuration directory: "<override>/config", else "$XDG_CONFIG_HOME/brevonix"
// (or "~/.config/brevonix"), else ".".
std::filesystem::path resolve_config_dir();

// The per-user data folder of the program ("$XDG_DATA_HOME/brevonix" or
// "~/.local/share/brevonix"), or none without a home folder.
std::optional<std::filesystem::path> user_data_dir();

// The per-user folder for this session's sockets and lock files: "$XDG_RUNTIME_DIR/brevonix",
// else "brevonix-{uid}" in the system's temporary folder.
std::filesystem::path runtime_dir();

// The default vault candidate: "<override>/Vault", else under "~/Pictures" the first
// existing legacy folder name, else "~/Pictures/QuonVault"; none without a home folder.
std::optional<std::filesystem::path> default_vault_candidate();
// The same choice under a given home folder: "Pictures/<first existing legacy name>", else
// "Pictures/QuonVault".
std::filesystem::path default_vault_under(const std::filesystem::path& home);

// "resources" in the folder of the running executable, where the build puts what the program
// carries besides code; none when the executable cannot be found.
std::optional<std::filesystem::path> program_resource_dir();

// Copies a folder tree into `target` (merging, replacing files of the same name). A file
// that cannot be copied is skipped; a folder that cannot be made or listed ends the copy
// with that error (AppError). Links to folders are not followed, so a link cannot pull an
// outside tree into the copy.
void copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace brevonix
