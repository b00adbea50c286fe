/*
 * Turns a tool name into the executable that may be run, or refuses it. For a launch, the name is
 * checked first, then a script if the tool needs one, and the file is looked up last: the
 * registered path, the fixed safe folders, and for two tools some folders under HOME. Listing and
 * launching share that lookup, so the list shows what a launch would find. Nothing is cached, so
 * each answer reflects the disk and HOME at the time of the call.
 */
#include "plugins/cli_policy.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "common/errors.h"
#include "common/text.h"
#include "plugins/manifest.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

// The per-user folders where version managers and user installs keep "node" and
// "open-artifact", relative to HOME, tried before the nvm versions.
constexpr std::array<std::string_view, 5> kUserToolFolders = {".volta/bin", ".fnm/current/bin", ".asdf/shims",
                                                               ".npm-global/bin", ".local/bin"};

bool is_allowed(std::string_view name) {
    return std::find(kAllowedCliTools.begin(), kAllowedCliTools.end(), name) != kAllowedCliTools.end();
}

// Compares bytes exactly; is_hard_denied_name does the trimming and lower-casing before it calls
// this.
bool is_denied_exact(std::string_view name) {
    return std::find(kDeniedCliTools.begin(), kDeniedCliTools.end(), name) != kDeniedCliTools.end();
}

// Keeps a name that is appended to a folder from leading out of it. Two dots are refused anywhere,
// so "a..b" fails too.
bool names_other_folder(std::string_view name) {
    return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
           name.find("..") != std::string_view::npos;
}

// Follows symbolic links, and the error code overload makes a missing or unreadable path answer
// false instead of throwing.
bool is_tool_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The file name as UTF-8 text, "" when it is not valid UTF-8.
std::string file_name_text(const fs::path& p) {
    std::string name = p.filename().string();
    return text::is_valid_utf8(name) ? name : std::string();
}

// `dir`/`name` canonicalised, when that is a regular file whose name is not denied.
std::optional<fs::path> checked_candidate(const fs::path& dir, std::string_view name) {
    const fs::path candidate = dir / std::string(name);
    if (!is_tool_file(candidate)) return std::nullopt;
    std::error_code ec;
    // The denial applies to the link's target: a link called "node" that leads to a file with a
    // denied name is passed over.
    fs::path canonical = fs::canonical(candidate, ec);
    if (ec || !is_tool_file(canonical) || is_hard_denied_name(file_name_text(canonical))) return std::nullopt;
    return canonical;
}

// Compares whole path components, so "/p/ab" is not inside "/p/a", although the text starts alike.
// Both paths must be canonical already. A path equal to the root counts as inside, and the
// caller's regular-file test rules that case out.
bool script_inside(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) return true;  // trailing separator
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

}  // namespace

// Folds case for ASCII letters only, whatever the locale, so " SH " is compared as "sh". A blank
// name answers false.
bool is_hard_denied_name(std::string_view name) {
    std::string lowered(text::trim(name));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return !lowered.empty() && is_denied_exact(lowered);
}

// A match in a safe folder is returned as found, without resolving links. Its parent therefore
// stays a safe folder, and cli_search_path need not add another entry for it.
std::optional<fs::path> resolve_binary_in_safe_path(std::string_view name) {
    if (names_other_folder(name)) return std::nullopt;
    std::string_view rest = kSafeCliSearchPath;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // After the last folder there is no colon, so rest becomes empty and the loop ends. With
        // "a:b" the passes see "a", then "b".
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        const fs::path candidate = fs::path(std::string(folder)) / std::string(name);
        if (is_tool_file(candidate)) return candidate;
    }
    // Only these two names are searched for under HOME; any other tool must be in a safe folder or
    // registered.
    if (name != "open-artifact" && name != "node") return std::nullopt;
    const char* home_env = std::getenv("HOME");
    if (!home_env) return std::nullopt;
    const fs::path home(home_env);
    for (std::string_view folder : kUserToolFolders)
        if (auto found = checked_candidate(home / std::string(folder), name)) return found;

    std::vector<std::string> versions;
    std::error_code ec;
    // If the folder is missing, ec is set at once and the loop body never runs. A later listing
    // error ends the loop but keeps the names gathered so far.
    for (fs::directory_iterator it(home / ".nvm" / "versions" / "node", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        // A separate error code, so an entry whose type cannot be read is skipped without ending
        // the listing.
        std::error_code type_ec;
        if (it->is_directory(type_ec)) versions.push_back(it->path().filename().string());
    }
    // Sorting makes the choice independent of the listing order. Names are then tried from the
    // last one back, so with v18.20.0 and v20.11.0 the latter comes first.
    std::sort(versions.begin(), versions.end());
    for (auto v = versions.rbegin(); v != versions.rend(); ++v)
        if (auto found = checked_candidate(home / ".nvm" / "versions" / "node" / *v / "bin", name)) return found;
    return std::nullopt;
}

