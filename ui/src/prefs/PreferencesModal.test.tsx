import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { overviewState } from "../bridge/recordFixtures.ts";
import type { VaultOverviewState } from "../bridge/records.ts";
import { normalizeDisplayPrefs } from "../layout/layoutValues.ts";
import { DEFAULT_PREFERENCES, type InterfacePreferences } from "./preferences.ts";
import { PreferencesModal, type PreferenceTab, type PreferencesModalProps } from "./PreferencesModal.tsx";

function fakeApi() {
  const stats = (config: Record<string, unknown>) => ({
    volume_kind: "local_ssd",
    active_thumb_threads: 6,
    used_bytes: 3 * 1_048_576,
    hit_count: 9,
    eviction_count: 1,
    config,
  });
  return {
    getPerfCacheStats: vi.fn(async () => stats({ memory_budget_mb: 512, prefer_exif_embedded_thumb: true, sync_macos_finder_tags: false })),
    updatePerfCacheConfig: vi.fn(async (config: Record<string, unknown>) => stats(config)),
    clearThumbCache: vi.fn(async () => stats({ memory_budget_mb: 512 })),
    getUpdaterConfig: vi.fn(async () => ({ default_endpoint: "https://feed.example/latest.json", active_endpoint: "https://mine.example/latest.json", endpoint_override: "https://mine.example/latest.json" })),
    setUpdaterEndpoint: vi.fn(async (override?: string | null) => ({
      default_endpoint: "https://feed.example/latest.json",
      active_endpoint: override ?? "https://feed.example/latest.json",
      endpoint_override: override ?? null,
    })),
    checkAppUpdate: vi.fn(async () => ({ available: false, error: null })),
  };
}

function Harness({ tab = "general", overview = overviewState(), api = fakeApi(), extra = {} }: { tab?: PreferenceTab; overview?: VaultOverviewState; api?: ReturnType<typeof fakeApi>; extra?: Partial<PreferencesModalProps> }) {
  const [prefs, setPrefs] = useState<InterfacePreferences>({ ...DEFAULT_PREFERENCES, shortcutOverrides: {} });
  const [display, setDisplay] = useState(normalizeDisplayPrefs(undefined));
  return (
    <PreferencesModal
      open
      initialTab={tab}
      prefs={prefs}
      overview={overview}
      viewLayout="justified"
      displayPrefs={display}
      collapseLineage={false}
      windowPinned={false}
      api={api as unknown as PreferencesModalProps["api"]}
      onUpdatePrefs={(patch) => setPrefs((p) => ({ ...p, ...patch }))}
      onChangeViewLayout={() => {}}
      onChangeDisplayPrefs={(patch) => setDisplay((d) => ({ ...d, ...patch }))}
      onToggleCollapseLineage={() => {}}
      onToggleWindowPin={() => {}}
      onSwitchVault={() => {}}
      onSelectRecentVault={() => {}}
      onRevealVaultInFinder={() => {}}
      onOpenExtensionGuide={() => {}}
      onToggleClipboardWatch={() => {}}
      onRestartOnboarding={() => {}}
      onOpenAgentHub={() => {}}
      onClose={() => {}}
      {...extra}
    />
  );
}

const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key: k, ...init });
const keyButton = (id: string) => within(document.querySelector(`[data-action="${id}"]`)! as HTMLElement).getByRole("button");

