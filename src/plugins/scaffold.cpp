#include "plugins/scaffold.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/errors.h"
#include "plugins/manifest.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

constexpr const char* kScaffoldInspectorPage = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<style>
  body { margin: 0; padding: 12px; font: 12px -apple-system, system-ui, sans-serif; background: transparent;
         color: var(--text-primary, #e8e8ec); }
  .pill { display: inline-block; padding: 2px 8px; border-radius: 999px; font-size: 10px; font-weight: 600;
          color: var(--accent, #5ac8cc); background: var(--accent-soft, rgba(90,200,204,.16)); }
  .title { margin-top: 6px; font-weight: 600; }
  .dim { margin-top: 4px; opacity: .6; }
</style>
</head>
<body>
<div id="root">正在读取选中资产…</div>
<script>
  const root = document.getElementById('root');
  function render(items) {
    const a = items && items[0];
    if (!a) { root.textContent = '未选择资产'; return; }
    root.innerHTML = '';
    const pill = document.createElement('span');
    pill.className = 'pill';
    pill.textContent = String(a.media_type || '').toUpperCase();
    const title = document.createElement('div');
    title.className = 'title';
    title.textContent = a.title || a.file_name || a.id;
    const dim = document.createElement('div');
    dim.className = 'dim';
    dim.textContent = (a.width ?? '?') + ' × ' + (a.height ?? '?') + ' · ' + (a.provider ?? '');
    root.append(pill, title, dim);
  }
  window.brev?.onSelectionChanged?.((items) => render(items));
</script>
</body>
</html>
)HTML";

constexpr const char* kScaffoldViewerPage = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<style>
  body { margin: 0; padding: 24px; font: 13px ui-monospace, Menlo, monospace; background: transparent;
         color: var(--text-primary, #e8e8ec); }
  h1 { font-size: 15px; color: var(--accent, #5ac8cc); }
  pre { padding: 12px; border-radius: 8px; background: var(--accent-soft, rgba(90,200,204,.16)); white-space: pre-wrap; }
</style>
</head>
<body>
<h1>自定义格式预览器</h1>
<pre id="out">Loading…</pre>
<script>
  window.brev?.asset?.getSelected?.().then((items) => {
    const first = items && items[0];
    document.getElementById('out').textContent = first ? JSON.stringify(first, null, 2) : '{}';
  });
</script>
</body>
</html>
)HTML";

constexpr const char* kScaffoldServicePage = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"></head>
<body>
<script>
  window.brev?.onPluginRun?.(() => {
    window.brev?.ui?.notify?.('后台服务插件已响应运行指令');
  });
</script>
</body>
</html>
)HTML";

constexpr const char* kScaffoldWindowPage = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<style>
  body { margin: 0; padding: 20px; font: 13px -apple-system, system-ui, sans-serif;
         background: var(--bg-canvas, #1a1a1c); color: var(--text-primary, #e8e8ec); }
  h1 { font-size: 16px; }
  button { margin-top: 12px; padding: 6px 16px; border: 0; border-radius: 999px; cursor: pointer;
           color: #fff; background: var(--accent, #5ac8cc); }
  #status { color: var(--accent, #5ac8cc); background: var(--accent-soft, rgba(90,200,204,.16));
            padding: 4px 8px; border-radius: 6px; display: inline-block; }
</style>
</head>
<body>
<h1>翠隼窗口插件模板</h1>
<div id="status">正在读取当前选中资产…</div>
<div><button id="notify">发送测试通知</button></div>
<script>
  window.brev?.asset?.getSelected?.().then((items) => {
    document.getElementById('status').textContent = `当前选中 ${items.length} 项资产`;
  });
  document.getElementById('notify').addEventListener('click', () => {
    window.brev?.ui?.notify?.('来自窗口插件的问候！');
  });
</script>
</body>
</html>
)HTML";

struct ScaffoldTemplate {
    nlohmann::json manifest;
    const char* page_name;
    const char* page;
};

ScaffoldTemplate scaffold_template(std::string_view kind, std::string_view plugin_name) {
    using nlohmann::json;
    const std::string name(plugin_name);
    if (kind == "inspector") {
        json inspector = {{"path", "index.html"}, {"title", name}, {"height", 140}, {"multiSelect", false}};
        return {{{"description", "Custom Inspector extension widget for 翠隼 (QUON) 4.0"},
                 {"permissions", {"assets:read", "ui:notify"}},
                 {"preview", {{"png,jpg,webp", {{"inspector", inspector}}}}}},
                "index.html",
                kScaffoldInspectorPage};
    }
    if (kind == "preview") {
        return {{{"description", "Custom Format Preview extension for 翠隼 (QUON) 4.0"},
                 {"permissions", {"assets:read"}},
                 {"preview", {{"txt,log", {{"viewer", {{"path", "viewer.html"}, {"title", name}}}}}}}},
                "viewer.html",
                kScaffoldViewerPage};
    }
    if (kind == "service") {
        return {{{"description", "Background Service plugin for 翠隼 (QUON) 4.0"},
                 {"permissions", {"assets:read", "ui:notify", "ui:command"}},
                 {"main", {{"url", "index.html"}, {"serviceMode", true}}},
                 {"commands", json::array({{{"id", "ping"}, {"title", fmt::format("运行 {}", name)}}})}},
                "index.html",
                kScaffoldServicePage};
    }
    return {{{"description", "Standalone Window plugin for 翠隼 (QUON) 4.0"},
             {"permissions", {"assets:read", "assets:write", "ui:notify"}},
             {"main", {{"url", "index.html"}, {"width", 680}, {"height", 500}, {"resizable", true}}}},
            "index.html",
            kScaffoldWindowPage};
}

void write_scaffold_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
        throw AppError(std::strerror(errno ? errno : EIO));
}

// The fallback parent sits in the shared temporary folder, where another user could have made
// it first to read or replace what the developer writes there.
void claim_fallback_parent(const fs::path& dest_dir) {
    if (dest_dir.lexically_normal().parent_path() != fs::path(kScaffoldFallbackParent)) return;
    const std::string parent(kScaffoldFallbackParent);
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) throw AppError(std::strerror(errno));
    struct stat st {};
    if (::lstat(parent.c_str(), &st) != 0) throw AppError(std::strerror(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw AppError(fmt::format("{} is not a private folder of this user", parent));
    if ((st.st_mode & 077) != 0 && ::chmod(parent.c_str(), 0700) != 0) throw AppError(std::strerror(errno));
}

}  // namespace

std::string scaffold_manifest_text(std::string_view kind, std::string_view plugin_id, std::string_view plugin_name) {
    ScaffoldTemplate t = scaffold_template(kind, plugin_name);
    t.manifest["schemaVersion"] = 1;
    t.manifest["id"] = std::string(plugin_id);
    t.manifest["version"] = "1.0.0";
    t.manifest["name"] = std::string(plugin_name);
    t.manifest["compat"] = {"eagle"};
    // nlohmann::json keeps object keys sorted, which is the order the file is written in.
    return t.manifest.dump(2);
}

models::PluginManifestV1 scaffold_plugin_template(std::string_view kind, const fs::path& dest_dir,
                                                  std::string_view plugin_id, std::string_view plugin_name) {
    if (!is_valid_plugin_id(plugin_id)) throw AppError(fmt::format("Invalid plugin id: {}", plugin_id));
    claim_fallback_parent(dest_dir);
    std::error_code ec;
    fs::create_directories(dest_dir, ec);
    if (ec) throw AppError(ec.message());
    const ScaffoldTemplate t = scaffold_template(kind, plugin_name);
    write_scaffold_file(dest_dir / "manifest.json", scaffold_manifest_text(kind, plugin_id, plugin_name));
    write_scaffold_file(dest_dir / t.page_name, t.page);
    return load_manifest_from_dir(dest_dir).manifest;
}

}  // namespace brevonix::plugins
