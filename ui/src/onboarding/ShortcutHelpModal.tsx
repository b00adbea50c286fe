import { Clapperboard, Keyboard, MousePointer2, Navigation, Package, X } from "lucide-react";
import { Fragment, useEffect } from "react";
import { useLocalise } from "../i18n/language.ts";
import { KeyCaps } from "../keys/KeyCaps.tsx";
import "./onboarding.css";

type Row = readonly [caps: readonly string[], zh: string, en: string];
interface Group {
  accent: string;
  icon: typeof Keyboard;
  title: readonly [zh: string, en: string];
  rows: readonly Row[];
}

// The caps that are words rather than keys.
const CAP_WORDS: Readonly<Record<string, string>> = { 右键: "Right", 短右键: "Tap right", "长按左/右": "Hold L / R" };

export const SHORTCUT_GROUPS: readonly Group[] = [
  {
    accent: "--accent",
    icon: Navigation,
    title: ["导航、多标签与布局槽", "Navigation, Tabs and Layout Slots"],
    rows: [
      [["Ctrl+K"], "全局搜索语法与正文全文检索", "Search syntax and full-text search"],
      [["Ctrl+L"], "切换与管理资产库 · 无损导入 Eagle 库", "Switch libraries · import from Eagle"],
      [["Q"], "中文拼音首字母 / 全拼瞬时定位", "Jump by pinyin initials or full pinyin"],
      [["Ctrl+T", "Ctrl+W"], "新建 / 关闭工作区标签页（中键侧栏新开）", "New / close tab"],
      [["Alt+1–9"], "秒切 9 组工作区布局预设（Ctrl+Alt+1–9 保存）", "Recall 9 layout presets (Ctrl+Alt+1–9 saves)"],
      [["Ctrl+\\", "Ctrl+I"], "折叠左侧导航 / 右侧检视栏", "Hide the sidebar / the inspector"],
      [["P"], "打开翠隼插件生态中心", "Open the Brevonix plug-in centre"],
    ],
  },
  {
    accent: "--mod-html",
    icon: MousePointer2,
    title: ["右键拖动手势导航", "Right-Button Gestures"],
    rows: [
      [["右键", "→ / ←"], "切换下/上一个非空项目或对话", "Next / previous project or conversation"],
      [["右键", "↑"], "返回上级作用域 / 全部资产", "Up to the parent scope / all assets"],
      [["右键", "↓"], "返回上一次浏览的作用域历史", "Back to the scope you saw before"],
      [["右键", "↑→"], "跳转下一个待整理或平级非空项目", "Next unsorted or sibling project"],
      [["右键", "↓→"], "关闭当前多标签页", "Close the current tab"],
      [["短右键"], "移动 <14px 正常弹出功能右键菜单", "Under 14px: the context menu"],
    ],
  },
  {
    accent: "--mod-doc",
    icon: Clapperboard,
    title: ["全模态看图与视频舞台", "Viewer and Video Stage"],
    rows: [
      [["长按左/右"], "长按左键 100% 像素 / 长按右键适应窗口", "Hold left: 100% · hold right: fit"],
      [["L"], "跨图锁定缩放与平移（翻页比对 AI 迭代）", "Lock zoom and pan across pictures"],
      [["R", "Shift+R"], "顺/逆时针旋转 90° · 点击左右边缘翻页", "Rotate 90° · click edges to page"],
      [["V", "Z", "X"], "切换版本血缘 / 100% 切换 / 适应窗口", "Switch version / 100% / fit the window"],
      [["[", "]", "\\"], "视频舞台 A-B 片段循环（右键拖动刷进度）", "Video A-B loop (right-drag scrubs)"],
      [["I", "C", "H"], "像素吸色 / 局部框选改图 / 沉浸无边", "Pick colour / mark region / immersive"],
    ],
  },
  {
    accent: "--gold",
    icon: Package,
    title: ["整理、速筛与商业交付", "Organise, Triage and Delivery"],
    rows: [
      [["Space"], "全屏检视当前资产 / 多选并排比选", "Full screen / compare"],
      [["1–5", "S"], "快速评星（0 清除）/ 星标收藏", "Rate quickly (0 clears) / favourite"],
      [["F", "T"], "快速归入项目分类 / 快捷打标签", "File under a project / tag quickly"],
      [["Shift+T", "Shift+P"], "60 秒盲筛模式 / 情绪板提案演示", "Triage / moodboard pitch"],
      [["Ctrl+E", "Ctrl+Shift+E"], "导出到电脑 / 商业交付打包", "Export / delivery package"],
      [["Ctrl+Shift+N"], "智能粘贴或新建 HTML/SVG/文档", "Paste or create HTML, SVG, docs"],
      [["Ctrl+Z", "Delete"], "全局 60 步撤销 / 移入回收站", "Undo (60 steps) / to the Trash"],
    ],
  },
];

