import { useEffect, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { saveFileDialog } from "../bridge/dialogs.ts";
import type { DetectedCliTool, EaglePluginImportReport, PluginLogEntry } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { EagleBanner, InstallTab, ToolsTab, useCopyCommand, useInstallFlows } from "./PluginCenterTabs.tsx";
import {
  contextMenuItemsOf,
  KIND_INFO,
  manifestOf,
  mainOf,
  neededTools,
  PERMISSION_INFO,
  permissionsOf,
  pluginId,
  pluginName,
  pluginReady,
  pluginVersion,
  previewBindings,
  searchPlugins,
  firstKind,
  sourceLabel,
  toolAvailable,
  toolInfo,
  trustedActions,
  type PluginRecord,
} from "./pluginCatalog.ts";
import "./plugins.css";
import { busyWhile } from "../notices/busyWork.ts";
import { useLocalise } from "../i18n/language.ts";

export interface PluginCenterProps {
  open: boolean;
  plugins: readonly PluginRecord[];
  cliTools: readonly DetectedCliTool[];
  logs: readonly PluginLogEntry[];
  onClose(): void;
  onRefreshPlugins(): Promise<unknown> | void;
  onTogglePlugin(id: string, enabled: boolean): void;
  onUninstallPlugin(id: string): void;
  onLaunchPlugin(plugin: PluginRecord): void;
  onStatus(message: string): void;
}

export type CenterTab = "manage" | "tools" | "install";

const KIND_ICONS: Record<string, string> = { window: "▢", service: "⚙", preview: "◉", inspector: "☰" };

const timeOfDay = (ms: unknown) =>
  typeof ms === "number" ? new Date(ms).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", second: "2-digit" }) : "";

/** The plug-in centre: every plug-in, the local tool chain, and installing or authoring plug-ins. */
export default function PluginCenterModal(props: PluginCenterProps) {
  const t = useLocalise();
  const { plugins, cliTools, logs, onClose, onStatus } = props;
  const [tab, setTab] = useState<CenterTab>("manage");
  const [query, setQuery] = useState("");
  const [clickedId, setClickedId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [editingTool, setEditingTool] = useState<{ name: string; path: string } | null>(null);
  const copy = useCopyCommand(onStatus);
  const [eagleReport, setEagleReport] = useState<EaglePluginImportReport | null>(null);
  const flows = useInstallFlows({
    setBusy,
    onStatus,
    onEagleReport: setEagleReport,
    onDone: async () => {
      await props.onRefreshPlugins();
      setTab("manage");
    },
  });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  if (!props.open) return null;
  const enabled = plugins.filter((p) => p.enabled).length;
  const available = cliTools.filter((t) => t.available).length;
  const filtered = searchPlugins(plugins, query);
  const selected =
    plugins.find((p) => pluginId(p) === clickedId) ?? filtered[0] ?? plugins[0] ?? null;

  const editTool = (name: string) => {
    const record = cliTools.find((t) => t.name === name);
    setEditingTool({ name, path: record?.resolved_path ?? "" });
    setTab("tools");
  };

  return (
    <div className="plugin-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="plugin-dialog plugin-center" role="dialog" aria-modal="true" aria-label={t("翠隼插件中心", "Brevonix Plug-in Centre")}>
        <header className="plugin-center__head">
          <div>
            <strong>{t("翠隼插件中心", "Brevonix Plug-in Centre")}</strong>{" "}
            <span className="plugin-badge">
              {t("已启用", "Enabled")} {enabled} / {plugins.length}
            </span>
            <p className="plugin-muted">{t("四态扩展架构（窗口 · 属性面板 · 格式预览 · 后台动作）· 兼容 Eagle API 与安全白名单 CLI", "Four kinds of plug-in (window · panel · format preview · background action) · Eagle API compatible · approved CLI tools only")}</p>
          </div>
          <div className="plugin-center__head-actions">
            <button type="button" className="plugin-icon-button" title={t("重新扫描插件与本机 CLI 环境", "Scan the plug-ins and local CLI tools again")} onClick={() => void props.onRefreshPlugins()}>
              ⟳
            </button>
            <button type="button" className="plugin-icon-button" title={t("关闭插件中心 (Esc)", "Close the plug-in centre (Esc)")} aria-label={t("关闭插件中心 (Esc)", "Close the plug-in centre (Esc)")} onClick={onClose}>
              ×
            </button>
          </div>
        </header>
        <nav className="plugin-tabs" role="tablist">
          {(
            [
              ["manage", t("插件管理", "Plug-ins")],
              ["tools", t(`本机工具链 (${available}/${cliTools.length})`, `Local Tools (${available}/${cliTools.length})`)],
              ["install", t("安装与开发", "Install & Develop")],
            ] as const
          ).map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} className="plugin-tab" onClick={() => setTab(id)}>
              {label}
            </button>
          ))}
        </nav>
        {eagleReport && <EagleBanner report={eagleReport} onClose={() => setEagleReport(null)} />}
        <div className="plugin-center__body">
          {tab === "manage" && (
            <div className="plugin-manage">
              <aside className="plugin-list">
                <input
                  className="plugin-input"
                  placeholder={t("搜索插件名称或功能…", "Search plug-ins by name or feature…")}
                  value={query}
                  onChange={(e) => setQuery(e.target.value)}
                />
                <div className="plugin-list__actions">
                  <button type="button" className="plugin-button" disabled={busy} onClick={() => void flows.installPackage()}>
                    {t("安装 .vexplugin", "Install .vexplugin")}
                  </button>
                  <button type="button" className="plugin-button" disabled={busy} onClick={() => void flows.importEagle()}>
                    {t("导入 Eagle", "Import Eagle")}
                  </button>
                </div>
                {filtered.length === 0 && <p className="plugin-muted">{t("未找到匹配的插件", "No matching plug-in")}</p>}
                <ul role="listbox" aria-label={t("插件列表", "Plug-in list")}>
                  {filtered.map((plugin) => {
                    const kind = firstKind(plugin);
                    const ready = pluginReady(plugin, cliTools);
                    const on = plugin.enabled === true;
                    return (
                      <li
                        key={pluginId(plugin)}
                        role="option"
                        aria-selected={selected !== null && pluginId(selected) === pluginId(plugin)}
                        className="plugin-list__item"
                        onClick={() => setClickedId(pluginId(plugin))}
                      >
                        <span className="plugin-kind" title={KIND_INFO[kind]?.label}>
                          {KIND_ICONS[kind] ?? "▢"} {KIND_INFO[kind]?.label ?? kind}
                        </span>
                        <span className="plugin-muted">{sourceLabel(plugin.source)}</span>
                        <span className="plugin-list__name">{pluginName(plugin)}</span>
                        {!on ? (
                          <span className="plugin-status plugin-status--off">{t("已停用", "Disabled")}</span>
                        ) : ready ? (
                          <span className="plugin-status plugin-status--ok" title={t("运行正常", "Running")}>
                            ●
                          </span>
                        ) : (
                          <span className="plugin-status plugin-status--warn" title={t("缺少本机外部依赖", "A local tool is missing")}>
                            {t("需装依赖", "Needs Tools")}
                          </span>
                        )}
                      </li>
                    );
                  })}
                </ul>
              </aside>
              <section className="plugin-detail">
                {selected ? (
                  <PluginDetail
                    plugin={selected}
                    cliTools={cliTools}
                    logs={logs}
                    copy={copy}
                    onToggle={props.onTogglePlugin}
                    onUninstall={props.onUninstallPlugin}
                    onLaunch={props.onLaunchPlugin}
                    onEditTool={editTool}
                    onStatus={onStatus}
                  />
                ) : (
                  <p className="plugin-muted">{t("在左侧选择一个插件以查看详情与管理设置", "Choose a plug-in on the left to see and manage it")}</p>
                )}
              </section>
            </div>
          )}
          {tab === "tools" && (
            <ToolsTab
              cliTools={cliTools}
              editing={editingTool}
              setEditing={setEditingTool}
              copy={copy}
              onRefresh={props.onRefreshPlugins}
              onStatus={onStatus}
            />
          )}
          {tab === "install" && (
            <InstallTab busy={busy} flows={flows} onStatus={onStatus} />
          )}
        </div>
      </div>
    </div>
  );
}

