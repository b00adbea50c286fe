import { Loader2 } from "lucide-react";
import { useBusyWork } from "./busyWork.ts";
import "./backgroundNotices.css";

/** What the long commands without progress are doing now, each with a spinner and its words. */
export function BusyWorkNotice() {
  const work = useBusyWork();
  if (work.length === 0) return null;
  return (
    <div className="busy-work-stack" data-testid="busy-work">
      {work.map((entry) => (
        <div key={entry.id} className="notice-card glass-popover" role="status">
          <div className="notice-card__head">
            <Loader2 className="notice-spin" size={13} aria-hidden="true" />
            <span className="notice-card__title">{entry.label}</span>
          </div>
        </div>
      ))}
    </div>
  );
}
