/*
 * Builds the list of available plug-ins from the official folder, the installed folder and linked
 * development folders, and gives each enabled one a session token. A refresh gathers candidate
 * folders, loads their manifests, keeps one folder per plug-in id and replaces the session and
 * token maps in the shared state. It reads the registry and folder paths from that same state, so
 * these must be set beforehand, and the startup function does both within one state.write call.
 */
#include "plugins/catalog.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "common/random_hex.h"
#include "common/text.h"
#include "core/shared_state.h"
#include "plugins/manifest.h"
#include "plugins/registry.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

struct Candidate {
    const char* source;
    fs::path dir;
};

// Uses error codes throughout, so a folder that cannot be read counts as having no manifest.
bool holds_manifest(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    (void)fs::status(dir / "manifest.json", ec);
    return !ec && fs::exists(dir / "manifest.json", ec);
}

// The sub-folders holding a manifest, by name so that a refresh sees them in a fixed order.
void add_children(std::vector<Candidate>& out, const char* source, const fs::path& root) {
    std::error_code ec;
    std::vector<fs::path> dirs;
    // An error ends the walk without throwing; sub-folders found up to then are kept.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (holds_manifest(it->path())) dirs.push_back(it->path());
    }
    std::sort(dirs.begin(), dirs.end());
    for (auto& dir : dirs) out.push_back({source, std::move(dir)});
}

}  // namespace

std::vector<InstalledPluginRecord> refresh_plugin_catalog_locked(SharedCoreState& state) {
    PluginRuntimeState& rt = state.plugin_runtime;
    std::vector<Candidate> candidates;
    if (state.official_plugins_dir) add_children(candidates, "official", *state.official_plugins_dir);
    if (!rt.plugins_root.empty()) add_children(candidates, "installed", rt.plugins_root);
    for (const auto& link : rt.registry.dev_links)
        if (holds_manifest(link)) candidates.push_back({"dev", fs::path(link)});
    // Reversing puts development links first, then installed, then official folders, and the first
    // folder seen for an id wins. A linked copy thus hides an installed one with the same id, and
    // of two links the later one wins.
    std::reverse(candidates.begin(), candidates.end());

    std::set<std::string> seen;
    std::map<std::string, PluginSessionInfo> sessions;
    std::map<std::string, std::string> tokens;
    std::vector<InstalledPluginRecord> records;
    for (const auto& c : candidates) {
        LoadedManifest loaded;
        try {
            loaded = load_manifest_from_dir(c.dir);
        } catch (const std::exception&) {
            // Skipped before its id is noted, so a broken development copy does not hide a working
            // installed one.
            continue;
        }
        const std::string id = loaded.manifest.id;
        if (!seen.insert(id).second) continue;
        const auto& disabled = rt.registry.disabled_ids;
        // A disabled plug-in is still listed and still hides lower-ranked copies of its id, but
        // gets no session or token.
        const bool enabled = std::find(disabled.begin(), disabled.end(), id) == disabled.end();
        InstalledPluginRecord record;
        if (enabled) {
            auto kept = rt.tokens_by_plugin.find(id);
            // An existing token is reused, so a refresh does not cut off a plug-in that is already
            // running with it.
            std::string token = kept != rt.tokens_by_plugin.end() ? kept->second : generate_random_hex(32);
            // The session takes its own copy of the manifest, and must do so before the record
            // moves the original away below.
            PluginSessionInfo session{id, c.dir,
                                      std::set<std::string>(loaded.manifest.permissions.begin(),
                                                            loaded.manifest.permissions.end()),
                                      loaded.manifest};
            sessions.emplace(token, std::move(session));
            tokens.emplace(id, token);
            record.session_token = std::move(token);
        }
        record.manifest = std::move(loaded.manifest);
        record.kinds = std::move(loaded.kinds);
        record.source = c.source;
        record.enabled = enabled;
        record.dir_path = text::from_utf8_lossy(c.dir.string());
        if (auto trusted = rt.registry.trusted_cli_actions.find(id); trusted != rt.registry.trusted_cli_actions.end())
            record.trusted_cli_actions = trusted->second;
        records.push_back(std::move(record));
    }
    // Both maps are replaced only after the loop, so an exception on the way leaves the old
    // sessions and tokens in place. Plug-ins now disabled or gone lose theirs here.
    rt.sessions = std::move(sessions);
    rt.tokens_by_plugin = std::move(tokens);
    // Being stable, the sort leaves plug-ins with equal names in the order of precedence set
    // above.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.manifest.name < b.manifest.name;  // std::string compares bytes as unsigned char
    });
    return records;
}

void start_plugin_platform(SharedState& state, const std::optional<fs::path>& resource_dir,
                           const fs::path& plugins_root) {
    // The official folder and the registry are looked up before state.write, so that this work is
    // not done inside it.
    auto official = resolve_official_plugins_dir(resource_dir);
    auto registry = load_plugin_registry(plugins_root);
    state.write([&](SharedCoreState& s) {
        s.official_plugins_dir = std::move(official);
        s.plugin_runtime.plugins_root = plugins_root;
        s.plugin_runtime.registry = std::move(registry);
        (void)refresh_plugin_catalog_locked(s);
    });
}

}  // namespace brevonix::plugins
