import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { usePreferenceEffects } from "./usePreferenceEffects.ts";
import { DEFAULT_PREFERENCES, type InterfacePreferences } from "./preferences.ts";
import { usePreferences, type PreferencesHost } from "./usePreferences.ts";
import { overviewState } from "../bridge/recordFixtures.ts";

function host(updateAppPreferences: PreferencesHost["api"]["updateAppPreferences"]) {
  return { api: { updateAppPreferences: vi.fn(updateAppPreferences) }, setOverview: vi.fn(), showStatus: vi.fn() };
}

const storedRecord = () => JSON.parse(localStorage.getItem("ft_app_prefs_v4") ?? "null");

afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute("data-native");
});

describe("usePreferences", () => {
  it("saves a change, mirrors language natively and announces it", async () => {
    const overview = overviewState({ app_language: "en" });
    const h = host(async () => overview);
    const { result } = renderHook(() => usePreferences(h));
    await act(async () => result.current.updatePreferences({ language: "en" }));
    expect(result.current.preferences.language).toBe("en");
    expect(storedRecord()).toMatchObject({ language: "en" });
    expect(h.api.updateAppPreferences).toHaveBeenCalledWith({ app_language: "en" });
    expect(h.setOverview).toHaveBeenCalledWith(overview);
    expect(h.showStatus).toHaveBeenCalledWith("Switched to English Edition (Brevonix)");
  });

  it("keeps local-only changes local and lets quick changes build on each other", async () => {
    const h = host(async () => overviewState());
    const { result } = renderHook(() => usePreferences(h));
    await act(async () => {
      result.current.updatePreferences({ themeMode: "light" });
      result.current.updatePreferences({ viewerDefaultBg: "checker" });
    });
    expect(storedRecord()).toMatchObject({ themeMode: "light", viewerDefaultBg: "checker" });
    expect(h.api.updateAppPreferences).not.toHaveBeenCalled();
    expect(h.showStatus).not.toHaveBeenCalled();
  });

  it("reports a native write that failed instead of letting it revert silently", async () => {
    const h = host(() => Promise.reject("config.json is read-only"));
    const { result } = renderHook(() => usePreferences(h));
    await act(async () => result.current.updatePreferences({ closeToTray: false }));
    expect(h.api.updateAppPreferences).toHaveBeenCalledWith({ close_to_tray: false });
    expect(h.showStatus).toHaveBeenCalledWith("同步偏好设置失败：config.json is read-only");
  });

  it("adopts the native copy quietly", () => {
    const h = host(async () => overviewState());
    const { result } = renderHook(() => usePreferences(h));
    act(() => result.current.adoptNativeCopy({ app_language: "en" }));
    expect(result.current.preferences.language).toBe("en");
    expect(storedRecord()).toMatchObject({ language: "en" });
    expect(h.showStatus).not.toHaveBeenCalled();
  });
});

describe("usePreferenceEffects", () => {
  const render = (patch: Partial<InterfacePreferences>) =>
    renderHook(() => usePreferenceEffects({ ...DEFAULT_PREFERENCES, ...patch }));

  it.each([
    [{ viewerDefaultBg: "checker", viewerWheelMode: "navigate" }, "glass", "flip"],
    [{ viewerDefaultBg: "black", viewerWheelMode: "zoom" }, "black", "zoom"],
  ] as const)("writes the viewer keys for %j", (patch, backdrop, wheel) => {
    render(patch);
    expect(localStorage.getItem("ft_viewer_backdrop")).toBe(backdrop);
    expect(localStorage.getItem("ft_viewer_wheel_mode")).toBe(wheel);
  });

  it("titles the document in the interface language", () => {
    render({ language: "en" });
    expect(document.title).toBe("Brevonix — Local-First Multimodal AI Asset Studio");
    render({ language: "zh-CN" });
    expect(document.title).toBe("翠隼 — 全模态 AI 生成资产工作台");
  });

  it("marks the window material only inside the native shell with vibrancy on", () => {
    render({ nativeVibrancy: true });
    expect(document.documentElement).not.toHaveAttribute("data-native");
    vi.stubGlobal("__BREVONIX_INTERNALS__", {});
    render({ nativeVibrancy: true });
    expect(document.documentElement).toHaveAttribute("data-native", "true");
    render({ nativeVibrancy: false });
    expect(document.documentElement).not.toHaveAttribute("data-native");
  });
});
