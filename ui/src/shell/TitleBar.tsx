import { ArrowLeft, Bot, Coins, FolderHeart, MoreHorizontal, PanelLeftOpen, Plus, Wand2, X } from "lucide-react";
import { useState, type ReactNode } from "react";
import { DisplaySettings, FilterButton, LAYOUT_BUTTONS, SORT_OPTIONS, usePopover } from "../gallery/GalleryControls.tsx";
import type { DisplayPrefs, ViewLayout } from "../layout/layoutValues.ts";
import type { GalleryFilters } from "../workspace/scope.ts";
import { tr, useLocalise } from "../i18n/language.ts";

export interface TitleBarProps {
  sidebarCollapsed: boolean;
  onExpandSidebar(): void;
  back: { visible: boolean; enabled: boolean; tooltip: string; onBack(): void };
  title: string;
  showTitle: boolean;
  count: string | null;
  saveSmartFolder: { offered: boolean; proposedName: string; onSave(name: string): void };
  search: ReactNode;
  special: boolean;
  layout: ViewLayout;
  onChangeLayout(layout: ViewLayout): void;
  filters: GalleryFilters;
  onFilters(patch: Partial<GalleryFilters>): void;
  onResetFilters(): void;
  cardSize: number;
  display: DisplayPrefs;
  collapseLineage: boolean;
  onCardSize(size: number): void;
  onDisplay(patch: Partial<DisplayPrefs>): void;
  onCollapseLineage(on: boolean): void;
  unassigned: number;
  onOpenTriage?(): void;
  creditsLabel: string;
  wide: boolean;
  windowPinned: boolean;
  /** Absent where there is no window to keep on top (the browser shell). */
  onTogglePin: (() => void) | null;
  onOpenQuickCapture(): void;
  onImportFiles(): void;
  onOpenSmartOrganize(): void;
  onOpenAssistant(): void;
  onOpenCredits(): void;
}

/** The back button: to the conversation list from a conversation, else one step back in the scope history. */
export function titleBarBack(
  mode: string,
  historyLength: number,
  dispatch: (action: { type: "back" } | { type: "setScopeDirect"; scope: { mode: "conversations" } }) => void,
): TitleBarProps["back"] {
  if (mode === "conversation_detail") {
    return {
      visible: true,
      enabled: true,
      tooltip: tr("返回对话列表", "Back to the conversations"),
      onBack: () => dispatch({ type: "setScopeDirect", scope: { mode: "conversations" } }),
    };
  }
  return { visible: historyLength > 0, enabled: historyLength > 0, tooltip: tr("返回上一次浏览位置", "Back to where you were"), onBack: () => dispatch({ type: "back" }) };
}

function SaveSmartFolder({ proposedName, onSave }: { proposedName: string; onSave(name: string): void }) {
  const t = useLocalise();
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  if (!open) {
    return (
      <button
        type="button"
        className="icon-button"
        title={t("将当前筛选条件保存为左侧智能文件夹", "Save the current filters as a smart folder")}
        aria-label={t("存为智能文件夹", "Save as smart folder")}
        onClick={() => {
          setName(proposedName);
          setOpen(true);
        }}
      >
        <FolderHeart size={14} />
      </button>
    );
  }
  return (
    <form
      className="inline-form"
      onSubmit={(event) => {
        event.preventDefault();
        if (name.trim() === "") return;
        onSave(name.trim());
        setOpen(false);
      }}
      onKeyDown={(event) => event.key === "Escape" && setOpen(false)}
    >
      <input className="side-field" autoFocus value={name} placeholder={t("智能文件夹名…", "Smart folder name…")} onChange={(e) => setName(e.target.value)} />
      <button type="submit" className="small-primary">
        {t("保存", "Save")}
      </button>
      <button type="button" className="icon-button" aria-label={t("关闭", "Close")} onClick={() => setOpen(false)}>
        <X size={12} />
      </button>
    </form>
  );
}

