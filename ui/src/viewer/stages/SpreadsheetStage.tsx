import { useEffect, useMemo, useRef, useState } from "react";
import { bridgeApi } from "../../bridge/index.ts";
import type { JsonObject } from "../../bridge/records.ts";
import { describeError } from "../../errors/structuredError.ts";
import { columnStats, gridWidth, sameSheets, setCell, sheetsFromResponse, sheetsFromText, SORT_NOISE, statNumber, type Sheet } from "../sheetLogic.ts";
import { CommonButtons, SaveBar, StageError, StageLoading, useSaving } from "../StageParts.tsx";
import type { StageProps } from "../stageTypes.ts";
import { markdownTable, nextSort, sortRows, type SortDir } from "../tableLogic.ts";

const ROW_H = 28;
const COL_W = 120;
const NUM_W = 48;

export default function SpreadsheetStage({ asset, handlers }: StageProps) {
  const [loaded, setLoaded] = useState<{ sheets: Sheet[]; format: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [sheets, setSheets] = useState<Sheet[]>([]);
  const [active, setActive] = useState(0);
  const [filter, setFilter] = useState("");
  const [sort, setSort] = useState<{ col: number; dir: SortDir } | null>(null);
  const [sel, setSel] = useState<{ r: number; c: number } | null>(null);
  const [editing, setEditing] = useState<{ r: number; c: number; value: string } | null>(null);
  const [view, setView] = useState({ top: 0, left: 0, height: 600, width: 1200 });
  const scroller = useRef<HTMLDivElement>(null);
  const { saving, run } = useSaving(handlers);

  useEffect(() => {
    let live = true;
    bridgeApi.readSpreadsheetData(asset.id).then(
      (raw) => {
        if (!live) return;
        const next = { sheets: sheetsFromResponse(raw), format: String((raw as JsonObject)?.format ?? "xlsx") };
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

  useEffect(() => {
    const el = scroller.current;
    if (el) setView({ top: el.scrollTop, left: el.scrollLeft, height: el.clientHeight || 600, width: el.clientWidth || 1200 });
  }, [loaded]);

  const sheet = sheets[active] ?? sheets[0];
  const rows = sheet?.rows ?? [];
  const width = gridWidth(rows);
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

  if (error !== null) return <StageError title="表格解析失败" error={error}><CommonButtons handlers={handlers} /></StageError>;
  if (!loaded || !sheet) return <StageLoading text="正在原生解析工作簿数据…" />;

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

  const firstRow = Math.max(0, Math.floor(view.top / ROW_H) - 5);
  const lastRow = Math.min(body.length, Math.ceil((view.top + view.height) / ROW_H) + 5);
  const firstCol = Math.max(0, Math.floor((view.left - NUM_W) / COL_W) - 2);
  const lastCol = Math.min(width, Math.ceil((view.left + view.width) / COL_W) + 2);
  const cols = Array.from({ length: Math.max(0, lastCol - firstCol) }, (_, k) => firstCol + k);

  const cell = (r: number, c: number, value: string, top: number) => {
    const isSel = sel?.r === r && sel.c === c;
    const isEdit = editing?.r === r && editing.c === c;
    return (
      <div
        key={c}
        className={`sheet-cell${isSel ? " selected" : ""}${r === 0 ? " head" : ""}`}
        style={{ top, left: NUM_W + c * COL_W, width: COL_W, height: ROW_H }}
        data-cell={`${r}:${c}`}
        onClick={() => {
          if (r === 0 && !isEdit) setSort(nextSort(sort, c));
          setSel({ r, c });
        }}
        onDoubleClick={() => setEditing({ r, c, value })}
      >
        {isEdit ? (
          <input
            autoFocus
            aria-label="单元格"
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
        ) : r === 0 ? (
          `${value || `Col ${c + 1}`}${sort?.col === c ? (sort.dir === "asc" ? " ▲" : " ▼") : ""}`
        ) : (
          value
        )}
      </div>
    );
  };

  const stats = sel && sel.r > 0 ? columnStats(body.map(({ row }) => row[sel.c] ?? "")) : null;
  const save = (mode: "overwrite" | "new_version") =>
    void run(async () => {
      const detail = await bridgeApi.saveSpreadsheetEdit({
        assetId: asset.id,
        mode,
        sheets,
        editNote: mode === "overwrite" ? `原地更新表格（${sheet.name}）` : `表格在线修订（${sheet.name}）`,
        setAsCover: true,
      });
      setLoaded({ ...loaded, sheets });
      handlers.assetMutated?.(detail, mode === "overwrite" ? "已原子覆盖当前表格文件（可按 ⌘Z 撤回）" : `已保存表格为 V${asset.nextVersionNum}`);
      return "";
    });

  return (
    <div className="stage stage--sheet">
      <header className="stage-header">
        <span className="stage-badge">{loaded.format.toUpperCase()}</span>
        <span className="stage-hint">{rows.length}×{width}</span>
        <input className="stage-filter" placeholder="筛选单元格内容…" value={filter} onChange={(e) => setFilter(e.target.value)} />
        <span className="stage-spacer" />
        <button type="button" onClick={() => update([...rows.map((r) => [...r]), Array(width).fill("")])}>加行</button>
        <button type="button" onClick={() => update(rows.map((r, i) => [...r, ...Array(width - r.length).fill(""), i === 0 ? `列 ${width + 1}` : ""]))}>加列</button>
        <button type="button" disabled={!sel || sel.r === 0} onClick={() => { if (sel) { update(rows.filter((_, i) => i !== sel.r)); setSel(null); } }}>删行</button>
        <button type="button" disabled={!dirty} onClick={() => setSheets(loaded.sheets)}>还原</button>
        <button type="button" onClick={() => handlers.copyText?.(markdownTable(Array.from({ length: width }, (_, c) => headerText(c)), rows.slice(1)), "Markdown 表")}>复制 Markdown 表</button>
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
      <div
        ref={scroller}
        className="sheet-scroll"
        data-testid="sheet-scroll"
        onScroll={(e) => {
          const el = e.currentTarget;
          setView({ top: el.scrollTop, left: el.scrollLeft, height: el.clientHeight || 600, width: el.clientWidth || 1200 });
        }}
      >
        <div className="sheet-canvas" style={{ height: (body.length + 1) * ROW_H, width: NUM_W + width * COL_W }}>
          <div className="sheet-head" style={{ top: view.top }}>
            {cols.map((c) => cell(0, c, header[c] ?? "", 0))}
          </div>
          {body.slice(firstRow, lastRow).map(({ row, index }, k) => {
            const top = (firstRow + k + 1) * ROW_H;
            return (
              <div key={index} className="sheet-row" data-row={index}>
                <div className="sheet-num" style={{ top, left: 0, width: NUM_W, height: ROW_H }}>{index}</div>
                {cols.map((c) => cell(index, c, row[c] ?? "", top))}
              </div>
            );
          })}
        </div>
      </div>
      <footer className="stage-toolbar">
        {stats && sel ? (
          <span>
            列「{headerText(sel.c)}」 · 非空 {stats.nonEmpty}
            {stats.sum !== null && ` · 求和 ${statNumber(stats.sum)} · 均值 ${statNumber(stats.mean!)}`}
          </span>
        ) : (
          <span>双击任意单元格即可原地微调 · 点击列头排序</span>
        )}
        <span className="stage-spacer" />
        <SaveBar dirty={dirty} saving={saving} nextVersion={asset.nextVersionNum} onSave={save} />
      </footer>
    </div>
  );
}
