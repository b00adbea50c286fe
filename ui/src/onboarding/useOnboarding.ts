import { useCallback, useEffect, useRef, useState } from "react";
import { readStoredText, STORAGE_KEYS, writeStoredJson, writeStoredText } from "../prefs/storage.ts";

export const ONBOARDING_TASKS = [
  { id: "first_asset", zh: "归档第一份 AI 作品", en: "Archive your first AI asset" },
  { id: "ext_connected", zh: "连接浏览器副驾", en: "Connect browser copilot" },
  { id: "studio_workflow", zh: "体验多模态工坊 / 交付", en: "Try media workshop / delivery" },
  { id: "ai_agent", zh: "连接 AI 助手 (MCP)", en: "Connect AI assistant (MCP)" },
] as const;
export type OnboardingTaskId = (typeof ONBOARDING_TASKS)[number]["id"];

export interface ChecklistRecord {
  items: Partial<Record<OnboardingTaskId, true>>;
  hidden: boolean;
}

export const CELEBRATION_MS = 1200;
export const POLL_INTERVAL_MS = 2000;
export const POLL_WINDOW_MS = 600_000;

const TASK_IDS = ONBOARDING_TASKS.map((task) => task.id);

/** A stored checklist read strictly: only the four ids stored as exactly true count as done. */
export function normalizeChecklist(stored: unknown): ChecklistRecord {
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { items: {}, hidden: false };
  const record = stored as { items?: unknown; hidden?: unknown };
  const items: ChecklistRecord["items"] = {};
  if (typeof record.items === "object" && record.items !== null) {
    for (const id of TASK_IDS) if ((record.items as Record<string, unknown>)[id] === true) items[id] = true;
  }
  return { items, hidden: record.hidden === true };
}

function loadChecklist(): ChecklistRecord {
  const text = readStoredText(STORAGE_KEYS.checklist);
  if (text === null) return { items: {}, hidden: false };
  try {
    return normalizeChecklist(JSON.parse(text));
  } catch {
    return { items: {}, hidden: false };
  }
}

function removeStored(key: string) {
  try {
    localStorage.removeItem(key);
  } catch {
    // No storage: nothing to forget.
  }
}

const doneCountOf = (record: ChecklistRecord) => TASK_IDS.filter((id) => record.items[id] === true).length;

export interface OnboardingInputs {
  hasRealAsset: boolean;
  extensionConnected: boolean;
  studioWorkflowDone: boolean;
  aiAgentConnected: boolean;
  onAllDoneCelebrate(): void;
  onExtensionConnectedInBackground(browserName: string | null): void;
  pollExtensionOnline(): Promise<{ online: boolean; browserName: string | null }>;
}

