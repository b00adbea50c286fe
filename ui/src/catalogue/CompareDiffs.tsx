import { ChevronDown, ChevronUp } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { LineageNodeItem } from "../bridge/records.ts";
import {
  hunks,
  lineDiff,
  promptSimilarity,
  splitPairs,
  visibleItems,
  wordDiff,
  type DiffRow,
} from "./diff.ts";
import { useSlicedDiff } from "./useSlicedDiff.ts";
import { useLocalise } from "../i18n/language.ts";

export const REWRITE_SIMILARITY = 0.35;

export function promptOf(node: Pick<LineageNodeItem, "user_prompt" | "revised_prompt">): string {
  return (node.user_prompt ?? "").trim() !== "" ? (node.user_prompt ?? "") : (node.revised_prompt ?? "");
}

/** The stored text of a node; empty when it has none (a lineage node carries no excerpt). */
function useNodeText(node: LineageNodeItem): string | null {
  const id = node.id;
  const [text, setText] = useState<{ id: string; text: string } | null>(null);
  useEffect(() => {
    let live = true;
    bridgeApi.getAssetTextContent(id).then(
      (answer) => live && setText({ id, text: typeof answer === "string" ? answer : "" }),
      () => live && setText({ id, text: "" }),
    );
    return () => {
      live = false;
    };
  }, [id]);
  return text && text.id === id ? text.text : null;
}

export const ROW_H = 20;
const OVERSCAN = 30;

type Entry =
  | { kind: "gap"; start: number; length: number }
  | { kind: "row"; row: DiffRow; index: number }
  | { kind: "pair"; left: DiffRow | null; right: DiffRow | null; index: number };

/** Draws only the entries in view (every entry is one line high), so a long diff stays light. */
function WindowedRows({
  bodyRef,
  layout,
  entries,
  onExpand,
}: {
  bodyRef: RefObject<HTMLDivElement | null>;
  layout: string;
  entries: Entry[];
  onExpand(start: number): void;
}) {
  const t = useLocalise();
  const [scroll, setScroll] = useState({ top: 0, height: 600 });
  const first = Math.max(0, Math.floor(scroll.top / ROW_H) - OVERSCAN);
  const last = Math.min(entries.length, Math.ceil((scroll.top + scroll.height) / ROW_H) + OVERSCAN);
  return (
    <div
      className="cmp-content__body"
      ref={bodyRef}
      data-layout={layout}
      onScroll={(event) => setScroll({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight || 600 })}
    >
      <div style={{ height: entries.length * ROW_H, position: "relative" }}>
        <div style={{ position: "absolute", top: first * ROW_H, left: 0, right: 0 }}>
          {entries.slice(first, last).map((entry, k) =>
            entry.kind === "gap" ? (
              <button key={`g${entry.start}`} type="button" className="cmp-gap" onClick={() => onExpand(entry.start)}>
                {t(`展开隐藏的 ${entry.length} 行未变更内容`, `Show ${entry.length} unchanged lines`)}
              </button>
            ) : entry.kind === "row" ? (
              <Row key={entry.index} row={entry.row} />
            ) : (
              <div key={`p${first + k}`} className="cmp-split-row">
                <SplitCell row={entry.left} />
                <SplitCell row={entry.right} />
              </div>
            ),
          )}
        </div>
      </div>
    </div>
  );
}

function Row({ row }: { row: DiffRow }) {
  return (
    <div className="cmp-row" data-type={row.type}>
      <span className="cmp-no">{row.oldNo ?? ""}</span>
      <span className="cmp-no">{row.newNo ?? ""}</span>
      <span className="cmp-sign">{row.type === "add" ? "+" : row.type === "del" ? "-" : " "}</span>
      <code>{row.text}</code>
    </div>
  );
}

function SplitCell({ row }: { row: DiffRow | null }) {
  return (
    <div className="cmp-cell" data-type={row?.type ?? "empty"}>
      <span className="cmp-no">{row ? (row.type === "add" ? row.newNo : row.oldNo) : ""}</span>
      <code>{row?.text ?? ""}</code>
    </div>
  );
}

