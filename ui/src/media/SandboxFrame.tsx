import { forwardRef, useEffect, useImperativeHandle, useMemo, useRef, type IframeHTMLAttributes } from "react";

/** The page that hosts previewed documents, served by both shells with a policy of its own. */
export const PREVIEW_FRAME_PATH = "/preview-frame.html";

type SandboxFrameProps = Omit<IframeHTMLAttributes<HTMLIFrameElement>, "src" | "srcDoc" | "sandbox"> & {
  /** The HTML document to run. */
  html: string;
};

/**
 * A previewed document in an opaque-origin frame with scripts only. A document given inline
 * (srcdoc) keeps the interface's script policy, which refuses the document's own scripts; this
 * frame loads the preview host instead and hands it the document once the host is ready. A new
 * document loads a fresh host.
 */
export const SandboxFrame = forwardRef<HTMLIFrameElement | null, SandboxFrameProps>(function SandboxFrame({ html, ...rest }, ref) {
  const frame = useRef<HTMLIFrameElement | null>(null);
  // Handed on after every render: a new document mounts a new frame element.
  useImperativeHandle<HTMLIFrameElement | null, HTMLIFrameElement | null>(ref, () => frame.current);
  const latest = useRef(html);
  latest.current = html;
  const generation = useRef(0);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const key = useMemo(() => ++generation.current, [html]);

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const win = frame.current?.contentWindow;
      if (!win || event.source !== win || (event.data as { __brev_preview_ready?: unknown } | null)?.__brev_preview_ready !== true) return;
      // The host's origin is opaque, so no narrower target can be named.
      win.postMessage({ __brev_preview_html: latest.current }, "*");
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, []);

  return <iframe key={key} ref={frame} sandbox="allow-scripts" referrerPolicy="no-referrer" src={PREVIEW_FRAME_PATH} {...rest} />;
});
