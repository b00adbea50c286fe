import { useEffect, useLayoutEffect } from "react";
import { isNativeShell } from "../bridge/shell.ts";
import { setInterfaceLanguage, useLanguage } from "../i18n/language.ts";
import { setNativeMaterial } from "../theme/theme.ts";
import { brandName, type InterfacePreferences } from "./preferences.ts";
import { STORAGE_KEYS, writeStoredText } from "./storage.ts";

export function documentTitle(language: string): string {
  const tagline = language === "en" ? " — Local-First Multimodal AI Asset Studio" : " — 全模态 AI 生成资产工作台";
  return `${brandName(language)}${tagline}`;
}

/**
 * Applies the record to the page: the interface's language, window material, document title
 * and the viewer's start values (the viewer's own toggles last until the next change).
 */
export function usePreferenceEffects(preferences: InterfacePreferences): void {
  const { nativeVibrancy, language, viewerWheelMode, viewerDefaultBg } = preferences;
  // Before the paint, so that a window opened in English never shows a frame of Chinese.
  useLayoutEffect(() => setInterfaceLanguage(language), [language]);
  // The root draws again once the new language is set, so the texts it words itself follow.
  useLanguage();
  useEffect(() => {
    setNativeMaterial(isNativeShell() && nativeVibrancy);
    document.title = documentTitle(language);
    // Failure texts are worded in this language wherever they are made (errors/structuredError).
    document.documentElement.lang = language === "en" ? "en" : "zh-CN";
    writeStoredText(STORAGE_KEYS.viewerWheelMode, viewerWheelMode === "navigate" ? "flip" : "zoom");
    writeStoredText(STORAGE_KEYS.viewerBackdrop, viewerDefaultBg === "black" ? "black" : "glass");
  }, [nativeVibrancy, language, viewerWheelMode, viewerDefaultBg]);
}
