import { useCallback, useEffect, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import type { JsonObject } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { busyWhile } from "../notices/busyWork.ts";
import { KIND_INFO, toolInfo } from "./pluginCatalog.ts";

const text = (value: unknown) => (typeof value === "string" ? value : "");
const firstPath = (chosen: string | string[] | null) => (Array.isArray(chosen) ? chosen[0] : chosen) ?? null;
const COPIED_MS = 1600;

/** Copies an install command and marks its button for a moment. */
export function useCopyCommand(onStatus: (message: string) => void) {
  const [copied, setCopied] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const run = useCallback(
    async (command: string) => {
      try {
        await navigator.clipboard.writeText(command);
        onStatus(`已复制安装命令：${command}`);
        setCopied(command);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(null), COPIED_MS);
      } catch {
        onStatus("复制失败，请手动选中命令复制");
      }
    },
    [onStatus],
  );
  return { copied, run: (command: string) => void run(command) };
}

const TIER_BADGES: Record<string, string> = { full_web: "纯 Web 完全兼容", partial_compat: "部分兼容" };
const TIER_STATUS: Record<string, string> = { full_web: "纯 Web 完全兼容", partial_compat: "部分兼容" };

export interface InstallFlowRoot {
  setBusy(busy: boolean): void;
  onStatus(message: string): void;
  onDone(): Promise<unknown>;
  onEagleReport(report: JsonObject): void;
}

/** The install, import, link, mount and template flows, each ending in a refresh on success. */
export function useInstallFlows(root: InstallFlowRoot) {
  const latest = useRef(root);
  latest.current = root;
  const guarded = useCallback(async (work: () => Promise<string | null>, failure: string) => {
    const r = latest.current;
    r.setBusy(true);
    try {
      const done = await work();
      if (done === null) return false;
      await r.onDone();
      r.onStatus(done);
      return true;
    } catch (error) {
      r.onStatus(`${failure}：${describeError(error)}`);
      return false;
    } finally {
      r.setBusy(false);
    }
  }, []);

  return {
    installPackage: () =>
      guarded(async () => {
        const path = firstPath(
          await openFileDialog({ title: "选择 .vexplugin 插件压缩包", filters: [{ name: "翠隼插件包", extensions: ["vexplugin", "zip"] }] }),
        );
        if (!path) return null;
        await busyWhile("正在校验并安装插件包…", bridgeApi.installPluginZip(path));
        return "已安全校验并安装 .vexplugin 插件";
      }, "安装插件失败"),
    importEagle: () =>
      guarded(async () => {
        const path = firstPath(
          await openFileDialog({
            title: "选择 Eagle 插件包 (.eagleplugin / .zip)",
            filters: [{ name: "Eagle 插件包", extensions: ["eagleplugin", "zip"] }],
          }),
        );
        if (!path) return null;
        const report = await busyWhile("正在转换导入 Eagle 插件…", bridgeApi.importEaglePlugin(path));
        latest.current.onEagleReport(report);
        const tier = text(report.compatibility_tier);
        return `已转换导入 Eagle 插件「${text(report.name)}」（${TIER_STATUS[tier] ?? "检测到 Node 依赖，已输出审计建议"}）`;
      }, "导入 Eagle 插件失败"),
    linkDev: () =>
      guarded(async () => {
        const path = firstPath(await openFileDialog({ directory: true, title: "选择包含 manifest.json 的本地开发插件目录" }));
        if (!path) return null;
        await bridgeApi.linkDevPlugin(path);
        return `已热挂载开发插件目录：${path}`;
      }, "加载开发插件失败"),
    mountSkill: (fields: { name: string; hint: string; skillPath: string; binary: string }) =>
      guarded(async () => {
        const blank = (value: string) => (value.trim() === "" ? null : value.trim());
        const name = fields.name.trim();
        await bridgeApi.mountAgentSkillPlugin({
          name,
          invocation_hint: blank(fields.hint),
          skill_md_path: blank(fields.skillPath),
          cli_binary: blank(fields.binary),
        });
        return `已挂载 Agent Skill 插件「${name}」，现已在插件管理中可用`;
      }, "挂载 Agent Skill 失败"),
    scaffold: (fields: { kind: string; id: string; name: string }) =>
      guarded(async () => {
        const id = fields.id.trim();
        const name = fields.name.trim();
        const chosen = firstPath(
          await openFileDialog({ directory: true, title: "选择新插件的保存目录（将在该目录写入 manifest.json 与入口文件）" }),
        );
        const destDir = chosen || `/tmp/brev-dev-plugins/${id}`;
        await bridgeApi.scaffoldPluginTemplate({ kind: fields.kind, destDir, pluginId: id, pluginName: name });
        return `已生成 ${KIND_INFO[fields.kind]?.label ?? fields.kind} 模板插件并自动挂载：${name}`;
      }, "创建模板失败"),
  };
}

