import { ArrowLeft, Bot, Coins, FolderHeart, MoreHorizontal, PanelLeftOpen, Plus, Wand2, X } from "lucide-react";
import { useState, type ReactNode } from "react";
import { DisplaySettings, FilterButton, LAYOUT_BUTTONS, SORT_OPTIONS, usePopover } from "../gallery/GalleryControls.tsx";
import type { DisplayPrefs, ViewLayout } from "../layout/layoutValues.ts";
import type { GalleryFilters } from "../workspace/scope.ts";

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
  onTogglePin(): void;
  onOpenQuickCapture(): void;
  onImportFiles(): void;
}

function SaveSmartFolder({ proposedName, onSave }: { proposedName: string; onSave(name: string): void }) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  if (!open) {
    return (
      <button
        type="button"
        className="icon-button"
        title="将当前筛选条件保存为左侧智能文件夹"
        aria-label="存为智能文件夹"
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
      <input className="side-field" autoFocus value={name} placeholder="智能文件夹名…" onChange={(e) => setName(e.target.value)} />
      <button type="submit" className="small-primary">
        保存
      </button>
      <button type="button" className="icon-button" aria-label="关闭" onClick={() => setOpen(false)}>
        <X size={12} />
      </button>
    </form>
  );
}

/** The window's title bar: navigation, title and count, search, gallery controls and tools. */
export function TitleBar(props: TitleBarProps) {
  const [displayOpen, setDisplayOpen] = useState(false);
  const [toolsOpen, setToolsOpen] = useState(false);
  const toolsRef = usePopover(() => setToolsOpen(false));
  return (
    <header className="title-bar" data-drag-region style={{ paddingLeft: props.sidebarCollapsed ? 76 : 8 }}>
      <div className="title-bar__left">
        {props.sidebarCollapsed && (
          <button type="button" className="icon-button" title="展开左侧导航栏 (Ctrl+\)" onClick={props.onExpandSidebar}>
            <PanelLeftOpen size={15} />
          </button>
        )}
        {props.back.visible && (
          <button
            type="button"
            className="icon-button"
            title={props.back.tooltip}
            aria-label="返回"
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
            <div className="seg-group" role="group" aria-label="布局">
              {LAYOUT_BUTTONS.map(([layout, label, icon]) => (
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
              ))}
            </div>
            <select
              className="bar-select"
              title="排序方式（支持 8 维 Eagle 级排序）"
              aria-label="排序方式"
              value={props.filters.sortBy}
              onChange={(event) => props.onFilters({ sortBy: event.target.value })}
            >
              {SORT_OPTIONS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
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
        <button type="button" className="bar-button" title="智能整理" aria-label="智能整理">
          <Wand2 size={13} aria-hidden="true" />
          <span className="bar-button__text">智能整理</span>
          {props.unassigned > 0 && <span className="bar-button__count">{props.unassigned}</span>}
        </button>
        <button type="button" className="bar-button" title="助手" aria-label="助手">
          <Bot size={13} aria-hidden="true" />
          <span className="bar-button__text">助手</span>
        </button>
        <button type="button" className="bar-button" title={props.creditsLabel}>
          <Coins size={13} aria-hidden="true" />
          <span className="bar-button__text">{props.creditsLabel}</span>
        </button>
        <button type="button" className="bar-button bar-button--primary" title="新建 / 粘贴多模态作品 (Ctrl+Shift+N)" onClick={props.onOpenQuickCapture}>
          <Plus size={13} aria-hidden="true" />
          新建
          {props.wide && <span className="bar-button__text"> / 粘贴</span>}
        </button>
        <div className="popover-anchor" ref={toolsRef}>
          <button
            type="button"
            className="icon-button"
            aria-label="更多工具"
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
                  60 秒极速速筛模式 (Shift+T){props.unassigned > 0 ? ` · ${props.unassigned}` : ""}
                </button>
              )}
              <button
                type="button"
                role="menuitem"
                className="menu-item"
                onClick={() => {
                  setToolsOpen(false);
                  props.onTogglePin();
                }}
              >
                {props.windowPinned ? "✓ " : ""}窗口置顶 (Always on Top)
              </button>
              <button
                type="button"
                role="menuitem"
                className="menu-item"
                onClick={() => {
                  setToolsOpen(false);
                  props.onImportFiles();
                }}
              >
                导入本地文件… (Ctrl+O)
              </button>
            </div>
          )}
        </div>
      </div>
    </header>
  );
}
