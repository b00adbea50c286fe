import { useEffect } from "react";
import { listenEvent } from "../bridge/events.ts";
import { PLUGIN_OPEN_WINDOW_EVENT } from "../events/eventNames.ts";

/** What the browser shell asks the page to open for a window plug-in. */
export interface PluginWindowRequest {
  label: string;
  url: string;
  title?: string;
  width: number;
  height: number;
}

/**
 * Opens the plug-in's page in the browser window named by its label, or brings that window
 * forward when it already shows a page: one window per plug-in, as in the desktop shell. The
 * plug-in page gets no handle on this page (its opener is cut before it loads).
 */
export function openPluginWindow(request: PluginWindowRequest, host: Pick<Window, "open"> = window): boolean {
  const width = Math.max(1, Math.round(request.width));
  const height = Math.max(1, Math.round(request.height));
  const opened = host.open("", request.label, `popup,width=${width},height=${height}`);
  if (!opened) return false;
  let fresh = false;
  try {
    // A window that shows the plug-in's page already is of another origin and refuses this.
    fresh = opened.location.href === "about:blank";
  } catch {
    fresh = false;
  }
  if (fresh) {
    opened.opener = null;
    opened.location.href = request.url;
  }
  opened.focus();
  return true;
}

/** Answers the browser shell's requests to open plug-in windows. */
export function usePluginWindowRequests(): void {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let ended = false;
    void listenEvent<PluginWindowRequest>(PLUGIN_OPEN_WINDOW_EVENT, (request) => {
      if (request && typeof request.url === "string" && typeof request.label === "string") openPluginWindow(request);
    }).then((unlisten) => {
      if (ended) unlisten();
      else stop = unlisten;
    });
    return () => {
      ended = true;
      stop?.();
    };
  }, []);
}