describe("preferences: shortcuts tab", () => {
  it("records keys with checks: refuses Shift alone, arrows and taken keys, keeps recording, accepts a free key", () => {
    render(<Harness tab="shortcuts" />);
    fireEvent.click(keyButton("quickTag"));
    expect(keyButton("quickTag")).toHaveTextContent("按键…");
    for (const refused of ["Shift", "ArrowUp"]) {
      key(refused);
      expect(screen.getByRole("alert")).toHaveTextContent("请按下单个字母或数字键（Esc 取消）");
      expect(keyButton("quickTag")).toHaveTextContent("按键…");
    }
    key("f");
    expect(screen.getByRole("alert")).toHaveTextContent('键位 "F" 已分配给「快速归类到项目 / 分类」，请换一个键位');
    // Escape ends the recording and leaves the old key.
    key("Escape");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(keyButton("quickTag")).toHaveTextContent(/^T$/u);

    fireEvent.click(keyButton("pitchMode"));
    key("T", { shiftKey: true });
    expect(screen.getByRole("alert")).toHaveTextContent("60 秒盲筛速评模式");
    key("q");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(keyButton("pitchMode")).toHaveTextContent("Shift+Q");
    expect(screen.getAllByText("已自定义")).toHaveLength(1);
  });

  it("a recorded key reaches no other listener; Reset removes every custom badge", () => {
    const workbench = vi.fn();
    window.addEventListener("keydown", workbench);
    render(<Harness tab="shortcuts" />);
    fireEvent.click(keyButton("quickJump"));
    key("j");
    fireEvent.click(keyButton("favorite"));
    key("x");
    expect(workbench).not.toHaveBeenCalled();
    expect(screen.getAllByText("已自定义")).toHaveLength(2);
    fireEvent.click(screen.getByText("恢复默认键位"));
    expect(screen.queryByText("已自定义")).toBeNull();
    expect(keyButton("quickJump")).toHaveTextContent(/^Q$/u);
    window.removeEventListener("keydown", workbench);
  });

  it("filters both lists by the search text", () => {
    render(<Harness tab="shortcuts" />);
    fireEvent.change(screen.getByPlaceholderText("搜索快捷键功能或按键…"), { target: { value: "ctrl+k" } });
    expect(document.querySelectorAll("[data-action]")).toHaveLength(0);
    expect(screen.getByText("聚焦全局搜索语法栏")).toBeInTheDocument();
    expect(screen.queryByText("打开全局命令面板")).toBeNull();
  });

  it("Escape when nothing is recorded closes the dialog", () => {
    const onClose = vi.fn();
    render(<Harness tab="shortcuts" extra={{ onClose }} />);
    key("Escape");
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe("preferences: tabs", () => {
  it("shows five of seven recent vaults, the current one disabled and marked", () => {
    const recent = Array.from({ length: 7 }, (_, i) => `/home/me/Vault${i}`);
    render(<Harness overview={overviewState({ vault_path: "/home/me/Vault2", recent_vaults: recent })} />);
    const buttons = screen.getAllByRole("button").filter((b) => /Vault\d/u.test(b.textContent ?? ""));
    expect(buttons).toHaveLength(5);
    expect(buttons[2]).toBeDisabled();
    expect(buttons[2]).toHaveTextContent("当前使用中");
    expect(buttons[0]).toHaveTextContent("/home/me/Vault0");
  });

  it("a fresh install shows card gap 12px, radius 10px and border 0px; the window has no material switch", () => {
    render(<Harness tab="appearance" />);
    expect(screen.getByText("12px")).toBeInTheDocument();
    expect(screen.getByText("10px")).toBeInTheDocument();
    expect(screen.getByText("0px")).toBeInTheDocument();
    expect(screen.queryByRole("checkbox", { name: /Vibrancy/u })).toBeNull();
  });

  it("opening on a tab shows it even when another was chosen before", () => {
    const { rerender } = render(<Harness tab="general" />);
    fireEvent.click(screen.getByRole("tab", { name: "快捷键" }));
    expect(screen.getByRole("tab", { name: "快捷键" })).toHaveAttribute("aria-selected", "true");
    rerender(<Harness tab="about" />);
    expect(screen.getByRole("tab", { name: "关于" })).toHaveAttribute("aria-selected", "true");
  });

  it("the budget slider sends one update per change, each a multiple of 64 within 64–1024", async () => {
    const api = fakeApi();
    render(<Harness tab="performance" api={api} />);
    const slider = await screen.findByRole("slider", { name: "缩略图内存上限" });
    expect(screen.getByText("3.0 MB / 512 MB")).toBeInTheDocument();
    for (const value of ["576", "1024", "64", "100"]) fireEvent.change(slider, { target: { value } });
    await waitFor(() => expect(api.updatePerfCacheConfig).toHaveBeenCalledTimes(4));
    const sent = api.updatePerfCacheConfig.mock.calls.map(([config]) => config.memory_budget_mb as number);
    expect(sent.every((mb) => mb % 64 === 0 && mb >= 64 && mb <= 1024)).toBe(true);
    expect(sent.slice(0, 3)).toEqual([576, 1024, 64]);
    // The rest of the configuration goes along unchanged.
    expect(api.updatePerfCacheConfig.mock.calls[0]![0]).toMatchObject({ prefer_exif_embedded_thumb: true });
  });

  it("the health check shows its report", async () => {
    const onCheckVaultHealth = vi.fn(async () => ({
      sqlite_integrity_ok: true,
      total_db_assets: 8,
      total_disk_sidecars: 8,
      missing_original_files: ["a"],
      missing_thumbnails: 0,
      orphan_disk_sidecars: 0,
      repaired_thumbnails: 2,
      repaired_index_count: 0,
      unindexable_sidecars: [],
    }));
    render(<Harness tab="performance" extra={{ onCheckVaultHealth }} />);
    fireEvent.click(screen.getByText("体检与自愈"));
    const report = await screen.findByTestId("health-report");
    expect(report).toHaveTextContent("SQLite: OK · 索引资产 8 · 缺失原文件 1");
    expect(report).toHaveTextContent("已修复 2 缩略图");
  });

  it("saving an empty update source sends null and shows the built-in feed as active", async () => {
    const api = fakeApi();
    render(<Harness tab="about" api={api} />);
    fireEvent.click(screen.getByText("更新源设置"));
    const field = screen.getByRole("textbox", { name: "更新源地址" });
    await waitFor(() => expect(field).toHaveValue("https://mine.example/latest.json"));
    fireEvent.change(field, { target: { value: "   " } });
    await act(async () => fireEvent.click(screen.getByText("保存")));
    expect(api.setUpdaterEndpoint).toHaveBeenCalledWith(null);
    expect(screen.getByRole("status")).toHaveTextContent("已更新远程更新源：https://feed.example/latest.json");
  });

  it("a failing endpoint save keeps the editor open with the error", async () => {
    const api = fakeApi();
    api.setUpdaterEndpoint.mockRejectedValueOnce(new Error("bad address"));
    render(<Harness tab="about" api={api} />);
    fireEvent.click(screen.getByText("更新源设置"));
    await act(async () => fireEvent.click(screen.getByText("保存")));
    expect(screen.getByRole("status")).toHaveTextContent("保存更新源失败：bad address");
    expect(screen.getByRole("textbox", { name: "更新源地址" })).toBeInTheDocument();
  });
});
