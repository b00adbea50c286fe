import { useEffect } from "react";
import { isNativeShell } from "../bridge/shell.ts";
import { setNativeMaterial } from "../theme/theme.ts";
import { brandName, type InterfacePreferences } from "./preferences.ts";
import { STORAGE_KEYS, writeStoredText } from "./storage.ts";

export function documentTitle(language: string): string {
  const tagline = language === "en" ? " — Local-First Multimodal AI Asset Studio" : " — 全模态 AI 生成资产工作台";
  return `${brandName(language)}${tagline}`;
}

/**
 * Applies the record to the page: window material, document title and the
 * viewer's start values (the viewer's own toggles last until the next change).
 */
export function usePreferenceEffects(preferences: InterfacePreferences): void {
  const { nativeVibrancy, language, viewerWheelMode, viewerDefaultBg } = preferences;
  useEffect(() => {
    setNativeMaterial(isNativeShell() && nativeVibrancy);
    document.title = documentTitle(language);
    // Failure texts are worded in this language wherever they are made (errors/structuredError).
    document.documentElement.lang = language === "en" ? "en" : "zh-CN";
    writeStoredText(STORAGE_KEYS.viewerWheelMode, viewerWheelMode === "navigate" ? "flip" : "zoom");
    writeStoredText(STORAGE_KEYS.viewerBackdrop, viewerDefaultBg === "black" ? "black" : "glass");
  }, [nativeVibrancy, language, viewerWheelMode, viewerDefaultBg]);
}
