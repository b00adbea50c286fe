import { useEffect, useRef } from "react";

export interface MenuEntry {
  id: string;
  label: string;
  danger?: boolean;
  /** Draws a separator above the entry. */
  separated?: boolean;
  run(): void;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  width?: number;
  /** The height kept free below the pointer; by default that of the entries. */
  height?: number;
  entries: MenuEntry[];
  onClose(): void;
}

/** A menu at the pointer, kept inside the window; a click elsewhere or Escape closes it. */
export function ContextMenu({ x, y, width = 180, height, entries, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const outside = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    const escape = (event: KeyboardEvent) => event.key === "Escape" && onClose();
    document.addEventListener("mousedown", outside);
    document.addEventListener("contextmenu", outside);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("mousedown", outside);
      document.removeEventListener("contextmenu", outside);
      document.removeEventListener("keydown", escape);
    };
  }, [onClose]);
  const left = Math.max(0, Math.min(x, window.innerWidth - width));
  const top = Math.max(0, Math.min(y, window.innerHeight - (height ?? entries.length * 30 + 10)));
  return (
    <div ref={ref} className="context-menu glass-popover" role="menu" style={{ left, top, width }}>
      {entries.map((entry) => (
        <div key={entry.id}>
          {entry.separated && <hr className="menu-separator" />}
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            data-danger={entry.danger === true}
            onClick={() => {
              onClose();
              entry.run();
            }}
          >
            {entry.label}
          </button>
        </div>
      ))}
    </div>
  );
}
