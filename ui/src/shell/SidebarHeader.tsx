import { ChevronDown, Library, PanelLeftClose, Plus } from "lucide-react";
import { useRef, useState } from "react";
import type { VaultOverviewState } from "../bridge/records.ts";
import { usePopover } from "../gallery/GalleryControls.tsx";
import { pickLocalized } from "../prefs/preferences.ts";

const LIBRARY_TOOLTIP_DELAY_MS = 220;

function lastSegment(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).at(-1) ?? path;
}

export interface SidebarHeaderProps {
  overview: VaultOverviewState;
  language: string;
  onNewProject(): void;
  onOpenQuickCapture?(): void;
  onImportFiles?(): void;
  onSelectRecentVault(path: string): void;
  onRevealVault(): void;
  onToggleSidebar(): void;
  /** The library menu's state, when the root keeps it (the library switcher key and the menu bar open it). */
  libraryMenu?: LibraryMenuState;
  onLibraryMenu?(next: LibraryMenuState): void;
  /** Makes a new library under the default folder and switches to it. */
  onCreateVault?(name: string): void;
}

/** The library menu: closed, open on the switcher, or open on the new-library form. */
export type LibraryMenuState = "closed" | "switch" | "create";

/** The library menu's state as the root keeps it; opening it shows the sidebar first. */
export function useLibraryMenu(showSidebar: () => void) {
  const [libraryMenu, setLibraryMenu] = useState<LibraryMenuState>("closed");
  const showLibraryMenu = (next: LibraryMenuState) => {
    if (next !== "closed") showSidebar();
    setLibraryMenu(next);
  };
  const toggleLibrarySwitcher = () => showLibraryMenu(libraryMenu === "closed" ? "switch" : "closed");
  return { libraryMenu, setLibraryMenu, showLibraryMenu, toggleLibrarySwitcher };
}

