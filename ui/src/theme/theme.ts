import type { ThemeMode } from "../prefs/preferences.ts";
import { tr } from "../i18n/language.ts";

export type ResolvedTheme = "dark" | "light";

export const LIGHT_SCHEME_QUERY = "(prefers-color-scheme: light)";

/** The system's colour-scheme query, or null where the web view has none. */
export function lightSchemeQuery(): MediaQueryList | null {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return null;
  return window.matchMedia(LIGHT_SCHEME_QUERY);
}

/** An explicit mode is itself; anything else follows the system, dark without media queries. */
export function resolveTheme(mode: ThemeMode | string, systemPrefersLight: boolean): ResolvedTheme {
  if (mode === "light") return "light";
  if (mode === "dark") return "dark";
  return systemPrefersLight ? "light" : "dark";
}

/** The explicit mode a theme toggle switches to; "system" thus becomes explicit. */
export function toggledThemeMode(resolved: ResolvedTheme): ThemeMode {
  return resolved === "dark" ? "light" : "dark";
}

/** Tooltip of the footer's theme button. */
export function themeToggleTooltip(resolved: ResolvedTheme): string {
  return resolved === "dark"
    ? tr("切换至「晨雾玻璃」浅色主题", "Switch to the light Mist Glass theme")
    : tr("切换至「曜石玻璃」深色主题", "Switch to the dark Obsidian Glass theme");
}

/** Label of the quick switch palette's theme command. */
export function themeToggleCommandLabel(resolved: ResolvedTheme): string {
  return resolved === "dark"
    ? tr("切换为「晨雾玻璃」浅色主题", "Switch to the Light Mist Glass Theme")
    : tr("切换为「曜石玻璃」深色主题", "Switch to the Dark Obsidian Glass Theme");
}

/** The platform whose own font stacks the page uses: "linux" on Linux (not Android), else none. */
export function fontPlatform(userAgent: string): "linux" | null {
  return /\bLinux\b/.test(userAgent) && !/\bAndroid\b/.test(userAgent) ? "linux" : null;
}

/** Marks the page with its platform before the first layout, for the font stacks. */
export function setFontPlatform(userAgent: string): void {
  if (typeof document === "undefined") return;
  const platform = fontPlatform(userAgent);
  if (platform) document.documentElement.setAttribute("data-platform", platform);
  else document.documentElement.removeAttribute("data-platform");
}

/** Marks the page for the translucent window material (native shell with vibrancy on). */
export function setNativeMaterial(on: boolean): void {
  if (typeof document === "undefined") return;
  if (on) document.documentElement.setAttribute("data-native", "true");
  else document.documentElement.removeAttribute("data-native");
}
