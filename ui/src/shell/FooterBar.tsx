import { Moon, PanelRightClose, PanelRightOpen, Redo2, Sun, Undo2 } from "lucide-react";
import type { AppUpdateStatus, AssetListItem, JsonObject, UndoState } from "../bridge/records.ts";
import { StatusLine } from "../notices/StatusLine.tsx";
import type { ResolvedTheme } from "../theme/theme.ts";
import { themeToggleTooltip } from "../theme/theme.ts";
import { tr, useLocalise } from "../i18n/language.ts";

/** "{n} KB" below 1 MiB, "{n.n} MB" below 1 GiB, else "{n.nn} GB". */
export function footerSize(bytes: number): string {
  const KIB = 1024;
  const MIB = KIB * 1024;
  const GIB = MIB * 1024;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(0)} KB`;
  if (bytes < GIB) return `${(bytes / MIB).toFixed(1)} MB`;
  return `${(bytes / GIB).toFixed(2)} GB`;
}

/** How many versions the lineage toggle hides (collapse on) or could hide (collapse off). */
export function hiddenVersionCount(items: readonly AssetListItem[], collapseLineage: boolean): number {
  if (collapseLineage) {
    return items.reduce((sum, item) => {
      const count = item.version_count;
      return sum + Math.max(0, count - 1);
    }, 0);
  }
  const roots = new Set(items.map((item) => item.root_asset_id));
  return Math.max(0, items.length - roots.size);
}

export interface UpdateButton {
  label: string;
  tooltip: string;
  disabled: boolean;
}

/** The footer's update button, or null while there is no update to offer. */
export function updateButton(status: AppUpdateStatus | null, progress: unknown, installing: boolean): UpdateButton | null {
  const latest = typeof status?.latest_version === "string" ? status.latest_version : "";
  if (!installing && status?.available !== true) return null;
  if (installing) {
    const p = (typeof progress === "object" && progress !== null ? progress : {}) as JsonObject;
    const percent = typeof p.percent === "number" ? Math.round(p.percent) : null;
    const label =
      p.phase === "installing" || p.phase === "restarting"
        ? tr("正在安装重启…", "Installing and restarting…")
        : percent !== null
          ? tr(`正在更新 ${percent}%`, `Updating ${percent}%`)
          : tr("正在更新…", "Updating…");
    return { label, tooltip: label, disabled: true };
  }
  const notes = typeof status?.notes === "string" && status.notes !== "" ? status.notes : null;
  return {
    label: tr(`新版本 v${latest} · 一键更新`, `Update to v${latest}`),
    tooltip: notes
      ? tr(`新版本 v${latest} 更新说明：\n${notes}`, `What is new in v${latest}:\n${notes}`)
      : tr(`点击一键下载并自动安装 v${latest} 更新`, `Download and install v${latest}`),
    disabled: false,
  };
}

export interface FooterBarProps {
  onOpenInsights?(): void;
  statusText: string | null;
  loaded: number;
  totalAssets: number;
  totalBytes: number;
  multiCount: number;
  hiddenVersions: number;
  collapseLineage: boolean;
  onToggleCollapse(): void;
  undo: UndoState | undefined;
  onUndo(): void;
  onRedo(): void;
  activeSlot: number | null;
  update: UpdateButton | null;
  onInstallUpdate(): void;
  sidebarCollapsed: boolean;
  theme: ResolvedTheme;
  onToggleTheme(): void;
  inspectorOpen: boolean;
  onToggleInspector(): void;
  onOpenQuickSwitch?(): void;
  onOpenPreferences?(): void;
  onOpenShortcuts?(): void;
}

/** The full-width footer: status or counts on the left, history and window tools on the right. */
export function FooterBar(props: FooterBarProps) {
  const t = useLocalise();
  const undo = props.undo;
  return (
    <footer className="app-footer glass-bar">
      <StatusLine text={props.statusText}>
        <span className="footer-counts tabular-nums">
          {t(`显示 ${props.loaded} / 共 ${props.totalAssets} 项`, `Showing ${props.loaded} of ${props.totalAssets}`)} · {footerSize(props.totalBytes)}
          {props.multiCount > 0 && t(` · 已选 ${props.multiCount} 项`, ` · ${props.multiCount} selected`)}
        </span>
        {props.hiddenVersions > 0 && (
          <button
            type="button"
            className="app-footer__button"
            title={props.collapseLineage ? t("点击展开全部历史迭代版本", "Show every earlier version") : t("点击重新折叠同族历史版本", "Collapse earlier versions again")}
            onClick={props.onToggleCollapse}
          >
            {props.collapseLineage
              ? t(`已折叠 ${props.hiddenVersions} 个历史版本`, `${props.hiddenVersions} earlier versions collapsed`)
              : t("折叠同族版本", "Collapse Versions")}
          </button>
        )}
      </StatusLine>
      <div className="app-footer__right">
        {undo?.can_undo && (
          <button type="button" className="app-footer__button" title={t("撤销上一步操作 (Ctrl+Z)", "Undo the last step (Ctrl+Z)")} onClick={props.onUndo}>
            <Undo2 size={12} aria-hidden="true" />
            {t("撤销", "Undo")} {undo.undo_label || t("上一步", "Last Step")}
          </button>
        )}
        {undo?.can_redo && (
          <button type="button" className="app-footer__button" title={t("重做 (Ctrl+Shift+Z)", "Redo (Ctrl+Shift+Z)")} onClick={props.onRedo}>
            <Redo2 size={12} aria-hidden="true" />
            {t("重做", "Redo")}
          </button>
        )}
        {props.activeSlot !== null && (
          <span
            className="app-footer__slot"
            title={t("当前生效的工作区布局预设槽位（Alt+1~9 切换 · Ctrl+Alt+1~9 保存）", "The active layout preset slot (Alt+1~9 recall · Ctrl+Alt+1~9 save)")}
          >
            Alt+{props.activeSlot}
          </span>
        )}
        <span className="app-footer__divider">|</span>
        <button type="button" className="app-footer__button" title={t("全局命令面板与快速跳转 (Ctrl+J)", "Command palette and quick jump (Ctrl+J)")} onClick={props.onOpenQuickSwitch}>
          {t("J 快搜", "Quick Search")}
        </button>
        {props.sidebarCollapsed && (
          <button type="button" className="app-footer__button" title={t("全模态资产价值洞察看板", "Asset insights dashboard")} onClick={props.onOpenInsights}>
            {t("洞察", "Insights")}
          </button>
        )}
        {props.update && (
          <button
            type="button"
            className="app-footer__button app-footer__update"
            title={props.update.tooltip}
            disabled={props.update.disabled}
            onClick={props.onInstallUpdate}
          >
            {props.update.label}
          </button>
        )}
        <button type="button" className="app-footer__button" title={t("偏好设置中心 (Ctrl+,)", "Preferences (Ctrl+,)")} onClick={props.onOpenPreferences}>
          {t("设置", "Settings")}
        </button>
        <button type="button" className="app-footer__button" title={t("键盘快捷键与手势速查表 (?)", "Keyboard shortcuts and gestures (?)")} onClick={props.onOpenShortcuts}>
          ?
        </button>
        <button type="button" className="app-footer__button" title={themeToggleTooltip(props.theme)} onClick={props.onToggleTheme}>
          {props.theme === "dark" ? <Sun size={12} aria-hidden="true" /> : <Moon size={12} aria-hidden="true" />}
          {props.theme === "dark" ? t("晨雾", "Light") : t("曜石", "Dark")}
        </button>
        <button
          type="button"
          className="app-footer__button"
          title={props.inspectorOpen ? t("收起检视器 (Ctrl+I)", "Hide Inspector (Ctrl+I)") : t("展开检视器 (Ctrl+I)", "Show Inspector (Ctrl+I)")}
          onClick={props.onToggleInspector}
        >
          {props.inspectorOpen ? <PanelRightClose size={13} /> : <PanelRightOpen size={13} />}
        </button>
      </div>
    </footer>
  );
}