/** The window's title bar: navigation, title and count, search, gallery controls and tools. */
export function TitleBar(props: TitleBarProps) {
  const t = useLocalise();
  const [displayOpen, setDisplayOpen] = useState(false);
  const [toolsOpen, setToolsOpen] = useState(false);
  const toolsRef = usePopover(() => setToolsOpen(false));
  return (
    <header className="title-bar" data-drag-region style={{ paddingLeft: props.sidebarCollapsed ? 76 : 8 }}>
      <div className="title-bar__left">
        {props.sidebarCollapsed && (
          <button type="button" className="icon-button" title={t("展开左侧导航栏 (Ctrl+\\)", "Show Sidebar (Ctrl+\\)")} onClick={props.onExpandSidebar}>
            <PanelLeftOpen size={15} />
          </button>
        )}
        {props.back.visible && (
          <button
            type="button"
            className="icon-button"
            title={props.back.tooltip}
            aria-label={t("返回", "Back")}
            disabled={!props.back.enabled}
            onClick={props.back.onBack}
          >
            <ArrowLeft size={15} />
          </button>
        )}
        <h1 className="title-bar__title" data-narrow-hide={!props.showTitle}>
          {props.title}
        </h1>
        {props.count !== null && <span className="title-bar__count tabular-nums">{props.count}</span>}
        {props.saveSmartFolder.offered && (
          <SaveSmartFolder proposedName={props.saveSmartFolder.proposedName} onSave={props.saveSmartFolder.onSave} />
        )}
      </div>
      <div className="title-bar__search">{props.search}</div>
      <div className="title-bar__right">
        {!props.special && (
          <>
            <div className="seg-group" role="group" aria-label={t("布局", "Layout")}>
              {LAYOUT_BUTTONS.map(([layout, zh, en, icon]) => {
                const label = t(zh, en);
                return (
                <button
                  key={layout}
                  type="button"
                  className="seg-icon"
                  title={label}
                  aria-label={label}
                  aria-pressed={props.layout === layout}
                  data-active={props.layout === layout}
                  onClick={() => props.onChangeLayout(layout)}
                >
                  {icon}
                </button>
                );
              })}
            </div>
            <select
              className="bar-select"
              title={t("排序方式（支持 8 维 Eagle 级排序）", "Sort order (8 ways, as in Eagle)")}
              aria-label={t("排序方式", "Sort order")}
              value={props.filters.sortBy}
              onChange={(event) => props.onFilters({ sortBy: event.target.value })}
            >
              {SORT_OPTIONS.map(([value, zh, en]) => (
                <option key={value} value={value}>
                  {t(zh, en)}
                </option>
              ))}
            </select>
            <FilterButton filters={props.filters} onChange={props.onFilters} onReset={props.onResetFilters} />
            <DisplaySettings
              cardSize={props.cardSize}
              display={props.display}
              collapseLineage={props.collapseLineage}
              open={displayOpen}
              setOpen={(open) => {
                setDisplayOpen(open);
                if (open) setToolsOpen(false);
              }}
              onCardSize={props.onCardSize}
              onDisplay={props.onDisplay}
              onCollapseLineage={props.onCollapseLineage}
            />
            <span className="title-bar__divider" />
          </>
        )}
        <button
          type="button"
          className="bar-button"
          title={t("AI 智能整理（收件箱归类提案 · 相似图聚类去重 · 原生 OCR 识字 · 标签体检）", "AI Smart Organise (inbox proposals · visual duplicates · on-device OCR · tag check-up)")}
          aria-label={t("智能整理", "Smart Organise")}
          onClick={props.onOpenSmartOrganize}
        >
          <Wand2 size={13} aria-hidden="true" />
          {props.wide && <span className="bar-button__text">{t("智能整理", "Organise")}</span>}
          {props.unassigned > 0 && <span className="bar-button__count">{props.unassigned}</span>}
        </button>
        <button
          type="button"
          className="bar-button"
          title={t("打开翠隼可执行助手（自然语言筛选 / Dry-Run 批处理 / Ctrl+Z 可撤回）", "Open the Brevonix assistant (plain-language filters / dry-run batches / Ctrl+Z undoes)")}
          aria-label={t("助手", "Assistant")}
          onClick={props.onOpenAssistant}
        >
          <Bot size={13} aria-hidden="true" />
          {props.wide && <span className="bar-button__text">{t("助手", "Assistant")}</span>}
        </button>
        <button type="button" className="bar-button" title={props.creditsLabel} onClick={props.onOpenCredits}>
          <Coins size={13} aria-hidden="true" />
          <span className="bar-button__text">{props.creditsLabel}</span>
        </button>
        <button type="button" className="bar-button bar-button--primary" title={t("新建 / 粘贴多模态作品 (Ctrl+Shift+N)", "New / Paste Artifact (Ctrl+Shift+N)")} onClick={props.onOpenQuickCapture}>
          <Plus size={13} aria-hidden="true" />
          {t("新建", "New")}
          {props.wide && <span className="bar-button__text">{t(" / 粘贴", " / Paste")}</span>}
        </button>
        <div className="popover-anchor" ref={toolsRef}>
          <button
            type="button"
            className="icon-button"
            aria-label={t("更多工具", "More Tools")}
            aria-expanded={toolsOpen}
            onClick={() => {
              setToolsOpen((v) => !v);
              setDisplayOpen(false);
            }}
          >
            <MoreHorizontal size={15} />
            {props.windowPinned && <span className="icon-button__dot" />}
          </button>
          {toolsOpen && (
            <div className="popover-panel glass-popover tools-menu" role="menu">
              {!props.special && props.onOpenTriage && (
                <button
                  type="button"
                  role="menuitem"
                  className="menu-item"
                  onClick={() => {
                    setToolsOpen(false);
                    props.onOpenTriage?.();
                  }}
                >
                  {t("60 秒极速速筛模式 (Shift+T)", "60-Second Triage (Shift+T)")}{props.unassigned > 0 ? ` · ${props.unassigned}` : ""}
                </button>
              )}
              <button
                type="button"
                role="menuitem"
                className="menu-item"
                onClick={() => {
                  setToolsOpen(false);
                  props.onOpenSmartOrganize();
                }}
              >
                {t("AI 智能整理工作台", "AI Smart Organise")}{props.unassigned > 0 ? ` · ${props.unassigned}` : ""}
              </button>
              {props.onTogglePin && (
                <button
                  type="button"
                  role="menuitem"
                  className="menu-item"
                  onClick={() => {
                    setToolsOpen(false);
                    props.onTogglePin?.();
                  }}
                >
                  {props.windowPinned ? "✓ " : ""}{t("窗口置顶 (Always on Top)", "Always on Top")}
                </button>
              )}
              <button
                type="button"
                role="menuitem"
                className="menu-item"
                onClick={() => {
                  setToolsOpen(false);
                  props.onImportFiles();
                }}
              >
                {t("导入本地文件… (Ctrl+O)", "Import Local Files… (Ctrl+O)")}
              </button>
            </div>
          )}
        </div>
      </div>
    </header>
  );
}
