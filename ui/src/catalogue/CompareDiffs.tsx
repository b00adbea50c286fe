import { ChevronDown, ChevronUp } from "lucide-react";
import { Fragment, useEffect, useMemo, useRef, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import type { JsonObject } from "../bridge/records.ts";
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

const str = (value: unknown) => (typeof value === "string" ? value : "");
export const REWRITE_SIMILARITY = 0.35;

export function promptOf(node: JsonObject): string {
  return str(node.user_prompt).trim() !== "" ? str(node.user_prompt) : str(node.revised_prompt);
}

/** The stored text of a node, else its excerpt. */
function useNodeText(node: JsonObject): string | null {
  const id = str(node.id);
  const [text, setText] = useState<{ id: string; text: string } | null>(null);
  useEffect(() => {
    let live = true;
    bridgeApi.getAssetTextContent(id).then(
      (answer) => live && setText({ id, text: typeof answer === "string" && answer !== "" ? answer : str(node.text_excerpt) }),
      () => live && setText({ id, text: str(node.text_excerpt) }),
    );
    return () => {
      live = false;
    };
  }, [id, node.text_excerpt]);
  return text && text.id === id ? text.text : null;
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

export function ContentDiff({ left, right, leftNo, rightNo }: { left: JsonObject; right: JsonObject; leftNo: number; rightNo: number }) {
  const oldText = useNodeText(left);
  const newText = useNodeText(right);
  const ready = oldText !== null && newText !== null;
  const rows = useSlicedDiff(
    ready ? `${str(left.id)}|${str(right.id)}|${oldText.length}|${newText.length}` : "",
    ready ? (pacer) => lineDiff(oldText, newText, pacer) : null,
  );
  const [changesOnly, setChangesOnly] = useState(true);
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  const [layout, setLayout] = useState<"unified" | "split">("unified");
  const [current, setCurrent] = useState(0);
  const body = useRef<HTMLDivElement>(null);
  const runs = useMemo(() => (rows ? hunks(rows) : []), [rows]);
  const items = useMemo(() => (rows ? visibleItems(rows, changesOnly, expanded) : []), [rows, changesOnly, expanded]);

  const name = (node: JsonObject, fallback: string) => str(node.file_name) || str(node.title) || fallback;
  const header = `V${leftNo} (${name(left, "旧版")}) ↔ V${rightNo} (${name(right, "新版")})`;
  if (!rows) return <div className="cmp-content cat-note">正在比对正文…</div>;
  const added = rows.filter((r) => r.type === "add").length;
  const removed = rows.filter((r) => r.type === "del").length;
  const goTo = (index: number) => {
    if (runs.length === 0) return;
    const next = (index + runs.length) % runs.length;
    setCurrent(next);
    body.current?.querySelector(`[data-row="${runs[next]![0]}"]`)?.scrollIntoView?.({ block: "center" });
  };

  let content;
  if (added === 0 && removed === 0) {
    content = <p className="cat-empty">两版正文 / 源码内容完全一致（共 {rows.length} 行）</p>;
  } else if (layout === "unified") {
    content = items.map((item) =>
      item.kind === "gap" ? (
        <button
          key={`g${item.start}`}
          type="button"
          className="cmp-gap"
          onClick={() => setExpanded((set) => new Set([...set, item.start]))}
        >
          展开隐藏的 {item.length} 行未变更内容
        </button>
      ) : (
        <div key={item.index} data-row={item.index}>
          <Row row={rows[item.index]!} />
        </div>
      ),
    );
  } else {
    // Split: consecutive visible rows are paired; gaps stay markers between them.
    const groups: (number[] | { start: number; length: number })[] = [];
    for (const item of items) {
      if (item.kind === "gap") groups.push({ start: item.start, length: item.length });
      else {
        const last = groups[groups.length - 1];
        if (Array.isArray(last)) last.push(item.index);
        else groups.push([item.index]);
      }
    }
    content = groups.map((group, g) =>
      Array.isArray(group) ? (
        <Fragment key={`s${g}`}>
          {splitPairs(rows, group).map(([a, b], k) => (
            <div key={k} className="cmp-split-row" data-row={a ? rows.indexOf(a) : b ? rows.indexOf(b) : undefined}>
              <SplitCell row={a} />
              <SplitCell row={b} />
            </div>
          ))}
        </Fragment>
      ) : (
        <button
          key={`g${group.start}`}
          type="button"
          className="cmp-gap"
          onClick={() => setExpanded((set) => new Set([...set, group.start]))}
        >
          展开隐藏的 {group.length} 行未变更内容
        </button>
      ),
    );
  }

  return (
    <div className="cmp-content">
      <div className="cmp-content__bar">
        <strong>{header}</strong>
        <span className="cmp-plus">+{added} 行</span>
        <span className="cmp-minus">-{removed} 行</span>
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
          仅看变更
        </label>
        <button type="button" className="cat-icon-button" title="上一处变更" aria-label="上一处变更" onClick={() => goTo(current - 1)}>
          <ChevronUp size={14} />
        </button>
        <span className="cat-note">
          {runs.length === 0 ? 0 : current + 1} / {runs.length}
        </span>
        <button type="button" className="cat-icon-button" title="下一处变更" aria-label="下一处变更" onClick={() => goTo(current + 1)}>
          <ChevronDown size={14} />
        </button>
        <div className="cat-segment">
          <button type="button" aria-pressed={layout === "unified"} onClick={() => setLayout("unified")}>
            统一行内
          </button>
          <button type="button" aria-pressed={layout === "split"} onClick={() => setLayout("split")}>
            左右分栏
          </button>
        </div>
      </div>
      <div className="cmp-content__body" ref={body} data-layout={layout}>
        {content}
      </div>
    </div>
  );
}

export function PromptPanel({ left, right, leftNo, rightNo }: { left: JsonObject; right: JsonObject; leftNo: number; rightNo: number }) {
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
          V{leftNo} ↔ V{rightNo} 提示词演化对比
        </strong>
        {diff && !none &&
          (diff.added === 0 && diff.removed === 0 ? (
            <span className="cat-note">两版提示词内容完全一致</span>
          ) : (
            <>
              <span className="cmp-plus">+{diff.added} 新增</span>
              <span className="cmp-minus">-{diff.removed} 删改</span>
            </>
          ))}
        <span className="cat-spacer" />
        <div className="cat-segment">
          <button type="button" aria-pressed={view === "diff"} onClick={() => setView("diff")}>
            高亮差异
          </button>
          <button type="button" aria-pressed={view === "split"} onClick={() => setView("split")}>
            左右原词
          </button>
        </div>
      </div>
      {noted && view === "split" && (
        <p className="cmp-note">
          两版指令重写幅度较大，已切至对照视图
          <button
            type="button"
            className="link-button"
            onClick={() => {
              setView("diff");
              setNoted(false);
            }}
          >
            查看高亮差异
          </button>
        </p>
      )}
      {none ? (
        <p className="cat-note">两版均未记录提示词</p>
      ) : view === "split" ? (
        <div className="cmp-prompt-split">
          <div>
            <h5>V{leftNo} 提示词</h5>
            <p>{a || "无提示词"}</p>
          </div>
          <div>
            <h5>V{rightNo} 提示词</h5>
            <p>{b || "无提示词"}</p>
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