function PluginDetail({
  plugin,
  cliTools,
  logs,
  copy,
  onToggle,
  onUninstall,
  onLaunch,
  onEditTool,
  onStatus,
}: {
  plugin: PluginRecord;
  cliTools: readonly DetectedCliTool[];
  logs: readonly PluginLogEntry[];
  copy: ReturnType<typeof useCopyCommand>;
  onToggle(id: string, enabled: boolean): void;
  onUninstall(id: string): void;
  onLaunch(plugin: PluginRecord): void;
  onEditTool(name: string): void;
  onStatus(message: string): void;
}) {
  const t = useLocalise();
  const manifest = manifestOf(plugin);
  const id = pluginId(plugin);
  const on = plugin.enabled === true;
  const main = mainOf(plugin);
  const ready = pluginReady(plugin, cliTools);
  const tools = neededTools(plugin);
  const missing = tools.filter((name) => !toolAvailable(cliTools, name));
  const compat = manifest.compat.includes("eagle");
  const dirPath = plugin.dir_path;
  const permissions = permissionsOf(plugin);
  const trusted = trustedActions(plugin);
  const allLogs = logs.filter((entry) => entry.plugin_id === id);
  const own = allLogs.slice(-20).reverse();
  const bindings = previewBindings(plugin);
  const inspectorKeys = bindings.filter((b) => b.inspector).map((b) => b.key);
  const viewerKeys = bindings.filter((b) => b.viewer).map((b) => b.key);
  const menu = contextMenuItemsOf(plugin);

  const pack = async () => {
    try {
      const chosen = await saveFileDialog({
        title: t(`打包「${pluginName(plugin)}」为 .vexplugin`, `Package “${pluginName(plugin)}” as .vexplugin`),
        defaultPath: `${id}-${pluginVersion(plugin)}.vexplugin`,
        filters: [{ name: t("翠隼插件包", "Brevonix plug-in package"), extensions: ["vexplugin"] }],
      });
      if (!chosen) return;
      const count = await busyWhile(`正在打包插件到 ${chosen}…`, bridgeApi.packPluginZip(dirPath, chosen));
      onStatus(t(`已打包 ${count} 个文件到 ${chosen.split(/[\\/]/).pop() ?? chosen}`, `Packed ${count} files into ${chosen.split(/[\\/]/).pop() ?? chosen}`));
    } catch (failure) {
      onStatus(t(`打包失败：${describeError(failure)}`, `Packing failed: ${describeError(failure)}`));
    }
  };

  return (
    <div className="plugin-detail__inner" data-plugin-id={id}>
      <div className="plugin-detail__title">
        <h3>{pluginName(plugin)}</h3>
        <span className="plugin-muted">v{pluginVersion(plugin)}</span>
        <span className="plugin-badge">{sourceLabel(plugin.source)}</span>
        {compat && <span className="plugin-badge">{t("Eagle API 兼容", "Eagle API compatible")}</span>}
        <label className="plugin-switch">
          <input type="checkbox" checked={on} onChange={() => onToggle(id, !on)} />
          {on ? t("已启用", "Enabled") : t("已停用", "Disabled")}
        </label>
      </div>
      <p className="plugin-muted">
        {id}
        {manifest.author ? ` · ${manifest.author}` : ""}
      </p>
      <p>{manifest.description || t("无插件说明", "No description")}</p>
      <div className="plugin-detail__buttons">
        {on && main && !main.serviceMode && main.url !== "" && (
          <button type="button" className="plugin-button plugin-button--primary" onClick={() => onLaunch(plugin)}>
            {t("打开插件窗口", "Open Plug-in Window")}
          </button>
        )}
        {!ready && missing[0] && (
          <button type="button" className="plugin-button" onClick={() => onEditTool(missing[0]!)}>
            {t("配置本机依赖路径", "Set Tool Paths")}
          </button>
        )}
        {!dirPath.startsWith("official-plugins/") && (
          <button type="button" className="plugin-button" onClick={() => void bridgeApi.revealInFinder(dirPath).catch(() => {})}>
            {t("打开目录", "Open Folder")}
          </button>
        )}
        <button type="button" className="plugin-button" onClick={() => void pack()}>
          {t("打包 .vexplugin", "Package .vexplugin")}
        </button>
        {plugin.source !== "official" && (
          <button type="button" className="plugin-button plugin-button--danger" onClick={() => onUninstall(id)}>
            {t("卸载", "Uninstall")}
          </button>
        )}
      </div>
      {tools.length > 0 && (
        <section className="plugin-section">
          <h4>
            {ready ? t("本机依赖环境已就绪", "Local tools ready") : t("缺少外部本机 CLI 依赖（安装前不会污染右键菜单）", "A local CLI tool is missing (the context menu stays clean until it is installed)")}{" "}
            <span className="plugin-muted">{t(`需要 ${tools.length} 项工具`, `Needs ${tools.length} tools`)}</span>
          </h4>
          <ul>
            {tools.map((name) => {
              const record = cliTools.find((t) => t.name === name);
              const present = toolAvailable(cliTools, name);
              const info = toolInfo(name);
              return (
                <li key={name} className="plugin-tool-row">
                  <code>{name}</code> <span className="plugin-muted">{record?.resolved_path || t("本机未检测到", "not found here")}</span>
                  {!present && <span className="plugin-muted"> {info.description}</span>}
                  {!present && info.install && (
                    <button type="button" className="plugin-button" onClick={() => copy.run(info.install!)}>
                      {copy.copied === info.install ? t("已复制", "Copied") : info.install}
                    </button>
                  )}
                  <button type="button" className="plugin-button" onClick={() => onEditTool(name)}>
                    {t("指定路径", "Set Path")}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      <section className="plugin-section">
        <h4>{t("如何使用与触发入口", "How to use it")}</h4>
        {main && !main.serviceMode && main.url !== "" && <p>• {t("独立窗口：", "Window: ")}{KIND_INFO.window!.description}</p>}
        {inspectorKeys.length > 0 && <p>• {t("属性面板：", "Inspector panel: ")}{inspectorKeys.join(", ")}</p>}
        {viewerKeys.length > 0 && <p>• {t("格式预览：", "Format preview: ")}{viewerKeys.join(", ")}</p>}
        {menu.length > 0 && (
          <p>
            • {t(`右键菜单：${menu.length} 项 `, `Context menu: ${menu.length} `)}{menu.slice(0, 3).join(t("、", ", "))}
            {menu.length > 3 ? t(" 等", " and others") : ""}
          </p>
        )}
      </section>
      <section className="plugin-section">
        <h4>{t("声明权限", "Permissions")} ({permissions.length})</h4>
        <ul>
          {permissions.map((permission) => {
            const info = PERMISSION_INFO[permission];
            return (
              <li key={permission} className={`plugin-permission plugin-permission--${info?.level ?? "read"}`}>
                {info ? `${info.label} ` : ""}
                <code>{permission}</code>
              </li>
            );
          })}
        </ul>
        {trusted.length > 0 && <p className="plugin-muted">{t(`已信任 ${trusted.length} 项 CLI 动作`, `${trusted.length} CLI actions trusted`)}</p>}
      </section>
      <section className="plugin-section">
        <h4>{t("当前插件运行日志", "This plug-in's run log")} ({allLogs.length})</h4>
        {own.length === 0 ? (
          <p className="plugin-muted">{t("暂无此插件的运行记录", "No runs of this plug-in yet")}</p>
        ) : (
          <ol className="plugin-log" aria-label={t("插件运行日志", "Plug-in run log")}>
            {own.map((entry, i) => (
              <li key={i} className={entry.level === "error" ? "plugin-log__error" : undefined}>
                <span className="plugin-muted">{timeOfDay(entry.timestamp_ms)}</span> {entry.message}
              </li>
            ))}
          </ol>
        )}
      </section>
    </div>
  );
}
