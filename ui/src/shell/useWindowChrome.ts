import { useEffect, useState } from "react";
import { bridgeApi } from "../bridge/bridgeApi.ts";
import { isBrowserShell } from "../bridge/shell.ts";
import { describeError } from "../errors/structuredError.ts";
import { tr } from "../i18n/language.ts";

/** Suppresses the web view's own context menu except over text that can be edited or is selected. */
function suppressNativeContextMenu(event: Event) {
  const target = event.target as HTMLElement | null;
  if (target?.closest?.("input, textarea, [contenteditable=''], [contenteditable='true']")) return;
  if ((window.getSelection?.()?.toString() ?? "").trim() !== "") return;
  event.preventDefault();
}

/**
 * What the root takes from the window itself: its width, no native context menu, and keeping it
 * on top. A browser tab has no window of ours to keep on top, so the browser shell offers no pin
 * (`togglePin` is null there).
 */
export function useWindowChrome(showStatus: (message: string) => void) {
  const [windowPinned, setWindowPinned] = useState(false);
  const [windowWidth, setWindowWidth] = useState(() => (typeof window === "undefined" ? 1280 : window.innerWidth));
  useEffect(() => {
    window.addEventListener("contextmenu", suppressNativeContextMenu);
    const onResize = () => setWindowWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("contextmenu", suppressNativeContextMenu);
      window.removeEventListener("resize", onResize);
    };
  }, []);
  const togglePin = () => {
    const next = !windowPinned;
    setWindowPinned(next);
    bridgeApi.setWindowAlwaysOnTop(next).then(
      () => showStatus(next ? tr("已置顶主窗口", "The window stays on top") : tr("已取消窗口置顶", "The window no longer stays on top")),
      (failure: unknown) => {
        setWindowPinned(!next);
        showStatus(tr(`窗口置顶失败：${describeError(failure)}`, `Keeping the window on top failed: ${describeError(failure)}`));
      },
    );
  };
  return { windowWidth, windowPinned, togglePin: isBrowserShell() ? null : togglePin };
}
