import { readStoredJson, readStoredText, STORAGE_KEYS, writeStoredText } from "./storage.ts";

export type InterfaceLanguage = "zh-CN" | "en";
export type ThemeMode = "dark" | "light" | "system";
export type ViewerBackground = "glass" | "black" | "checker";
export type ViewerWheelMode = "zoom" | "navigate";

/** The user-facing interface settings, stored as one JSON record. */
export interface InterfacePreferences {
  language: InterfaceLanguage;
  themeMode: ThemeMode;
  nativeVibrancy: boolean;
  closeToTray: boolean;
  mouseGesturesEnabled: boolean;
  wasdNavEnabled: boolean;
  viewerDefaultBg: ViewerBackground;
  viewerWheelMode: ViewerWheelMode;
  videoHoverPreview: boolean;
  preloadAdjacent: boolean;
  /** Rebound single-key shortcuts: action id → one lower-case letter or digit. */
  shortcutOverrides: Record<string, string>;
  /** Fields written by other versions are kept and written back. */
  [unknownField: string]: unknown;
}

export const DEFAULT_PREFERENCES: Readonly<InterfacePreferences> = {
  language: "zh-CN",
  themeMode: "dark",
  nativeVibrancy: true,
  closeToTray: true,
  mouseGesturesEnabled: true,
  wasdNavEnabled: false,
  viewerDefaultBg: "glass",
  viewerWheelMode: "zoom",
  videoHoverPreview: true,
  preloadAdjacent: true,
  shortcutOverrides: {},
};

/** "en" for English ("en", "en-US", " EN-gb "), Simplified Chinese for anything else. */
export function normalizeLanguage(language: string | null | undefined): InterfaceLanguage {
  const lower = (language ?? "").trim().toLowerCase();
  return lower === "en" || lower.startsWith("en-") ? "en" : "zh-CN";
}

/** The English text for "en", the Chinese one otherwise. */
export function pickLocalized(language: string, zh: string, en: string): string {
  return language === "en" ? en : zh;
}

export function brandName(language: string): string {
  return language === "en" ? "Brevonix" : "翠隼";
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** An older record without a theme mode takes it from the last applied theme. */
function legacyThemeMode(): ThemeMode {
  const stored = readStoredJson<unknown>(STORAGE_KEYS.theme, null);
  if (stored === "light" || stored === "paper") return "light";
  return "dark";
}

/** Reads the preference record; never fails (defaults on any problem). */
export function loadPreferences(): InterfacePreferences {
  try {
    const text = readStoredText(STORAGE_KEYS.appPrefs);
    const parsed: unknown = text === null ? {} : JSON.parse(text);
    if (!isPlainObject(parsed)) return { ...DEFAULT_PREFERENCES, shortcutOverrides: {} };
    const stored = parsed;
    return {
      ...DEFAULT_PREFERENCES,
      ...stored,
      language: normalizeLanguage(typeof stored.language === "string" ? stored.language : undefined),
      themeMode: typeof stored.themeMode === "string" ? (stored.themeMode as ThemeMode) : legacyThemeMode(),
      wasdNavEnabled:
        typeof stored.wasdNavEnabled === "boolean"
          ? stored.wasdNavEnabled
          : readStoredText(STORAGE_KEYS.wasdNav) === "1",
      shortcutOverrides: isPlainObject(stored.shortcutOverrides)
        ? (stored.shortcutOverrides as Record<string, string>)
        : {},
    };
  } catch {
    return { ...DEFAULT_PREFERENCES, shortcutOverrides: {} };
  }
}

/** Writes the record and the keyboard-mode copy; failed writes are dropped. */
export function savePreferences(preferences: InterfacePreferences): void {
  writeStoredText(STORAGE_KEYS.appPrefs, JSON.stringify(preferences));
  writeStoredText(STORAGE_KEYS.wasdNav, preferences.wasdNavEnabled ? "1" : "0");
}

export interface NativePreferenceCopy {
  app_language?: string | null;
  close_to_tray?: boolean | null;
}

/**
 * The record after adopting the native copy of language and close-to-tray, or
 * null when the overview carries neither or both already agree.
 */
export function reconcileWithNative(
  preferences: InterfacePreferences,
  overview: NativePreferenceCopy,
): InterfacePreferences | null {
  const nativeLanguage = typeof overview.app_language === "string" && overview.app_language !== "";
  const nativeTray = typeof overview.close_to_tray === "boolean";
  if (!nativeLanguage && !nativeTray) return null;
  const language = nativeLanguage ? normalizeLanguage(overview.app_language) : preferences.language;
  const closeToTray = nativeTray ? (overview.close_to_tray as boolean) : preferences.closeToTray;
  if (language === preferences.language && closeToTray === preferences.closeToTray) return null;
  return { ...preferences, language, closeToTray };
}
