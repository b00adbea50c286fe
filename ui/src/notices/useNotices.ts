import { useCallback, useEffect, useRef, useState } from "react";
import { parseStructuredError, type StructuredError } from "../errors/structuredError.ts";
import { isFailureStatus, opensUndoNotice, STATUS_DURATION_MS, UNDO_NOTICE_DURATION_MS } from "./statusRules.ts";

export interface ShowStatusOptions {
  undoable?: boolean;
}

export type ShowStatus = (message: string, options?: ShowStatusOptions) => void;

export interface Notices {
  statusText: string | null;
  error: StructuredError | null;
  undoText: string | null;
  showStatus: ShowStatus;
  dismissError(): void;
  dismissUndo(): void;
  undoPointerEnter(): void;
  undoPointerLeave(): void;
}

type Timer = ReturnType<typeof setTimeout>;

/** The shell's short-lived notices: status line, error card and undo notice. */
export function useNotices(): Notices {
  const [statusText, setStatusText] = useState<string | null>(null);
  const [error, setError] = useState<StructuredError | null>(null);
  const [undoText, setUndoText] = useState<string | null>(null);
  const statusTimer = useRef<Timer | null>(null);
  const undoTimer = useRef<Timer | null>(null);
  const pointerOverUndo = useRef(false);

  const cancelUndoTimer = useCallback(() => {
    if (undoTimer.current !== null) clearTimeout(undoTimer.current);
    undoTimer.current = null;
  }, []);

  const startUndoTimer = useCallback(() => {
    cancelUndoTimer();
    undoTimer.current = setTimeout(() => {
      undoTimer.current = null;
      if (pointerOverUndo.current) return;
      setUndoText(null);
    }, UNDO_NOTICE_DURATION_MS);
  }, [cancelUndoTimer]);

  const showStatus = useCallback<ShowStatus>(
    (message, options) => {
      if (statusTimer.current !== null) clearTimeout(statusTimer.current);
      setStatusText(message);
      statusTimer.current = setTimeout(() => {
        statusTimer.current = null;
        setStatusText(null);
      }, STATUS_DURATION_MS);
      if (isFailureStatus(message)) setError(parseStructuredError(message));
      if (opensUndoNotice(message, options?.undoable)) {
        setUndoText(message);
        startUndoTimer();
      }
    },
    [startUndoTimer],
  );

  const dismissError = useCallback(() => setError(null), []);

  const dismissUndo = useCallback(() => {
    cancelUndoTimer();
    // The notice may vanish under the pointer without a leave event.
    pointerOverUndo.current = false;
    setUndoText(null);
  }, [cancelUndoTimer]);

  const undoPointerEnter = useCallback(() => {
    pointerOverUndo.current = true;
    cancelUndoTimer();
  }, [cancelUndoTimer]);

  const undoPointerLeave = useCallback(() => {
    pointerOverUndo.current = false;
    startUndoTimer();
  }, [startUndoTimer]);

  useEffect(
    () => () => {
      if (statusTimer.current !== null) clearTimeout(statusTimer.current);
      cancelUndoTimer();
    },
    [cancelUndoTimer],
  );

  return { statusText, error, undoText, showStatus, dismissError, dismissUndo, undoPointerEnter, undoPointerLeave };
}
