/*
 * Turns the manifest.json of a folder into a checked LoadedManifest. load_manifest_from_dir reads
 * and parses the text, then hands the result to validate_manifest, which throws at the first
 * broken rule and finishes by asking detect_manifest_kinds what the plug-in offers. The id and
 * path tests look at text alone and never touch the disk. Read and decode errors are rethrown as
 * AppError, so callers see them in the same form as a failed check.
 */
#include "plugins/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/errors.h"
#include "common/text.h"
#include "common/file_io.h"
#include "common/io_error.h"
#include "plugins/registry.h"

namespace brevonix::plugins {

namespace {

// Spelled out as ranges because the result must not depend on the locale; bytes of non-ASCII
// letters fail.
bool is_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

bool blank(std::string_view s) { return text::trim(s).empty(); }

}  // namespace

bool is_valid_plugin_id(std::string_view id) {
    if (id.size() < 2 || id.size() > 64) return false;
    const char first = id.front();
    // Rules out ".", ".." and hidden names such as ".git" as folder names.
    if (first == '.' || first == '_' || first == '-') return false;
    if (!std::all_of(id.begin(), id.end(), is_id_byte)) return false;
    // An installed plug-in's folder is named by its id beside the registry: an id naming the
    // registry or one of its set-aside copies would put a folder in the registry's place.
    std::string lower(id);
    // Folding ASCII alone is enough, since other letters were refused above.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::string_view registry = kRegistryFileName;
    // Equality is tested first, so the index after the prefix always falls inside a longer id. The
    // registry name plus ".1" is refused, while the name plus "x" passes.
    return !(lower == registry || (lower.starts_with(registry) && lower[registry.size()] == '.'));
}

bool is_safe_rel_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    std::size_t start = 0;
    // The bound includes size() so that the part after a trailing slash is looked at as well. For
    // "a/" the parts are "a" and an empty one, and the path passes; for "a/../b" the second part
    // is ".." and it fails.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::string> detect_manifest_kinds(const models::PluginManifestV1& manifest) {
    std::vector<std::string> kinds;
    if (manifest.main && !manifest.main->url.empty()) kinds.push_back(manifest.main->service_mode ? "service" : "window");
    const auto any = [&](auto has) {
        return std::any_of(manifest.preview.begin(), manifest.preview.end(), [&](const auto& e) { return has(e.second); });
    };
    if (any([](const models::PluginPreviewBinding& b) { return b.inspector.has_value(); })) kinds.push_back("inspector");
    if (any([](const models::PluginPreviewBinding& b) { return b.viewer || b.thumbnail; })) kinds.push_back("preview");
    // Commands and command-line actions count only when nothing else was found: a manifest with a
    // viewer and commands gives just "preview".
    if (kinds.empty() && (!manifest.commands.empty() || !manifest.cli_actions.empty())) kinds.push_back("service");
    return kinds;
}

std::vector<std::string> validate_manifest(const models::PluginManifestV1& m) {
    if (m.schema_version != 1) throw AppError(fmt::format("Unsupported schemaVersion: {}", m.schema_version));
    if (!is_valid_plugin_id(m.id)) throw AppError(fmt::format("Invalid plugin id: {}", m.id));
    if (blank(m.name) || blank(m.version)) throw AppError("Plugin name and version are required");
    for (const auto& p : m.permissions) {
        if (std::find(kPluginPermissions.begin(), kPluginPermissions.end(), p) == kPluginPermissions.end())
            throw AppError(fmt::format("Unknown plugin permission: {}", p));
    }
    // An empty main.url is refused here too, so the emptiness test in detect_manifest_kinds
    // matters only when that function is called directly.
    if (m.main && !is_safe_rel_path(m.main->url)) throw AppError(fmt::format("Unsafe main.url: {}", m.main->url));
    for (const auto& [key, binding] : m.preview) {
        if (binding.inspector && !is_safe_rel_path(binding.inspector->path))
            throw AppError(fmt::format("Unsafe inspector path for {}", key));
        if (binding.viewer && !is_safe_rel_path(binding.viewer->path))
            throw AppError(fmt::format("Unsafe viewer path for {}", key));
        // A thumbnail may come without a path; only a path that is given gets checked.
        if (binding.thumbnail && binding.thumbnail->path && !is_safe_rel_path(*binding.thumbnail->path))
            throw AppError(fmt::format("Unsafe thumbnail path for {}", key));
    }
    if (!m.cli_actions.empty()) {
        // The permission must be listed even when no action has a script path.
        if (std::find(m.permissions.begin(), m.permissions.end(), "cli:exec") == m.permissions.end())
            throw AppError("cliActions requires 'cli:exec' permission");
        for (const auto& action : m.cli_actions) {
            if (action.script_path && !is_safe_rel_path(*action.script_path))
                throw AppError(fmt::format("Unsafe cliAction scriptPath: {}", *action.script_path));
        }
    }
    auto kinds = detect_manifest_kinds(m);
    if (kinds.empty()) throw AppError("Plugin must declare main, preview, commands, or cliActions");
    return kinds;
}

LoadedManifest load_manifest_from_dir(const std::filesystem::path& dir) {
    const auto file = dir / "manifest.json";
    // Opened without waiting and read only as a regular file of a manifest's size.
    std::string text;
    try {
        text = read_file_bytes(file, kMaxManifestBytes);
    } catch (const IoError& e) {
        throw AppError(fmt::format("Failed reading {}: {}", file.string(), std::strerror(e.error_number())));
    }
    LoadedManifest loaded;
    try {
        loaded.manifest = models::parse_plugin_manifest(text);
    } catch (const codec::DecodeError& e) {
        throw AppError(fmt::format("Invalid manifest.json: {}", e.message()));
    }
    // Last step before returning, so a caller never receives a manifest that failed a check.
    loaded.kinds = validate_manifest(loaded.manifest);
    return loaded;
}

}  // namespace brevonix::plugins