/** Whether the tour is open, the checklist's progress, the celebration and the background extension watch. */
export function useOnboarding(inputs: OnboardingInputs) {
  const [tourOpen, setTourOpen] = useState(() => readStoredText(STORAGE_KEYS.onboarded) !== "true");
  const [checklist, setChecklist] = useState<ChecklistRecord>(loadChecklist);
  const [finishing, setFinishing] = useState(false);
  const [newlyCompletedIds, setNewlyCompleted] = useState<ReadonlySet<OnboardingTaskId>>(new Set());
  const [backgroundPollActive, setPollActive] = useState(false);
  const latest = useRef(inputs);
  latest.current = inputs;
  const current = useRef(checklist);
  const celebration = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const store = useCallback((next: ChecklistRecord) => {
    current.current = next;
    setChecklist(next);
    writeStoredJson(STORAGE_KEYS.checklist, next);
  }, []);

  const cancelCelebration = () => {
    clearTimeout(celebration.current);
    celebration.current = undefined;
    setFinishing(false);
  };

  /** Marks tasks done; starts the celebration when the last one is ticked with the list shown. */
  const complete = useCallback(
    (ids: OnboardingTaskId[]) => {
      const before = current.current;
      const added = ids.filter((id) => before.items[id] !== true);
      if (added.length === 0) return;
      const next: ChecklistRecord = { ...before, items: { ...before.items } };
      for (const id of added) next.items[id] = true;
      store(next);
      setNewlyCompleted((set) => new Set([...set, ...added]));
      if (doneCountOf(before) < TASK_IDS.length && doneCountOf(next) === TASK_IDS.length && !next.hidden) {
        clearTimeout(celebration.current);
        setFinishing(true);
        celebration.current = setTimeout(() => {
          celebration.current = undefined;
          setFinishing(false);
          store({ ...current.current, hidden: true });
          latest.current.onAllDoneCelebrate();
        }, CELEBRATION_MS);
      }
    },
    [store],
  );

  const { hasRealAsset, extensionConnected, studioWorkflowDone, aiAgentConnected } = inputs;
  useEffect(() => {
    const signals: Array<[OnboardingTaskId, boolean]> = [
      ["first_asset", hasRealAsset],
      ["ext_connected", extensionConnected],
      ["studio_workflow", studioWorkflowDone],
      ["ai_agent", aiAgentConnected],
    ];
    complete(signals.filter(([, on]) => on).map(([id]) => id));
  }, [complete, hasRealAsset, extensionConnected, studioWorkflowDone, aiAgentConnected]);

  useEffect(() => () => clearTimeout(celebration.current), []);

  // The background extension watch.
  const poll = useRef({ startedAt: 0, announced: false, inFlight: false, timer: undefined as ReturnType<typeof setInterval> | undefined });
  const stopPoll = useCallback(() => {
    clearInterval(poll.current.timer);
    poll.current.timer = undefined;
    setPollActive(false);
  }, []);
  const announce = useCallback((browserName: string | null) => {
    if (poll.current.announced) return;
    poll.current.announced = true;
    latest.current.onExtensionConnectedInBackground(browserName);
  }, []);

  const startBackgroundExtensionPoll = useCallback(() => {
    poll.current.startedAt = Date.now();
    poll.current.announced = false;
    if (poll.current.timer !== undefined) return;
    setPollActive(true);
    poll.current.timer = setInterval(() => {
      const state = poll.current;
      if (Date.now() - state.startedAt >= POLL_WINDOW_MS) {
        stopPoll();
        return;
      }
      if (state.inFlight) return;
      state.inFlight = true;
      latest.current
        .pollExtensionOnline()
        .then(
          (answer) => {
            if (!answer.online || poll.current.timer === undefined) return;
            stopPoll();
            complete(["ext_connected"]);
            announce(answer.browserName);
          },
          () => {},
        )
        .finally(() => {
          state.inFlight = false;
        });
    }, POLL_INTERVAL_MS);
  }, [announce, complete, stopPoll]);

  useEffect(() => {
    if (extensionConnected && poll.current.timer !== undefined) {
      stopPoll();
      announce(null);
    }
  }, [announce, extensionConnected, stopPoll]);
  useEffect(() => () => clearInterval(poll.current.timer), []);

  return {
    tourOpen,
    checklist,
    doneCount: doneCountOf(checklist),
    totalCount: TASK_IDS.length,
    finishing,
    newlyCompletedIds,
    backgroundPollActive,
    openTour: useCallback(() => setTourOpen(true), []),
    closeTour: useCallback(() => {
      writeStoredText(STORAGE_KEYS.onboarded, "true");
      setTourOpen(false);
    }, []),
    restartOnboarding: useCallback(() => {
      cancelCelebration();
      removeStored(STORAGE_KEYS.onboarded);
      setNewlyCompleted(new Set());
      store({ ...current.current, hidden: false });
      setTourOpen(true);
    }, [store]),
    hideChecklist: useCallback(() => {
      cancelCelebration();
      store({ ...current.current, hidden: true });
    }, [store]),
    undoHideChecklist: useCallback(() => store({ ...current.current, hidden: false }), [store]),
    markManualSignal: useCallback((task: OnboardingTaskId) => complete([task]), [complete]),
    startBackgroundExtensionPoll,
  };
}

export type OnboardingController = ReturnType<typeof useOnboarding>;
