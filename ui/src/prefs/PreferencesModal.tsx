import { Check, Monitor, Moon, RefreshCw, Sun, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { McpHubStatus, VaultHealthReport, VaultOverviewState } from "../bridge/records.ts";
import type { DisplayPrefs, ViewLayout } from "../layout/layoutValues.ts";
import { keyCaps } from "../keys/keyLabels.ts";
import { uiVersion } from "../version.ts";
import { AboutTab, type AboutApi, type UpdateCheckResult } from "./AboutTab.tsx";
import { PerformanceTab, type PerfApi } from "./PerformanceTab.tsx";
import { brandName, type InterfacePreferences, type ThemeMode } from "./preferences.ts";
import { localiser, PrefsCheck, PrefsChoice, PrefsRow, PrefsSection } from "./prefsParts.tsx";
import { ShortcutsTab } from "./ShortcutsTab.tsx";
import "./prefs.css";

export const PREFERENCE_TABS = [
  ["general", "通用", "General"],
  ["appearance", "主题与外观", "Appearance"],
  ["viewer", "浏览与预览", "Viewer"],
  ["shortcuts", "快捷键", "Shortcuts"],
  ["extension", "浏览器副驾", "Browser Copilot"],
  ["agent", "AI 助理与 MCP", "AI Agent & MCP"],
  ["performance", "性能与维护", "Performance"],
  ["about", "关于", "About"],
] as const;
export type PreferenceTab = (typeof PREFERENCE_TABS)[number][0];

export const MAX_RECENT_VAULTS_SHOWN = 5;

export interface PreferencesModalProps {
  open: boolean;
  initialTab?: PreferenceTab;
  prefs: InterfacePreferences;
  overview: VaultOverviewState;
  viewLayout: ViewLayout;
  displayPrefs: DisplayPrefs;
  collapseLineage: boolean;
  windowPinned: boolean;
  clipboardWatchEnabled?: boolean;
  mcpHubStatus?: McpHubStatus | null;
  extensionPanel?: ReactNode;
  agentPanel?: ReactNode;
  /** The account card, shown at the top of the general tab. */
  accountPanel?: ReactNode;
  api: PerfApi & AboutApi;
  onUpdatePrefs(patch: Partial<InterfacePreferences>): void;
  onChangeViewLayout(layout: ViewLayout): void;
  onChangeDisplayPrefs(patch: Partial<DisplayPrefs>): void;
  onToggleCollapseLineage(): void;
  /** Null where there is no window to keep on top (the browser shell). */
  onToggleWindowPin: (() => void) | null;
  onSwitchVault(): void | Promise<void>;
  onSelectRecentVault(path: string): void;
  onRevealVaultInFinder(): void;
  onSelectPreferredEditor?(appPath: string | null): void;
  onOpenExtensionGuide(): void;
  onOpenPluginCenter?(): void;
  onRebuildIndex?(): Promise<unknown>;
  onCheckVaultHealth?(): Promise<VaultHealthReport | null | undefined>;
  onExportDiagnosticBundle?(): Promise<unknown>;
  onSeedSampleProject?(): Promise<unknown>;
  onClearSampleProject?(): Promise<unknown>;
  onToggleClipboardWatch(enabled: boolean): void;
  onRestartOnboarding(): void;
  onOpenAgentHub?(): void;
  onRefreshExtensionTab?(): void;
  onRefreshAgentTab?(): void;
  onCheckAppUpdate?(): Promise<UpdateCheckResult>;
  onInstallAppUpdate?(): void;
  onClose(): void;
}

const lastComponent = (path: string) => path.split(/[/\\]/u).filter((part) => part !== "").at(-1) ?? path;

/** The settings centre: a tab list at the left, the chosen tab's sections at the right. */
export function PreferencesModal(props: PreferencesModalProps) {
  const { open, initialTab = "general", prefs, overview, onClose } = props;
  const [tab, setTab] = useState<PreferenceTab>(initialTab);
  const t = localiser(prefs.language);
  // While a key is recorded, the shortcuts tab takes every key, Escape included.
  const recording = useRef(false);

  useEffect(() => {
    if (open) setTab(initialTab);
  }, [open, initialTab]);

  useEffect(() => {
    if (!open) return;
    if (tab === "extension") props.onRefreshExtensionTab?.();
    if (tab === "agent") props.onRefreshAgentTab?.();
    // Entering a tab refreshes it; a new callback identity alone does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, tab]);

  // Escape outside a recording closes the dialog; in a field it only leaves the field and the
  // workbench's Escape chain closes the dialog.
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing || event.keyCode === 229 || recording.current) return;
      const target = event.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA")) {
        target.blur();
        return;
      }
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [open, onClose]);

  if (!open) return null;
  const port = overview.rpc_port;
  const label = (id: PreferenceTab) => {
    const row = PREFERENCE_TABS.find(([tabId]) => tabId === id)!;
    return t(row[1], row[2]);
  };
  const closeThen = (action: (() => void) | undefined) => () => {
    onClose();
    action?.();
  };

  return (
    <div className="prefs-layer" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="prefs-panel glass-popover studio-slide-enter" role="dialog" aria-modal="true" aria-label={t("偏好设置", "Preferences")}>
        <nav className="prefs-nav">
          <div className="prefs-nav__brand">
            <img src="./brev-mark.png" alt="" width={28} height={28} />
            <div>
              <div className="prefs-nav__title">{t("偏好设置", "Preferences")}</div>
              <div className="prefs-muted">
                {brandName(prefs.language)} v{uiVersion} · {keyCaps("Ctrl+,").join("+")}
              </div>
            </div>
          </div>
          <div role="tablist" aria-orientation="vertical" className="prefs-tabs">
            {PREFERENCE_TABS.map(([id]) => (
              <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => setTab(id)}>
                {label(id)}
              </button>
            ))}
          </div>
          <div className="prefs-nav__foot prefs-muted">
            <div>
              {brandName(prefs.language)} v{uiVersion}
            </div>
            <div>{typeof port === "number" && port > 0 ? `127.0.0.1:${port}` : t("本地通道未启动", "Local channel not running")}</div>
          </div>
        </nav>
        <div className="prefs-main">
          <header className="prefs-main__head">
            <h2>{label(tab)}</h2>
            {tab === "agent" && <AgentBadge t={t} status={props.mcpHubStatus ?? null} />}
            {tab === "agent" && (
              <button type="button" className="prefs-button" onClick={() => props.onRefreshAgentTab?.()}>
                <RefreshCw size={13} /> {t("刷新状态", "Refresh")}
              </button>
            )}
            <button type="button" className="icon-button prefs-close" title={t("关闭偏好设置 (Esc)", "Close Preferences (Esc)")} aria-label={t("关闭偏好设置 (Esc)", "Close Preferences (Esc)")} onClick={onClose}>
              <X size={16} />
            </button>
          </header>
          <div className="prefs-body" role="tabpanel">
            {tab === "general" && <GeneralTab {...props} t={t} closeThen={closeThen} />}
            {tab === "appearance" && <AppearanceTab {...props} t={t} />}
            {tab === "viewer" && <ViewerTab {...props} t={t} />}
            {tab === "shortcuts" && <ShortcutsTab t={t} prefs={prefs} onUpdatePrefs={props.onUpdatePrefs} onRecordingChange={(on) => (recording.current = on)} />}
            {tab === "extension" &&
              (props.extensionPanel ?? (
                <PrefsSection title={t("浏览器副驾与扩展捕获通道", "Browser Copilot & Capture Bridge")}>
                  <PrefsRow label={typeof port === "number" && port > 0 ? `http://127.0.0.1:${port}` : t("本地通道未启动", "Local channel not running")}>
                    <button type="button" className="prefs-button" onClick={closeThen(props.onOpenExtensionGuide)}>
                      {t("打开副驾工作台", "Open Copilot Workbench")}
                    </button>
                  </PrefsRow>
                </PrefsSection>
              ))}
            {tab === "agent" &&
              (props.agentPanel ?? (
                <PrefsSection title={t("本地 AI 助理与 MCP 接入中心", "Local AI Agent & MCP Hub")}>
                  <button type="button" className="prefs-button" disabled={!props.onOpenAgentHub} onClick={closeThen(props.onOpenAgentHub)}>
                    {t("打开 AI 助理治理中心", "Open AI Agent Hub")}
                  </button>
                </PrefsSection>
              ))}
            {tab === "performance" && (
              <PerformanceTab
                t={t}
                api={props.api}
                hasSampleProject={overview.has_sample_project}
                onRebuildIndex={props.onRebuildIndex}
                onCheckVaultHealth={props.onCheckVaultHealth}
                onExportDiagnosticBundle={props.onExportDiagnosticBundle}
                onSeedSampleProject={props.onSeedSampleProject}
                onClearSampleProject={props.onClearSampleProject}
              />
            )}
            {tab === "about" && (
              <AboutTab
                t={t}
                language={prefs.language}
                api={props.api}
                onCheckAppUpdate={props.onCheckAppUpdate}
                onInstallAppUpdate={props.onInstallAppUpdate}
                onOpenPluginCenter={props.onOpenPluginCenter}
                onClose={onClose}
              />
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

type Localise = ReturnType<typeof localiser>;

function AgentBadge({ t, status }: { t: Localise; status: McpHubStatus | null }) {
  if (!status) return null;
  const online = typeof status.online_count === "number" ? status.online_count : 0;
  const [text, tone] =
    status.enabled === false
      ? [t("已关闭", "Disabled"), "danger"]
      : online > 0
        ? [t(`已连接 ${online} 个客户端`, `${online} live`), "success"]
        : [t("未连接", "Not Connected"), "gold"];
  return <span className={`prefs-pill prefs-pill--${tone}`}>{text}</span>;
}

function GeneralTab(props: PreferencesModalProps & { t: Localise; closeThen(action?: () => void): () => void }) {
  const { t, prefs, overview, closeThen } = props;
  const vaultPath = overview.vault_path ?? "";
  const recent = overview.recent_vaults.slice(0, MAX_RECENT_VAULTS_SHOWN);
  const editors = overview.detected_editors;
  return (
    <>
      {props.accountPanel && <PrefsSection title={t("翠隼账号与云端积分", "Account & Cloud Credits")}>{props.accountPanel}</PrefsSection>}
      <PrefsSection title={t("产品语言与品牌显示", "Language & Brand Edition")}>
        <PrefsRow
          label={t("界面显示语言", "Display Language")}
          note={t(
            "中文版显示「翠隼」，英文版显示「Brevonix」，并同步刷新系统菜单栏",
            "The Chinese edition shows 翠隼, the English edition Brevonix; the system menu follows",
          )}
        >
          <PrefsChoice
            value={prefs.language}
            options={[
              ["zh-CN", "简体中文 · 翠隼"],
              ["en", "English · Brevonix"],
            ]}
            onChange={(language) => props.onUpdatePrefs({ language })}
          />
        </PrefsRow>
      </PrefsSection>
      <PrefsSection title={t("窗口与启动行为", "Window & Lifecycle")}>
        <PrefsCheck
          label={t("关闭主窗口时常驻菜单栏托盘", "Minimize to Menubar Tray on Close")}
          note={t(
            "保持本机 RPC 通道在线，浏览器副驾可持续无感归档（关闭后点红叉直接退出应用）",
            "Keep localhost RPC alive for browser extension capture when main window closes",
          )}
          checked={prefs.closeToTray}
          onChange={(closeToTray) => props.onUpdatePrefs({ closeToTray })}
        />
        {props.onToggleWindowPin && (
          <PrefsCheck
            label={t("主窗口始终置顶（参考图悬浮模式）", "Always Keep Window on Top")}
            note={t("对照参考图作画时让工作台浮在其他窗口之上", "Keep the studio above other windows while working from references")}
            checked={props.windowPinned}
            onChange={() => props.onToggleWindowPin?.()}
          />
        )}
        <PrefsCheck
          label={t("默认折叠同族历史迭代版本", "Collapse Version Stacks by Default")}
          note={t(
            "画廊中仅展示每个版本族的封面定稿，在检视器或血缘视图中展开全部版本",
            "Show only the cover winner per lineage stack in gallery grids",
          )}
          checked={props.collapseLineage}
          onChange={() => props.onToggleCollapseLineage()}
        />
        <PrefsRow
          label={t("默认外部精修编辑器", "Default External Editor")}
          note={t("用于右键「外部编辑器精修」与 PSD 保存回写为 V(n+1) 衍生版", "Used by “Refine in external editor” and PSD write-back as V(n+1)")}
        >
          <select
            value={overview.preferred_editor_app ?? ""}
            aria-label={t("默认外部精修编辑器", "Default External Editor")}
            onChange={(event) => props.onSelectPreferredEditor?.(event.target.value || null)}
          >
            <option value="">{t("自动检测首个可用编辑器", "Auto-detect first installed")}</option>
            {editors.map((editor) => (
              <option key={editor.app_path} value={editor.app_path}>
                {editor.name}
              </option>
            ))}
          </select>
        </PrefsRow>
        <PrefsCheck
          label={t("切回翠隼时温和感知剪贴板新内容", "Gentle Clipboard Sense on Window Focus")}
          note={t(
            "后台零偷读（仅比对 changeCount），外部复制后 60 秒内切回才在底部轻提示",
            "Zero background clipboard reads; prompts quietly only when returning within 60s of an external copy",
          )}
          checked={props.clipboardWatchEnabled ?? true}
          onChange={(on) => props.onToggleClipboardWatch(on)}
        />
        <PrefsRow
          label={t("新手引导与 AI 助手集成", "Onboarding Tour & AI Agent Hub")}
          note={t("重新打开四页导览与上手清单，或配置本机 AI 助手接入", "Replay the four-page tour and checklist, or set up local AI assistants")}
        >
          <button type="button" className="prefs-button" disabled={!props.onOpenAgentHub} onClick={closeThen(props.onOpenAgentHub)}>
            {t("AI 助手 (MCP)", "AI Agent Hub")}
          </button>
          <button type="button" className="prefs-button" onClick={closeThen(props.onRestartOnboarding)}>
            {t("重新查看上手引导", "Replay Tour")}
          </button>
        </PrefsRow>
      </PrefsSection>
      <PrefsSection title={t("当前资产库与历史库切换", "Active Library & Recent Libraries")}>
        <div className="prefs-actions">
          <button type="button" className="prefs-button" onClick={() => props.onRevealVaultInFinder()}>
            {t("在文件管理器打开", "Reveal in File Manager")}
          </button>
          <button type="button" className="prefs-button" onClick={closeThen(props.onSwitchVault)}>
            {t("切换 / 新建库", "Switch / New")}
          </button>
        </div>
        <div className="prefs-path">{vaultPath || "~/Pictures/QuonVault"}</div>
        {recent.length > 0 && (
          <>
            <div className="prefs-caption">{t("最近使用的资产库", "Recent Libraries")}</div>
            <div className="prefs-recent">
              {recent.map((path) => {
                const current = path === vaultPath;
                return (
                  <button key={path} type="button" disabled={current} onClick={closeThen(() => props.onSelectRecentVault(path))}>
                    <span>{lastComponent(path)}</span>
                    <span className="prefs-muted">{current ? t("当前使用中", "Active") : path}</span>
                  </button>
                );
              })}
            </div>
          </>
        )}
      </PrefsSection>
    </>
  );
}

const THEME_CARDS: ReadonlyArray<readonly [ThemeMode, typeof Moon, string, string, string, string]> = [
  ["dark", Moon, "曜石玻璃", "Obsidian Dark", "暗房无偏色深色玻璃", "Neutral darkroom glass"],
  ["light", Sun, "晨雾玻璃", "Morning Mist", "清透建筑感浅色磨砂", "Translucent frosted mist"],
  ["system", Monitor, "跟随系统", "Match System", "随系统外观自动日夜切换", "Follow the system appearance"],
];

function AppearanceTab(props: PreferencesModalProps & { t: Localise }) {
  const { t, prefs, displayPrefs: d } = props;
  const slider = (label: string, key: "cellGap" | "cornerRadius" | "borderWidth", min: number, max: number) => (
    <label className="prefs-row">
      <span className="prefs-row__label">{label}</span>
      <span className="prefs-slider">
        <input
          type="range"
          min={min}
          max={max}
          step={1}
          value={d[key]}
          aria-label={label}
          onChange={(event) => props.onChangeDisplayPrefs({ [key]: Number(event.target.value) })}
        />
        <span className="prefs-value">{d[key]}px</span>
      </span>
    </label>
  );
  return (
    <>
      <PrefsSection title={t("光学玻璃主题模式", "Optical Glass Theme")}>
        <div className="prefs-cards">
          {THEME_CARDS.map(([mode, Icon, zh, en, zhNote, enNote]) => (
            <button
              key={mode}
              type="button"
              aria-pressed={prefs.themeMode === mode}
              className={`prefs-card${prefs.themeMode === mode ? " is-on" : ""}`}
              onClick={() => props.onUpdatePrefs({ themeMode: mode })}
            >
              <Icon size={18} />
              <strong>{t(zh, en)}</strong>
              <span className="prefs-muted">{t(zhNote, enNote)}</span>
              {prefs.themeMode === mode && <Check size={14} className="prefs-card__check" />}
            </button>
          ))}
        </div>
      </PrefsSection>
      <PrefsSection title={t("画廊布局与卡片几何", "Gallery Layout & Card Geometry")}>
        <PrefsRow label={t("默认排列模式", "Default Layout")}>
          <PrefsChoice
            value={props.viewLayout}
            options={[
              ["justified", t("等高行", "Justified")],
              ["waterfall", t("瀑布流", "Waterfall")],
              ["grid", t("网格", "Grid")],
              ["list", t("列表", "List")],
            ]}
            onChange={props.onChangeViewLayout}
          />
        </PrefsRow>
        {slider(t("卡片间距", "Card Gap"), "cellGap", 4, 24)}
        {slider(t("圆角半径", "Border Radius"), "cornerRadius", 0, 20)}
        {slider(t("描边宽度", "Border Width"), "borderWidth", 0, 2)}
        <PrefsCheck label={t("显示卡片标题", "Show Card Title")} checked={d.showTitle} onChange={(showTitle) => props.onChangeDisplayPrefs({ showTitle })} />
        <PrefsCheck label={t("显示尺寸与格式角标", "Show Dimensions & Format")} checked={d.showMeta} onChange={(showMeta) => props.onChangeDisplayPrefs({ showMeta })} />
        <PrefsCheck label={t("按日期分组展示画廊", "Group Gallery by Date")} checked={d.groupByDate} onChange={(groupByDate) => props.onChangeDisplayPrefs({ groupByDate })} />
        <PrefsRow label={t("网格裁剪模式", "Grid Fit Mode")}>
          <button
            type="button"
            className="prefs-button"
            onClick={() => props.onChangeDisplayPrefs({ gridFit: d.gridFit === "cover" ? "contain" : "cover" })}
          >
            {d.gridFit === "cover" ? t("铺满裁剪", "Cover") : t("完整留白", "Contain")}
          </button>
        </PrefsRow>
      </PrefsSection>
    </>
  );
}

function ViewerTab(props: PreferencesModalProps & { t: Localise }) {
  const { t, prefs, onUpdatePrefs } = props;
  return (
    <PrefsSection title={t("浏览与预览", "Viewer")}>
      <PrefsRow label={t("看图器默认暗房背景", "Default Viewer Backdrop")} note={t("打开全屏看图器时的默认底色（看图内仍可随时一键切换）", "Initial backdrop when entering fullscreen viewer")}>
        <PrefsChoice
          value={prefs.viewerDefaultBg}
          options={[
            ["glass", t("光学磨砂", "Glass")],
            ["black", t("纯黑暗房", "Pure Black")],
            ["checker", t("透明棋盘", "Checker")],
          ]}
          onChange={(viewerDefaultBg) => onUpdatePrefs({ viewerDefaultBg })}
        />
      </PrefsRow>
      <PrefsRow label={t("看图器滚轮默认行为", "Viewer Scroll Wheel Action")} note={t("滚轮缩放画面，或翻到上一张 / 下一张", "Choose whether mouse wheel zooms the canvas or flips prev/next assets")}>
        <PrefsChoice
          value={prefs.viewerWheelMode}
          options={[
            ["zoom", t("缩放画面", "Zoom")],
            ["navigate", t("切换上下张", "Prev / Next")],
          ]}
          onChange={(viewerWheelMode) => onUpdatePrefs({ viewerWheelMode })}
        />
      </PrefsRow>
      <PrefsCheck
        label={t("启用六向右键手势", "Enable 6-Direction Right-Click Gestures")}
        note={t("在主画布右键拖动 >= 14px 触发切项目/返回/关标签；短按右键始终保留常规右键菜单", "Drag right mouse >= 14px for fast navigation; short clicks keep context menus")}
        checked={prefs.mouseGesturesEnabled}
        onChange={(mouseGesturesEnabled) => onUpdatePrefs({ mouseGesturesEnabled })}
      />
      <PrefsCheck
        label={t("启用 WASD / E 键盘极速切域导航", "Enable WASD / E Fast Scope Navigation")}
        note={t("D/A 切换相邻项目，W 回全部资产，S 返回历史，E 跳待整理（开启后星标收藏改用 Shift+F）", "D/A cycle scopes, W parent, S history back, E unassigned (favorites shift to Shift+F)")}
        checked={prefs.wasdNavEnabled}
        onChange={(wasdNavEnabled) => onUpdatePrefs({ wasdNavEnabled })}
      />
      <PrefsCheck
        label={t("看图邻近 ±2 项后台预加载", "Preload ±2 Adjacent Assets in Viewer")}
        note={t("翻页切图零闪白延迟，推荐在本地 SSD 资产库中保持开启", "Eliminate flicker when flipping high-res images quickly")}
        checked={prefs.preloadAdjacent}
        onChange={(preloadAdjacent) => onUpdatePrefs({ preloadAdjacent })}
      />
    </PrefsSection>
  );
}