export interface ShortcutHelpModalProps {
  open: boolean;
  wasdNavEnabled?: boolean;
  onToggleWasdNav(enabled: boolean): void;
  onClose(): void;
}

/** The one-page sheet of keys and right-button gestures. */
export function ShortcutHelpModal({ open, wasdNavEnabled = false, onToggleWasdNav, onClose }: ShortcutHelpModalProps) {
  const t = useLocalise();
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.isComposing || event.keyCode === 229) return;
      if (event.key === "Escape" || event.key === "?") {
        event.preventDefault();
        onClose();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open, onClose]);

  if (!open) return null;
  return (
    <div className="help-layer" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="help-panel glass-popover studio-slide-enter" role="dialog" aria-modal="true" aria-label={t("快捷键与右键手势速查", "Keys and right-button gestures")}>
        <header className="help-panel__head">
          <span className="help-panel__icon">
            <Keyboard size={16} />
          </span>
          <div>
            <h2>{t("翠隼 4.1 快捷键与右键手势速查", "Brevonix 4.1 Keys and Right-Button Gestures")}</h2>
            <p>{t("键盘、右键手势与看图舞台的全部常用操作，一页看全", "Every everyday key, gesture and viewer action on one page")}</p>
          </div>
          <button type="button" className="icon-button" title={t("关闭 (Esc / ?)", "Close (Esc / ?)")} aria-label={t("关闭 (Esc / ?)", "Close (Esc / ?)")} onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="help-groups">
          {SHORTCUT_GROUPS.map((group) => (
            <section key={group.accent} className="help-group" style={{ ["--group-accent" as string]: `var(${group.accent})` }}>
              <h3>
                <group.icon size={14} /> {t(...group.title)}
              </h3>
              {group.rows.map(([caps, zh, en]) => (
                <div className="help-row" key={zh}>
                  <span className="help-row__label">{t(zh, en)}</span>
                  <span className="help-row__keys">
                    {caps.map((cap, index) => (
                      <Fragment key={index}>
                        {index > 0 && <span className="help-row__dot">·</span>}
                        {/^(Ctrl|Alt|Shift)\+/u.test(cap) ? <KeyCaps keys={cap} /> : <kbd className="kbd-cap">{CAP_WORDS[cap] ? t(cap, CAP_WORDS[cap]!) : cap}</kbd>}
                      </Fragment>
                    ))}
                  </span>
                </div>
              ))}
            </section>
          ))}
        </div>
        <footer className="help-panel__foot">
          <label>
            <input type="checkbox" checked={wasdNavEnabled} onChange={(event) => onToggleWasdNav(event.target.checked)} />
            {t("启用 ", "Use ")}
            <kbd className="kbd-cap">WASD / E</kbd>
            {t(" 键盘切域导航（星标收藏改用 ", " to move between scopes (favourite moves to ")}
            <KeyCaps keys="Shift+F" />
            {t("）", ")")}
          </label>
          <span>{t("按 Esc 或 ? 随时关闭", "Esc or ? closes it")}</span>
        </footer>
      </div>
    </div>
  );
}
