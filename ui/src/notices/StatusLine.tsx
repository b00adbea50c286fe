import type { ReactNode } from "react";
import "./notices.css";

export interface StatusLineProps {
  text: string | null;
  /** What the status bar shows while no message is set (the item counts). */
  children?: ReactNode;
}

/** The status bar's message slot: the latest message replaces the counts while it lasts. */
export function StatusLine({ text, children }: StatusLineProps) {
  return (
    <div className="status-line" aria-live="polite">
      {text !== null ? <span className="status-line__message">{text}</span> : children}
    </div>
  );
}