/** The sidebar's top: the window-button strip with quick add, libraries and hide, then the library button and its menu. */
export function SidebarHeader({
  overview,
  language,
  onNewProject,
  onOpenQuickCapture,
  onImportFiles,
  onSelectRecentVault,
  onRevealVault,
  onToggleSidebar,
  libraryMenu: shownMenu,
  onLibraryMenu,
  onCreateVault,
}: SidebarHeaderProps) {
  const en = (zh: string, english: string) => pickLocalized(language, zh, english);
  const [ownMenu, setOwnMenu] = useState<LibraryMenuState>("closed");
  const menuState = shownMenu ?? ownMenu;
  const libraryMenu = menuState !== "closed";
  const setMenuState = onLibraryMenu ?? setOwnMenu;
  const setLibraryMenu = (next: boolean | ((open: boolean) => boolean)) =>
    setMenuState((typeof next === "function" ? next(libraryMenu) : next) ? "switch" : "closed");
  const [newVaultName, setNewVaultName] = useState("");
  const menuRef = usePopover(() => setLibraryMenu(false));
  const [quickAdd, setQuickAdd] = useState(false);
  const quickAddRef = usePopover(() => setQuickAdd(false));
  const [tooltip, setTooltip] = useState<{ x: number; y: number } | null>(null);
  const tooltipTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hideTooltip = () => {
    if (tooltipTimer.current) clearTimeout(tooltipTimer.current);
    tooltipTimer.current = null;
    setTooltip(null);
  };
  const recent = overview.recent_vaults;
  const vaultName = overview.vault_name || "QuonVault";

  return (
    <>
      <div className="sidebar__header" data-drag-region>
        <span className="sidebar__traffic" />
        <div className="popover-anchor" ref={quickAddRef}>
          <button
            type="button"
            className="icon-button"
            title={en("快速添加 / 导入素材", "Quick Add / Import")}
            aria-expanded={quickAdd}
            onClick={() => {
              setQuickAdd((v) => !v);
              setLibraryMenu(false);
            }}
          >
            <Plus size={15} />
          </button>
          {quickAdd && (
            <div className="popover-panel glass-popover quick-add-menu" role="menu">
              {(
                [
                  [en("新建 / 粘贴多模态作品…", "New / Paste Artifact…"), "Ctrl+Shift+N", onOpenQuickCapture],
                  [en("导入本地文件…", "Import Local Files…"), "Ctrl+O", onImportFiles],
                ] as const
              ).map(([label, keys, run]) => (
                <button
                  key={label}
                  type="button"
                  role="menuitem"
                  className="menu-item"
                  onClick={() => {
                    setQuickAdd(false);
                    run?.();
                  }}
                >
                  {label}
                  <kbd className="menu-item__keys">{keys}</kbd>
                </button>
              ))}
              <hr className="menu-separator" />
              <button
                type="button"
                role="menuitem"
                className="menu-item"
                onClick={() => {
                  setQuickAdd(false);
                  onNewProject();
                }}
              >
                {en("新建项目空间", "New Project")}
              </button>
            </div>
          )}
        </div>
        <button
          type="button"
          className="icon-button"
          title={en("切换 / 管理资源库 (Ctrl+L)", "Switch / Manage Libraries (Ctrl+L)")}
          aria-expanded={libraryMenu}
          onMouseDown={(event) => event.stopPropagation()}
          onClick={() => {
            hideTooltip();
            setQuickAdd(false);
            setLibraryMenu((v) => !v);
          }}
        >
          <Library size={15} />
        </button>
        <button
          type="button"
          className="icon-button"
          title={en("收起左侧导航栏 (Ctrl+\\)", "Hide Sidebar (Ctrl+\\)")}
          onClick={onToggleSidebar}
        >
          <PanelLeftClose size={15} />
        </button>
      </div>

      <div className="popover-anchor sidebar__library" ref={menuRef}>
        <button
          type="button"
          className="vault-switcher-pill library-button"
          data-open={libraryMenu}
          onClick={() => {
            hideTooltip();
            setLibraryMenu((v) => !v);
            setQuickAdd(false);
          }}
          onMouseEnter={(event) => {
            const rect = event.currentTarget.getBoundingClientRect();
            tooltipTimer.current = setTimeout(
              () => setTooltip({ x: rect.right + 8, y: rect.top + rect.height / 2 }),
              LIBRARY_TOOLTIP_DELAY_MS,
            );
          }}
          onMouseLeave={hideTooltip}
        >
          <span className="library-button__badge">{vaultName.slice(0, 1).toUpperCase()}</span>
          <span className="library-button__name">{vaultName}</span>
          <ChevronDown size={13} />
        </button>
        {libraryMenu && (
          <div className="popover-panel glass-popover library-menu" role="menu">
            <div className="library-menu__head">
              <img className="library-menu__mark" src="./brev-mark.png" alt="" />
              <strong>{vaultName}</strong>
              <span>
                翠隼 Brevonix · {overview.total_assets} {en("项", "items")}
              </span>
              <span className="library-menu__path">{overview.vault_path}</span>
            </div>
            <button
              type="button"
              role="menuitem"
              className="menu-item"
              onClick={() => {
                setLibraryMenu(false);
                onRevealVault();
              }}
            >
              {en("在文件管理器中打开资产库", "Show Library in File Manager")}
            </button>
            {onCreateVault &&
              (menuState === "create" ? (
                <form
                  className="inline-form library-menu__create"
                  onSubmit={(event) => {
                    event.preventDefault();
                    const name = newVaultName.trim();
                    if (name === "") return;
                    setNewVaultName("");
                    setLibraryMenu(false);
                    onCreateVault(name);
                  }}
                >
                  <input
                    className="side-field"
                    autoFocus
                    aria-label="新资源库名称"
                    placeholder="新资源库名称…"
                    value={newVaultName}
                    onChange={(event) => setNewVaultName(event.target.value)}
                  />
                  <button type="submit" className="small-primary">
                    创建
                  </button>
                </form>
              ) : (
                <button type="button" role="menuitem" className="menu-item" onClick={() => setMenuState("create")}>
                  新建资源库…
                </button>
              ))}
            {recent.length > 1 && (
              <>
                <div className="menu-label">{en("最近使用的资产库", "Recent Libraries")}</div>
                {recent.slice(0, 5).map((path) => (
                  <button
                    key={path}
                    type="button"
                    role="menuitem"
                    className="menu-item"
                    disabled={path === overview.vault_path}
                    onClick={() => {
                      setLibraryMenu(false);
                      onSelectRecentVault(path);
                    }}
                  >
                    {path === overview.vault_path ? "✓ " : ""}
                    {lastSegment(path)}
                  </button>
                ))}
              </>
            )}
          </div>
        )}
      </div>

      {tooltip && (
        <div className="library-tooltip" role="tooltip" style={{ left: tooltip.x, top: tooltip.y }}>
          {en("切换资源库", "Switch Library")}
          <kbd>Ctrl</kbd>
          <kbd>L</kbd>
        </div>
      )}
    </>
  );
}
