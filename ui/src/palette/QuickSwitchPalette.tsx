import { Search } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { KeyCaps } from "../keys/KeyCaps.tsx";
import { filterPaletteEntries, type PaletteEntry } from "./paletteEntries.ts";
import "./palette.css";
import { useLocalise } from "../i18n/language.ts";

export interface QuickSwitchPaletteProps {
  open: boolean;
  entries: readonly PaletteEntry[];
  onClose(): void;
}

/**
 * The quick-switch palette: type to filter views, kinds, commands and the catalogue; Enter jumps.
 * Its field lives only while it is open, so every opening starts empty, even for keys typed at once.
 */
export function QuickSwitchPalette({ open, entries, onClose }: QuickSwitchPaletteProps) {
  return open ? <PaletteDialog entries={entries} onClose={onClose} /> : null;
}

function PaletteDialog({ entries, onClose }: Omit<QuickSwitchPaletteProps, "open">) {
  const t = useLocalise();
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const rows = useMemo(() => filterPaletteEntries(entries, query), [entries, query]);

  useLayoutEffect(() => {
    inputRef.current?.focus();
  }, []);

  useEffect(() => {
    listRef.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [highlight]);

  const run = (entry: PaletteEntry | undefined) => {
    if (!entry) return;
    onClose();
    entry.onSelect();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (rows.length > 0) setHighlight((h) => (h + (event.key === "ArrowDown" ? 1 : -1) + rows.length) % rows.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      run(rows[highlight]);
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };

  return (
    <div className="palette-layer" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="palette glass-popover studio-slide-enter" role="dialog" aria-modal="true" aria-label={t("快速跳转", "Quick jump")} onKeyDown={onKeyDown}>
        <div className="palette__field">
          <Search size={16} aria-hidden="true" />
          <input
            ref={inputRef}
            value={query}
            placeholder={t("快速跳转：项目、分类、智能文件夹、#标签、视图或命令…", "Jump to a project, category, smart folder, #tag, view or command…")}
            aria-label={t("快速跳转", "Quick jump")}
            role="combobox"
            aria-expanded="true"
            aria-controls="palette-list"
            aria-activedescendant={rows[highlight] ? `palette-row-${highlight}` : undefined}
            onChange={(event) => {
              setQuery(event.target.value);
              setHighlight(0);
            }}
          />
          <span className="kbd-cap">ESC</span>
        </div>
        <div className="palette__list" id="palette-list" role="listbox" ref={listRef}>
          {rows.length === 0 && <div className="palette__empty">{t("没有匹配的项目、标签或命令", "No matching project, tag or command")}</div>}
          {rows.map((entry, index) => (
            <div key={entry.id}>
              {(index === 0 || rows[index - 1]!.group !== entry.group) && (
                <div className="palette__group">{entry.group}</div>
              )}
              <div
                id={`palette-row-${index}`}
                data-index={index}
                data-entry={entry.id.split(":")[0]}
                role="option"
                aria-selected={index === highlight}
                className="palette__row"
                onMouseEnter={() => setHighlight(index)}
                onClick={() => run(entry)}
              >
                {entry.dotColor ? (
                  <span className="palette__dot" style={{ background: entry.dotColor }} />
                ) : (
                  <span className="palette__icon" aria-hidden="true">
                    {entry.label.startsWith("#") ? "#" : "›"}
                  </span>
                )}
                <span className="palette__label">{entry.label}</span>
                {entry.hint && <span className="palette__hint">{/^(Ctrl|Alt|Shift)\+|^[⌘⌥⇧]|^[?P]$/u.test(entry.hint) ? <KeyCaps keys={entry.hint} /> : entry.hint}</span>}
              </div>
            </div>
          ))}
        </div>
        <div className="palette__footer">
          <span>{t("↑↓ 选择 · Enter 跳转", "↑↓ choose · Enter jumps")}</span>
          <span>
            <KeyCaps keys="Ctrl+J" /> {t("随时唤起", "opens it any time")}
          </span>
        </div>
      </div>
    </div>
  );
}
