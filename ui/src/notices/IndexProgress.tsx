import { useEffect, useState } from "react";
import { listenEvent } from "../bridge/events.ts";
import { VAULT_EVENTS } from "../events/eventNames.ts";
import "./indexProgress.css";

export type IndexStep = "reading_sidecars" | "writing_index" | "making_thumbnails";

/** One report of the core's index work: the step, and how far it has come. */
export interface IndexProgress {
  step: IndexStep;
  done: number;
  total: number;
}

const STEPS: readonly string[] = ["reading_sidecars", "writing_index", "making_thumbnails"];

/** The report in an event's payload, or null for a payload that is not one. */
export function readIndexProgress(payload: unknown): IndexProgress | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { step, done, total } = payload as Record<string, unknown>;
  if (typeof step !== "string" || !STEPS.includes(step)) return null;
  if (typeof done !== "number" || typeof total !== "number" || !(done >= 0) || !(total >= 0)) return null;
  return { step: step as IndexStep, done, total };
}

/** True while the step reported last has work left. */
export function indexWorkRunning(progress: IndexProgress | null): boolean {
  return progress !== null && progress.done < progress.total;
}

const count = (n: number) => Math.round(n).toLocaleString("en-US");

/** The words of one report, in the interface's language. */
export function indexProgressText(progress: IndexProgress, language: string): string {
  const en = language === "en";
  const { done, total } = progress;
  switch (progress.step) {
    case "reading_sidecars":
      return en ? `Reading the vault: ${count(total)} asset records read` : `正在读取资产库：已读取 ${count(total)} 条资产记录`;
    case "writing_index":
      return en
        ? `Writing the index: ${count(done)} of ${count(total)} assets`
        : `正在写入索引：${count(done)} / ${count(total)} 项资产`;
    case "making_thumbnails":
      return en ? `Making thumbnails: ${count(done)} of ${count(total)}` : `正在生成缩略图：${count(done)} / ${count(total)}`;
  }
}

/** The share done, from 0 to 1, or null where the step gives no measure. */
function fraction(progress: IndexProgress | null): number | null {
  if (progress === null || progress.step === "reading_sidecars" || progress.total === 0) return null;
  return Math.min(1, progress.done / progress.total);
}

/** The latest report of the core's index work, from the mount of the caller on. */
export function useIndexProgress(): IndexProgress | null {
  const [progress, setProgress] = useState<IndexProgress | null>(null);
  useEffect(() => {
    let cancelled = false;
    let unlisten: (() => void) | null = null;
    void listenEvent(VAULT_EVENTS.indexProgress, (payload) => {
      if (cancelled) return;
      const report = readIndexProgress(payload);
      if (report) setProgress(report);
    }).then((off) => {
      if (cancelled) off();
      else unlisten = off;
    });
    return () => {
      cancelled = true;
      unlisten?.();
    };
  }, []);
  return progress;
}

function ProgressBar({ value }: { value: number | null }) {
  return (
    <div
      className={`index-progress__bar${value === null ? " index-progress__bar--busy" : ""}`}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value === null ? undefined : Math.round(value * 100)}
    >
      <div className="index-progress__fill" style={value === null ? undefined : { width: `${value * 100}%` }} />
    </div>
  );
}

/** How long an open may take before the window says what it is waiting for. */
export const LOADING_SCREEN_DELAY_MS = 400;

export interface IndexLoadingScreenProps {
  progress: IndexProgress | null;
  language: string;
}

/**
 * What the window shows while the vault opens: nothing for a quick open, and, as soon as the
 * core reports index work or the open takes longer than a moment, what it is doing.
 */
export function IndexLoadingScreen({ progress, language }: IndexLoadingScreenProps) {
  const [late, setLate] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setLate(true), LOADING_SCREEN_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  if (!late && progress === null) return null;
  const en = language === "en";
  // Once the rows are in, the vault is a moment from opening; thumbnails follow in the background.
  const rowsWritten =
    progress !== null &&
    (progress.step === "making_thumbnails" || (progress.step === "writing_index" && progress.done >= progress.total));
  const detail =
    progress === null
      ? en
        ? "Reading the asset records…"
        : "正在读取资产记录…"
      : rowsWritten
        ? en
          ? "The index is written. Opening…"
          : "索引已写好，正在打开…"
        : indexProgressText(progress, language);
  return (
    <div className="index-loading" role="status" aria-live="polite" data-testid="index-loading">
      <div className="index-loading__panel">
        <h1 className="index-loading__title">{en ? "Opening the vault" : "正在打开资产库"}</h1>
        <ProgressBar value={rowsWritten ? 1 : fraction(progress)} />
        <p className="index-loading__detail">{detail}</p>
        {progress !== null && (
          <p className="index-loading__hint">
            {en
              ? "The first open of a vault builds its index; later opens are quick. Thumbnails are made afterwards, while you work."
              : "首次打开资产库时会建立索引，之后打开会很快；缩略图随后在后台生成，不影响使用。"}
          </p>
        )}
      </div>
    </div>
  );
}

export interface IndexProgressLineProps {
  progress: IndexProgress | null;
  language: string;
}

/** A line over the workbench while index work runs in the background; it takes no clicks. */
export function IndexProgressLine({ progress, language }: IndexProgressLineProps) {
  if (progress === null || !indexWorkRunning(progress) || progress.step === "reading_sidecars") return null;
  return (
    <div className="index-progress-line" role="status" aria-live="polite" data-testid="index-progress-line">
      <span className="index-progress-line__text">{indexProgressText(progress, language)}</span>
      <ProgressBar value={fraction(progress)} />
    </div>
  );
}
