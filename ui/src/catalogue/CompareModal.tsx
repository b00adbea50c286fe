import { X } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent } from "react";
import type { LineageNodeItem } from "../bridge/records.ts";
import type { MediaKind } from "../media/mediaKinds.ts";
import { AssetPreview, kindOf, kindShortLabel } from "./AssetPreview.tsx";
import { ContentDiff, PromptPanel } from "./CompareDiffs.tsx";
import "./catalogue.css";
import { tr, useLocalise } from "../i18n/language.ts";

export type CompareMode = "curtain" | "content_diff" | "side";

export interface CompareProps {
  nodes: readonly LineageNodeItem[];
  initialLeftId?: string | null;
  initialRightId?: string | null;
  onClose(): void;
}

const TEXT_KINDS: ReadonlySet<MediaKind> = new Set(["document", "html", "svg", "code"]);
export const CURTAIN_MIN = 2;
export const CURTAIN_MAX = 98;

export function clampCurtain(percent: number): number {
  return Math.min(CURTAIN_MAX, Math.max(CURTAIN_MIN, percent));
}

/** The modes two nodes allow, best first. */
export function compareModes(left: LineageNodeItem, right: LineageNodeItem): CompareMode[] {
  const a = kindOf(left);
  const b = kindOf(right);
  const modes: CompareMode[] = [];
  if (a === "image" && b === "image") modes.push("curtain");
  if (TEXT_KINDS.has(a) && TEXT_KINDS.has(b)) modes.push("content_diff");
  modes.push("side");
  return modes;
}

const MODE_LABELS: Record<CompareMode, string> = { curtain: tr("卷帘对比", "Swipe"), content_diff: tr("正文 / 源码差异", "Text / Source Diff"), side: tr("左右并排", "Side by Side") };

/** Two versions of one lineage chain side by side, under a curtain or as a line diff, with their prompts compared. */
export default function CompareModal({ nodes, initialLeftId, initialRightId, onClose }: CompareProps) {
  const t = useLocalise();
  const idOf = (wanted: string | null | undefined, fallback: LineageNodeItem | undefined) =>
    nodes.find((n) => n.id === wanted) ? wanted! : (fallback?.id ?? "");
  const [leftId, setLeftId] = useState(() => idOf(initialLeftId, nodes[0]));
  const [rightId, setRightId] = useState(() => idOf(initialRightId, nodes[nodes.length - 1]));
  const [chosen, setChosen] = useState<CompareMode | null>(null);
  const [curtain, setCurtain] = useState(50);
  const stage = useRef<HTMLDivElement>(null);

  const leftIndex = Math.max(0, nodes.findIndex((n) => n.id === leftId));
  const rightIndex = Math.max(0, nodes.findIndex((n) => n.id === rightId));
  const left = nodes[leftIndex]!;
  const right = nodes[rightIndex]!;
  const modes = compareModes(left, right);
  const mode = chosen && modes.includes(chosen) ? chosen : modes[0]!;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing || event.keyCode === 229) return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const moveCurtain = (event: PointerEvent<HTMLDivElement>) => {
    if ((event.buttons & 1) === 0 || !stage.current) return;
    const rect = stage.current.getBoundingClientRect();
    if (rect.width <= 0) return;
    setCurtain(clampCurtain(((event.clientX - rect.left) / rect.width) * 100));
  };
  const label = (node: LineageNodeItem, index: number) =>
    `V${index + 1} · ${kindShortLabel(node)} · ${node.provider.toUpperCase()}`;
  const pick = (side: "left" | "right", id: string) => {
    if (side === "left") setLeftId(id);
    else setRightId(id);
  };

  return (
    <div className="cat-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="cat-dialog cat-dialog--full cmp" role="dialog" aria-modal="true" aria-label={t("全模态版本演化对比", "Version Comparison")}>
        <header className="cat-dialog__head">
          <h2>{t("全模态版本演化对比", "Version Comparison")}</h2>
          {(["left", "right"] as const).map((side, k) => (
            <span key={side} className="cmp-pick">
              {k === 1 && <span className="cat-note">vs</span>}
              <select
                aria-label={side === "left" ? t("左侧版本", "Left version") : t("右侧版本", "Right version")}
                value={side === "left" ? leftId : rightId}
                onChange={(event) => pick(side, event.target.value)}
              >
                {nodes.map((node, index) => (
                  <option key={node.id} value={node.id}>
                    {side === "left" ? t("左侧：", "Left:") : t("右侧：", "Right:")}
                    {label(node, index)}
                  </option>
                ))}
              </select>
            </span>
          ))}
          <div className="cat-segment">
            {modes.map((m) => (
              <button key={m} type="button" aria-pressed={mode === m} onClick={() => setChosen(m)}>
                {MODE_LABELS[m]}
              </button>
            ))}
          </div>
          <span className="cat-spacer" />
          <button type="button" className="cat-icon-button" title={t("关闭 (Esc)", "Close (Esc)")} aria-label={t("关闭 (Esc)", "Close (Esc)")} onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="cat-dialog__body cmp__body">
          {mode === "curtain" && (
            <div className="cmp-curtain-wrap">
              <div
                ref={stage}
                className="cmp-curtain"
                data-testid="curtain"
                onPointerDown={moveCurtain}
                onPointerMove={moveCurtain}
              >
                <div className="cmp-curtain__layer">
                  <AssetPreview asset={right} />
                </div>
                <div className="cmp-curtain__layer" style={{ clipPath: `inset(0 ${100 - curtain}% 0 0)` }}>
                  <AssetPreview asset={left} />
                </div>
                <div className="cmp-curtain__line" style={{ left: `${curtain}%` }} />
                <span className="cmp-curtain__label cmp-curtain__label--left">
                  V{leftIndex + 1} · {left.provider.toUpperCase()}
                </span>
                <span className="cmp-curtain__label cmp-curtain__label--right">
                  V{rightIndex + 1} · {right.provider.toUpperCase()}
                </span>
              </div>
              <input
                type="range"
                min={0}
                max={100}
                step={0.2}
                value={curtain}
                aria-label={t("拖动卷帘对比版本", "Drag the divider to compare")}
                onChange={(event) => setCurtain(clampCurtain(Number(event.target.value)))}
              />
            </div>
          )}
          {mode === "side" && (
            <div className="cmp-side">
              {(
                [
                  [left, leftIndex],
                  [right, rightIndex],
                ] as const
              ).map(([node, index]) => (
                <figure key={String(index)}>
                  <div className="cmp-side__media">
                    <AssetPreview asset={node} />
                  </div>
                  <figcaption>
                    V{index + 1} {kindShortLabel(node)}
                    {node.provider && ` · ${node.provider.toUpperCase()}`}
                  </figcaption>
                </figure>
              ))}
            </div>
          )}
          {mode === "content_diff" && (
            <ContentDiff key={`${leftId}|${rightId}`} left={left} right={right} leftNo={leftIndex + 1} rightNo={rightIndex + 1} />
          )}
          <PromptPanel key={`${leftId}|${rightId}`} left={left} right={right} leftNo={leftIndex + 1} rightNo={rightIndex + 1} />
        </div>
      </div>
    </div>
  );
}
