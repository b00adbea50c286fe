import { Check, Clipboard, FolderInput, Loader2, X } from "lucide-react";
import { useState } from "react";
import type { JsonObject } from "../bridge/records.ts";
import "./backgroundNotices.css";
import { useLocalise } from "../i18n/language.ts";

const str = (value: unknown) => (typeof value === "string" ? value : "");
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function MediaTaskCards({ tasks, onCancel }: { tasks: Record<string, JsonObject>; onCancel(taskId: string): void }) {
  const t = useLocalise();
  const entries = Object.entries(tasks);
  if (entries.length === 0) return null;
  return (
    <>
      {entries.map(([id, task]) => {
        const running = task.status === "running";
        const percent = Math.round(num(task.percent));
        return (
          <div key={id} className="notice-card glass-popover" role="status">
            <div className="notice-card__head">
              {running ? <Loader2 className="notice-spin" size={13} /> : <Check size={13} />}
              <span className="notice-card__title">{str(task.stage_label) || str(task.kind)}</span>
              <span className="tabular-nums">{percent}%</span>
              {running && (
                <button type="button" className="link-button" onClick={() => onCancel(id)}>
                  {t("取消", "Cancel")}
                </button>
              )}
            </div>
            <div className="notice-bar">
              <div style={{ width: `${Math.max(3, Math.min(100, num(task.percent)))}%` }} />
            </div>
            {str(task.detail) && <small>{str(task.detail)}</small>}
          </div>
        );
      })}
    </>
  );
}

export interface WatchFolderNoticeProps {
  notice: JsonObject;
  onIngest(moveSourceToTrash: boolean): Promise<void>;
  onView(): void;
  onClose(): void;
}

export function WatchFolderNotice({ notice, onIngest, onView, onClose }: WatchFolderNoticeProps) {
  const t = useLocalise();
  const [busy, setBusy] = useState(false);
  const files = Array.isArray(notice.files) ? (notice.files as JsonObject[]) : [];
  const names = files
    .slice(0, 3)
    .map((file) => str(file.name) || str(file.path).split(/[\\/]/).at(-1))
    .join("、");
  const run = async (trash: boolean) => {
    if (busy) return;
    setBusy(true);
    try {
      await onIngest(trash);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="notice-card glass-popover" role="status">
      <div className="notice-card__head">
        <FolderInput size={13} />
        <span className="notice-card__title">
          {t(`中转目录「${str(notice.folder_label)}」新增 ${files.length} 个新素材`, `${files.length} new files in the drop folder “${str(notice.folder_label)}”`)}
        </span>
        <button type="button" className="notice-close" aria-label={t("关闭", "Close")} onClick={onClose}>
          <X size={12} />
        </button>
      </div>
      <small>
        {str(notice.predicted_project_name) && t(`智能预测归属：${str(notice.predicted_project_name)} · `, `Likely project: ${str(notice.predicted_project_name)} · `)}
        {names}
      </small>
      {busy && (
        <small className="notice-card__busy">
          <Loader2 className="notice-spin" size={11} aria-hidden="true" /> 正在归档这 {files.length} 个文件…
        </small>
      )}
      <div className="notice-card__actions">
        <button type="button" className="small-primary" disabled={busy} onClick={() => void run(false)}>
          {t("一键入库", "Add to Library")}
        </button>
        <button
          type="button"
          className="seg-button"
          disabled={busy}
          title={t("入库后将原目录中的文件安全移入系统废纸篓", "After adding, move the files in the folder to the system Trash")}
          onClick={() => void run(true)}
        >
          {t("入库并清理", "Add and Clean Up")}
        </button>
        <button type="button" className="link-button" onClick={onView}>
          {t("查看", "View")}
        </button>
      </div>
    </div>
  );
}

export interface ClipboardNoticeProps {
  candidate: JsonObject;
  canAttach: boolean;
  onIngest(asVersion: boolean): Promise<void>;
  /** A copied client review: opens the review import dialog with it. */
  onOpenReview?(): void;
  onPointerEnter(): void;
  onPointerLeave(): void;
  onDismiss(): void;
}

export function ClipboardNotice(props: ClipboardNoticeProps) {
  const t = useLocalise();
  const [busy, setBusy] = useState(false);
  const { candidate } = props;
  const run = async (asVersion: boolean) => {
    if (busy) return;
    setBusy(true);
    try {
      await props.onIngest(asVersion);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div
      className="notice-card notice-card--right glass-popover"
      role="status"
      onPointerEnter={props.onPointerEnter}
      onPointerLeave={props.onPointerLeave}
    >
      <div className="notice-card__head">
        <Clipboard size={13} />
        <span className="notice-card__title">{t(`检测到刚复制的${str(candidate.title)}`, `Just copied: ${str(candidate.title)}`)}</span>
        <button type="button" className="notice-close" aria-label={t("忽略剪贴板提示", "Dismiss the clipboard offer")} onClick={props.onDismiss}>
          <X size={12} />
        </button>
      </div>
      <small className="notice-card__preview">{str(candidate.preview) || t(`${num(candidate.char_count)} 字符`, `${num(candidate.char_count)} characters`)}</small>
      {candidate.kind === "client_review" && props.onOpenReview && (
        <div className="notice-card__actions">
          <button type="button" className="small-primary" onClick={props.onOpenReview}>
            {t("导入审片回执", "Import the Review")}
          </button>
        </div>
      )}
      {candidate.kind !== "client_review" && (
        <div className="notice-card__actions">
          <button type="button" className="small-primary" disabled={busy} onClick={() => void run(false)}>
            {t("一键入库", "Add to Library")}
          </button>
          {props.canAttach && (
            <button type="button" className="seg-button" disabled={busy} onClick={() => void run(true)}>
              {t("挂为 V+1", "Attach as V+1")}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
