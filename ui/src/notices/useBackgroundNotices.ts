import { useCallback, useEffect, useRef, useState } from "react";
import type { JsonObject } from "../bridge/records.ts";
import { STORAGE_KEYS, writeStoredJson } from "../prefs/storage.ts";

/** How long a finished, cancelled or failed media task keeps its card. */
export const FINISHED_TASK_LINGER_MS = 3500;
/** How long a clipboard candidate shows, and how long after the pointer leaves it. */
export const CLIPBOARD_SHOW_MS = 12_000;
export const CLIPBOARD_LEAVE_MS = 6_000;

const FINISHED = new Set(["done", "cancelled", "error"]);

type Timer = ReturnType<typeof setTimeout>;

/** Media-task progress by task id, as the cards at the bottom left show it. */
export function useMediaTasks() {
  const [tasks, setTasks] = useState<Record<string, JsonObject>>({});
  const latest = useRef(tasks);
  latest.current = tasks;
  const timers = useRef(new Map<string, Timer>());
  const workflowDone = useRef(false);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((timer) => clearTimeout(timer));
  }, []);

  const onProgress = useCallback((payload: unknown) => {
    if (typeof payload !== "object" || payload === null) return;
    const task = payload as JsonObject;
    const id = typeof task.task_id === "string" ? task.task_id : null;
    if (id === null) return;
    setTasks((prev) => ({ ...prev, [id]: task }));
    if (task.status === "done" && !workflowDone.current) {
      workflowDone.current = true;
      writeStoredJson(STORAGE_KEYS.studioWorkflowDone, true);
    }
    if (FINISHED.has(String(task.status))) {
      const previous = timers.current.get(id);
      if (previous) clearTimeout(previous);
      timers.current.set(
        id,
        setTimeout(() => {
          timers.current.delete(id);
          // A task that started running again keeps its card.
          setTasks((prev) => {
            if (prev[id]?.status === "running" || !(id in prev)) return prev;
            const { [id]: _gone, ...rest } = prev;
            return rest;
          });
        }, FINISHED_TASK_LINGER_MS),
      );
    }
  }, []);

  return { tasks, onProgress };
}

/** The newest clipboard candidate, hidden after a while unless the pointer rests on it. */
export function useClipboardCandidate() {
  const [candidate, setCandidate] = useState<JsonObject | null>(null);
  const timer = useRef<Timer | null>(null);
  const hovered = useRef(false);

  const schedule = useCallback((ms: number) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      if (!hovered.current) setCandidate(null);
    }, ms);
  }, []);

  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const onCandidate = useCallback(
    (payload: unknown) => {
      if (typeof payload !== "object" || payload === null) return;
      setCandidate(payload as JsonObject);
      schedule(CLIPBOARD_SHOW_MS);
    },
    [schedule],
  );
  const pointerEnter = useCallback(() => {
    hovered.current = true;
  }, []);
  const pointerLeave = useCallback(() => {
    hovered.current = false;
    schedule(CLIPBOARD_LEAVE_MS);
  }, [schedule]);
  const dismiss = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    setCandidate(null);
  }, []);

  return { candidate, onCandidate, pointerEnter, pointerLeave, dismiss };
}
