import { useCallback, useSyncExternalStore } from "react";

/** The two languages of the interface. */
export type Language = "zh-CN" | "en";
/** Chinese first, English second: the text for the current language. */
export type Localise = (zh: string, en: string) => string;

// The language is one value for the whole window. It lives outside React so that the texts
// written in event handlers and the hooks the root itself calls (status lines, menus built on
// a right click) read the same value the drawn components subscribe to.
let current: Language = "zh-CN";
const listeners = new Set<() => void>();

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
};
const snapshot = () => current;

/** Sets the interface's language; the preference is its only source (see usePreferenceEffects). */
export function setInterfaceLanguage(language: string): void {
  const next: Language = language === "en" ? "en" : "zh-CN";
  if (next === current) return;
  current = next;
  for (const listener of [...listeners]) listener();
}

/** The language now; for texts made when something happens rather than when drawn. */
export function interfaceLanguage(): Language {
  return current;
}

/** The text for the language now (see interfaceLanguage). */
export function tr(zh: string, en: string): string {
  return current === "en" ? en : zh;
}

/** The interface's language; the component draws again when it changes. */
export function useLanguage(): Language {
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

/** A localiser bound to the interface's language; the component draws again when it changes. */
export function useLocalise(): Localise {
  const language = useLanguage();
  return useCallback((zh: string, en: string) => (language === "en" ? en : zh), [language]);
}
