import { memo, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import { describeError } from "../../errors/structuredError.ts";
import { columnStats, gridWidth, gridWindow, sameSheets, sameWindow, setCell, sheetsFromResponse, sheetsFromText, SORT_NOISE, statNumber, type Sheet } from "../sheetLogic.ts";
import { CommonButtons, SaveBar, StageError, StageLoading, useSaving } from "../StageParts.tsx";
import type { StageProps } from "../stageTypes.ts";
import { markdownTable, nextSort, sortRows, type SortDir } from "../tableLogic.ts";
import { tr, useLocalise } from "../../i18n/language.ts";

const ROW_H = 28;
const truncatedNote = () =>
  tr("仅显示表格的一部分（每张表最多 5000 行 × 120 列，或有工作表过大未能读取）", "Only part of the workbook is shown (at most 5000 rows × 120 columns a sheet, or a sheet was too large to read)");
const COL_W = 120;
const NUM_W = 48;
const METRICS = { rowHeight: ROW_H, colWidth: COL_W, numWidth: NUM_W };
// Before the scroller is measured (and where nothing is laid out, as in tests).
const FALLBACK_SIZE = { height: 600, width: 1200 };

interface RowProps {
  row: readonly string[];
  index: number;
  top: number;
  width: number;
  firstCol: number;
  lastCol: number;
  /** The selected column when the selection is in this row, else -1. */
  selCol: number;
  /** The cell being edited when it is in this row. */
  editor: { c: number; input: ReactNode } | null;
}

// One row of the grid, drawn again only when its own cells, window or selection change: a
// vertical scroll mounts the rows that come into view and leaves the others alone. The cells
// are plain boxes in a row (not each placed on its own), so the page has one box to place per row.
const SheetRow = memo(function SheetRow({ row, index, top, width, firstCol, lastCol, selCol, editor }: RowProps) {
  const cells: ReactNode[] = [];
  for (let c = firstCol; c < lastCol; c++) {
    cells.push(
      <div key={c} className={`sheet-cell${c === selCol ? " selected" : ""}`} data-cell={`${index}:${c}`}>
        {editor?.c === c ? editor.input : row[c] ?? ""}
      </div>,
    );
  }
  return (
    <div className="sheet-row" data-row={index} style={{ top, width }}>
      <div className="sheet-num">{index}</div>
      {firstCol > 0 && <div className="sheet-gap" style={{ width: firstCol * COL_W }} />}
      {cells}
    </div>
  );
});

const cellOf = (target: EventTarget): { r: number; c: number } | null => {
  const el = target instanceof Element ? target.closest("[data-cell]") : null;
  const [r, c] = (el?.getAttribute("data-cell") ?? "").split(":").map(Number);
  return el && Number.isInteger(r) && Number.isInteger(c) ? { r: r!, c: c! } : null;
};

export default function SpreadsheetStage({ asset, handlers }: StageProps) {
  const t = useLocalise();
  const [loaded, setLoaded] = useState<{ sheets: Sheet[]; format: string; truncated?: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [sheets, setSheets] = useState<Sheet[]>([]);
  const [active, setActive] = useState(0);
  const [filter, setFilter] = useState("");
  const [sort, setSort] = useState<{ col: number; dir: SortDir } | null>(null);
  const [sel, setSel] = useState<{ r: number; c: number } | null>(null);
  const [editing, setEditing] = useState<{ r: number; c: number; value: string } | null>(null);
  // The scroll offsets and size the drawn window was taken from.
  const [view, setView] = useState({ top: 0, left: 0, ...FALLBACK_SIZE });
  const scroller = useRef<HTMLDivElement>(null);
  // The scroller's size, kept by a resize observer so that a scroll reads only its offsets.
  const size = useRef(FALLBACK_SIZE);
  const { saving, run } = useSaving(handlers);

  useEffect(() => {
    let live = true;
    bridgeApi.readSpreadsheetData(asset.id).then(
      (raw) => {
        if (!live) return;
        const next = {
          sheets: sheetsFromResponse(raw),
          format: raw.format,
          truncated: raw.truncated,
        };
        setLoaded(next);
        setSheets(next.sheets);
      },
      (failure: unknown) => {
        if (!live) return;
        if (asset.extractedText.trim()) {
          const next = sheetsFromText(asset.extractedText, asset.fileName);
          setLoaded(next);
          setSheets(next.sheets);
        } else setError(describeError(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [asset.id, asset.extractedText, asset.fileName]);

  const sheet = sheets[active] ?? sheets[0];
  const rows = sheet?.rows ?? [];
  const width = useMemo(() => gridWidth(rows), [rows]);
  // Data rows with their index in the sheet, filtered and sorted.
  const body = useMemo(() => {
    const needle = filter.trim().toLowerCase();
    let list = rows.slice(1).map((row, i) => ({ row, index: i + 1 }));
    if (needle) list = list.filter(({ row }) => row.some((cell) => cell.toLowerCase().includes(needle)));
    if (sort) {
      const order = sortRows(list.map(({ row, index }) => [...row, String(index)]), sort.col, sort.dir, SORT_NOISE);
      list = order.map((r) => ({ row: rows[Number(r[r.length - 1])]!, index: Number(r[r.length - 1]) }));
    }
    return list;
  }, [rows, filter, sort]);

  // Compared only when the sheets change, never while the grid scrolls.
  const dirty = useMemo(() => (loaded ? sheets !== loaded.sheets && !sameSheets(sheets, loaded.sheets) : false), [sheets, loaded]);

  const rowCount = body.length;
  const place = useRef(() => {});
  place.current = () => {
    const el = scroller.current;
    const next = { top: el?.scrollTop ?? 0, left: el?.scrollLeft ?? 0, ...size.current };
    // Drawn again only when the scroll brings other rows or columns into the window.
    setView((prev) => (sameWindow(gridWindow(prev, rowCount, width, METRICS), gridWindow(next, rowCount, width, METRICS)) ? prev : next));
  };
  const hasGrid = !!loaded && !!sheet;
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => {
      size.current = { height: el.clientHeight || FALLBACK_SIZE.height, width: el.clientWidth || FALLBACK_SIZE.width };
      place.current();
    };
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [hasGrid]);

  if (error !== null) return <StageError title={t("表格解析失败", "The spreadsheet cannot be read")} error={error}><CommonButtons handlers={handlers} /></StageError>;
  if (!loaded || !sheet) return <StageLoading text={t("正在原生解析工作簿数据…", "Reading the workbook…")} />;

  const update = (next: string[][]) => setSheets(sheets.map((s, i) => (i === active ? { ...s, rows: next } : s)));
  const commit = (move?: "down" | "right") => {
    if (!editing) return;
    update(setCell(rows, editing.r, editing.c, editing.value));
    const { r, c } = editing;
    setEditing(null);
    if (move === "down") setSel({ r: r + 1, c });
    else if (move === "right") setSel({ r, c: (c + 1) % width });
    else setSel({ r, c });
  };
  const header = rows[0] ?? [];
  const headerText = (c: number) => header[c] || `Col ${c + 1}`;

  const { firstRow, lastRow, firstCol, lastCol } = gridWindow(view, body.length, width, METRICS);
  const totalWidth = NUM_W + width * COL_W;
  const slots = Math.max(1, lastRow - firstRow);
  const editorIn = (r: number) =>
    editing?.r === r
      ? {
          c: editing.c,
          input: (
            <input
              autoFocus
              aria-label={t("单元格", "Cell")}
              value={editing.value}
              onChange={(e) => setEditing({ ...editing, value: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === "Enter") commit("down");
                else if (e.key === "Tab") {
                  e.preventDefault();
                  commit("right");
                } else if (e.key === "Escape") setEditing(null);
                e.stopPropagation();
              }}
              onBlur={() => commit()}
            />
          ),
        }
      : null;
  // One pair of handlers for every cell, reading the cell from the element clicked.
  const onCellClick = (e: ReactMouseEvent) => {
    const at = cellOf(e.target);
    if (!at) return;
    if (at.r === 0 && !(editing?.r === 0 && editing.c === at.c)) setSort(nextSort(sort, at.c));
    setSel(at);
  };
  const onCellDoubleClick = (e: ReactMouseEvent) => {
    const at = cellOf(e.target);
    if (at && !(e.target instanceof HTMLInputElement)) setEditing({ ...at, value: rows[at.r]?.[at.c] ?? "" });
  };
  const headEditor = editorIn(0);
  const headCells: ReactNode[] = [];
  for (let c = firstCol; c < lastCol; c++) {
    headCells.push(
      <div key={c} className={`sheet-cell head${sel?.r === 0 && sel.c === c ? " selected" : ""}`} data-cell={`0:${c}`}>
        {headEditor?.c === c ? headEditor.input : `${header[c] || `Col ${c + 1}`}${sort?.col === c ? (sort.dir === "asc" ? " ▲" : " ▼") : ""}`}
      </div>,
    );
  }

  const stats = sel && sel.r > 0 ? columnStats(body.map(({ row }) => row[sel.c] ?? "")) : null;
  const save = (mode: "overwrite" | "new_version") =>
    void run(async () => {
      const detail = await bridgeApi.saveSpreadsheetEdit({
        assetId: asset.id,
        mode,
        sheets,
        editNote: mode === "overwrite" ? t(`原地更新表格（${sheet.name}）`, `Spreadsheet updated in place (${sheet.name})`) : t(`表格在线修订（${sheet.name}）`, `Spreadsheet edit (${sheet.name})`),
        setAsCover: true,
      });
      setLoaded({ ...loaded, sheets });
      handlers.assetMutated?.(detail, mode === "overwrite" ? t("已原子覆盖当前表格文件（可按 Ctrl+Z 撤回）", "Spreadsheet file overwritten (Ctrl+Z to undo)") : t(`已保存表格为 V${asset.nextVersionNum}`, `Saved the spreadsheet as V${asset.nextVersionNum}`));
      return "";
    });

  return (
    <div className="stage stage--sheet">
      <header className="stage-header">
        <span className="stage-badge">{loaded.format.toUpperCase()}</span>
        <span className="stage-hint">{rows.length}×{width}</span>
        {loaded.truncated && (
          <span className="stage-hint stage-hint--warn" role="note">
            {truncatedNote()}
          </span>
        )}
        <input className="stage-filter" placeholder={t("筛选单元格内容…", "Filter the cells…")} value={filter} onChange={(e) => setFilter(e.target.value)} />
        <span className="stage-spacer" />
        <button type="button" onClick={() => update([...rows.map((r) => [...r]), Array(width).fill("")])}>{t("加行", "Add Row")}</button>
        <button type="button" onClick={() => update(rows.map((r, i) => [...r, ...Array(width - r.length).fill(""), i === 0 ? t(`列 ${width + 1}`, `Column ${width + 1}`) : ""]))}>{t("加列", "Add Column")}</button>
        <button type="button" disabled={!sel || sel.r === 0} onClick={() => { if (sel) { update(rows.filter((_, i) => i !== sel.r)); setSel(null); } }}>{t("删行", "Delete Row")}</button>
        <button type="button" disabled={!dirty} onClick={() => setSheets(loaded.sheets)}>{t("还原", "Revert")}</button>
        <button type="button" onClick={() => handlers.copyText?.(markdownTable(Array.from({ length: width }, (_, c) => headerText(c)), rows.slice(1)), t("Markdown 表", "Markdown table"))}>{t("复制 Markdown 表", "Copy as Markdown")}</button>
        <CommonButtons handlers={handlers} />
      </header>
      {sheets.length > 1 && (
        <div className="sheet-tabs" role="tablist">
          {sheets.map((s, i) => (
            <button key={i} type="button" role="tab" aria-selected={i === active} onClick={() => { setActive(i); setSel(null); setEditing(null); setSort(null); }}>
              {s.name}
            </button>
          ))}
        </div>
      )}
      <div ref={scroller} className="sheet-scroll" data-testid="sheet-scroll" onScroll={() => place.current()} onClick={onCellClick} onDoubleClick={onCellDoubleClick}>
        <div className="sheet-canvas" style={{ height: (body.length + 1) * ROW_H, width: totalWidth }}>
          <div className="sheet-head" style={{ width: totalWidth }}>
            <div className="sheet-num head" />
            {firstCol > 0 && <div className="sheet-gap" style={{ width: firstCol * COL_W }} />}
            {headCells}
          </div>
          {body.slice(firstRow, lastRow).map(({ row, index }, k) => (
            <SheetRow
              // Rows are kept by their place in the window: a row scrolled out lends its boxes to
              // the one scrolling in, which costs the page less than making new ones.
              key={(firstRow + k) % slots}
              row={row}
              index={index}
              top={(firstRow + k + 1) * ROW_H}
              width={totalWidth}
              firstCol={firstCol}
              lastCol={lastCol}
              selCol={sel?.r === index ? sel.c : -1}
              editor={editorIn(index)}
            />
          ))}
        </div>
      </div>
      <footer className="stage-toolbar">
        {stats && sel ? (
          <span>
            {t(`列「${headerText(sel.c)}」 · 非空 ${stats.nonEmpty}`, `Column “${headerText(sel.c)}” · ${stats.nonEmpty} filled`)}
            {stats.sum !== null && t(` · 求和 ${statNumber(stats.sum)} · 均值 ${statNumber(stats.mean!)}`, ` · sum ${statNumber(stats.sum)} · mean ${statNumber(stats.mean!)}`)}
          </span>
        ) : (
          <span>{t("双击任意单元格即可原地微调 · 点击列头排序", "Double-click a cell to edit it · click a column head to sort")}</span>
        )}
        <span className="stage-spacer" />
        <SaveBar
          dirty={dirty}
          saving={saving}
          nextVersion={asset.nextVersionNum}
          overwriteRefused={loaded.truncated ? t(`${truncatedNote()}，覆盖原文件会丢失未显示的内容；可另存为新版本`, `${truncatedNote()}: overwriting would lose what is not shown; save a new version instead`) : undefined}
          onSave={save}
        />
      </footer>
    </div>
  );
}
