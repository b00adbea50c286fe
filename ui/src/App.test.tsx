import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import App from "./App.tsx";
import { webMockApi } from "./bridge/webMockBridge.ts";

function systemScheme(light: boolean) {
  vi.stubGlobal(
    "matchMedia",
    vi.fn(() => ({ matches: light, addEventListener: vi.fn(), removeEventListener: vi.fn() })),
  );
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("App", () => {
  it("reports a failed overview read as an error card in a plain browser", async () => {
    const demoOverview = webMockApi.getOverview;
    webMockApi.getOverview = async () => {
      throw new Error("Vault not configured");
    };
    try {
      render(<App />);
      const card = await screen.findByRole("alert");
      expect(card).toHaveTextContent("读取素材库概览失败：Vault not configured");
    } finally {
      webMockApi.getOverview = demoOverview;
    }
    fireEvent.click(screen.getByRole("button", { name: "关闭提示" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("turns the theme toggle under mode 'system' into an explicit mode", async () => {
    systemScheme(false);
    localStorage.setItem("ft_app_prefs_v4", JSON.stringify({ themeMode: "system" }));
    render(<App />);
    expect(document.documentElement).toHaveAttribute("data-theme", "dark");
    fireEvent.click(screen.getByTitle("切换至「晨雾玻璃」浅色主题"));
    expect(JSON.parse(localStorage.getItem("ft_app_prefs_v4")!)).toMatchObject({ themeMode: "light" });
    expect(document.documentElement).toHaveAttribute("data-theme", "light");
    expect(screen.getByTitle("切换至「曜石玻璃」深色主题")).toHaveTextContent("曜石");
  });

  it("inside the shell, adopts the native language and offers undo for undoable news", async () => {
    const invoke = vi.fn(async (cmd: string) =>
      cmd === "get_vault_overview" ? { app_language: "en", undo_state: { can_undo: true, can_redo: false } } : null,
    );
    const bridge: { invoke: typeof invoke; emit?: (name: string, payload: unknown) => void } = { invoke };
    vi.stubGlobal("__BREVONIX_INTERNALS__", bridge);
    render(<App />);
    expect(await screen.findByRole("heading", { name: "Brevonix" })).toBeInTheDocument();
    act(() => bridge.emit?.("vault://editor-autosaved", "已移入回收站（⌘Z 可撤回）"));
    expect(screen.getByRole("status")).toHaveTextContent("已移入回收站（⌘Z 可撤回）");
    expect(screen.getByRole("button", { name: /撤销 \(⌘Z\)/ })).toBeInTheDocument();
  });
});
