import { ShieldCheck } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { PendingPairView } from "../bridge/records.ts";
import { pick, type Lang } from "./extensionModel.ts";
import "./extension.css";

export interface PairApprovalModalProps {
  lang: Lang;
  requests: PendingPairView[];
  port: number;
  /** Answers one request; the next one shows once the overview no longer lists it. */
  onRespond(nonce: string, approve: boolean): Promise<void>;
}

/** A key pressed while an input method is composing belongs to the composition. */
export const isComposingKey = (event: KeyboardEvent) => event.isComposing || event.keyCode === 229;

/** How long the core keeps a request answerable, from the time it was made. */
export const PAIR_REQUEST_LIFETIME_MS = 300_000;

/** When a request stops being answerable; none when it carries no time. */
const expiryOf = (request: PendingPairView) =>
  typeof request.requested_at === "number" ? request.requested_at + PAIR_REQUEST_LIFETIME_MS : null;

/** The requests still answerable at `now`. */
export const liveRequests = (requests: PendingPairView[], now: number) =>
  requests.filter((request) => {
    const expiry = expiryOf(request);
    return expiry === null || now <= expiry;
  });

/**
 * Asks before a browser extension gets a token: the first waiting request that is still
 * answerable. Only the approve button approves, by click or by Enter while it has the focus:
 * a request that pops up while the user types elsewhere is never approved by the next Enter.
 * Escape declines from anywhere.
 */
export default function PairApprovalModal({ lang, requests: listed, port, onRespond }: PairApprovalModalProps) {
  const [now, setNow] = useState(() => Date.now());
  const requests = liveRequests(listed, now);
  // Look again when the first of the shown requests runs out.
  const nextExpiry = Math.min(...requests.map(expiryOf).filter((at): at is number => at !== null));
  useEffect(() => {
    if (!Number.isFinite(nextExpiry)) return;
    const timer = window.setTimeout(() => setNow(Date.now()), Math.max(0, nextExpiry - Date.now()) + 1);
    return () => window.clearTimeout(timer);
  }, [nextExpiry]);
  const request = requests[0];
  const nonce = request?.nonce ?? "";
  const [answering, setAnswering] = useState<string | null>(null);
  const busy = answering !== null && answering === nonce;
  const respondRef = useRef<(approve: boolean) => void>(() => {});
  respondRef.current = (approve: boolean) => {
    // One answer per request: a second key press while the first is under way does nothing.
    if (!nonce || busy) return;
    setAnswering(nonce);
    void onRespond(nonce, approve).finally(() => setAnswering((current) => (current === nonce ? null : current)));
  };

  // Registered as the dialog is committed, so a key pressed as soon as it shows is not lost.
  useLayoutEffect(() => {
    if (!nonce) return;
    const onKey = (event: KeyboardEvent) => {
      if (isComposingKey(event)) return;
      if (event.key === "Escape") {
        event.preventDefault();
        respondRef.current(false);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [nonce]);

  if (!request) return null;
  const title = pick(lang, "浏览器副驾请求连接", "Browser Companion Pairing Request");
  return (
    <div className="modal-backdrop pair-backdrop">
      <div className="pair-dialog glass-popover" role="dialog" aria-modal="true" aria-label={title}>
        <header className="pair-dialog__head">
          <ShieldCheck size={18} aria-hidden="true" />
          <h2>{title}</h2>
          {requests.length > 1 && (
            <span className="pair-dialog__count tabular-nums" data-testid="pair-count">
              1/{requests.length}
            </span>
          )}
        </header>
        <dl className="pair-dialog__facts">
          <dt>{pick(lang, "浏览器", "Browser")}</dt>
          <dd data-testid="pair-browser">{request.browser_name}</dd>
          <dt>{pick(lang, "扩展 ID", "Extension ID")}</dt>
          <dd className="ext-mono">{request.extension_id}</dd>
          <dt>{pick(lang, "本地通道", "Local channel")}</dt>
          <dd className="ext-mono">127.0.0.1:{port}</dd>
        </dl>
        <p className="ext-muted">
          {pick(
            lang,
            "所有通信只在本机回环地址上往返，不经过任何服务器；随时可在偏好设置中断开授权。",
            "Traffic stays on the loopback address and never leaves this machine; you can revoke the pairing in Preferences at any time.",
          )}
        </p>
        <footer className="pair-dialog__actions">
          <button type="button" className="link-button" disabled={busy} onClick={() => respondRef.current(false)}>
            {pick(lang, "拒绝", "Decline")}
          </button>
          <button type="button" className="small-primary" disabled={busy} onClick={() => respondRef.current(true)}>
            {pick(lang, "信任并立即连接", "Trust & Connect")}
          </button>
        </footer>
      </div>
    </div>
  );
}
