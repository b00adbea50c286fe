import { ChevronDown, ChevronUp, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import type { AssetListItem } from "../bridge/records.ts";
import { assetDisplayTitle, providerLabel } from "../media/assetDisplay.ts";
import { quickJumpScore } from "./pinyin.ts";
import "./palette.css";
import { useLocalise } from "../i18n/language.ts";

export interface QuickJumpProps {
  open: boolean;
  rows: readonly AssetListItem[];
  onClose(): void;
  /** Selects the asset and scrolls it into view. */
  onJumpToAsset(id: string): void;
  /** Selects the asset and opens it. */
  onOpenAsset(id: string): void;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

function searchText(row: AssetListItem): string {
  const tags = Array.isArray(row.tags) ? row.tags.filter((tag) => typeof tag === "string").join(" ") : "";
  return `${assetDisplayTitle(row)} ${tags} ${text(row.provider)} ${text(row.file_name)}`;
}

/** The loaded rows that match the query, best first; rows of equal score keep their list order. */
export function quickJumpHits(rows: readonly AssetListItem[], query: string): AssetListItem[] {
  if (query.trim() === "") return [];
  return rows
    .map((row, index) => ({ row, index, score: quickJumpScore(searchText(row), query) }))
    .filter((hit) => hit.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((hit) => hit.row);
}

/**
 * The pinyin quick-jump bar: the selection follows the best hit while the user types. Its field
 * lives only while it is open, so every opening starts empty.
 */
export function QuickJump({ open, ...bar }: QuickJumpProps) {
  return open ? <QuickJumpBar {...bar} /> : null;
}

function QuickJumpBar({ rows, onClose, onJumpToAsset, onOpenAsset }: Omit<QuickJumpProps, "open">) {
  const t = useLocalise();
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const hits = useMemo(() => quickJumpHits(rows, query), [rows, query]);
  const current = hits.length > 0 ? hits[((index % hits.length) + hits.length) % hits.length]! : null;
  const currentId = current ? String(current.id) : null;
  const jump = useRef(onJumpToAsset);
  jump.current = onJumpToAsset;

  useEffect(() => {
    // A frame later, so that the key that opened the bar is not typed into it.
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);

  useEffect(() => {
    if (currentId !== null) jump.current(currentId);
  }, [currentId]);

  const step = (delta: number) => setIndex((i) => i + delta);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (currentId !== null) onOpenAsset(currentId);
      onClose();
    } else if (event.key === "Tab" || event.key === "ArrowDown") {
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      step(-1);
    }
  };

  const position = hits.length > 0 ? (((index % hits.length) + hits.length) % hits.length) + 1 : 0;
  return (
    <div className="quick-jump glass-popover" role="search" onKeyDown={onKeyDown}>
      <div className="quick-jump__bar">
        <input
          ref={inputRef}
          value={query}
          aria-label={t("拼音瞬筛", "Quick jump")}
          placeholder={t("Q 拼音瞬筛：输入首字母(如 sm / bv) 或标题/标签…", "Q quick jump: type pinyin initials (e.g. sm / bv), a title or a tag…")}
          onChange={(event) => {
            setQuery(event.target.value);
            setIndex(0);
          }}
        />
        {query.trim() !== "" && (
          <span className="quick-jump__count">{hits.length > 0 ? `${position}/${hits.length}` : t("0 命中", "No hits")}</span>
        )}
        {hits.length > 1 && (
          <>
            <button type="button" className="icon-button" title={t("上一命中 (↑)", "Previous hit (↑)")} onClick={() => step(-1)}>
              <ChevronUp size={14} />
            </button>
            <button type="button" className="icon-button" title={t("下一命中 (↓ / Tab)", "Next hit (↓ / Tab)")} onClick={() => step(1)}>
              <ChevronDown size={14} />
            </button>
          </>
        )}
        <span className="quick-jump__hint">
          <kbd className="kbd-cap">Enter</kbd> {t("打开", "opens")}
        </span>
        <button type="button" className="icon-button" aria-label={t("关闭拼音瞬筛", "Close quick jump")} onClick={onClose}>
          <X size={14} />
        </button>
      </div>
      {current && (
        <div className="quick-jump__current">
          <span className="quick-jump__title">{assetDisplayTitle(current)}</span>
          <span className="quick-jump__provider">{providerLabel(text(current.provider))}</span>
        </div>
      )}
    </div>
  );
}
