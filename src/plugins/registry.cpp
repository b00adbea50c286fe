#include "plugins/registry.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/atomic_write.h"
#include "common/errors.h"
#include "common/file_io.h"
#include "common/ids.h"
#include "common/paths.h"
#include "common/text.h"
#include "core/plugin_runtime_state.h"
#include "plugins/build_paths.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

fs::path user_plugins_root() {
    if (auto home = resolve_brevonix_home_override()) return *home / "plugins";
    if (auto data = user_data_dir()) return *data / "plugins";
    return fs::path(".") / "plugins";
}

fs::path plugin_registry_file(const fs::path& plugins_root) { return plugins_root / kRegistryFileName; }

models::PluginRegistryPersisted load_plugin_registry(const fs::path& plugins_root) {
    const fs::path file = plugin_registry_file(plugins_root);
    std::error_code ec;
    if (!fs::exists(file, ec)) return {};
    try {
        return models::parse_plugin_registry(read_file_bytes(file));
    } catch (const std::exception&) {
        if (const int err = media::set_aside_rejected(file))
            std::fprintf(stderr, "brevonix: %s could not be moved aside: %s\n", file.c_str(), std::strerror(err));
        return {};
    }
}

std::optional<std::string> save_plugin_registry(const fs::path& plugins_root,
                                                const models::PluginRegistryPersisted& registry) {
    std::error_code ec;
    fs::create_directories(plugins_root, ec);
    if (ec) return ec.message();
    // Replaced whole, so that an interrupted save never leaves half a file that the next
    // start would have to set aside.
    try {
        media::write_atomic_impl(plugin_registry_file(plugins_root), codec::pretty(registry), true);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

void throw_if_registry_unsaved(const std::optional<std::string>& failure) {
    if (failure) throw AppError(fmt::format("插件设置未能保存（{}）：{}；本次更改仅在重启前有效", kRegistryFileName, *failure));
}

std::optional<fs::path> resolve_official_plugins_dir(const std::optional<fs::path>& resource_dir) {
    std::error_code ec;
    if (resource_dir) {
        fs::path dir = *resource_dir / kOfficialPluginsFolder;
        if (fs::is_directory(dir, ec)) return dir;
    }
    fs::path dev = fs::path(BREVONIX_SOURCE_DIR) / "resources" / kOfficialPluginsFolder;
    if (fs::is_directory(dev, ec)) return dev;
    return std::nullopt;
}

std::string sanitize_plugin_id(std::string_view raw, std::string_view fallback) {
    std::string_view chosen = text::trim(raw).empty() ? fallback : raw;
    chosen = text::trim(chosen);
    std::string mapped;
    for (char c : chosen) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        // Each byte of a non-ASCII character becomes a hyphen; the runs collapse below.
        const char out = keep ? c : '-';
        if (out == '-' && !mapped.empty() && mapped.back() == '-') continue;
        mapped += out;
    }
    const auto edge = [](char c) { return c == '-' || c == '.' || c == '_'; };
    std::size_t begin = 0, end = mapped.size();
    while (begin < end && edge(mapped[begin])) ++begin;
    while (end > begin && edge(mapped[end - 1])) --end;
    std::string id = mapped.substr(begin, end - begin);
    if (id.size() < 3) {
        std::string ulid = vault::new_prefixed_id("x").substr(2);
        for (char& c : ulid)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return "eagle.imported." + ulid;
    }
    if (id.starts_with("eagle.")) return id;
    return "eagle." + id;
}

std::optional<std::string> save_registry_logged(PluginRuntimeState& rt, const std::string& log_id) {
    auto failure = save_plugin_registry(rt.plugins_root, rt.registry);
    if (failure) rt.push_log(log_id, "error", fmt::format("插件设置未能保存：{}", *failure));
    return failure;
}

}  // namespace brevonix::plugins
