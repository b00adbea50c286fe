import { useEffect, useRef, useState } from "react";
import { KeyCaps } from "../keys/KeyCaps.tsx";
import type { InterfacePreferences } from "./preferences.ts";
import { PrefsSection, type Localise } from "./prefsParts.tsx";
import { CUSTOM_SHORTCUT_ACTIONS, findShortcutConflict, resolveShortcutKey } from "./shortcuts.ts";

/** The fixed keys listed beside the rebindable ones: keys, Chinese, English. */
export const STATIC_SHORTCUTS: ReadonlyArray<readonly [string, string, string]> = [
  ["Ctrl+,", "打开偏好设置中心", "Open Preferences"],
  ["Ctrl+K", "聚焦全局搜索语法栏", "Focus Search DSL Bar"],
  ["Ctrl+J", "打开全局命令面板", "Open Command Palette"],
  ["Ctrl+T", "新建工作区标签页", "New Workspace Tab"],
  ["Ctrl+W", "关闭当前标签页", "Close Current Tab"],
  ["Alt+1–9", "秒切 9 套布局预设（Ctrl+Alt+1–9 保存）", "Recall 9 Layout Profiles"],
  ["Ctrl+\\", "折叠 / 展开左侧导航栏", "Toggle Sidebar"],
  ["Ctrl+I", "折叠 / 展开右侧检视器", "Toggle Inspector"],
  ["Space", "全屏看图 / 多选并排比选", "Viewer / Multi Compare"],
  ["L", "跨图锁定缩放和平移", "Lock Zoom & Pan"],
  ["R / Shift+R", "顺 / 逆时针旋转 90°", "Rotate 90° CW / CCW"],
  ["[ / ] / \\", "视频舞台 A-B 片段循环", "Video A-B Loop"],
  ["1–5 / 0", "快速评星 / 清除评分", "Star Rating 1-5 / Clear"],
  ["F2", "重命名选中资产", "Rename Selected Asset"],
  ["Ctrl+Shift+N", "新建 / 智能粘贴多模态作品", "Quick Capture Artifact"],
  ["Ctrl+Z", "全局 60 步撤销操作", "Undo Last Action"],
  ["Delete", "移入回收站", "Move to Trash"],
];

export interface ShortcutsTabProps {
  t: Localise;
  prefs: InterfacePreferences;
  onUpdatePrefs(patch: Partial<InterfacePreferences>): void;
  onRecordingChange?(recording: boolean): void;
}

/** The message for a key already held by another action, in the interface language. */
export function conflictMessage(t: Localise, key: string, zhLabel: string, enLabel: string): string {
  const upper = key.toUpperCase();
  return t(`键位 "${upper}" 已分配给「${zhLabel}」，请换一个键位`, `Key "${upper}" conflicts with "${enLabel}"`);
}

/** The shortcuts tab: rebinding the single-key actions with conflict checks, and the fixed keys. */
export function ShortcutsTab({ t, prefs, onUpdatePrefs, onRecordingChange }: ShortcutsTabProps) {
  const [search, setSearch] = useState("");
  const [recording, setRecording] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reportRecording = useRef(onRecordingChange);
  reportRecording.current = onRecordingChange;
  useEffect(() => {
    reportRecording.current?.(recording !== null);
    return () => reportRecording.current?.(false);
  }, [recording]);
  const latest = useRef({ prefs, recording, onUpdatePrefs, t });
  latest.current = { prefs, recording, onUpdatePrefs, t };

  // Runs before the dialog's and the workbench's key listeners, so a recorded key reaches nothing else.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229) return;
      const { prefs: current, recording: actionId, t: tr } = latest.current;
      if (actionId === null) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === "Escape") {
        setRecording(null);
        setError(null);
        return;
      }
      const key = event.key.toLowerCase();
      if (!/^[a-z0-9]$/u.test(key)) {
        setError(tr("请按下单个字母或数字键（Esc 取消）", "Press a single letter or digit (Esc to cancel)"));
        return;
      }
      const conflict = findShortcutConflict(current, actionId, key);
      if (conflict) {
        setError(conflictMessage(tr, key, conflict.zhLabel, conflict.enLabel));
        return;
      }
      latest.current.onUpdatePrefs({ shortcutOverrides: { ...current.shortcutOverrides, [actionId]: key } });
      setRecording(null);
      setError(null);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);

  const query = search.trim().toLowerCase();
  const rebindable = CUSTOM_SHORTCUT_ACTIONS.filter(
    (action) =>
      query === "" ||
      action.zhLabel.toLowerCase().includes(query) ||
      action.enLabel.toLowerCase().includes(query) ||
      resolveShortcutKey(prefs, action.id).includes(query),
  );
  const fixed = STATIC_SHORTCUTS.filter(
    ([keys, zh, en]) =>
      query === "" ||
      zh.toLowerCase().includes(query) ||
      en.toLowerCase().includes(query) ||
      keys.replace(/\s+/gu, "").toLowerCase().includes(query),
  );

  return (
    <>
      <div className="prefs-toolbar">
        <input
          type="search"
          value={search}
          placeholder={t("搜索快捷键功能或按键…", "Search shortcut actions or keys…")}
          onChange={(event) => setSearch(event.target.value)}
        />
        <button
          type="button"
          className="prefs-button"
          onClick={() => {
            onUpdatePrefs({ shortcutOverrides: {} });
            setRecording(null);
            setError(null);
          }}
        >
          {t("恢复默认键位", "Reset Defaults")}
        </button>
      </div>
      {error && (
        <div className="prefs-error" role="alert">
          {error}
        </div>
      )}
      <PrefsSection
        title={t("可自定义高频工作流键位（点击右侧按键录制）", "Customizable Workflow Shortcuts (Click Key to Rebind)")}
        badge={
          <span className="prefs-muted">
            {recording !== null ? t("请按下新按键 (Esc 取消)…", "Press new key (Esc cancels)…") : t("自动防冲突校验", "Auto conflict check")}
          </span>
        }
      >
        {rebindable.map((action) => {
          const custom = Object.hasOwn(prefs.shortcutOverrides, action.id);
          const isRecording = recording === action.id;
          return (
            <div className="prefs-row" key={action.id} data-action={action.id}>
              <div className="prefs-row__label">
                {t(action.zhLabel, action.enLabel)}
                {custom && <span className="prefs-badge">{t("已自定义", "Custom")}</span>}
              </div>
              <button
                type="button"
                className={`prefs-keybutton${isRecording ? " is-recording" : ""}`}
                aria-label={`${t(action.zhLabel, action.enLabel)}: ${resolveShortcutKey(prefs, action.id).toUpperCase()}`}
                onClick={() => {
                  setError(null);
                  setRecording(isRecording ? null : action.id);
                }}
              >
                {isRecording
                  ? t("按键…", "Press…")
                  : `${action.shift ? "Shift+" : ""}${resolveShortcutKey(prefs, action.id).toUpperCase()}`}
              </button>
            </div>
          );
        })}
      </PrefsSection>
      <PrefsSection title={t("系统级与看图器快捷键", "System & Viewer Shortcuts")}>
        <div className="prefs-static-keys">
          {fixed.map(([keys, zh, en]) => (
            <div className="prefs-row" key={keys}>
              <div className="prefs-row__label">{t(zh, en)}</div>
              <KeyCaps keys={keys} />
            </div>
          ))}
        </div>
      </PrefsSection>
    </>
  );
}