export type InstallFlows = ReturnType<typeof useInstallFlows>;

export function EagleBanner({ report, onClose }: { report: JsonObject; onClose(): void }) {
  const tier = text(report.compatibility_tier);
  const warnings = Array.isArray(report.warnings) ? report.warnings.map(String) : [];
  return (
    <div className="plugin-banner" role="status">
      <button type="button" className="plugin-icon-button" aria-label="关闭" onClick={onClose}>
        ×
      </button>
      <p>
        已转换导入 Eagle 插件：<b>{text(report.name)}</b>{" "}
        <span className="plugin-badge">{TIER_BADGES[tier] ?? "检测到 Node/Electron 强依赖"}</span>
      </p>
      {warnings.map((warning, i) => (
        <p key={i} className="plugin-muted">
          {warning}
        </p>
      ))}
    </div>
  );
}

export function ToolsTab({
  cliTools,
  editing,
  setEditing,
  copy,
  onRefresh,
  onStatus,
}: {
  cliTools: readonly JsonObject[];
  editing: { name: string; path: string } | null;
  setEditing(next: { name: string; path: string } | null): void;
  copy: ReturnType<typeof useCopyCommand>;
  onRefresh(): Promise<unknown> | void;
  onStatus(message: string): void;
}) {
  const save = async (name: string, path: string) => {
    try {
      const trimmed = path.trim();
      await bridgeApi.setCustomCliPath(name, trimmed === "" ? null : trimmed);
      await onRefresh();
      onStatus(`已更新 ${name} 路径配置`);
      setEditing(null);
    } catch (failure) {
      onStatus(`保存路径失败：${describeError(failure)}`);
    }
  };
  const browse = async (name: string) => {
    try {
      const chosen = firstPath(await openFileDialog({ title: `选择 ${name} 可执行文件` }));
      if (chosen) setEditing({ name, path: chosen });
    } catch (failure) {
      onStatus(`打开文件对话框失败：${describeError(failure)}`);
    }
  };
  return (
    <section className="plugin-tools">
      <h4>
        安全白名单本机 CLI 工具链{" "}
        <button type="button" className="plugin-button" onClick={() => void onRefresh()}>
          重新探测
        </button>
      </h4>
      <ul>
        {cliTools.map((tool) => {
          const name = text(tool.name);
          const info = toolInfo(name);
          const present = tool.available === true;
          const open = editing?.name === name;
          return (
            <li key={name} className="plugin-tool-row" data-tool={name}>
              <code>{name}</code> <span className={present ? "plugin-status--ok" : "plugin-status--warn"}>{present ? "已就绪" : "未安装"}</span>
              <span className="plugin-muted"> {info.description} </span>
              <span className="plugin-muted">{text(tool.resolved_path)}</span>
              {!present && info.install && (
                <button type="button" className="plugin-button" title={`复制安装命令：${info.install}`} onClick={() => copy.run(info.install!)}>
                  {copy.copied === info.install ? "已复制" : "安装命令"}
                </button>
              )}
              <button type="button" className="plugin-button" onClick={() => setEditing(open ? null : { name, path: text(tool.resolved_path) })}>
                {open ? "收起" : "配置路径"}
              </button>
              {open && (
                <div className="plugin-tool-editor">
                  <input
                    className="plugin-input"
                    aria-label={`${name} 路径`}
                    placeholder={`/opt/homebrew/bin/${name}`}
                    value={editing.path}
                    onChange={(e) => setEditing({ name, path: e.target.value })}
                  />
                  <button type="button" className="plugin-button" onClick={() => void browse(name)}>
                    浏览…
                  </button>
                  <button type="button" className="plugin-button plugin-button--primary" onClick={() => void save(name, editing.path)}>
                    保存
                  </button>
                </div>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

const TEMPLATE_KINDS = ["window", "service", "preview", "inspector"] as const;

export function InstallTab({ busy, flows, onStatus }: { busy: boolean; flows: InstallFlows; onStatus(message: string): void }) {
  const [skill, setSkill] = useState({ name: "", hint: "", skillPath: "", binary: "" });
  const [template, setTemplate] = useState({ kind: "window", id: "dev.my-brev-plugin", name: "我的翠隼扩展" });
  const mount = async () => {
    if (skill.name.trim() === "") {
      onStatus("请填写要挂载的 Agent Skill / MCP 动作名称");
      return;
    }
    if (await flows.mountSkill(skill)) setSkill({ name: "", hint: "", skillPath: "", binary: "" });
  };
  const scaffold = () => {
    if (template.id.trim() === "" || template.name.trim() === "") {
      onStatus("请填写合法的插件 ID 与名称");
      return;
    }
    void flows.scaffold(template);
  };
  const pickSkill = async () => {
    try {
      const chosen = firstPath(await openFileDialog({ title: "选择 SKILL.md 文件", filters: [{ name: "SKILL.md", extensions: ["md"] }] }));
      if (chosen) setSkill((s) => ({ ...s, skillPath: chosen }));
    } catch (failure) {
      onStatus(`打开文件对话框失败：${describeError(failure)}`);
    }
  };
  return (
    <div className="plugin-install">
      <section className="plugin-section">
        <h4>安装与导入</h4>
        <button type="button" className="plugin-button" disabled={busy} onClick={() => void flows.installPackage()}>
          安装 .vexplugin
        </button>
        <button type="button" className="plugin-button" disabled={busy} onClick={() => void flows.importEagle()}>
          导入 Eagle
        </button>
        <button type="button" className="plugin-button" disabled={busy} onClick={() => void flows.linkDev()}>
          挂载本地开发目录
        </button>
      </section>
      <section className="plugin-section">
        <h4>挂载 Agent Skill / MCP 动作</h4>
        <input className="plugin-input" aria-label="Skill 名称" placeholder="名称" value={skill.name} onChange={(e) => setSkill({ ...skill, name: e.target.value })} />
        <input className="plugin-input" aria-label="调用提示" placeholder="调用提示" value={skill.hint} onChange={(e) => setSkill({ ...skill, hint: e.target.value })} />
        <div className="plugin-row">
          <input className="plugin-input" aria-label="SKILL.md 路径" placeholder="SKILL.md 路径" value={skill.skillPath} onChange={(e) => setSkill({ ...skill, skillPath: e.target.value })} />
          <button type="button" className="plugin-button" onClick={() => void pickSkill()}>
            浏览…
          </button>
        </div>
        <input className="plugin-input" aria-label="命令行工具" placeholder="命令行工具（可选）" value={skill.binary} onChange={(e) => setSkill({ ...skill, binary: e.target.value })} />
        <button type="button" className="plugin-button plugin-button--primary" disabled={busy || skill.name.trim() === ""} onClick={() => void mount()}>
          立即挂载
        </button>
      </section>
      <section className="plugin-section">
        <h4>从模板创建插件</h4>
        <div className="plugin-kind-choice" role="radiogroup" aria-label="模板类型">
          {TEMPLATE_KINDS.map((kind) => (
            <label key={kind} className="plugin-kind-option">
              <input type="radio" name="plugin-template-kind" checked={template.kind === kind} onChange={() => setTemplate({ ...template, kind })} />
              <b>{KIND_INFO[kind]!.label}</b> <span className="plugin-muted">{KIND_INFO[kind]!.description}</span>
            </label>
          ))}
        </div>
        <input className="plugin-input" aria-label="插件 ID" value={template.id} onChange={(e) => setTemplate({ ...template, id: e.target.value })} />
        <input className="plugin-input" aria-label="插件名称" value={template.name} onChange={(e) => setTemplate({ ...template, name: e.target.value })} />
        <button type="button" className="plugin-button plugin-button--primary" disabled={busy} onClick={scaffold}>
          生成模板
        </button>
      </section>
    </div>
  );
}
