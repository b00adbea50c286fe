import { describe, expect, it } from "vitest";
import {
  DEFAULT_PREFERENCES,
  loadPreferences,
  normalizeLanguage,
  reconcileWithNative,
  savePreferences,
} from "./preferences.ts";
import { findShortcutConflict, resolveShortcutKey } from "./shortcuts.ts";
import { readStoredJson } from "./storage.ts";

describe("loadPreferences", () => {
  it("starts from the defaults and writes nothing", () => {
    expect(loadPreferences()).toEqual(DEFAULT_PREFERENCES);
    expect(localStorage.length).toBe(0);
  });

  it.each([
    ["no theme mode: an old 'paper' theme means light", { mouseGesturesEnabled: false }, { ft_theme: '"paper"' }, { themeMode: "light", mouseGesturesEnabled: false }],
    ["no theme mode: an old dark theme", {}, { ft_theme: '"dark"' }, { themeMode: "dark" }],
    ["a stored theme mode wins over the old key", { themeMode: "system" }, { ft_theme: '"light"' }, { themeMode: "system" }],
    ["keyboard mode from the old flag", {}, { ft_wasd_nav: "1" }, { wasdNavEnabled: true }],
    ["a stored false beats the old flag", { wasdNavEnabled: false }, { ft_wasd_nav: "1" }, { wasdNavEnabled: false }],
    ["language with region and blanks", { language: "  EN-gb " }, {}, { language: "en" }],
    ["other languages", { language: "fr" }, {}, { language: "zh-CN" }],
    ["overrides that are not an object", { shortcutOverrides: ["q"] }, {}, { shortcutOverrides: {} }],
    ["unknown fields survive", { futureFlag: 3 }, {}, { futureFlag: 3, themeMode: "dark" }],
  ])("%s", (_case, record, extraKeys, expected) => {
    localStorage.setItem("ft_app_prefs_v4", JSON.stringify(record));
    for (const [key, value] of Object.entries(extraKeys)) localStorage.setItem(key, value);
    expect(loadPreferences()).toMatchObject(expected);
  });

  it("falls back to every default for a record that does not parse, ignoring the old theme", () => {
    localStorage.setItem("ft_app_prefs_v4", "{broken");
    localStorage.setItem("ft_theme", '"light"');
    expect(loadPreferences()).toEqual(DEFAULT_PREFERENCES);
  });

  it("round-trips through savePreferences, unknown fields included", () => {
    const record = { ...loadPreferences(), wasdNavEnabled: true, futureFlag: "kept" };
    savePreferences(record);
    expect(localStorage.getItem("ft_wasd_nav")).toBe("1");
    expect(loadPreferences()).toEqual(record);
  });
});

describe("language and native copy", () => {
  it.each([
    [undefined, "zh-CN"],
    ["", "zh-CN"],
    ["en", "en"],
    ["en-US", "en"],
    ["english", "zh-CN"],
    ["zh-TW", "zh-CN"],
  ])("normalizeLanguage(%s) → %s", (input, language) => {
    expect(normalizeLanguage(input)).toBe(language);
  });

  it.each([
    ["native English wins", { app_language: "en" }, { language: "en", closeToTray: true }],
    ["native tray flag wins", { close_to_tray: false }, { language: "zh-CN", closeToTray: false }],
    ["agreeing values change nothing", { app_language: "zh-CN", close_to_tray: true }, null],
    ["an empty language and no flag change nothing", { app_language: "", close_to_tray: null }, null],
  ])("%s", (_case, overview, expected) => {
    const next = reconcileWithNative({ ...DEFAULT_PREFERENCES }, overview);
    if (expected === null) expect(next).toBeNull();
    else expect(next).toMatchObject(expected);
  });
});

describe("rebindable shortcuts", () => {
  const withOverrides = (shortcutOverrides: Record<string, string>) => ({ shortcutOverrides });

  it.each([
    [{ quickJump: "gg" }, "quickJump", "q"],
    [{ quickJump: " G " }, "quickJump", "g"],
    [{}, "triage", "t"],
    [{}, "noSuchAction", ""],
  ])("%j resolves %s to '%s'", (overrides, action, key) => {
    expect(resolveShortcutKey(withOverrides(overrides), action)).toBe(key);
  });

  it.each([
    [{}, "quickTag", "s", "favorite"],
    [{}, "quickTag", " P ", "pluginCenter"],
    [{}, "quickTag", "5", undefined],
    [{}, "quickTag", "", undefined],
    [{}, "quickTag", "t", undefined],
    [{ favorite: "x" }, "quickTag", "s", undefined],
    [{ favorite: "x" }, "annotate", "x", "favorite"],
    [{}, "triage", "p", "pitchMode"],
  ])("%j: %s to '%s' conflicts with %s", (overrides, action, key, conflict) => {
    expect(findShortcutConflict(withOverrides(overrides), action, key)?.id).toBe(conflict);
  });
});

describe("readStoredJson", () => {
  it("returns the fallback for absent or broken values", () => {
    expect(readStoredJson("ft_card_size", 210)).toBe(210);
    localStorage.setItem("ft_card_size", "2x0");
    expect(readStoredJson("ft_card_size", 210)).toBe(210);
    localStorage.setItem("ft_card_size", "260");
    expect(readStoredJson("ft_card_size", 210)).toBe(260);
  });
});
