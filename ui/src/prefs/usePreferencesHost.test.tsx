import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { overviewState } from "../bridge/recordFixtures.ts";
import { openFileDialog } from "../bridge/dialogs.ts";
import { emitLocalEvent, localEventListeners } from "../bridge/events.ts";
import { MENU_ACTION_EVENT } from "../events/eventNames.ts";
import { normalizeDisplayPrefs } from "../layout/layoutValues.ts";
import { DEFAULT_PREFERENCES } from "./preferences.ts";
import { usePreferencesHost, type PreferencesHostRoot } from "./usePreferencesHost.tsx";

vi.mock("../bridge/dialogs.ts", async (original) => ({
  ...(await original<typeof import("../bridge/dialogs.ts")>()),
  openFileDialog: vi.fn(),
}));

function hostRoot(patch: Partial<PreferencesHostRoot>): PreferencesHostRoot {
  const values = { viewLayout: "justified", displayPrefs: normalizeDisplayPrefs(undefined), collapseLineage: false };
  return {
    overview: overviewState({ vault_path: "/home/me/库" }),
    preferences: { ...DEFAULT_PREFERENCES, shortcutOverrides: {} },
    updatePreferences: () => {},
    layout: { values, changeLayout: () => {}, patchDisplay: () => {}, set: () => {} } as unknown as PreferencesHostRoot["layout"],
    windowPinned: false,
    onToggleWindowPin: () => {},
    storeOverview: () => {},
    refreshOverview: async () => {},
    refreshAssets: async () => {},
    showStatus: () => {},
    setSelectedId: () => {},
    switchVault: () => {},
    openExtensionHub: () => {},
    installUpdate: () => {},
    mcpHubStatus: null,
    clipboardWatch: { enabled: true, toggle: () => {} },
    onRestartOnboarding: () => {},
    ...patch,
  };
}

afterEach(() => localEventListeners.clear());

describe("preferences host", () => {
  it("menu items open the dialog on their tab, even when it was last on another; the key toggles it", async () => {
    const { result } = renderHook(() => usePreferencesHost());
    await act(async () => {});
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: "menu:library:check_health" }));
    expect([result.current.open, result.current.tab]).toEqual([true, "performance"]);
    act(() => emitLocalEvent(MENU_ACTION_EVENT, { action: "menu:app:about" }));
    expect([result.current.open, result.current.tab]).toEqual([true, "about"]);
    act(() => result.current.toggle("general"));
    expect(result.current.open).toBe(false);
    act(() => result.current.toggle("general"));
    expect([result.current.open, result.current.tab]).toEqual([true, "general"]);
  });

  it("says so when the folder dialog to switch or make a vault cannot open, and switches nothing", async () => {
    vi.mocked(openFileDialog).mockRejectedValueOnce(new Error("ShellError: the command bridge is not available"));
    const showStatus = vi.fn();
    const switchVault = vi.fn();
    const { result } = renderHook(() => usePreferencesHost());
    act(() => result.current.show("general"));
    render(result.current.render(hostRoot({ showStatus, switchVault })));
    fireEvent.click(screen.getByRole("button", { name: "切换 / 新建库" }));
    await waitFor(() =>
      expect(showStatus).toHaveBeenCalledWith(
        "打开资产库目录选择失败：此页面没有连接到翠隼程序，无法执行这一步。请从翠隼给出的地址打开页面。",
      ),
    );
    expect(switchVault).not.toHaveBeenCalled();
  });
});
