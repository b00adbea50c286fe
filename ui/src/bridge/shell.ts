import { hasShellGlobals, shellKind } from "./nativeTransport.ts";

/**
 * Whether the page runs inside the native window shell. `?mock=1` or `?demo=1`
 * opens the demonstration bridge even inside the shell.
 */
export function isNativeShell(): boolean {
  if (typeof window === "undefined") return false;
  try {
    const query = new URLSearchParams(window.location.search);
    if (query.get("mock") === "1" || query.get("demo") === "1") return false;
  } catch {
    // An unreadable address does not decide anything; the globals do.
  }
  return hasShellGlobals();
}

/**
 * Whether the page is the browser shell's: a window shell whose file dialogs the page draws
 * itself (the demonstration bridge is never one).
 */
export function isBrowserShell(): boolean {
  return isNativeShell() && shellKind() === "browser";
}
