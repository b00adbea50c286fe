import { Check, ChevronRight, Star } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import "./actions.css";
import { tr } from "../i18n/language.ts";

/** One entry of an asset menu; an entry with children opens a submenu. */
export interface ActionMenuEntry {
  id: string;
  label: string;
  shortcut?: string;
  badge?: string;
  checked?: boolean;
  danger?: boolean;
  dividerBefore?: boolean;
  disabled?: boolean;
  children?: ActionMenuEntry[];
  ratingStrip?: { value: number; onChange(value: number): void };
  onClick?(): void;
}

export const MENU_WIDTH = 244;
export const SUBMENU_WIDTH = 228;
const EDGE = 8;

/** Where a menu of that size opens at the pointer, kept 8 px inside the window. */
export function menuPosition(x: number, y: number, count: number, view: { width: number; height: number }) {
  const height = Math.min(540, 32 * count + 24);
  return {
    left: Math.max(EDGE, Math.min(x, view.width - MENU_WIDTH - EDGE)),
    top: Math.max(EDGE, Math.min(y, view.height - height - EDGE)),
    height,
  };
}

/** A submenu beside its entry: to the right, else to the left when it would pass the right edge. */
export function submenuPosition(entry: { left: number; right: number; top: number }, count: number, view: { width: number; height: number }) {
  const height = Math.min(400, 32 * count + 16);
  const right = entry.right + 4;
  const left = right + SUBMENU_WIDTH > view.width - 10 ? Math.max(EDGE, entry.left - 4 - SUBMENU_WIDTH) : right;
  const top = Math.max(EDGE, Math.min(entry.top - 4, view.height - height - EDGE));
  return { left, top, height };
}

function focusItem(container: HTMLElement | null, delta: number) {
  if (!container) return;
  const items = Array.from(container.querySelectorAll<HTMLElement>(":scope > .action-menu__item-wrap > [role^='menuitem']:not([aria-disabled='true'])"));
  if (items.length === 0) return;
  const index = items.indexOf(document.activeElement as HTMLElement);
  items[(index + delta + items.length) % items.length]!.focus();
}