export function ContentDiff({ left, right, leftNo, rightNo }: { left: LineageNodeItem; right: LineageNodeItem; leftNo: number; rightNo: number }) {
  const t = useLocalise();
  const oldText = useNodeText(left);
  const newText = useNodeText(right);
  const ready = oldText !== null && newText !== null;
  const rows = useSlicedDiff(
    ready ? `${left.id}|${right.id}|${oldText.length}|${newText.length}` : "",
    ready ? (pacer) => lineDiff(oldText, newText, pacer) : null,
  );
  const [changesOnly, setChangesOnly] = useState(true);
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  const [layout, setLayout] = useState<"unified" | "split">("unified");
  const [current, setCurrent] = useState(0);
  const body = useRef<HTMLDivElement>(null);
  const runs = useMemo(() => (rows ? hunks(rows) : []), [rows]);
  const items = useMemo(() => (rows ? visibleItems(rows, changesOnly, expanded) : []), [rows, changesOnly, expanded]);

  const name = (node: LineageNodeItem, fallback: string) => node.file_name || node.title || fallback;
  const header = t(`V${leftNo} (${name(left, "旧版")}) ↔ V${rightNo} (${name(right, "新版")})`, `V${leftNo} (${name(left, "Older")}) ↔ V${rightNo} (${name(right, "Newer")})`);
  if (!rows) return <div className="cmp-content cat-note">{t("正在比对正文…", "Comparing the text…")}</div>;
  const added = rows.filter((r) => r.type === "add").length;
  const removed = rows.filter((r) => r.type === "del").length;

  // Unified: one entry per shown row or folded run; split: one per pair of rows or folded run.
  const entries: Entry[] = [];
  if (layout === "unified") {
    for (const item of items) entries.push(item.kind === "gap" ? item : { kind: "row", row: rows[item.index]!, index: item.index });
  } else {
    let run: number[] = [];
    const flush = () => {
      for (const [a, b] of splitPairs(rows, run)) entries.push({ kind: "pair", left: a, right: b, index: rows.indexOf((a ?? b)!) });
      run = [];
    };
    for (const item of items) {
      if (item.kind === "gap") {
        flush();
        entries.push(item);
      } else run.push(item.index);
    }
    flush();
  }
  const goTo = (index: number) => {
    if (runs.length === 0) return;
    const next = (index + runs.length) % runs.length;
    setCurrent(next);
    const at = entries.findIndex((e) => e.kind !== "gap" && e.index >= runs[next]![0]);
    const el = body.current;
    if (el && at >= 0) el.scrollTop = Math.max(0, at * ROW_H - el.clientHeight / 2);
  };
  const expand = (start: number) => setExpanded((set) => new Set([...set, start]));
  return (
    <div className="cmp-content">
      <div className="cmp-content__bar">
        <strong>{header}</strong>
        <span className="cmp-plus">{t(`+${added} 行`, `+${added} lines`)}</span>
        <span className="cmp-minus">{t(`-${removed} 行`, `-${removed} lines`)}</span>
        <span className="cat-spacer" />
        <label className="cmp-toggle">
          <input
            type="checkbox"
            checked={changesOnly}
            onChange={(event) => {
              setChangesOnly(event.target.checked);
              setExpanded(new Set());
            }}
          />
          {t("仅看变更", "Changes Only")}
        </label>
        <button type="button" className="cat-icon-button" title={t("上一处变更", "Previous change")} aria-label={t("上一处变更", "Previous change")} onClick={() => goTo(current - 1)}>
          <ChevronUp size={14} />
        </button>
        <span className="cat-note">
          {runs.length === 0 ? 0 : current + 1} / {runs.length}
        </span>
        <button type="button" className="cat-icon-button" title={t("下一处变更", "Next change")} aria-label={t("下一处变更", "Next change")} onClick={() => goTo(current + 1)}>
          <ChevronDown size={14} />
        </button>
        <div className="cat-segment">
          <button type="button" aria-pressed={layout === "unified"} onClick={() => setLayout("unified")}>
            {t("统一行内", "Inline")}
          </button>
          <button type="button" aria-pressed={layout === "split"} onClick={() => setLayout("split")}>
            {t("左右分栏", "Two Columns")}
          </button>
        </div>
      </div>
      {added === 0 && removed === 0 ? (
        <p className="cat-empty">{t(`两版正文 / 源码内容完全一致（共 ${rows.length} 行）`, `The two versions are the same (${rows.length} lines)`)}</p>
      ) : (
        <WindowedRows bodyRef={body} layout={layout} entries={entries} onExpand={expand} />
      )}
    </div>
  );
}

