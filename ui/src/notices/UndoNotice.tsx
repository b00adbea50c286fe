import { Undo2, X } from "lucide-react";
import "./notices.css";
import { useLocalise } from "../i18n/language.ts";

export interface UndoNoticeProps {
  text: string | null;
  canUndo: boolean;
  onUndo(): void;
  onDismiss(): void;
  onPointerEnter(): void;
  onPointerLeave(): void;
}

/** The notice after an undoable change; hidden (text kept) while nothing can be undone. */
export function UndoNotice({ text, canUndo, onUndo, onDismiss, onPointerEnter, onPointerLeave }: UndoNoticeProps) {
  const t = useLocalise();
  if (text === null || !canUndo) return null;
  return (
    <div className="undo-notice glass-popover" role="status" onPointerEnter={onPointerEnter} onPointerLeave={onPointerLeave}>
      <span className="undo-notice__text">{text}</span>
      <button type="button" className="undo-notice__undo btn-today-primary" onClick={onUndo}>
        <Undo2 size={14} aria-hidden="true" />
        {t("撤销 (Ctrl+Z)", "Undo (Ctrl+Z)")}
      </button>
      <button type="button" className="undo-notice__close" aria-label={t("关闭撤销提示", "Dismiss the undo offer")} onClick={onDismiss}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
