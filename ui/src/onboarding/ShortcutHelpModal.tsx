import { Clapperboard, Keyboard, MousePointer2, Navigation, Package, X } from "lucide-react";
import { Fragment, useEffect } from "react";
import { KeyCaps } from "../keys/KeyCaps.tsx";
import "./onboarding.css";

type Row = readonly [caps: readonly string[], label: string];
interface Group {
  accent: string;
  icon: typeof Keyboard;
  title: string;
  rows: readonly Row[];
}

export const SHORTCUT_GROUPS: readonly Group[] = [
  {
    accent: "--accent",
    icon: Navigation,
    title: "导航、多标签与布局槽",
    rows: [
      [["Ctrl+K"], "全局搜索语法与正文全文检索"],
      [["Ctrl+L"], "切换与管理资产库 · 无损导入 Eagle 库"],
      [["Q"], "中文拼音首字母 / 全拼瞬时定位"],
      [["Ctrl+T", "Ctrl+W"], "新建 / 关闭工作区标签页（中键侧栏新开）"],
      [["Alt+1–9"], "秒切 9 组工作区布局预设（Ctrl+Alt+1–9 保存）"],
      [["Ctrl+\\", "Ctrl+I"], "折叠左侧导航 / 右侧检视栏"],
      [["P"], "打开翠隼插件生态中心"],
    ],
  },
  {
    accent: "--mod-html",
    icon: MousePointer2,
    title: "右键拖动手势导航",
    rows: [
      [["右键", "→ / ←"], "切换下/上一个非空项目或对话"],
      [["右键", "↑"], "返回上级作用域 / 全部资产"],
      [["右键", "↓"], "返回上一次浏览的作用域历史"],
      [["右键", "↑→"], "跳转下一个待整理或平级非空项目"],
      [["右键", "↓→"], "关闭当前多标签页"],
      [["短右键"], "移动 <14px 正常弹出功能右键菜单"],
    ],
  },
  {
    accent: "--mod-doc",
    icon: Clapperboard,
    title: "全模态看图与视频舞台",
    rows: [
      [["长按左/右"], "长按左键 100% 像素 / 长按右键适应窗口"],
      [["L"], "跨图锁定缩放与平移（翻页比对 AI 迭代）"],
      [["R", "Shift+R"], "顺/逆时针旋转 90° · 点击左右边缘翻页"],
      [["V", "Z", "X"], "切换版本血缘 / 100% 切换 / 适应窗口"],
      [["[", "]", "\\"], "视频舞台 A-B 片段循环（右键拖动刷进度）"],
      [["I", "C", "H"], "像素吸色 / 局部框选改图 / 沉浸无边"],
    ],
  },
  {
    accent: "--gold",
    icon: Package,
    title: "整理、速筛与商业交付",
    rows: [
      [["Space"], "全屏检视当前资产 / 多选并排比选"],
      [["1–5", "S"], "快速评星（0 清除）/ 星标收藏"],
      [["F", "T"], "快速归入项目分类 / 快捷打标签"],
      [["Shift+T", "Shift+P"], "60 秒盲筛模式 / 情绪板提案演示"],
      [["Ctrl+E", "Ctrl+Shift+E"], "导出到电脑 / 商业交付打包"],
      [["Ctrl+Shift+N"], "智能粘贴或新建 HTML/SVG/文档"],
      [["Ctrl+Z", "Delete"], "全局 60 步撤销 / 移入回收站"],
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
      <div className="help-panel glass-popover studio-slide-enter" role="dialog" aria-modal="true" aria-label="快捷键与右键手势速查">
        <header className="help-panel__head">
          <span className="help-panel__icon">
            <Keyboard size={16} />
          </span>
          <div>
            <h2>翠隼 4.1 快捷键与右键手势速查</h2>
            <p>键盘、右键手势与看图舞台的全部常用操作，一页看全</p>
          </div>
          <button type="button" className="icon-button" title="关闭 (Esc / ?)" aria-label="关闭 (Esc / ?)" onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="help-groups">
          {SHORTCUT_GROUPS.map((group) => (
            <section key={group.title} className="help-group" style={{ ["--group-accent" as string]: `var(${group.accent})` }}>
              <h3>
                <group.icon size={14} /> {group.title}
              </h3>
              {group.rows.map(([caps, label]) => (
                <div className="help-row" key={label}>
                  <span className="help-row__label">{label}</span>
                  <span className="help-row__keys">
                    {caps.map((cap, index) => (
                      <Fragment key={index}>
                        {index > 0 && <span className="help-row__dot">·</span>}
                        {/^(Ctrl|Alt|Shift)\+/u.test(cap) ? <KeyCaps keys={cap} /> : <kbd className="kbd-cap">{cap}</kbd>}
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
            启用 <kbd className="kbd-cap">WASD / E</kbd> 键盘切域导航（星标收藏改用 <KeyCaps keys="Shift+F" />）
          </label>
          <span>按 Esc 或 ? 随时关闭</span>
        </footer>
      </div>
    </div>
  );
}
