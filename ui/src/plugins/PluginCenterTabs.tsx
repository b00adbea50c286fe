import { useCallback, useEffect, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import type { DetectedCliTool, EaglePluginImportReport } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { busyWhile } from "../notices/busyWork.ts";
import { KIND_INFO, toolInfo } from "./pluginCatalog.ts";
import { tr, useLocalise } from "../i18n/language.ts";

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
        onStatus(tr(`已复制安装命令：${command}`, `Copied the install command: ${command}`));
        setCopied(command);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(null), COPIED_MS);
      } catch {
        onStatus(tr("复制失败，请手动选中命令复制", "Copy failed: select the command and copy it by hand"));
      }
    },
    [onStatus],
  );
  return { copied, run: (command: string) => void run(command) };
}

const TIER_WORDS: Record<string, readonly [string, string]> = {
  full_web: ["纯 Web 完全兼容", "Fully compatible (web only)"],
  partial_compat: ["部分兼容", "Partly compatible"],
};
const tierWords = (tier: string) => (TIER_WORDS[tier] ? tr(...TIER_WORDS[tier]!) : undefined);

export interface InstallFlowRoot {
  setBusy(busy: boolean): void;
  onStatus(message: string): void;
  onDone(): Promise<unknown>;
  onEagleReport(report: EaglePluginImportReport): void;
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
      r.onStatus(tr(`${failure}：${describeError(error)}`, `${failure}: ${describeError(error)}`));
      return false;
    } finally {
      r.setBusy(false);
    }
  }, []);

  return {
    installPackage: () =>
      guarded(async () => {
        const path = firstPath(
          await openFileDialog({ title: tr("选择 .vexplugin 插件压缩包", "Choose a .vexplugin Package"), filters: [{ name: tr("翠隼插件包", "Brevonix plug-in package"), extensions: ["vexplugin", "zip"] }] }),
        );
        if (!path) return null;
        await busyWhile("正在校验并安装插件包…", bridgeApi.installPluginZip(path));
        return tr("已安全校验并安装 .vexplugin 插件", "Checked and installed the .vexplugin plug-in");
      }, tr("安装插件失败", "Installing the plug-in failed")),
    importEagle: () =>
      guarded(async () => {
        const path = firstPath(
          await openFileDialog({
            title: tr("选择 Eagle 插件包 (.eagleplugin / .zip)", "Choose an Eagle Plug-in (.eagleplugin / .zip)"),
            filters: [{ name: tr("Eagle 插件包", "Eagle plug-in"), extensions: ["eagleplugin", "zip"] }],
          }),
        );
        if (!path) return null;
        const report = await busyWhile("正在转换导入 Eagle 插件…", bridgeApi.importEaglePlugin(path));
        latest.current.onEagleReport(report);
        const tier = report.compatibility_tier;
        return tr(`已转换导入 Eagle 插件「${report.name}」（${tierWords(tier) ?? tr("检测到 Node 依赖，已输出审计建议", "Node dependencies found: see the audit notes")}）`, `Converted and imported the Eagle plug-in “${report.name}” (${tierWords(tier) ?? tr("检测到 Node 依赖，已输出审计建议", "Node dependencies found: see the audit notes")})`);
      }, tr("导入 Eagle 插件失败", "Importing the Eagle plug-in failed")),
    linkDev: () =>
      guarded(async () => {
        const path = firstPath(await openFileDialog({ directory: true, title: tr("选择包含 manifest.json 的本地开发插件目录", "Choose a Plug-in Folder with a manifest.json") }));
        if (!path) return null;
        await bridgeApi.linkDevPlugin(path);
        return tr(`已热挂载开发插件目录：${path}`, `Mounted the development plug-in folder: ${path}`);
      }, tr("加载开发插件失败", "Loading the development plug-in failed")),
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
        return tr(`已挂载 Agent Skill 插件「${name}」，现已在插件管理中可用`, `Mounted the Agent Skill plug-in “${name}”: it is in the plug-in list now`);
      }, tr("挂载 Agent Skill 失败", "Mounting the Agent Skill failed")),
    scaffold: (fields: { kind: string; id: string; name: string }) =>
      guarded(async () => {
        const id = fields.id.trim();
        const name = fields.name.trim();
        const chosen = firstPath(
          await openFileDialog({ directory: true, title: tr("选择新插件的保存目录（将在该目录写入 manifest.json 与入口文件）", "Choose a Folder for the New Plug-in (manifest.json and the entry file are written there)") }),
        );
        const destDir = chosen || `/tmp/brev-dev-plugins/${id}`;
        await bridgeApi.scaffoldPluginTemplate({ kind: fields.kind, destDir, pluginId: id, pluginName: name });
        return tr(`已生成 ${KIND_INFO[fields.kind]?.label ?? fields.kind} 模板插件并自动挂载：${name}`, `Made a ${KIND_INFO[fields.kind]?.label ?? fields.kind} plug-in from the template and mounted it: ${name}`);
      }, tr("创建模板失败", "Making the template failed")),
  };
}

