import type { ImportProgressEvent } from "../bridge/records.ts";
import { pickLocalized } from "../prefs/preferences.ts";

/** Where an import the page started stands, as its notice shows it. */
export interface ImportRun {
  id: string;
  total: number;
  processed: number;
  added: number;
  skipped: number;
  failed: number;
  currentName: string;
  state: "running" | "cancelling" | "done" | "cancelled" | "failed";
  /** The command's answer: the count it stored. */
  stored: number | null;
  /** The failure of the call, in words. */
  failure: string | null;
}

const RANDOM_CHARS = "abcdefghijklmnopqrstuvwxyz0123456789";

/** An id the page chooses for one import: "imp-<time>-<random>". */
export function newImportId(now: number = Date.now(), random: () => number = Math.random): string {
  let tail = "";
  for (let i = 0; i < 8; i += 1) tail += RANDOM_CHARS[Math.floor(random() * RANDOM_CHARS.length)] ?? "0";
  return `imp-${now}-${tail}`;
}

export function startedImport(id: string, total: number): ImportRun {
  return { id, total, processed: 0, added: 0, skipped: 0, failed: 0, currentName: "", state: "running", stored: null, failure: null };
}

const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0);

export const isFinished = (run: ImportRun) => run.state === "done" || run.state === "cancelled" || run.state === "failed";

/** The run after one progress event of its import; events of other imports leave it as it is. */
export function withProgress(run: ImportRun, event: ImportProgressEvent): ImportRun {
  if (event.import_id !== run.id) return run;
  const next: ImportRun = {
    ...run,
    total: count(event.total) || run.total,
    // Events may come out of step with the answer: the counts never go back.
    processed: Math.max(run.processed, count(event.processed)),
    added: Math.max(run.added, count(event.added)),
    skipped: Math.max(run.skipped, count(event.skipped)),
    failed: Math.max(run.failed, count(event.failed)),
    currentName: typeof event.current_name === "string" && event.current_name !== "" ? event.current_name : run.currentName,
  };
  if (event.done === true && event.cancelled === true && run.state !== "failed") next.state = "cancelled";
  return next;
}

/** The run once its command answered: a cancel reported, or asked for before the end, makes it a cancelled one. */
export function withAnswer(run: ImportRun, stored: number): ImportRun {
  // A cancel that came after the last file cancelled nothing.
  const cancelled = run.state === "cancelled" || (run.state === "cancelling" && run.processed < run.total);
  return { ...run, stored: count(stored), state: cancelled ? "cancelled" : "done" };
}

export function withFailure(run: ImportRun, words: string): ImportRun {
  return { ...run, state: "failed", failure: words };
}

const grouped = (value: number) => value.toLocaleString("en-US");

/** The notice's head line and its line of detail. */
export function importNoticeText(run: ImportRun, language: string): { title: string; detail: string | null } {
  const t = (zh: string, en: string) => pickLocalized(language, zh, en);
  const stored = run.stored ?? run.added;
  const skippedNote =
    run.skipped > 0 ? t(`跳过 ${grouped(run.skipped)} 项不支持的文件`, `${grouped(run.skipped)} unsupported files skipped`) : null;
  switch (run.state) {
    case "running":
    case "cancelling": {
      const name = run.currentName === "" ? "" : ` · ${run.currentName}`;
      return {
        title: t(`正在导入 ${grouped(run.processed)} / ${grouped(run.total)}${name}`, `Importing ${grouped(run.processed)} / ${grouped(run.total)}${name}`),
        detail:
          run.state === "cancelling"
            ? t("正在取消：当前文件处理完即停止，已导入的会保留", "Cancelling: the import stops after the current file and keeps what it stored")
            : run.failure !== null
              ? t(`取消未成功：${run.failure}`, `The cancel did not go through: ${run.failure}`)
              : run.failed > 0
              ? t(`${grouped(run.failed)} 个文件未能导入`, `${grouped(run.failed)} files could not be imported`)
              : null,
      };
    }
    case "done":
      return { title: t(`已导入 ${grouped(stored)} 项`, `Imported ${grouped(stored)} items`), detail: skippedNote };
    case "cancelled":
      return {
        title: t(`已取消：已导入 ${grouped(stored)} 项，其余未导入`, `Cancelled: ${grouped(stored)} imported, the rest were not`),
        detail: skippedNote,
      };
    case "failed": {
      const failedCount = Math.max(run.failed, 0);
      return {
        title:
          failedCount > 0
            ? t(`已导入 ${grouped(stored)} 项，${grouped(failedCount)} 个文件未能导入`, `Imported ${grouped(stored)}; ${grouped(failedCount)} files could not be imported`)
            : t("导入失败", "The import failed"),
        detail: run.failure,
      };
    }
  }
}

/** How far the bar goes, 0 to 100; an import of unknown size shows none rather than a guess. */
export function importPercent(run: ImportRun): number | null {
  if (run.state === "done") return 100;
  if (run.total <= 0) return null;
  return Math.min(100, Math.round((run.processed / run.total) * 100));
}
