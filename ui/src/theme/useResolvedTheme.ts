import { useEffect, useLayoutEffect, useState } from "react";
import type { ThemeMode } from "../prefs/preferences.ts";
import { STORAGE_KEYS, writeStoredJson } from "../prefs/storage.ts";
import { lightSchemeQuery, resolveTheme, type ResolvedTheme } from "./theme.ts";

const SWITCHING_CLASS = "theme-switching";

/**
 * Resolves the theme mode (following the system while it is "system") and
 * applies the result to the root element. Transitions are held off for two
 * frames after each switch so the page repaints in one step.
 */
export function useResolvedTheme(mode: ThemeMode): ResolvedTheme {
  const [systemPrefersLight, setSystemPrefersLight] = useState(() => lightSchemeQuery()?.matches ?? false);
  const follows = mode !== "dark" && mode !== "light";

  useEffect(() => {
    if (!follows) return;
    const query = lightSchemeQuery();
    if (!query) return;
    const update = () => setSystemPrefersLight(query.matches);
    update();
    query.addEventListener("change", update);
    return () => query.removeEventListener("change", update);
  }, [follows]);

  const resolved = resolveTheme(mode, systemPrefersLight);

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.classList.add(SWITCHING_CLASS);
    root.setAttribute("data-theme", resolved);
    writeStoredJson(STORAGE_KEYS.theme, resolved);
    let secondFrame = 0;
    const firstFrame = requestAnimationFrame(() => {
      secondFrame = requestAnimationFrame(() => root.classList.remove(SWITCHING_CLASS));
    });
    return () => {
      cancelAnimationFrame(firstFrame);
      cancelAnimationFrame(secondFrame);
      root.classList.remove(SWITCHING_CLASS);
    };
  }, [resolved]);

  return resolved;
}
