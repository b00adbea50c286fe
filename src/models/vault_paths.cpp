/*
 * Decides whether a stored path may be used and turns real paths back into vault-relative text.
 * resolve_vault_path first checks the text alone, then resolves links on disk and compares the
 * result with the resolved root, so both sides of that comparison are canonical.
 */
#include "models/vault_paths.h"

#include "common/text.h"

namespace brevonix::vault {

namespace fs = std::filesystem;

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length is given because the literal holds a NUL, which would otherwise end the set after
    // the backslash.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_lexically_below(const fs::path& base, const fs::path& path) {
    const fs::path b = base.lexically_normal();
    const fs::path p = path.lexically_normal();
    auto bi = b.begin();
    auto pi = p.begin();
    for (; bi != b.end(); ++bi, ++pi) {
        if (bi->empty()) continue;  // the trailing empty component of "dir/"
        if (pi == p.end() || *bi != *pi) return false;
    }
    for (; pi != p.end(); ++pi)
        if (!pi->empty() && *pi != "." && *pi != "..") return true;
    return false;
}

fs::path canonical_vault_root(const fs::path& vault_root) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(vault_root, ec);
    // Reached on real errors such as a loop of links; a root that merely does not exist resolves
    // without one.
    if (ec) c = fs::absolute(vault_root, ec).lexically_normal();
    return c;
}

bool resolves_inside(const fs::path& canonical_root, const fs::path& path) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    return is_lexically_below(canonical_root, real);
}

std::optional<fs::path> resolve_vault_path(const fs::path& vault_root, std::string_view rel_path) {
    if (rel_path.empty() || rel_path.find('\0') != std::string_view::npos) return std::nullopt;
    // Normalising first lets "a/../b" pass as "b", while "a/../../b" becomes "../b" and is refused
    // below.
    const fs::path rel = fs::path(std::string(rel_path)).lexically_normal();
    if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return std::nullopt;
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    const fs::path full = vault_root / rel;
    // The text checks cannot see a link inside the vault that leads out of it; this one can.
    if (!resolves_inside(canonical_vault_root(vault_root), full)) return std::nullopt;
    return full;
}

std::optional<std::string> vault_relative_text(const fs::path& vault_root, const fs::path& path) {
    if (!is_lexically_below(vault_root, path)) return std::nullopt;
    const fs::path rel = path.lexically_normal().lexically_relative(vault_root.lexically_normal());
    if (rel.empty()) return std::nullopt;
    std::string out = text::from_utf8_lossy(rel.generic_string());
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace brevonix::vault