export type InstallFlows = ReturnType<typeof useInstallFlows>;

export function EagleBanner({ report, onClose }: { report: EaglePluginImportReport; onClose(): void }) {
  const t = useLocalise();
  const tier = report.compatibility_tier;
  const warnings = report.warnings;
  return (
    <div className="plugin-banner" role="status">
      <button type="button" className="plugin-icon-button" aria-label={t("关闭", "Close")} onClick={onClose}>
        ×
      </button>
      <p>
        {tr("已转换导入 Eagle 插件：", "Converted and imported the Eagle plug-in: ")}<b>{report.name}</b>{" "}
        <span className="plugin-badge">{tierWords(tier) ?? tr("检测到 Node/Electron 强依赖", "Needs Node / Electron")}</span>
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
  cliTools: readonly DetectedCliTool[];
  editing: { name: string; path: string } | null;
  setEditing(next: { name: string; path: string } | null): void;
  copy: ReturnType<typeof useCopyCommand>;
  onRefresh(): Promise<unknown> | void;
  onStatus(message: string): void;
}) {
  const t = useLocalise();
  const save = async (name: string, path: string) => {
    try {
      const trimmed = path.trim();
      await bridgeApi.setCustomCliPath(name, trimmed === "" ? null : trimmed);
      await onRefresh();
      onStatus(t(`已更新 ${name} 路径配置`, `Updated the path of ${name}`));
      setEditing(null);
    } catch (failure) {
      onStatus(t(`保存路径失败：${describeError(failure)}`, `Saving the path failed: ${describeError(failure)}`));
    }
  };
  const browse = async (name: string) => {
    try {
      const chosen = firstPath(await openFileDialog({ title: t(`选择 ${name} 可执行文件`, `Choose the ${name} Program`) }));
      if (chosen) setEditing({ name, path: chosen });
    } catch (failure) {
      onStatus(t(`打开文件对话框失败：${describeError(failure)}`, `The file dialog did not open: ${describeError(failure)}`));
    }
  };
  return (
    <section className="plugin-tools">
      <h4>
        {t("安全白名单本机 CLI 工具链", "Approved Local CLI Tools")}{" "}
        <button type="button" className="plugin-button" onClick={() => void onRefresh()}>
          {t("重新探测", "Detect Again")}
        </button>
      </h4>
      <ul>
        {cliTools.map((tool) => {
          const name = tool.name;
          const info = toolInfo(name);
          const present = tool.available;
          const open = editing?.name === name;
          return (
            <li key={name} className="plugin-tool-row" data-tool={name}>
              <code>{name}</code> <span className={present ? "plugin-status--ok" : "plugin-status--warn"}>{present ? t("已就绪", "Ready") : t("未安装", "Not installed")}</span>
              <span className="plugin-muted"> {info.description} </span>
              <span className="plugin-muted">{tool.resolved_path ?? ""}</span>
              {!present && info.install && (
                <button type="button" className="plugin-button" title={t(`复制安装命令：${info.install}`, `Copy the install command: ${info.install}`)} onClick={() => copy.run(info.install!)}>
                  {copy.copied === info.install ? t("已复制", "Copied") : t("安装命令", "Install Command")}
                </button>
              )}
              <button type="button" className="plugin-button" onClick={() => setEditing(open ? null : { name, path: tool.resolved_path ?? "" })}>
                {open ? t("收起", "Hide") : t("配置路径", "Set Path")}
              </button>
              {open && (
                <div className="plugin-tool-editor">
                  <input
                    className="plugin-input"
                    aria-label={t(`${name} 路径`, `${name} path`)}
                    placeholder={`/opt/homebrew/bin/${name}`}
                    value={editing.path}
                    onChange={(e) => setEditing({ name, path: e.target.value })}
                  />
                  <button type="button" className="plugin-button" onClick={() => void browse(name)}>
                    {t("浏览…", "Browse…")}
                  </button>
                  <button type="button" className="plugin-button plugin-button--primary" onClick={() => void save(name, editing.path)}>
                    {t("保存", "Save")}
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
  const t = useLocalise();
  const [skill, setSkill] = useState({ name: "", hint: "", skillPath: "", binary: "" });
  const [template, setTemplate] = useState({ kind: "window", id: "dev.my-brev-plugin", name: tr("我的翠隼扩展", "My Brevonix Extension") });
  const mount = async () => {
    if (skill.name.trim() === "") {
      onStatus(t("请填写要挂载的 Agent Skill / MCP 动作名称", "Fill in the name of the Agent Skill / MCP action to mount"));
      return;
    }
    if (await flows.mountSkill(skill)) setSkill({ name: "", hint: "", skillPath: "", binary: "" });
  };
  const scaffold = () => {
    if (template.id.trim() === "" || template.name.trim() === "") {
      onStatus(t("请填写合法的插件 ID 与名称", "Fill in a valid plug-in ID and name"));
      return;
    }
    void flows.scaffold(template);
  };
  const pickSkill = async () => {
    try {
      const chosen = firstPath(await openFileDialog({ title: t("选择 SKILL.md 文件", "Choose a SKILL.md File"), filters: [{ name: "SKILL.md", extensions: ["md"] }] }));
      if (chosen) setSkill((s) => ({ ...s, skillPath: chosen }));
    } catch (failure) {
      onStatus(t(`打开文件对话框失败：${describeError(failure)}`, `The file dialog did not open: ${describeError(failure)}`));
    }
  };
  return (
    <div className="plugin-install">
      <section className="plugin-section">
        <h4>{t("安装与导入", "Install and Import")}</h4>
        <button type="button" className="plugin-button" disabled={busy} onClick={() => void flows.installPackage()}>
          {t("安装 .vexplugin", "Install .vexplugin")}
        </button>
        <button type="button" className="plugin-button" disabled={busy} onClick={() => void flows.importEagle()}>
          {t("导入 Eagle", "Import Eagle")}
        </button>
        <button type="button" className="plugin-button" disabled={busy} onClick={() => void flows.linkDev()}>
          {t("挂载本地开发目录", "Mount a Development Folder")}
        </button>
      </section>
      <section className="plugin-section">
        <h4>{t("挂载 Agent Skill / MCP 动作", "Mount an Agent Skill / MCP Action")}</h4>
        <input className="plugin-input" aria-label={t("Skill 名称", "Skill name")} placeholder={t("名称", "Name")} value={skill.name} onChange={(e) => setSkill({ ...skill, name: e.target.value })} />
        <input className="plugin-input" aria-label={t("调用提示", "Invocation hint")} placeholder={t("调用提示", "Invocation hint")} value={skill.hint} onChange={(e) => setSkill({ ...skill, hint: e.target.value })} />
        <div className="plugin-row">
          <input className="plugin-input" aria-label={t("SKILL.md 路径", "SKILL.md path")} placeholder={t("SKILL.md 路径", "SKILL.md path")} value={skill.skillPath} onChange={(e) => setSkill({ ...skill, skillPath: e.target.value })} />
          <button type="button" className="plugin-button" onClick={() => void pickSkill()}>
            {t("浏览…", "Browse…")}
          </button>
        </div>
        <input className="plugin-input" aria-label={t("命令行工具", "Command-line tool")} placeholder={t("命令行工具（可选）", "Command-line tool (optional)")} value={skill.binary} onChange={(e) => setSkill({ ...skill, binary: e.target.value })} />
        <button type="button" className="plugin-button plugin-button--primary" disabled={busy || skill.name.trim() === ""} onClick={() => void mount()}>
          {t("立即挂载", "Mount")}
        </button>
      </section>
      <section className="plugin-section">
        <h4>{t("从模板创建插件", "Create a Plug-in from a Template")}</h4>
        <div className="plugin-kind-choice" role="radiogroup" aria-label={t("模板类型", "Template kind")}>
          {TEMPLATE_KINDS.map((kind) => (
            <label key={kind} className="plugin-kind-option">
              <input type="radio" name="plugin-template-kind" checked={template.kind === kind} onChange={() => setTemplate({ ...template, kind })} />
              <b>{KIND_INFO[kind]!.label}</b> <span className="plugin-muted">{KIND_INFO[kind]!.description}</span>
            </label>
          ))}
        </div>
        <input className="plugin-input" aria-label={t("插件 ID", "Plug-in ID")} value={template.id} onChange={(e) => setTemplate({ ...template, id: e.target.value })} />
        <input className="plugin-input" aria-label={t("插件名称", "Plug-in name")} value={template.name} onChange={(e) => setTemplate({ ...template, name: e.target.value })} />
        <button type="button" className="plugin-button plugin-button--primary" disabled={busy} onClick={scaffold}>
          {t("生成模板", "Make Template")}
        </button>
      </section>
    </div>
  );
}