// Runs at registration and again at each lookup, so a file removed or replaced since then is
// noticed. The name is checked first, and the disk is not touched for a refused tool.
fs::path validate_custom_cli_path(std::string_view tool_name, std::string_view path) {
    const std::string name(text::trim(tool_name));
    if (is_hard_denied_name(name)) throw AppError(fmt::format("安全策略禁止登记高危命令：{}", name));
    if (!is_allowed(name)) throw AppError(fmt::format("仅允许为受控工具白名单登记自定义路径（不支持 '{}'）", name));
    const fs::path given(std::string(text::trim(path)));
    // A relative path would depend on this process's working folder.
    if (!given.is_absolute()) throw AppError("自定义工具路径必须为绝对路径");
    std::error_code ec;
    fs::path canonical = fs::canonical(given, ec);
    if (ec) throw AppError(fmt::format("找不到指定可执行文件：{}", ec.message()));
    if (!is_tool_file(canonical)) throw AppError("指定路径不是可执行文件");
    // The name tested is that of the resolved file, so a harmless-looking link does not hide a
    // denied target. The file need not bear the tool's name.
    const std::string file_name = file_name_text(canonical);
    if (is_hard_denied_name(file_name)) throw AppError(fmt::format("安全策略禁止指向高危解释器：{}", file_name));
    return canonical;
}

std::optional<fs::path> resolve_binary_with_custom(std::string_view name, const CustomCliPaths& custom) {
    if (auto it = custom.find(std::string(name)); it != custom.end()) {
        // A stale registration does not block the tool: the lookup falls back to the standard
        // folders.
        try {
            return validate_custom_cli_path(name, it->second);
        } catch (const AppError&) {
            // A registered path that no longer validates is passed over until the user clears it.
        }
    }
    return resolve_binary_in_safe_path(name);
}

std::vector<DetectedCliTool> detect_available_cli_tools_with_custom(const CustomCliPaths& custom) {
    std::vector<DetectedCliTool> out;
    // Yields one entry per allowed name, in list order; a tool that is not found keeps the
    // record's default values.
    for (std::string_view name : kAllowedCliTools) {
        DetectedCliTool tool;
        tool.name = std::string(name);
        if (auto found = resolve_binary_with_custom(name, custom)) {
            tool.available = true;
            tool.resolved_path = text::from_utf8_lossy(found->string());
        }
        out.push_back(std::move(tool));
    }
    return out;
}

ResolvedCli validate_and_resolve_cli_with_custom(std::string_view binary, const fs::path& plugin_dir,
                                                 const std::optional<std::string>& script_path,
                                                 const CustomCliPaths& custom) {
    const std::string name(text::trim(binary));
    // The order of these checks decides the message. A denied name in other letter case passes
    // this one, but the allowlist also compares exactly and refuses it unless it is listed in that
    // form.
    if (is_denied_exact(name))
        throw AppError(fmt::format("Security Policy: binary '{}' is strictly forbidden for plugins", name));
    if (names_other_folder(name))
        throw AppError(fmt::format("Security Policy: binary '{}' must be a bare allowlisted tool name", name));
    if (!is_allowed(name)) throw AppError(fmt::format("Binary '{}' is not in Brev's allowlisted local CLI tools", name));

    ResolvedCli out;
    // For other tools script_path is ignored and out.script stays empty.
    if (name == "python3" || name == "node") {
        if (!script_path || text::trim(*script_path).empty())
            throw AppError(
                fmt::format("Security Policy: '{}' requires a static scriptPath inside the plugin directory", name));
        const std::string& script = *script_path;
        // This looks at the text alone. The canonical comparison further down catches what text
        // cannot show, such as a link inside the plug-in folder that leads outside.
        if (!is_safe_rel_path(script)) throw AppError(fmt::format("Unsafe plugin script path: {}", script));
        std::error_code ec;
        const fs::path root = fs::canonical(plugin_dir, ec);
        if (ec) throw AppError(fmt::format("Failed canonicalizing plugin dir: {}", ec.message()));
        const fs::path resolved = fs::canonical(plugin_dir / script, ec);
        if (ec) throw AppError(fmt::format("Plugin script not found ({}): {}", script, ec.message()));
        if (!script_inside(resolved, root) || !is_tool_file(resolved))
            throw AppError("Security Policy: script escapes plugin directory boundary");
        // The canonical path is passed on, so the launcher gets the path that was checked and not
        // the manifest's text.
        out.script = resolved;
    }
    // Looked up last, so a bad script is reported even when the tool itself is not installed.
    auto found = resolve_binary_with_custom(name, custom);
    if (!found) throw AppError(fmt::format("Tool '{}' is not installed on this machine", name));
    out.binary = std::move(*found);
    return out;
}

}  // namespace brevonix::plugins
