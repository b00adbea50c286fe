#include "plugins/skill_plugins.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/errors.h"
#include "common/text.h"
#include "plugins/manifest.h"
#include "plugins/registry.h"

namespace brevonix::plugins {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSkillConfigSlot = "__SKILL_CONFIG__";

constexpr const char* kSkillPage = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<style>
  body { margin: 0; padding: 16px; font: 13px -apple-system, system-ui, sans-serif;
         background: var(--bg-canvas, #1a1a1c); color: var(--text-primary, #e8e8ec); }
  .card { padding: 12px 14px; margin-bottom: 12px; border-radius: 10px; background: var(--accent-soft, rgba(90,200,204,.16)); }
  h1 { margin: 0 0 6px; font-size: 16px; }
  h2 { margin: 0 0 8px; font-size: 13px; }
  .muted { opacity: .65; }
  pre { margin: 0 0 10px; white-space: pre-wrap; word-break: break-all; font: 12px ui-monospace, monospace; }
  button { padding: 6px 14px; border: 0; border-radius: 999px; cursor: pointer; color: #fff; background: var(--accent, #5ac8cc); }
</style>
</head>
<body>
<div class="card"><h1 id="name"></h1><div id="desc" class="muted"></div></div>
<div class="card">
  <h2>已选中翠隼资产上下文（可直接交给 Claude Code / Cursor / Codex）</h2>
  <pre id="context">正在读取选中资产…</pre>
  <button id="copy">复制 Skill + 资产上下文指令</button>
</div>
<div class="card" id="excerpt-card" hidden><h2>SKILL.md 规范摘要</h2><pre id="excerpt"></pre></div>
<script>
  const CONFIG = __SKILL_CONFIG__;
  document.getElementById('name').textContent = CONFIG.name;
  document.getElementById('desc').textContent = CONFIG.description;
  if (CONFIG.skillExcerpt) {
    document.getElementById('excerpt').textContent = CONFIG.skillExcerpt;
    document.getElementById('excerpt-card').hidden = false;
  }
  let instruction = '';
  async function rebuild() {
    const items = (await window.brev.asset.getSelected()) || [];
    const lines = [CONFIG.invocationHint, ''];
    if (CONFIG.skillMdPath) lines.push('Skill 路径: ' + CONFIG.skillMdPath);
    lines.push('选中资产 (' + items.length + ' 项):');
    items.forEach((a, i) => {
      lines.push((i + 1) + '. [' + a.id + '] ' + (a.title || a.file_name || a.id) + ' -> ' + (a.file_abs_path || ''));
    });
    instruction = lines.join('\n');
    document.getElementById('context').textContent = instruction;
  }
  window.brev.onSelectionChanged(() => { rebuild(); });
  rebuild();
  document.getElementById('copy').addEventListener('click', async () => {
    await window.brev.system.copyText(instruction);
    window.brev.ui.notify('已复制 Skill 上下文指令，直接粘贴给 AI Agent 即可执行');
  });
</script>
</body>
</html>
)HTML";

std::optional<std::string> non_blank_trimmed(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view t = text::trim(*value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The first 4000 characters of the SKILL.md; empty when there is none or it is no UTF-8 text.
// At most four bytes per character are read, so a huge or endless file costs nothing.
std::string skill_excerpt(const std::optional<std::string>& path) {
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    if (!in) return {};
    std::string bytes(kSkillExcerptChars * 4, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::string_view view = bytes;
    if (bytes.size() == kSkillExcerptChars * 4) view = text::truncate_utf8_bytes(view, view.size());
    if (!text::is_valid_utf8(view)) return {};
    return std::string(text::take_chars(view, kSkillExcerptChars));
}

void write_skill_file(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
        throw AppError(std::strerror(errno ? errno : EIO));
}

}  // namespace

std::string skill_plugin_id(std::string_view trimmed_name) {
    const std::string sanitized = sanitize_plugin_id(trimmed_name, "agent-skill");
    std::string_view slug = sanitized;
    while (slug.starts_with("eagle.")) slug.remove_prefix(6);
    return fmt::format("skill.{}", slug);
}

std::string skill_page_config(const MountAgentSkillRequest& request, const std::string& description,
                              const std::string& excerpt) {
    const std::string name(text::trim(request.name));
    codec::json config = {
        {"name", name},
        {"description", description},
        {"invocationHint", non_blank_trimmed(request.invocation_hint).value_or("请使用已挂载的 Skill 处理以下翠隼资产：")},
        {"skillMdPath", request.skill_md_path ? codec::json(*request.skill_md_path) : codec::json(nullptr)},
        {"skillExcerpt", excerpt},
    };
    std::string compact = codec::dump_compact(config);
    // Every "<" is written as an escape: "</script" would end the script, and "<!--" followed
    // by "<script" would make the page's parser swallow the rest of the document.
    std::string out;
    out.reserve(compact.size());
    for (char c : compact) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

models::PluginManifestV1 mount_agent_skill_plugin(const fs::path& plugins_root, const MountAgentSkillRequest& request) {
    const std::string name(text::trim(request.name));
    if (name.empty()) throw AppError("请填写 Skill / MCP 动作名称");
    const std::string id = skill_plugin_id(name);
    // Made of letters, digits, ".", "_" and "-" after "skill.", so one folder name inside the
    // root; one that is too long is refused when the folder is read back.
    const fs::path dir = plugins_root / id;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw AppError(ec.message());

    const std::string excerpt = skill_excerpt(request.skill_md_path);
    const std::string description =
        non_blank_trimmed(request.description).value_or(fmt::format("已挂载的 Agent Skill / MCP 扩展动作：{}", name));
    const auto cli = non_blank_trimmed(request.cli_binary);

    models::PluginManifestV1 m;
    m.schema_version = 1;
    m.id = id;
    m.version = "1.0.0";
    m.name = name;
    m.description = description;
    m.author = "Agent Skill / MCP Bridge";
    m.keywords = {"agent-skill", "mcp"};
    m.permissions = {"assets:read", "vault:info", "ui:contextMenu", "ui:notify", "clipboard", "shell:reveal"};
    if (cli) m.permissions.push_back("cli:exec");
    models::PluginMainConfig main;
    main.url = "index.html";
    main.service_mode = false;
    main.width = 680;
    main.height = 520;
    main.min_width = 460;
    main.min_height = 360;
    main.always_on_top = false;
    main.resizable = true;
    main.multiple = false;
    m.main = main;
    m.commands.push_back({"open_skill", fmt::format("运行 Skill：{}", name), std::nullopt, description});
    m.context_menu.push_back({"ctx_skill", fmt::format("发送到 Skill：{}", name), std::nullopt, std::nullopt, "any"});
    if (cli) {
        m.cli_actions.push_back({"run_skill_cli", fmt::format("执行 {}", *cli),
                                 fmt::format("通过受控白名单调用 {} 处理当前选中资产", *cli), *cli, std::nullopt,
                                 std::uint64_t{120000}});
    }

    std::string page = kSkillPage;
    page.replace(page.find(kSkillConfigSlot), kSkillConfigSlot.size(), skill_page_config(request, description, excerpt));
    write_skill_file(dir / "manifest.json", codec::pretty(m));
    write_skill_file(dir / "index.html", page);
    return load_manifest_from_dir(dir).manifest;
}

}  // namespace brevonix::plugins
