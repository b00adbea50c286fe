import { useEffect, useState, useSyncExternalStore } from "react";

/**
 * Commands that can run for more than a second without giving progress (an index rebuild, an
 * export, a plug-in install, a vault switch…) say what they are doing while they run. Any view
 * wraps such a call in `busyWhile`; the window shows each one still running after a second, with
 * a spinner and its words, above every dialog (the work may have been started from one).
 */

export interface BusyWork {
  id: number;
  label: string;
  startedAt: number;
}

/** Work that ends sooner than this never shows: a flash of words would say nothing. */
export const BUSY_NOTICE_DELAY_MS = 1000;

let nextId = 1;
let running: readonly BusyWork[] = [];
const listeners = new Set<() => void>();

function publish(next: readonly BusyWork[]): void {
  running = next;
  listeners.forEach((listener) => listener());
}

/** Runs the work with its words shown while it lasts; its answer and failure pass through. */
export async function busyWhile<T>(label: string, work: Promise<T> | (() => Promise<T>)): Promise<T> {
  const entry: BusyWork = { id: nextId++, label, startedAt: Date.now() };
  publish([...running, entry]);
  try {
    return await (typeof work === "function" ? work() : work);
  } finally {
    publish(running.filter((other) => other.id !== entry.id));
  }
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

/** The work running for at least `delayMs`, oldest first. */
export function useBusyWork(delayMs: number = BUSY_NOTICE_DELAY_MS): readonly BusyWork[] {
  const all = useSyncExternalStore(subscribe, () => running);
  const [now, setNow] = useState(() => Date.now());
  const waiting = all.filter((work) => now - work.startedAt < delayMs);
  // Wake up when the next waiting one is due.
  const due = waiting.length === 0 ? null : Math.min(...waiting.map((work) => work.startedAt)) + delayMs;
  useEffect(() => {
    if (due === null) return;
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, due - Date.now()));
    return () => clearTimeout(timer);
  }, [due]);
  return all.filter((work) => now - work.startedAt >= delayMs);
}
