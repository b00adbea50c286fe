import { useEffect, useRef } from "react";
import { handleWorkbenchKey, type KeyMapOptions } from "./keyMap.ts";

/**
 * The window's one key-down listener (bubbling phase), present while `enabled`. Every key runs
 * the table with the options of the latest render.
 */
export function useKeyMap(enabled: boolean, options: KeyMapOptions): void {
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      handleWorkbenchKey(event, latest.current);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [enabled]);
}
