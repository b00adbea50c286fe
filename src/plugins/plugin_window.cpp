#include "plugins/plugin_window.h"

#include <fmt/format.h>

#include <stdexcept>

#include "common/atomic_write.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "core/core_services.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "plugins/catalog.h"

namespace brevonix::plugins {

namespace {

std::string plain_window_label(std::string_view plugin_id) {
    std::string label = "plugin-";
    for (char c : plugin_id) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        label += keep ? c : '-';
    }
    return label;
}

struct WindowTarget {
    std::uint16_t port = 0;
    std::string token;
    models::PluginManifestV1 manifest;
    std::vector<std::string> known_ids;
};

}  // namespace

std::string plugin_window_label(std::string_view plugin_id, const std::vector<std::string>& known_ids) {
    std::string label = plain_window_label(plugin_id);
    for (const auto& other : known_ids) {
        if (other != plugin_id && plain_window_label(other) == label)
            return label + "-" + media::compute_sha256_hex(plugin_id).substr(0, 8);
    }
    return label;
}

std::string plugin_window_url(std::uint16_t port, std::string_view plugin_id, std::string_view main_url,
                              std::string_view token, std::string_view theme) {
    while (!main_url.empty() && main_url.front() == '/') main_url.remove_prefix(1);
    std::string path;
    std::size_t start = 0;
    while (start <= main_url.size()) {
        const std::size_t end = std::min(main_url.find('/', start), main_url.size());
        if (start > 0) path += '/';
        path += encoding::percent_encode_component(main_url.substr(start, end - start));
        start = end + 1;
    }
    return fmt::format("http://127.0.0.1:{}/plugins/{}/{}?token={}&theme={}", port,
                       encoding::percent_encode_component(plugin_id), path, encoding::percent_encode_component(token),
                       encoding::percent_encode_component(theme));
}

void register_plugin_window_command(app::CommandTable& table) {
    table.implement("cmd_open_plugin_window", [](app::CommandContext& ctx, const app::CommandArgs& args) {
        const auto plugin_id = args.get<std::string>("pluginId");
        const std::string theme = args.opt<std::string>("theme").value_or("dark");
        WindowTarget target = ctx.core.state.write([&](SharedCoreState& s) {
            auto records = refresh_plugin_catalog_locked(s);
            const PluginRuntimeState& rt = s.plugin_runtime;
            auto token = rt.tokens_by_plugin.find(plugin_id);
            if (token == rt.tokens_by_plugin.end()) throw AppError("插件未启用或不存在");
            auto session = rt.sessions.find(token->second);
            if (session == rt.sessions.end()) throw AppError("插件会话不可用");
            WindowTarget t{s.rpc_port, token->second, session->second.manifest, {}};
            for (const auto& r : records) t.known_ids.push_back(r.manifest.id);
            return t;
        });
        const auto& main = target.manifest.main;
        if (!main) throw AppError("该插件不是独立窗口类型");
        if (target.port == 0) throw AppError("本机安全通道未启动，无法打开插件窗口（端口 47831–47835 被其他程序占用）");

        const std::string label = plugin_window_label(plugin_id, target.known_ids);
        if (ctx.core.shell.focus_plugin_window(label)) return codec::ojson(true);

        app::PluginWindowRequest request;
        request.label = label;
        request.url = plugin_window_url(target.port, plugin_id, main->url, target.token, theme);
        request.title = target.manifest.name;
        request.width = main->width.value_or(720);
        request.height = main->height.value_or(540);
        request.resizable = main->resizable.value_or(true);
        request.always_on_top = main->always_on_top.value_or(false);
        if (main->min_width && main->min_height) request.min_size = std::make_pair(*main->min_width, *main->min_height);
        try {
            ctx.core.shell.open_plugin_window(request);
        } catch (const std::exception& e) {
            throw AppError(fmt::format("创建插件窗口失败: {}", e.what()));
        }
        return codec::ojson(true);
    });
}

}  // namespace brevonix::plugins