export function PromptPanel({ left, right, leftNo, rightNo }: { left: LineageNodeItem; right: LineageNodeItem; leftNo: number; rightNo: number }) {
  const t = useLocalise();
  const a = promptOf(left);
  const b = promptOf(right);
  const rewritten = a.trim() !== "" && b.trim() !== "" && promptSimilarity(a, b) < REWRITE_SIMILARITY;
  const [view, setView] = useState<"diff" | "split">(rewritten ? "split" : "diff");
  const [noted, setNoted] = useState(rewritten);
  const diff = useSlicedDiff(`${a}\u0000${b}`, (pacer) => wordDiff(a, b, pacer));
  const none = a.trim() === "" && b.trim() === "";

  return (
    <section className="cmp-prompts">
      <div className="cmp-content__bar">
        <strong>
          V{leftNo} ↔ V{rightNo} {t("提示词演化对比", "prompt comparison")}
        </strong>
        {diff && !none &&
          (diff.added === 0 && diff.removed === 0 ? (
            <span className="cat-note">{t("两版提示词内容完全一致", "The two prompts are the same")}</span>
          ) : (
            <>
              <span className="cmp-plus">+{diff.added} {t("新增", "added")}</span>
              <span className="cmp-minus">-{diff.removed} {t("删改", "removed")}</span>
            </>
          ))}
        <span className="cat-spacer" />
        <div className="cat-segment">
          <button type="button" aria-pressed={view === "diff"} onClick={() => setView("diff")}>
            {t("高亮差异", "Highlight Differences")}
          </button>
          <button type="button" aria-pressed={view === "split"} onClick={() => setView("split")}>
            {t("左右原词", "Both as Written")}
          </button>
        </div>
      </div>
      {noted && view === "split" && (
        <p className="cmp-note">
          {t("两版指令重写幅度较大，已切至对照视图", "The prompts differ a lot, so they are shown side by side")}
          <button
            type="button"
            className="link-button"
            onClick={() => {
              setView("diff");
              setNoted(false);
            }}
          >
            {t("查看高亮差异", "Show Highlighted Differences")}
          </button>
        </p>
      )}
      {none ? (
        <p className="cat-note">{t("两版均未记录提示词", "Neither version has a prompt")}</p>
      ) : view === "split" ? (
        <div className="cmp-prompt-split">
          <div>
            <h5>V{leftNo} {t("提示词", "prompt")}</h5>
            <p>{a || t("无提示词", "No prompt")}</p>
          </div>
          <div>
            <h5>V{rightNo} {t("提示词", "prompt")}</h5>
            <p>{b || t("无提示词", "No prompt")}</p>
          </div>
        </div>
      ) : (
        <p className="cmp-words" data-testid="prompt-diff">
          {diff?.pieces.map((piece, i) =>
            piece.type === "same" ? (
              <span key={i}>{piece.text}</span>
            ) : piece.type === "add" ? (
              <ins key={i}>{piece.text}</ins>
            ) : (
              <del key={i}>{piece.text}</del>
            ),
          )}
        </p>
      )}
    </section>
  );
}