function MenuList({
  entries,
  style,
  onChoose,
  onClose,
  label,
  autoFocus,
  onLeft,
}: {
  entries: ActionMenuEntry[];
  style: React.CSSProperties;
  onChoose(entry: ActionMenuEntry): void;
  onClose(): void;
  label: string;
  autoFocus: boolean;
  onLeft?(): void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState<{ id: string; left: number; top: number; height: number; keyboard: boolean } | null>(null);
  useLayoutEffect(() => {
    if (autoFocus) focusItem(ref.current, 1);
  }, [autoFocus]);
  const openSub = (entry: ActionMenuEntry, element: HTMLElement, keyboard: boolean) => {
    const rect = element.getBoundingClientRect();
    const place = submenuPosition({ left: rect.left, right: rect.right, top: rect.top }, entry.children!.length, {
      width: window.innerWidth,
      height: window.innerHeight,
    });
    setOpen({ id: entry.id, ...place, keyboard });
  };
  const onKey = (event: ReactKeyboardEvent) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      event.stopPropagation();
      focusItem(ref.current, event.key === "ArrowDown" ? 1 : -1);
    } else if (event.key === "ArrowLeft" && onLeft) {
      event.preventDefault();
      event.stopPropagation();
      onLeft();
    }
  };
  const sub = open ? entries.find((e) => e.id === open.id) : undefined;
  return (
    <div ref={ref} className="action-menu glass-popover" data-menu-layer role="menu" aria-label={label} style={style} onKeyDown={onKey}>
      {entries.map((entry) => (
        <div key={entry.id} className="action-menu__item-wrap">
          {entry.dividerBefore && <hr className="menu-separator" />}
          {entry.ratingStrip ? (
            <div className="action-menu__rating" role="group" aria-label={entry.label}>
              <span>{entry.label}</span>
              <span>
                {[1, 2, 3, 4, 5].map((k) => (
                  <button
                    key={k}
                    type="button"
                    role="menuitemradio"
                    aria-checked={k <= entry.ratingStrip!.value}
                    aria-label={tr(`${k} 星`, `${k} stars`)}
                    onClick={() => {
                      onClose();
                      entry.ratingStrip!.onChange(entry.ratingStrip!.value === k ? 0 : k);
                    }}
                  >
                    <Star size={13} fill={k <= entry.ratingStrip!.value ? "currentColor" : "none"} />
                  </button>
                ))}
              </span>
            </div>
          ) : (
            <button
              type="button"
              role={entry.checked !== undefined ? "menuitemcheckbox" : "menuitem"}
              aria-checked={entry.checked}
              aria-haspopup={entry.children ? "menu" : undefined}
              aria-expanded={entry.children ? open?.id === entry.id : undefined}
              aria-disabled={entry.disabled === true}
              className="action-menu__item"
              data-danger={entry.danger === true}
              onMouseEnter={(event) => (entry.children ? openSub(entry, event.currentTarget, false) : setOpen(null))}
              onKeyDown={(event) => {
                if (entry.children && (event.key === "ArrowRight" || event.key === "Enter" || event.key === " ")) {
                  event.preventDefault();
                  event.stopPropagation();
                  openSub(entry, event.currentTarget, true);
                }
              }}
              onClick={(event) => {
                if (entry.disabled) return;
                if (entry.children) openSub(entry, event.currentTarget, false);
                else onChoose(entry);
              }}
            >
              <span className="action-menu__check">{entry.checked ? <Check size={12} /> : null}</span>
              <span className="action-menu__label">{entry.label}</span>
              {entry.badge && <span className="action-menu__badge">{entry.badge}</span>}
              {entry.children ? <ChevronRight size={12} /> : entry.shortcut && <kbd>{entry.shortcut}</kbd>}
            </button>
          )}
          {/* A submenu lives in the page's top layer: inside its parent it would be clipped by the
              parent's scroll box and placed against the parent's backdrop filter, not the window. */}
          {sub && sub.id === entry.id && open && createPortal(
            <MenuList
              entries={sub.children!}
              label={sub.label}
              style={{ position: "fixed", left: open.left, top: open.top, width: SUBMENU_WIDTH, maxHeight: open.height }}
              onChoose={onChoose}
              onClose={onClose}
              autoFocus={open.keyboard}
              onLeft={() => {
                // Back to the entry that opened the submenu, so the keyboard keeps its place.
                ref.current?.querySelector<HTMLElement>(":scope > .action-menu__item-wrap > [aria-expanded='true']")?.focus();
                setOpen(null);
              }}
            />,
            document.body,
          )}
        </div>
      ))}
    </div>
  );
}

/**
 * A menu at the pointer with submenus and a rating strip. It closes on Escape, on a click or
 * right click outside it, and before a chosen entry runs.
 */
export function ActionMenu({ x, y, entries, onClose, label = tr("作品操作", "Asset actions") }: { x: number; y: number; entries: ActionMenuEntry[]; onClose(): void; label?: string }) {
  const root = useRef<HTMLDivElement>(null);
  const closing = useRef(onClose);
  closing.current = onClose;
  useEffect(() => {
    const outside = (event: MouseEvent) => {
      const target = event.target as Node;
      const inSubmenu = target instanceof Element && target.closest("[data-menu-layer]") !== null;
      if (!root.current?.contains(target) && !inSubmenu) closing.current();
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      closing.current();
    };
    document.addEventListener("mousedown", outside, true);
    document.addEventListener("contextmenu", outside, true);
    document.addEventListener("keydown", escape, true);
    return () => {
      document.removeEventListener("mousedown", outside, true);
      document.removeEventListener("contextmenu", outside, true);
      document.removeEventListener("keydown", escape, true);
    };
  }, []);
  const place = menuPosition(x, y, entries.length, { width: window.innerWidth, height: window.innerHeight });
  return (
    <div ref={root} className="action-menu-root">
      <MenuList
        entries={entries}
        label={label}
        autoFocus
        style={{ position: "fixed", left: place.left, top: place.top, width: MENU_WIDTH, maxHeight: place.height }}
        onChoose={(entry) => {
          onClose();
          entry.onClick?.();
        }}
        onClose={onClose}
      />
    </div>
  );
}
