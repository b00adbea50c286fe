import { Check, ChevronDown, ChevronRight, CircleAlert, Copy, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { recoveryActionLabel } from "./recoveryActions.ts";
import { parseStructuredError, type StructuredError } from "./structuredError.ts";
import "./StructuredErrorCard.css";

const COPIED_FEEDBACK_MS = 1800;

export interface StructuredErrorCardProps {
  /** Any failure value; parsed on display. Nothing is drawn without one. */
  error: unknown;
  lang?: string;
  onAction?: (action: string) => void;
  onDismiss?: () => void;
  compact?: boolean;
}

function diagnosticsText(error: StructuredError): string {
  const report: Record<string, string> = { code: error.code, message: error.message };
  if (error.action !== undefined) report.action = error.action;
  if (error.raw !== undefined) report.raw = error.raw;
  if (error.next !== undefined) report.next = error.next;
  report.copied_at = new Date().toISOString();
  return JSON.stringify(report, null, 2);
}

export function StructuredErrorCard({ error, lang = "zh", onAction, onDismiss, compact = false }: StructuredErrorCardProps) {
  const parsed = useMemo(() => (error == null ? null : parseStructuredError(error)), [error]);
  const [rawOpen, setRawOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const en = lang === "en";

  useEffect(
    () => () => {
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    },
    [],
  );

  if (!parsed) return null;

  const copyDiagnostics = () => {
    let pending: Promise<void>;
    try {
      pending = navigator.clipboard.writeText(diagnosticsText(parsed));
    } catch {
      return;
    }
    pending.then(
      () => {
        setCopied(true);
        if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), COPIED_FEEDBACK_MS);
      },
      () => {
        // A refused clipboard leaves the button as it was.
      },
    );
  };

  return (
    <div role="alert" className={compact ? "error-card glass-popover error-card--compact" : "error-card glass-popover"}>
      <div className="error-card__head">
        <CircleAlert className="error-card__icon" size={16} aria-hidden="true" />
        <p className="error-card__message">{parsed.message}</p>
        {parsed.code !== "INTERNAL" && <span className="error-card__code font-mono">{parsed.code}</span>}
        {onDismiss && (
          <button type="button" className="error-card__close" aria-label={en ? "Dismiss error" : "关闭提示"} onClick={onDismiss}>
            <X size={14} aria-hidden="true" />
          </button>
        )}
      </div>
      <div className="error-card__actions">
        {parsed.action !== undefined && onAction && (
          <button type="button" className="error-card__recover btn-today-primary" onClick={() => onAction(parsed.action as string)}>
            {recoveryActionLabel(parsed.action, lang)}
          </button>
        )}
        {parsed.raw !== undefined && (
          <button type="button" className="error-card__toggle" aria-expanded={rawOpen} onClick={() => setRawOpen((open) => !open)}>
            {rawOpen ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
            {en ? "Raw Details" : "诊断详情"}
          </button>
        )}
        <button type="button" className="error-card__copy" onClick={copyDiagnostics}>
          {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
          {copied ? (en ? "Copied" : "已复制") : en ? "Copy Diagnostics" : "复制诊断信息"}
        </button>
      </div>
      {rawOpen && parsed.raw !== undefined && <pre className="error-card__raw font-mono">{parsed.raw}</pre>}
    </div>
  );
}
