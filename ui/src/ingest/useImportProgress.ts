import { useCallback, useEffect, useRef, useState } from "react";
import { listenEvent } from "../bridge/events.ts";
import type { NativeApi } from "../bridge/nativeApi.ts";
import type { ImportProgressEvent } from "../bridge/records.ts";
import { describeError } from "../errors/structuredError.ts";
import { VAULT_EVENTS } from "../events/eventNames.ts";
import {
  isFinished,
  newImportId,
  startedImport,
  withAnswer,
  withFailure,
  withProgress,
  type ImportRun,
} from "./importProgress.ts";

/** An import that ends sooner than this never shows its notice: the status line says enough. */
export const IMPORT_NOTICE_DELAY_MS = 400;
/** How long a finished import's notice stays; a failed one stays until it is closed. */
export const IMPORT_NOTICE_LINGER_MS = 6000;

type Timer = ReturnType<typeof setTimeout>;

/**
 * The imports the page started, in one list for the shared import notice: each gets an id of
 * the page's choosing, follows "vault://import-progress", and can be cancelled.
 */
export function useImportProgress(api: Pick<NativeApi, "cancelImport">) {
  const [runs, setRuns] = useState<ImportRun[]>([]);
  // Runs whose notice has been shown (only those stay once finished).
  const shown = useRef(new Set<string>());
  const [, setShownVersion] = useState(0);
  const timers = useRef(new Map<string, Timer>());
  const latestApi = useRef(api);
  latestApi.current = api;

  useEffect(() => {
    let cancelled = false;
    let off: (() => void) | null = null;
    void listenEvent<ImportProgressEvent>(VAULT_EVENTS.importProgress, (event) => {
      if (typeof event !== "object" || event === null || typeof event.import_id !== "string") return;
      setRuns((current) => current.map((run) => withProgress(run, event)));
    }).then((unsubscribe) => (cancelled ? unsubscribe() : (off = unsubscribe)));
    const pending = timers.current;
    return () => {
      cancelled = true;
      off?.();
      pending.forEach((timer) => clearTimeout(timer));
    };
  }, []);

  const schedule = useCallback((id: string, ms: number, work: () => void) => {
    const previous = timers.current.get(id);
    if (previous) clearTimeout(previous);
    timers.current.set(
      id,
      setTimeout(() => {
        timers.current.delete(id);
        work();
      }, ms),
    );
  }, []);

  const dismiss = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer) clearTimeout(timer);
    timers.current.delete(id);
    shown.current.delete(id);
    setRuns((current) => current.filter((run) => run.id !== id));
  }, []);

  const settle = useCallback(
    (id: string, change: (run: ImportRun) => ImportRun) => {
      setRuns((current) => current.map((run) => (run.id === id ? change(run) : run)));
      if (!shown.current.has(id)) dismiss(id);
      else schedule(id, IMPORT_NOTICE_LINGER_MS, () => setRuns((current) => current.filter((run) => run.id !== id || run.state === "failed")));
    },
    [dismiss, schedule],
  );

  /** Runs one import under a fresh id; its answer and failure pass through to the caller. */
  const track = useCallback(
    async (fileCount: number, start: (importId: string) => Promise<number>): Promise<number> => {
      const id = newImportId();
      setRuns((current) => [...current, startedImport(id, fileCount)]);
      schedule(id, IMPORT_NOTICE_DELAY_MS, () => {
        shown.current.add(id);
        setShownVersion((version) => version + 1);
      });
      try {
        const stored = await start(id);
        settle(id, (run) => withAnswer(run, stored));
        return stored;
      } catch (failure) {
        settle(id, (run) => withFailure(run, describeError(failure)));
        throw failure;
      }
    },
    [schedule, settle],
  );

  const cancel = useCallback((id: string) => {
    setRuns((current) => current.map((run) => (run.id === id && run.state === "running" ? { ...run, state: "cancelling" } : run)));
    const back = () =>
      setRuns((current) => current.map((run) => (run.id === id && run.state === "cancelling" ? { ...run, state: "running" } : run)));
    latestApi.current.cancelImport(id).then(
      // False: the import had already ended; its answer settles the notice.
      (running) => void (running || back()),
      (failure: unknown) => {
        back();
        setRuns((current) =>
          current.map((run) => (run.id === id && !isFinished(run) ? { ...run, failure: describeError(failure) } : run)),
        );
      },
    );
  }, []);

  return { runs: runs.filter((run) => shown.current.has(run.id)), track, cancel, dismiss };
}

export type ImportProgress = ReturnType<typeof useImportProgress>;
