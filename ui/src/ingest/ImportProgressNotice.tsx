import { Check, CircleAlert, FolderInput, Loader2, X } from "lucide-react";
import { importNoticeText, importPercent, isFinished, type ImportRun } from "./importProgress.ts";
import { pickLocalized } from "../prefs/preferences.ts";
import "../notices/backgroundNotices.css";

export interface ImportProgressNoticeProps {
  runs: readonly ImportRun[];
  language: string;
  onCancel(importId: string): void;
  onDismiss(importId: string): void;
}

function StateIcon({ run }: { run: ImportRun }) {
  if (!isFinished(run)) return <Loader2 className="notice-spin" size={13} aria-hidden="true" />;
  if (run.state === "failed") return <CircleAlert size={13} aria-hidden="true" />;
  if (run.state === "cancelled") return <FolderInput size={13} aria-hidden="true" />;
  return <Check size={13} aria-hidden="true" />;
}

/** One card per import the page started: count, current file, a bar and its cancel; then how it ended. */
export function ImportProgressNotice({ runs, language, onCancel, onDismiss }: ImportProgressNoticeProps) {
  if (runs.length === 0) return null;
  const t = (zh: string, en: string) => pickLocalized(language, zh, en);
  return (
    <>
      {runs.map((run) => {
        const { title, detail } = importNoticeText(run, language);
        const percent = importPercent(run);
        const finished = isFinished(run);
        return (
          <div key={run.id} className="notice-card glass-popover" role="status" data-testid="import-progress" data-state={run.state}>
            <div className="notice-card__head">
              <StateIcon run={run} />
              <span className="notice-card__title tabular-nums" title={title}>
                {title}
              </span>
              {run.state === "running" && (
                <button type="button" className="link-button" onClick={() => onCancel(run.id)}>
                  {t("取消", "Cancel")}
                </button>
              )}
              {finished && (
                <button type="button" className="notice-close" aria-label={t("关闭", "Close")} onClick={() => onDismiss(run.id)}>
                  <X size={12} />
                </button>
              )}
            </div>
            {percent !== null && !(finished && run.state !== "done") && (
              <div
                className="notice-bar"
                role="progressbar"
                aria-label={t("导入进度", "Import progress")}
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={percent}
              >
                <div style={{ width: `${Math.max(3, percent)}%` }} />
              </div>
            )}
            {detail && <small>{detail}</small>}
          </div>
        );
      })}
    </>
  );
}
