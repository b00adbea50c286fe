import { Plus, X } from "lucide-react";
import { useState } from "react";
import { ContextMenu } from "./ContextMenu.tsx";
import { useLocalise } from "../i18n/language.ts";

export interface TabView {
  id: string;
  title: string;
  badge: number;
}

export interface TabBarProps {
  tabs: TabView[];
  activeId: string;
  onSelectTab(id: string): void;
  onCreateTab(): void;
  onDuplicateTab(id: string): void;
  onCloseTab(id: string): void;
  onCloseOtherTabs(id: string): void;
}

/** The workspace tabs under the title bar; hidden while only one tab exists. */
export function TabBar({ tabs, activeId, onSelectTab, onCreateTab, onDuplicateTab, onCloseTab, onCloseOtherTabs }: TabBarProps) {
  const t = useLocalise();
  const [menu, setMenu] = useState<{ id: string; x: number; y: number } | null>(null);
  if (tabs.length <= 1) return null;
  return (
    <div className="tab-bar" role="tablist" aria-label={t("工作区标签页", "Workspace tabs")}>
      {tabs.map((tab) => (
        <div
          key={tab.id}
          role="tab"
          tabIndex={0}
          aria-selected={tab.id === activeId}
          className="tab-bar__tab"
          title={tab.title}
          onClick={() => onSelectTab(tab.id)}
          onKeyDown={(event) => event.key === "Enter" && onSelectTab(tab.id)}
          onMouseDown={(event) => {
            if (event.button === 1) {
              event.preventDefault();
              onCloseTab(tab.id);
            }
          }}
          onContextMenu={(event) => {
            event.preventDefault();
            event.stopPropagation();
            setMenu({ id: tab.id, x: event.clientX, y: event.clientY });
          }}
        >
          <span className="tab-bar__title">{tab.title}</span>
          {tab.badge > 0 && <span className="tab-bar__badge tabular-nums">{tab.badge}</span>}
          <button
            type="button"
            className="tab-bar__close"
            aria-label={t(`关闭标签页 ${tab.title}`, `Close tab ${tab.title}`)}
            onClick={(event) => {
              event.stopPropagation();
              onCloseTab(tab.id);
            }}
          >
            <X size={11} />
          </button>
        </div>
      ))}
      <button type="button" className="tab-bar__new" title={t("新建工作区标签页 (Ctrl+T)", "New Workspace Tab (Ctrl+T)")} aria-label={t("新建标签页", "New tab")} onClick={onCreateTab}>
        <Plus size={13} />
      </button>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          height={130}
          onClose={() => setMenu(null)}
          entries={[
            { id: "duplicate", label: t("复制当前标签页", "Duplicate Tab"), run: () => onDuplicateTab(menu.id) },
            { id: "close-others", label: t("关闭其他标签页", "Close Other Tabs"), run: () => onCloseOtherTabs(menu.id) },
            { id: "close", label: t("关闭此标签页", "Close Tab"), run: () => onCloseTab(menu.id) },
          ]}
        />
      )}
    </div>
  );
}
