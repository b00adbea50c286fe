#pragma once
// Paths that come out of sidecars and index rows are outside input: a crafted `meta.json`
// or a damaged row must not make the program read, serve or delete a file elsewhere. Every
// stored path goes through these checks before a file is touched.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevonix::vault {

// One plain path component: not empty, not "." or "..", and without "/", "\" or NUL.
bool is_plain_file_name(std::string_view name);

// True when `path`, with every symbolic link resolved (the parts that do not exist yet
// taken as written), lies strictly below `canonical_root`. `canonical_root` must already
// be canonical (see canonical_vault_root).
bool resolves_inside(const std::filesystem::path& canonical_root, const std::filesystem::path& path);

// The vault root with its links resolved, or the root made absolute when it does not exist.
std::filesystem::path canonical_vault_root(const std::filesystem::path& vault_root);

// The file a vault-relative path names: relative, without ".." after lexical
// normalisation, and still inside the vault once links are resolved. Nothing otherwise.
std::optional<std::filesystem::path> resolve_vault_path(const std::filesystem::path& vault_root,
                                                        std::string_view rel_path);

// The vault-relative text of a path below the root ("assets/2025/01/ast_x/a.png"), with
// "/" separators and invalid UTF-8 replaced; nothing when the path is not below the root
// (compared lexically, component by component).
std::optional<std::string> vault_relative_text(const std::filesystem::path& vault_root,
                                               const std::filesystem::path& path);

// True when `path` lies below `base`, compared component by component after lexical
// normalisation (no file-system access).
bool is_lexically_below(const std::filesystem::path& base, const std::filesystem::path& path);

}  // namespace brevonix::vault
